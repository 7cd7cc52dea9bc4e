// The callout: a framed note of one of five variants; it never splits.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { TextBlock } from '../rich/text-block';
import { deltaToHtml, escapeHtml } from '../text/html';
import { h, textBlockView, uiControl, type BlockView } from '../render/view';
import { caretOf, isBackspaceAtStart, retypeBlock, runShortcut, spaceAfter, transformAnchor, watchData } from './transform';

import { CALLOUT_VARIANTS, calloutVariant, type CalloutVariant } from './callout-variant';
import { calloutMarkdownRules } from '../formats/markdown-rules';
import { calloutHtmlRules } from '../formats/html-rules';
import { calloutForms } from '../clipboard/forms';

export { CALLOUT_VARIANTS, calloutVariant, type CalloutVariant };
export const CALLOUT_ICONS: Record<CalloutVariant, string> = { note: 'ℹ️', tip: '💡', important: '❗', warning: '⚠️', caution: '🛑' };

export class CalloutBlock extends TextBlock {
  static override placeholder = 'Callout…';
  static override markdownRules = calloutMarkdownRules;
  static override htmlRules = calloutHtmlRules;
  static override toMarkdown = calloutForms.toMarkdown;
  static override toHtml = calloutForms.toHtml;
  override splitsOnEnter = false;
  override transformsEnabled = false;
  #variant: CalloutVariant;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#variant = calloutVariant(this.data.get('variant'));
    watchData(this, ['variant'], () => {
      const next = calloutVariant(this.data.get('variant'));
      if (next !== this.#variant) {
        this.#variant = next;
        this.notify('variant');
      }
    });
  }

  get variant(): CalloutVariant {
    return this.#variant;
  }
  override get clipboardProps(): Record<string, unknown> {
    return { variant: this.#variant };
  }

  setVariant(variant: string): Promise<void> | null {
    if (!(CALLOUT_VARIANTS as readonly string[]).includes(variant)) return null;
    this.node.data.set('variant', variant);
    return this.commit();
  }

  cycleVariant(): Promise<void> | null {
    if (this.editor.readonly) return null;
    const i = CALLOUT_VARIANTS.indexOf(this.#variant);
    return this.setVariant(CALLOUT_VARIANTS[(i + 1) % CALLOUT_VARIANTS.length]);
  }

  protected override toMarkdownText(): string {
    const head = `> [!${this.#variant.toUpperCase()}]`;
    if (!this.text.length) return head;
    const body = this.text
      .toMarkdown({ rawBreaks: true })
      .split('\n')
      .map((line) => `> ${line}`)
      .join('\n');
    return `${head}\n${body}`;
  }
  protected override toHtmlText(): string {
    const v = escapeHtml(this.#variant);
    return `<aside class="callout callout-${v}" data-callout="${v}">${deltaToHtml(this.text.delta)}</aside>`;
  }
}

export function calloutView(block: EditorBlock): BlockView {
  const callout = block as CalloutBlock;
  const editor = callout.editor;
  const icon = uiControl('button', { class: 'kelto-callout-icon', type: 'button' }, () => void callout.cycleVariant());
  const body = h('div', { 'data-block-type': 'callout', class: 'kelto-callout-body' });
  const aside = h('aside', {}, icon, body);
  const draw = () => {
    const v = callout.variant;
    aside.className = `kelto-callout callout-${v}`;
    aside.setAttribute('data-callout', v);
    icon.textContent = CALLOUT_ICONS[v];
    const label = `Change callout type (${v})`;
    icon.title = label;
    icon.setAttribute('aria-label', label);
    icon.toggleAttribute('aria-disabled', editor.readonly);
  };
  draw();
  const inner = textBlockView(block, body, aside);
  const unwatch = callout.watch((k) => k === 'variant' && draw());
  const unwatchEditor = editor.watch((k) => k === 'readonly' && draw());
  // The selection class belongs on the body.
  return {
    root: aside,
    destroy() {
      unwatch();
      unwatchEditor();
      inner.destroy();
    },
  };
}

export const calloutExtension = defineExtension('callout', {
  block: CalloutBlock,
  component: calloutView,
  slashCommands: [{ id: 'callout', title: 'Callout', icon: '!', aliases: ['callout', 'note', 'info', 'warning'], group: 'blocks', order: 10, action: 'callout' }],
  actions: { callout: (editor: Editor) => transformAnchor(editor, 'callout') },
  hooks: {
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      const text = block?.textBehaviour;
      if (!text) return undefined;
      if (block.type === 'callout') {
        if (!isBackspaceAtStart(event, block)) return undefined;
        if (text.length === 0) void transformAnchor(editor, 'paragraph');
        return BREAK;
      }
      if (block.transformsEnabled && spaceAfter(event, block, /^!$/)) {
        runShortcut(editor, block, 1, (b) => retypeBlock(b, 'callout'));
        return BREAK;
      }
      return undefined;
    },
    onKeyDown(editor: Editor, event: KeyboardEvent, block: EditorBlock) {
      if (block?.type !== 'callout' || event.key !== 'ArrowDown' || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return undefined;
      const at = caretOf(block);
      const text = block.textBehaviour!;
      if (at === null || text.string.slice(at).includes('\n')) return undefined;
      if (block.findForward((b) => !!b.textBehaviour)) return undefined;
      const p = editor.edits.insertPending('paragraph', {}, block.node.parent()?.id ?? null, (block.node.index() ?? 0) + 1);
      void editor.commit();
      editor.caret.place(p, 0);
      return BREAK;
    },
  },
});
