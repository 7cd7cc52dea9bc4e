// The paragraph, default block of every preset; its split is the split of
// every block type without one, and its hooks keep the document non-empty.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { defineExtension } from '../core/extension';
import { TextBlock, splitInto, type SplitOptions } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { h, textBlockView, type BlockView } from '../render/view';
import { pendingTreeOps, transformAnchor } from './transform';
import { paragraphMarkdownRules } from '../formats/markdown-rules';
import { paragraphHtmlRules } from '../formats/html-rules';
import { tableHtmlRules, tableMarkdownRules } from '../formats/table-rules';
import { paragraphForms } from '../clipboard/forms';

export class ParagraphBlock extends TextBlock {
  static override placeholder = 'Start writing...';
  static override markdownRules = [...paragraphMarkdownRules, ...tableMarkdownRules];
  static override htmlRules = [...paragraphHtmlRules, ...tableHtmlRules];
  static override toMarkdown = paragraphForms.toMarkdown;
  static override toHtml = paragraphForms.toHtml;
  protected override toHtmlText(): string {
    return `<p>${deltaToHtml(this.text.delta)}</p>`;
  }
}

export function paragraphView(block: EditorBlock): BlockView {
  return textBlockView(block, h('div', { 'data-block-type': 'paragraph', class: 'kelto-paragraph' }));
}

/** Inserts an empty paragraph when the pending changes left no top-level block. */
function keepOneBlock(editor: Editor): void {
  const pending = pendingTreeOps(editor.doc);
  if (!pending || !pending.ops.some((op) => op.type === 'delete' || op.type === 'move')) return;
  // Each operation removes at most one top-level block.
  if (editor.children.length > pending.ops.length) return;
  if (editor.tree.roots().some((n) => !n.isDeleted())) return;
  if (!editor.registries.blockTypes.has('paragraph')) return;
  const p = editor.edits.insertPending('paragraph');
  editor.caret.place(p, 0);
}

export const paragraphExtension = defineExtension('paragraph', {
  block: ParagraphBlock,
  defaultBlock: true,
  component: paragraphView,
  slashCommands: [{ id: 'paragraph', title: 'Text', icon: '¶', aliases: ['paragraph', 'p', 'plain'], group: 'text', order: 0, action: 'paragraph' }],
  actions: {
    paragraph: (editor: Editor) => transformAnchor(editor, 'paragraph'),
    'gap:click': (editor, data) => {
      const d = (data ?? {}) as { parentId?: string | null; insertIndex?: number };
      const p = editor.edits.insertPending('paragraph', {}, d.parentId ?? null, d.insertIndex);
      void editor.commit();
      editor.caret.place(p, 0);
      return p;
    },
  },
  hooks: {
    onInit(editor: Editor) {
      if (editor.isEmpty && editor.registries.blockTypes.has('paragraph')) {
        void editor.commitSilently(() => editor.edits.insertPending('paragraph'), 'kelto:silent:init');
      }
    },
    onBeforeTransaction: keepOneBlock,
    onSplit(editor: Editor, block: EditorBlock, _event: unknown, options: SplitOptions = {}) {
      if (!block.textBehaviour) return false;
      return splitInto(editor, block, 'paragraph', {}, options);
    },
  },
});

export const blockExtension = defineExtension('block', {
  actions: {
    'block:transform': (editor: Editor, data) => {
      const d = (data ?? {}) as { type?: string; props?: Record<string, unknown> };
      return typeof d.type === 'string' ? transformAnchor(editor, d.type, d.props ?? {}) : false;
    },
  },
});
