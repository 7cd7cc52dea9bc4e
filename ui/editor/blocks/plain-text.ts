// A minimal text block: plain text in one CRDT text container, drawn as one
// text node, with the single-block input every text block needs (typing,
// Enter, Backspace and Delete across block edges, word deletion, undo keys).
// The rich-text behaviour with marks replaces `PlainTextBehaviour` in the
// full block types; this one serves the core, its harness and its tests.
import { LoroText, type LoroTreeNode } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { textRunsOnly, type Delta } from '../text/delta';
import { deltaToHtml } from '../text/html';
import { deltaToMarkdown } from '../text/markdown';
import { graphemeAfter, graphemeBefore, wordRange } from '../text/words';
import { detectPlatform } from '../core/chords';
import { EditorBlock, type DOMPoint, type TextBehaviour, type TextSelection } from '../core/block';

export class PlainTextBehaviour implements TextBehaviour {
  readonly container: LoroText;
  #block: EditorBlock & { readonly editor: Editor };
  #textEl: HTMLElement | null = null;
  #unsubscribe: (() => void) | null = null;

  constructor(block: EditorBlock & { readonly editor: Editor }, container: LoroText) {
    this.#block = block;
    this.container = container;
    this.#unsubscribe = container.subscribe(() => {
      this.render();
      block.editor.noteTextChange(block);
    }) as () => void;
    block.editor.track(() => this.dispose());
  }

  dispose(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = null;
  }

  get length(): number {
    return this.container.length;
  }
  get string(): string {
    return this.container.toString();
  }
  get selection(): TextSelection | null {
    return this.#block.editor.selection.textSelectionOf(this.#block);
  }

  insert(offset: number, text: string, attributes?: Record<string, unknown>): void {
    if (!text) return;
    this.container.insert(offset, text);
    if (!attributes) return;
    const marks = this.#block.editor.registries.markNames;
    for (const [k, v] of Object.entries(attributes)) {
      if (!marks.has(k)) continue;
      if (v === null || v === false) this.container.unmark({ start: offset, end: offset + text.length }, k);
      else this.container.mark({ start: offset, end: offset + text.length }, k, v);
    }
  }

  delete(from: number, to: number): void {
    if (to > from) this.container.delete(from, to - from);
  }

  append(other: TextBehaviour): void {
    const runs = textRunsOnly(other.container.toDelta());
    if (!runs.length) return;
    const len = this.length;
    this.container.applyDelta((len ? [{ retain: len }, ...runs] : runs) as never);
  }

  /** Draws the text into the block's element. */
  mount(element: HTMLElement): void {
    let el = element.querySelector<HTMLElement>(':scope > [data-kelto-text]');
    if (!el) {
      el = document.createElement('div');
      el.setAttribute('data-kelto-text', '');
      el.className = 'kelto-text';
      element.prepend(el);
    }
    this.#textEl = el;
    this.render();
  }

  render(): void {
    const el = this.#textEl;
    if (!el || this.#block.editor.composingBlock === this.#block) return;
    const text = this.string;
    const first = el.firstChild;
    if (text === '') {
      if (el.childNodes.length === 1 && first?.nodeType === 1 && (first as Element).hasAttribute('data-kelto-filler')) return;
      el.replaceChildren(filler());
      return;
    }
    // A trailing newline needs something after it to show its line.
    const wantFiller = text.endsWith('\n');
    if (first?.nodeType === 3) {
      if ((first as Text).data !== text) (first as Text).data = text;
      while (el.childNodes.length > 1) el.lastChild!.remove();
    } else el.replaceChildren(document.createTextNode(text));
    if (wantFiller) el.append(filler());
  }

  snapshotRendering(): void {}

  restoreRendering(): void {
    const el = this.#textEl;
    if (el) el.replaceChildren();
    this.render();
  }

  getDOMPoint(offset: number): DOMPoint | null {
    const el = this.#textEl;
    if (!el || !el.isConnected) return null;
    const first = el.firstChild;
    if (first?.nodeType === 3) return { node: first, offset: Math.max(0, Math.min(offset, (first as Text).length)) };
    return { node: el, offset: 0 };
  }

  offsetOf(node: Node, offset: number): number | null {
    const el = this.#textEl;
    if (!el) return null;
    const len = this.length;
    if (node.nodeType === 3 && node.parentNode === el) return Math.min(offset, len);
    if (node === el) return offset === 0 ? 0 : len;
    if (el.contains(node)) return len;
    const blockEl = this.#block.element;
    if (blockEl && blockEl.contains(node)) {
      const pos = el.compareDocumentPosition(node);
      return pos & Node.DOCUMENT_POSITION_PRECEDING ? 0 : len;
    }
    return null;
  }
}

function filler(): HTMLElement {
  const br = document.createElement('br');
  br.setAttribute('data-kelto-filler', '');
  return br;
}

export class TextBlock extends EditorBlock {
  /** The whole editor: a block class of the framework reaches more of it than the base block does. */
  declare readonly editor: Editor;

  static override countsText = true;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    let text = this.data.get('text');
    if (!(text instanceof LoroText)) text = this.data.setContainer('text', new LoroText());
    this.behaviours.set('text', new PlainTextBehaviour(this, text as LoroText));
    const delta = () => (text as LoroText).toDelta() as Delta;
    this.serializers.set('markdown', () => deltaToMarkdown(delta()));
    this.serializers.set('html', () => deltaToHtml(delta()));
    this.serializers.set('json', (b) => ({
      id: b.id,
      type: b.type,
      content: delta().map((r) => ({ text: r.insert, ...(r.attributes ?? {}) })),
    }));
  }

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    const node = editor.edits.createNode(parentId ?? undefined, index);
    node.data.set('type', type);
    for (const [k, v] of Object.entries(props)) if (k !== 'text' && k !== 'uid' && k !== 'type') node.data.set(k, v as never);
    node.data.setContainer('text', new LoroText());
    return this.load(editor, node);
  }

  override dispose(): void {
    this.text.dispose();
  }

  get text(): PlainTextBehaviour {
    return this.behaviours.get('text') as PlainTextBehaviour;
  }

  override absorbs(other: EditorBlock): boolean {
    const t = other.textBehaviour;
    if (!t) return false;
    this.text.append(t);
    return true;
  }

  override insert(offset: number, text: string): void {
    this.text.insert(offset, text);
  }

  /** Splits at `offset`: the text after it moves into a new block after this one. */
  override split(offset: number): EditorBlock | null {
    const ed = this.editor;
    const type = ed.registries.blockTypes.has(this.type) ? this.type : ed.registries.defaultBlockType;
    if (!type) return null;
    const parentId = this.node.parent()?.id ?? null;
    const next = ed.edits.insertPending(type, {}, parentId, (this.node.index() ?? 0) + 1);
    const len = this.text.length;
    if (offset < len) {
      const tail = textRunsOnly(this.text.container.sliceDelta(offset, len));
      this.text.delete(offset, len);
      if (tail.length) next.textBehaviour!.container.applyDelta(tail as never);
    }
    // The uid follows the text: a caret at the start moves the text, and its id, on.
    if (ed.stableIds && offset === 0 && len > 0) {
      const mine = this.uid;
      const theirs = next.uid;
      if (mine && theirs) {
        ed.uids.write(this.node, theirs);
        ed.uids.write(next.node, mine);
      }
    }
    ed.caret.place(next, 0);
    return next;
  }

  override getDOMPoint(offset: number): DOMPoint | null {
    return this.text.getDOMPoint(offset);
  }

  #textNeighbour(direction: 'backward' | 'forward'): EditorBlock | null {
    const p = (b: EditorBlock) => !!b.textBehaviour && !b.isolatesSelection;
    return direction === 'backward' ? this.findBackward(p) : this.findForward(p);
  }

  /** Joins this block to `into`, which keeps its place; the uid follows the text. */
  #join(into: EditorBlock, from: EditorBlock): { block: EditorBlock; offset: number } | null {
    const ed = this.editor;
    const offset = into.textBehaviour!.length;
    const fromUid = from.uid;
    const takeUid = offset === 0 && from.textBehaviour!.length > 0 && fromUid;
    if (!into.absorbs(from)) return null;
    const kids = (from as EditorBlock & { children?: EditorBlock[] }).children;
    if (kids?.length) for (const c of [...kids].reverse()) c.node.moveAfter(into.node);
    from.destroy();
    if (takeUid && ed.stableIds) ed.uids.write(into.node, fromUid);
    return { block: into, offset };
  }

  override beforeinput(event: InputEvent): boolean {
    const ed = this.editor;
    const sel = this.selection ?? { from: 0, to: 0, isCollapsed: true };
    const text = this.text;
    const type = event.inputType;
    const done = (block: EditorBlock, offset: number) => {
      void ed.commit();
      ed.caret.place(block, offset);
      return true;
    };
    const stored = ed.storedMarks;
    const attrs = stored ? Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, v ? true : null])) : undefined;
    const insertAt = (data: string) => {
      if (!sel.isCollapsed) text.delete(sel.from, sel.to);
      text.insert(sel.from, data, attrs);
      if (this.marksEnabled) (text as TextBehaviour).settleMarks?.(sel.from, data.length);
      return done(this, sel.from + data.length);
    };
    switch (type) {
      case 'insertText':
      case 'insertReplacementText':
      case 'insertFromYank':
      case 'insertFromPaste':
      case 'insertFromDrop': {
        const data = event.data ?? event.dataTransfer?.getData('text/plain') ?? '';
        return data ? insertAt(data) : true;
      }
      case 'insertLineBreak':
      case 'insertSoftLineBreak':
        return insertAt('\n');
      case 'insertParagraph': {
        if (!sel.isCollapsed) text.delete(sel.from, sel.to);
        if (!this.splitsOnEnter) return insertAt('\n');
        const next = this.split(sel.from);
        void ed.commit();
        if (next) ed.caret.place(next, 0);
        return true;
      }
      case 'deleteContentBackward':
      case 'deleteContentForward':
      case 'deleteWordBackward':
      case 'deleteWordForward':
      case 'deleteSoftLineBackward':
      case 'deleteHardLineBackward':
      case 'deleteSoftLineForward':
      case 'deleteHardLineForward':
      case 'deleteByCut':
      case 'deleteContent': {
        if (!sel.isCollapsed) {
          text.delete(sel.from, sel.to);
          return done(this, sel.from);
        }
        const backward = type.endsWith('Backward') || type === 'deleteContent';
        const s = text.string;
        if (backward && sel.from === 0) {
          const prev = this.#textNeighbour('backward');
          if (!prev || this.ascend('onBeforeMerge', prev, { direction: 'backward' })) return true;
          const at = this.#join(prev, this);
          return at ? done(at.block, at.offset) : true;
        }
        if (!backward && sel.from === s.length) {
          const next = this.#textNeighbour('forward');
          if (!next || this.ascend('onBeforeMerge', next, { direction: 'forward' })) return true;
          const at = this.#join(this, next);
          return at ? done(at.block, at.offset) : true;
        }
        let from = sel.from;
        let to = sel.from;
        if (type === 'deleteContentBackward') from -= graphemeBefore(s, sel.from);
        else if (type === 'deleteContentForward') to += graphemeAfter(s, sel.from);
        else if (type.startsWith('deleteWord')) {
          const r = wordRange(s, sel.from, backward ? 'backward' : 'forward', { platform: detectPlatform(), lang: ed.lang });
          if (!r) return true;
          from = r.from;
          to = r.to;
        } else if (backward) from = s.lastIndexOf('\n', sel.from - 1) + 1;
        else {
          const nl = s.indexOf('\n', sel.from);
          to = nl < 0 ? s.length : nl;
        }
        text.delete(from, to);
        return done(this, from);
      }
      case 'historyUndo':
        ed.history.undo();
        return true;
      case 'historyRedo':
        ed.history.redo();
        return true;
      default:
        // Formatting and other input types change nothing in plain text.
        return true;
    }
  }
}
