// The toggle: a summary line with a body of blocks that can be collapsed.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import { TextContainerBlock } from './text-container';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { RichTextBehaviour } from '../rich/text-behaviour';
import type { SplitOptions } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { h, trackBlockState, uiControl, type BlockView, type ViewContext } from '../render/view';
import { createClipboardBlock, isBackspaceAtStart, retypeBlock, transformAnchor, watchData } from './transform';
import type { ClipboardBlock } from '../text/clipboard';
import { textRunsOnly } from '../text/delta';
import { toggleMarkdownRules } from '../formats/markdown-rules';
import { toggleHtmlRules } from '../formats/html-rules';
import { toggleForms } from '../clipboard/forms';

export class ToggleBlock extends TextContainerBlock {
  static override placeholder = 'Toggle…';
  static override markdownRules = toggleMarkdownRules;
  static override htmlRules = toggleHtmlRules;
  static override toMarkdown = toggleForms.toMarkdown;
  static override toHtml = toggleForms.toHtml;
  override transformsEnabled = false;
  #stored: boolean;
  #local: boolean | null = null;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#stored = this.data.get('collapsed') === true;
    watchData(this, ['collapsed'], () => {
      const next = this.data.get('collapsed') === true;
      if (next !== this.#stored) {
        this.#stored = next;
        this.notify('collapsed');
      }
    });
    this.serializers.set('markdown', () => this.#markdown());
    this.serializers.set('html', () => this.#html());
    this.serializers.set('json', (b) => {
      const kids = this.children.map((c) => c.serialize('json')).filter(Boolean);
      return { id: b.id, type: b.type, props: { collapsed: this.collapsed }, content: this.text.toJSON(), ...(kids.length ? { children: kids } : {}) };
    });
    this.serializers.set('application/x-kelto+json', () => ({
      ...this.text.toClipboardBlock(0, this.text.length, false, this.clipboardProps),
      children: this.children.map((c) => c.serialize('application/x-kelto+json')).filter(Boolean),
    }));
  }

  get collapsed(): boolean {
    return this.editor.readonly && this.#local !== null ? this.#local : this.#stored;
  }
  override get hidesChildren(): boolean {
    return this.collapsed;
  }
  override get adoptsPastedTypes(): boolean {
    return true;
  }
  override get positions(): number {
    return this.text.positions + (this.collapsed ? 0 : super.positions);
  }
  override get clipboardProps(): Record<string, unknown> {
    return { collapsed: this.collapsed };
  }

  setCollapsed(value: boolean): Promise<void> | void {
    if (this.editor.readonly) {
      this.#local = value;
      this.notify('collapsed');
      return;
    }
    this.#local = null;
    if (value) this.node.data.set('collapsed', true);
    else this.node.data.delete('collapsed');
    return this.commit();
  }
  toggleCollapsed(): Promise<void> | void {
    return this.setCollapsed(!this.collapsed);
  }

  override resolveOffset(offset: number): { block: EditorBlock; offset: number } | null {
    if (offset < this.text.positions || this.collapsed) return { block: this, offset: Math.min(offset, this.text.length) };
    return super.resolveOffset(offset - this.text.positions);
  }
  override adoptChildren(blocks: EditorBlock[], index?: number): void {
    // A collapsed toggle places adopted blocks after itself.
    if (this.collapsed) {
      for (const b of [...blocks].reverse()) b.node.moveAfter(this.node);
      return;
    }
    super.adoptChildren(blocks, index);
  }

  /** Several pasted blocks at the summary become its first children; the summary's tail follows them. */
  override acceptPaste(blocks: unknown[], options: { offset?: number } = {}): unknown {
    const list = blocks as ClipboardBlock[];
    if (!list.length || (list.length === 1 && !list[0].children?.length)) return null;
    const editor = this.editor;
    const text = this.text;
    const offset = Math.max(0, Math.min(options.offset ?? this.selection?.from ?? text.length, text.length));
    const tail = text.slice(offset, text.length);
    text.delete(offset, text.length);
    let rest = list;
    const first = list[0];
    if (first.type === 'paragraph' && !first.children?.length) {
      text.applyDelta([...(offset ? [{ retain: offset }] : []), ...textRunsOnly(first.delta)]);
      rest = list.slice(1);
    }
    const made: EditorBlock[] = [];
    rest.forEach((b, i) => {
      const block = createClipboardBlock(editor, b, this.id, i);
      if (block) made.push(block);
    });
    const fallback = editor.registries.defaultBlockType ?? 'paragraph';
    const last = rest[rest.length - 1];
    const lastMade = made[made.length - 1];
    if (tail.length && last && lastMade?.textBehaviour && !last.children?.length && (last.partial === 'end' || last.partial === 'both' || last.type === fallback)) {
      const keep = lastMade.type === fallback ? lastMade : (retypeBlock(lastMade, fallback) ?? lastMade);
      const t = keep.textBehaviour as RichTextBehaviour;
      const at = t.length;
      t.applyDelta([...(at ? [{ retain: at }] : []), ...tail]);
      editor.caret.place(keep, at);
    } else if (tail.length) {
      const p = editor.edits.insertPending(fallback, {}, this.id, made.length);
      (p.textBehaviour as RichTextBehaviour).applyDelta(tail);
      editor.caret.place(p, 0);
    } else {
      let target: EditorBlock | null = lastMade ?? this;
      for (let kids = (target as EditorBlock & { children?: EditorBlock[] }).children; kids?.length; kids = (target as EditorBlock & { children?: EditorBlock[] }).children) target = kids[kids.length - 1];
      const withText = target?.textBehaviour ? target : this;
      editor.caret.place(withText, withText.textBehaviour!.length);
    }
    this.node.data.delete('collapsed');
    this.#local = null;
    void editor.commit();
    return true;
  }

  /** Enter in the last child when it is an empty paragraph moves it out after the toggle. */
  override splitChild(_event: unknown, options: SplitOptions & { from?: EditorBlock }): EditorBlock | false {
    const child = options.from;
    if (!child || child !== this.children[this.children.length - 1] || child.type !== 'paragraph' || (child.textBehaviour?.length ?? 1) > 0) return false;
    child.node.moveAfter(this.node);
    this.editor.caret.place(child, 0);
    return child;
  }

  #markdown(): string {
    const lines = [this.collapsed ? '<details>' : '<details open>', `<summary>${this.text.toMarkdown()}</summary>`, ''];
    for (const c of this.children) {
      const md = c.serialize('markdown');
      if (typeof md === 'string' && md !== '') lines.push(md, '');
    }
    lines.push('</details>');
    return lines.join('\n');
  }
  #html(): string {
    const kids = this.children.map((c) => c.serialize('html')).filter((v) => typeof v === 'string').join('');
    return `<details${this.collapsed ? '' : ' open'}><summary>${deltaToHtml(this.text.delta)}</summary>${kids}</details>`;
  }
}

export function toggleView(block: EditorBlock, context: ViewContext): BlockView {
  const toggle = block as ToggleBlock;
  const arrow = uiControl('button', { class: 'kelto-toggle-arrow', type: 'button' }, () => void toggle.toggleCollapsed());
  const header = h('div', { 'data-block-type': 'toggle', class: 'kelto-toggle-header', 'data-block-id': block.id });
  const head = h('div', { class: 'kelto-toggle-head' }, arrow, header);
  const root = h('div', { class: 'kelto-toggle' }, head);
  toggle.text.mount(header);
  block.element = header;
  const untrack = trackBlockState(block, header);
  let body: HTMLElement | null = null;
  let list: { destroy(): void } | null = null;
  const draw = () => {
    const collapsed = toggle.collapsed;
    root.classList.toggle('collapsed', collapsed);
    arrow.textContent = collapsed ? '▸' : '▾';
    arrow.setAttribute('aria-expanded', collapsed ? 'false' : 'true');
    if (collapsed && body) {
      list?.destroy();
      body.remove();
      body = list = null;
    } else if (!collapsed && !body) {
      body = h('div', { class: 'kelto-toggle-body' });
      root.append(body);
      list = context.childList(body, toggle);
    }
  };
  draw();
  const unwatch = toggle.watch((k) => k === 'collapsed' && draw());
  return {
    root,
    destroy() {
      unwatch();
      untrack();
      list?.destroy();
      toggle.text.unmount(header);
      if (block.element === header) block.element = null;
    },
  };
}

/** Enter in the summary: the rest of the text becomes the first child, or the next block when collapsed. */
function splitSummary(editor: Editor, toggle: ToggleBlock, options: SplitOptions): EditorBlock | null {
  const text = toggle.text;
  const offset = Math.max(0, Math.min(options.offset ?? text.length, text.length));
  const delta = text.slice(offset, text.length);
  text.delete(offset, text.length);
  const p = toggle.collapsed
    ? editor.edits.insertPending('paragraph', {}, toggle.node.parent()?.id ?? null, (toggle.node.index() ?? 0) + 1)
    : editor.edits.insertPending('paragraph', {}, toggle.id, 0);
  (p.textBehaviour as RichTextBehaviour).applyDelta(delta);
  editor.caret.place(p, 0);
  return p;
}

/** Backspace at the summary's start: children move out after it and it becomes a paragraph. */
function dissolve(editor: Editor, toggle: ToggleBlock): void {
  for (const c of [...toggle.children].reverse()) c.node.moveAfter(toggle.node);
  toggle.node.data.delete('collapsed');
  const kept = retypeBlock(toggle, 'paragraph');
  void editor.commit();
  if (kept) editor.caret.place(kept, 0);
}

export const toggleExtension = defineExtension('toggle', {
  block: ToggleBlock,
  component: toggleView,
  slashCommands: [{ id: 'toggle', title: 'Toggle', icon: '▸', aliases: ['toggle', 'collapse', 'details'], group: 'blocks', order: 30, action: 'toggle' }],
  actions: { toggle: (editor: Editor) => transformAnchor(editor, 'toggle') },
  hooks: {
    onSplit(editor: Editor, block: EditorBlock, _event: unknown, options: SplitOptions = {}) {
      return block instanceof ToggleBlock ? splitSummary(editor, block, options) : false;
    },
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      if (!(block instanceof ToggleBlock) || !isBackspaceAtStart(event, block)) return undefined;
      dissolve(editor, block);
      return BREAK;
    },
  },
});

