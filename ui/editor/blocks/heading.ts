// Headings of levels 1 to 6.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { TextBlock, splitInto, type SplitOptions } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { h, textBlockView, type BlockView } from '../render/view';
import { headingMarkdownRules } from '../formats/markdown-rules';
import { headingHtmlRules } from '../formats/html-rules';
import { isBackspaceAtStart, retypeBlock, runShortcut, spaceAfter, transformAnchor, watchData } from './transform';
import { headingForms } from '../clipboard/forms';

export function clampLevel(value: unknown): number {
  const n = typeof value === 'number' ? Math.trunc(value) : NaN;
  return Number.isFinite(n) ? Math.max(1, Math.min(6, n)) : 1;
}

export class HeadingBlock extends TextBlock {
  static override placeholder = (b: EditorBlock) => `Heading ${(b as HeadingBlock).level}`;
  static override markdownRules = headingMarkdownRules;
  static override htmlRules = headingHtmlRules;
  static override toMarkdown = headingForms.toMarkdown;
  static override toHtml = headingForms.toHtml;
  #level: number;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#level = clampLevel(this.data.get('level'));
    watchData(this, ['level'], () => {
      const level = clampLevel(this.data.get('level'));
      if (level !== this.#level) {
        this.#level = level;
        this.notify('level');
      }
    });
  }

  get level(): number {
    return this.#level;
  }
  override get clipboardProps(): Record<string, unknown> {
    return { level: this.#level };
  }
  protected override toMarkdownText(): string {
    if (this.text.length === 0) return '';
    return `${'#'.repeat(this.#level)} ${this.text.toMarkdown()}`;
  }
  protected override toHtmlText(): string {
    return `<h${this.#level}>${deltaToHtml(this.text.delta)}</h${this.#level}>`;
  }
}

export function headingView(block: EditorBlock): BlockView {
  const heading = block as HeadingBlock;
  const make = () => h(`h${heading.level}` as 'h1', { 'data-block-type': 'heading', class: 'kelto-heading' });
  let inner = textBlockView(block, make());
  const view: BlockView = {
    root: inner.root,
    destroy() {
      unwatch();
      inner.destroy();
    },
  };
  const unwatch = heading.watch((key) => {
    if (key !== 'level') return;
    const old = inner.root;
    inner.destroy();
    inner = textBlockView(block, make());
    old.replaceWith(inner.root);
    view.root = inner.root;
  });
  return view;
}

/** Enter in a heading: above it at the start, a paragraph at the end, else a heading of the same level. */
function splitHeading(editor: Editor, block: EditorBlock, options: SplitOptions): EditorBlock | null {
  const heading = block as HeadingBlock;
  const len = heading.text.length;
  const offset = options.offset ?? len;
  if (offset === 0 && len > 0) {
    const p = editor.edits.insertPending('paragraph', {}, block.node.parent()?.id ?? null, block.node.index() ?? 0);
    editor.caret.place(block, 0);
    return p;
  }
  if (offset >= len) return splitInto(editor, block, 'paragraph', {}, { offset: len, delta: [] });
  return splitInto(editor, block, 'heading', { level: heading.level }, options);
}

const slash = (level: number, title: string, icon: string, aliases: string[], order: number) => ({
  id: `heading:${level}`,
  title,
  icon,
  aliases,
  group: 'text',
  order,
  action: `heading:${level}`,
});

export const headingExtension = defineExtension('heading', {
  block: HeadingBlock,
  component: headingView,
  slashCommands: [
    slash(1, 'Heading 1', 'H1', ['h1', 'title', 'heading'], 10),
    slash(2, 'Heading 2', 'H2', ['h2', 'subtitle'], 20),
    slash(3, 'Heading 3', 'H3', ['h3'], 30),
  ],
  actions: Object.fromEntries([1, 2, 3, 4, 5, 6].map((level) => [`heading:${level}`, (editor: Editor) => transformAnchor(editor, 'heading', { level })])),
  hooks: {
    onSplit(editor: Editor, block: EditorBlock, _event: unknown, options: SplitOptions = {}) {
      return block.type === 'heading' ? splitHeading(editor, block, options) : false;
    },
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      if (!block?.textBehaviour) return undefined;
      if (block.type === 'heading' && isBackspaceAtStart(event, block)) {
        void transformAnchor(editor, 'paragraph');
        return BREAK;
      }
      if (!block.transformsEnabled) return undefined;
      const m = spaceAfter(event, block, /^#{1,6}$/);
      if (!m) return undefined;
      const level = m[0].length;
      if (block.type === 'heading' && (block as HeadingBlock).level === level) return undefined;
      runShortcut(editor, block, level, (b) => retypeBlock(b, 'heading', { level }));
      return BREAK;
    },
  },
});
