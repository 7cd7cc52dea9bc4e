// The rich text of one block: binds the block's CRDT text to its element,
// turns input events into edits, applies marks and serialises the text.
import { LoroText } from 'loro-crdt';
import type { DOMPoint, EditorBlock, TextBehaviour, TextSelection } from '../core/block';
import { detectPlatform } from '../core/chords';
import type { Editor } from '../core/editor';
import { hookPoints } from '../core/hooks';
import { safeAddress } from '../text/address';
import type { ClipboardBlock } from '../text/clipboard';
import { compactDelta, textRunsOnly, type Attributes, type Delta, type TextRun } from '../text/delta';
import { deltaToMarkdown, type MarkdownOptions } from '../text/markdown';
import { graphemeAfter, graphemeBefore, wordRange } from '../text/words';
import { renderRuns, type RenderedRuns } from './rich-text';
import type { InputRuleContext } from '../core/contract';

export interface TextRange {
  from?: number;
  to?: number;
  index?: number;
  length?: number;
  offset?: number;
}

export interface DirectedSelection extends TextSelection {
  direction: 'forward' | 'backward' | 'none';
}

const SKIP = '[data-block-id],[data-kelto-ui]';

function present(v: unknown): boolean {
  return v !== undefined && v !== null && v !== false;
}
function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/** Attributes of the character at `offset` of `delta`, or null past the end. */
export function attributesAt(delta: Delta, offset: number): Attributes | null {
  if (offset < 0) return null;
  let pos = 0;
  for (const run of delta) {
    const len = typeof run.insert === 'string' ? run.insert.length : 1;
    if (offset < pos + len) return run.attributes ?? {};
    pos += len;
  }
  return null;
}

/** Blocks whose text was created in the pending transaction (by node id), listened to once it is committed. */
const freshTexts = new Set<string>();

/** Marks the text of a node just created by the editor in the pending transaction. */
export function markFreshText(nodeId: string): void {
  freshTexts.add(nodeId);
}

export class RichTextBehaviour implements TextBehaviour {
  readonly block: EditorBlock;
  readonly editor: Editor;
  /** Read when the text is first used: a long book's blocks are built without a read of each text. */
  #container: LoroText | null = null;
  #text = '';
  #counted: { text: string; lang: string | undefined; by: unknown; count: number } | null = null;
  #delta: TextRun[] = [];
  #el: HTMLElement | null = null;
  #rendered: RenderedRuns | null = null;
  #listeners = new Set<() => void>();
  #snapshot: { text: string; nodes: Map<Node, Node[]>; data: Map<Text, string> } | null = null;

  /** The rich text under the block's node's `text` (the editor follows its changes by block). */
  constructor(block: EditorBlock & { readonly editor: Editor }) {
    this.block = block;
    this.editor = block.editor;
    this.#read();
    // A text made in the transaction not yet committed is listened to from its
    // commit on: its first content is this editor's own, and a large paste then
    // spares the CRDT a change event per new block.
    if (freshTexts.delete(block.id)) this.editor.afterNextCommit(() => this.#listen());
    else this.#listen();
  }

  /** The block's CRDT text; a node without one is given an empty text. */
  get container(): LoroText {
    if (this.#container) return this.#container;
    let c = this.block.data.get('text');
    if (!(c instanceof LoroText)) c = this.block.data.setContainer('text', new LoroText());
    return (this.#container = c as LoroText);
  }

  #listen(): void {
    const block = this.block;
    if (this.editor.blocks.get(block.id) !== block) return;
    const unsubscribe = this.editor.mirror.listenToText(block.id, () => {
      // A retyped block has a new object over the same text: this one stops listening.
      if (this.editor.blocks.get(block.id) !== block) {
        unsubscribe();
        return;
      }
      this.#read();
      this.render();
      for (const fn of [...this.#listeners]) fn();
      this.editor.noteTextChange(block);
    });
    this.editor.track(unsubscribe);
  }

  #fresh = false;
  #textFresh = false;
  #plain = false;

  /**
   * While true, mounted texts are drawn as plain text until `reveal`: a view
   * that renders many blocks off screen sets it to defer reading their marks.
   */
  static deferMarks = false;

  /** The mirrors are read from the container when first needed after a change. */
  #read(): void {
    this.#fresh = false;
    this.#textFresh = false;
  }

  #ensure(): void {
    if (this.#fresh) return;
    this.#fresh = true;
    this.#textFresh = true;
    this.#delta = compactDelta(textRunsOnly(this.container.toDelta())) as TextRun[];
    let text = '';
    for (const run of this.#delta) text += run.insert;
    this.#text = text;
  }

  prepare(): void {
    this.#ensure();
  }

  /** The plain text alone is much cheaper to read than the runs. */
  #ensureText(): void {
    if (this.#textFresh) return;
    this.#textFresh = true;
    this.#text = this.container.toString();
  }

  /** Called after every change of the text (views refresh placeholders). */
  onChange(fn: () => void): () => void {
    this.#listeners.add(fn);
    return () => this.#listeners.delete(fn);
  }

  get text(): string {
    this.#ensureText();
    return this.#text;
  }
  get string(): string {
    this.#ensureText();
    return this.#text;
  }
  get length(): number {
    this.#ensureText();
    return this.#text.length;
  }
  get delta(): TextRun[] {
    this.#ensure();
    return this.#delta;
  }
  get positions(): number {
    return this.length + 1;
  }
  /** Counted once per text: the plan, the goals and the session read every block's count often. */
  get wordCount(): number {
    const text = this.text;
    const lang = this.editor.lang;
    const by = this.editor.countWords;
    const counted = this.#counted;
    if (counted && counted.text === text && counted.lang === lang && counted.by === by) return counted.count;
    const count = by(text, lang);
    this.#counted = { text, lang, by, count };
    return count;
  }
  get element(): HTMLElement | null {
    return this.#el;
  }

  get selection(): DirectedSelection | null {
    const s = this.editor.selection.textSelectionOf(this.block);
    if (!s) return null;
    const sel = this.editor.selection;
    let direction: DirectedSelection['direction'] = 'none';
    if (!s.isCollapsed) direction = sel.anchorBlock === this.block && sel.focusBlock === this.block && sel.focusOffset < sel.anchorOffset && sel.anchorNode === sel.focusNode ? 'backward' : 'forward';
    return { ...s, direction };
  }

  // ---- edits ------------------------------------------------------------------

  #clamp(n: number): number {
    return Math.max(0, Math.min(n, this.length));
  }

  insert(offset: number, text: string, attributes?: Record<string, unknown>): void {
    if (!text) return;
    const at = this.#clamp(offset);
    this.container.insert(at, text);
    if (attributes) {
      for (const [k, v] of Object.entries(attributes)) this.#setMark(at, at + text.length, k, present(v) ? v : null);
    }
    this.#read();
  }

  /** Deletes `[from, to)`; also takes a range object (negative bounds count from the end). */
  delete(range: number | TextRange = {}, to?: number): void {
    let from: number;
    let end: number;
    if (typeof range === 'number') {
      from = range;
      end = to ?? this.length;
    } else {
      const sel = this.selection;
      const len = this.length;
      const resolve = (v: number | undefined, fallback: number) => (v === undefined ? fallback : v < 0 ? len + 1 + v : v);
      if (range.index !== undefined && range.length !== undefined) {
        from = range.index;
        end = range.index + range.length;
      } else {
        from = resolve(range.from, sel?.from ?? 0);
        end = resolve(range.to, sel?.to ?? len);
      }
    }
    from = this.#clamp(from);
    end = this.#clamp(end);
    if (end > from) {
      this.container.delete(from, end - from);
      this.#read();
    }
  }

  append(other: TextBehaviour): void {
    const runs = textRunsOnly(other.container.toDelta());
    this.#appendRuns(runs);
  }

  #appendRuns(runs: TextRun[]): void {
    if (!runs.length) return;
    const len = this.length;
    this.container.applyDelta((len ? [{ retain: len }, ...this.#known(runs)] : this.#known(runs)) as never);
    this.#read();
  }

  /** Runs with only the marks configured on the document (others would throw). */
  #known(runs: TextRun[]): TextRun[] {
    const marks = this.editor.registries.markNames;
    return runs.map((r) => {
      if (!r.attributes) return r;
      const attributes: Attributes = {};
      for (const [k, v] of Object.entries(r.attributes)) if (marks.has(k) && present(v)) attributes[k] = v;
      return Object.keys(attributes).length ? { insert: r.insert, attributes } : { insert: r.insert };
    });
  }

  applyDelta(delta: unknown): void {
    if (!Array.isArray(delta)) return;
    const ops = delta
      .map((op) => {
        if (!op || typeof op !== 'object') return null;
        if (typeof op.insert === 'string') return this.#known([op as TextRun])[0];
        if (typeof op.retain === 'number' || typeof op.delete === 'number') return op;
        return null;
      })
      .filter((op) => op !== null);
    if (!ops.length) return;
    if (this.length === 0 && ops.every((op) => typeof (op as TextRun).insert === 'string')) {
      // An empty text (a new block): one insertion and a mark per run is much cheaper
      // for the CRDT than the same runs as a delta, and gives the same text.
      const runs = ops as TextRun[];
      this.container.insert(0, runs.map((r) => r.insert).join(''));
      let at = 0;
      for (const run of runs) {
        const end = at + run.insert.length;
        for (const [k, v] of Object.entries(run.attributes ?? {})) this.#setMark(at, end, k, v);
        at = end;
      }
    } else this.container.applyDelta(ops as never);
    this.#read();
  }

  slice(from: number, to: number): TextRun[] {
    const a = this.#clamp(from);
    const b = this.#clamp(to);
    if (b <= a) return [];
    return compactDelta(textRunsOnly(this.container.sliceDelta(a, b))) as TextRun[];
  }

  /** Splits the block at the range: the hooks of `onSplit` make the new block. */
  split(range: number | TextRange = {}): EditorBlock | null {
    const sel = this.selection;
    let from: number;
    let to: number;
    if (typeof range === 'number') from = to = range;
    else {
      from = range.from ?? range.index ?? range.offset ?? sel?.from ?? 0;
      to = range.to ?? (range.length ? from + range.length : (range.index ?? range.offset ?? range.from ?? sel?.to ?? from));
    }
    from = this.#clamp(from);
    to = this.#clamp(Math.max(from, to));
    const answer = this.block.ascend('onSplit', undefined, { offset: from, delta: this.slice(from, to) });
    return answer && typeof answer === 'object' ? (answer as EditorBlock) : null;
  }

  // ---- marks --------------------------------------------------------------------

  #setMark(from: number, to: number, mark: string, value: unknown): void {
    if (to <= from || !this.editor.registries.markNames.has(mark)) return;
    if (value === null || value === undefined || value === false) this.container.unmark({ start: from, end: to }, mark);
    else this.container.mark({ start: from, end: to }, mark, value as never);
  }

  #rangeOf(range: TextRange | undefined): { from: number; to: number } | null {
    const sel = this.selection;
    const from = range?.from ?? range?.index ?? sel?.from;
    const to = range?.to ?? (range?.length !== undefined && from !== undefined ? from + range.length : sel?.to);
    if (from === undefined || to === undefined) return null;
    const a = this.#clamp(Math.min(from, to));
    const b = this.#clamp(Math.max(from, to));
    return b > a ? { from: a, to: b } : null;
  }

  applyMark(mark: string, value: unknown = true, range?: TextRange): boolean {
    const r = this.#rangeOf(range);
    if (!r) return false;
    if (mark === 'link' && safeAddress(value, 'link') === null) {
      this.editor.warn('applyMark: refused unsafe link href');
      return false;
    }
    this.#setMark(r.from, r.to, mark, value);
    this.#read();
    return true;
  }

  removeMark(mark: string, range?: TextRange): boolean {
    const r = this.#rangeOf(range);
    if (!r) return false;
    this.#setMark(r.from, r.to, mark, null);
    this.#read();
    return true;
  }

  isMarkActive(mark: string, range?: TextRange): boolean {
    const r = this.#rangeOf(range);
    if (!r) return false;
    const runs = this.slice(r.from, r.to);
    return runs.length > 0 && runs.every((run) => present(run.attributes?.[mark]));
  }

  toggleMark(mark: string, value: unknown = true, range?: TextRange): boolean {
    return this.isMarkActive(mark, range) ? this.removeMark(mark, range) : this.applyMark(mark, value, range);
  }

  /** Gives a typed run its marks: the stored ones, then the edge rule. */
  markTypedRun(from: number, length: number): void {
    const stored = this.editor.storedMarks;
    if (stored && this.block.marksEnabled) {
      for (const [mark, on] of Object.entries(stored)) this.#setMark(from, from + length, mark, on ? true : null);
    }
    if (this.block.marksEnabled) this.settleMarkEdges(from, length, stored);
    else for (const mark of this.editor.registries.markNames) this.#setMark(from, from + length, mark, null);
    this.#read();
  }

  /**
   * A mark of the run or of the character before it, not named in the stored
   * marks, takes the value the characters before and after share; without a
   * shared value it is removed. So typing continues a mark only inside it.
   */
  settleMarkEdges(from: number, length: number, stored: Record<string, boolean> | null = this.editor.storedMarks): void {
    if (length <= 0) return;
    const delta = this.container.toDelta() as Delta;
    const before = attributesAt(delta, from - 1);
    const after = attributesAt(delta, from + length);
    const names = new Set<string>(Object.keys(before ?? {}));
    for (const run of this.slice(from, from + length)) for (const k of Object.keys(run.attributes ?? {})) names.add(k);
    for (const mark of names) {
      if (stored && mark in stored) continue;
      const b = before?.[mark];
      const a = after?.[mark];
      const shared = present(b) && present(a) && same(a, b) ? b : null;
      this.#setMark(from, from + length, mark, shared);
    }
    this.#read();
  }

  settleMarks(from: number, n: number): void {
    this.settleMarkEdges(from, n);
  }

  // ---- serialisation ---------------------------------------------------------------

  toMarkdown(options?: MarkdownOptions): string {
    return deltaToMarkdown(this.delta, options);
  }

  toJSON(): Record<string, unknown>[] {
    return this.delta.map((r) => ({ text: r.insert, ...(r.attributes ?? {}) }));
  }

  toClipboardBlock(from = 0, to = this.length, partial: ClipboardBlock['partial'] = false, props: Record<string, unknown> = {}): ClipboardBlock {
    return { type: this.block.type, partial, delta: this.slice(from, to), props };
  }

  absorbs(other: EditorBlock): boolean {
    const t = other.textBehaviour;
    if (!(t instanceof RichTextBehaviour)) return false;
    this.#appendRuns(t.delta);
    return true;
  }

  // ---- the element ---------------------------------------------------------------

  /** Draws the text into `el`, which becomes the text's element. */
  mount(el: HTMLElement): void {
    this.#el = el;
    this.#rendered = null;
    if (RichTextBehaviour.deferMarks) this.#renderPlain();
    else this.render();
  }

  /** Whether the text is drawn without its marks (until `reveal`). */
  get deferred(): boolean {
    return this.#plain;
  }

  /** Draws the marks of a text that was drawn plain. */
  reveal(): void {
    if (!this.#plain) return;
    this.#plain = false;
    this.render();
  }

  #renderPlain(): void {
    const holder = this.runHolder;
    if (!holder) return;
    const text = this.text;
    this.#plain = true;
    this.#rendered = renderRuns(holder, text ? [{ insert: text }] : [], null);
  }

  unmount(el: HTMLElement): void {
    if (this.#el === el) {
      this.#el = null;
      this.#rendered = null;
    }
  }

  /** The element that holds the runs (a code block draws into an inner element). */
  protected get runHolder(): HTMLElement | null {
    const el = this.#el;
    if (!el) return null;
    return el.querySelector<HTMLElement>(':scope > [data-kelto-runs]') ?? el;
  }

  render(): void {
    const holder = this.runHolder;
    if (!holder || this.editor.composingBlock === this.block) return;
    this.#plain = false;
    this.#rendered = renderRuns(holder, this.delta, this.#rendered);
  }

  #textNodes(): Text[] {
    const holder = this.runHolder;
    if (!holder) return [];
    if (this.#rendered && !this.editor.composing) {
      if (this.#rendered.empty) return [];
      if (this.#rendered.texts.every((t) => t.parentNode && holder.contains(t))) return this.#rendered.texts;
    }
    const out: Text[] = [];
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
      acceptNode: (n) => (n.nodeType === 1 && n !== holder && (n as Element).matches(SKIP) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.nodeType === 3) out.push(n as Text);
    return out;
  }

  /** Length of the text from the element's start to a page point. */
  calculateOffset(node: Node, offset: number): number {
    const holder = this.runHolder;
    if (!holder) return 0;
    if (this.#rendered?.empty && !this.editor.composing) return 0;
    let sum = 0;
    const range = document.createRange();
    try {
      range.setStart(node, offset);
    } catch {
      return 0;
    }
    for (const t of this.#textNodes()) {
      if (t === node) return sum + Math.min(offset, t.length);
      if (range.comparePoint(t, 0) > 0) return sum;
      sum += t.length;
    }
    return sum;
  }

  modelOffset(node: Node, offset: number): number {
    const n = this.calculateOffset(node, offset);
    return this.editor.composing && this.editor.composingBlock === this.block ? n : Math.min(n, this.length);
  }

  offsetOf(node: Node, offset: number): number | null {
    const el = this.#el;
    if (!el) return null;
    if (el.contains(node)) return this.modelOffset(node, offset);
    const blockEl = this.block.element;
    const outer = blockEl?.closest('[data-block-id]') ?? blockEl;
    if (outer && outer.contains(node)) {
      const pos = el.compareDocumentPosition(node);
      return pos & Node.DOCUMENT_POSITION_PRECEDING ? 0 : this.length;
    }
    return null;
  }

  getDOMPoint(offset: number): DOMPoint | null {
    const holder = this.runHolder;
    if (!holder || !holder.isConnected) return null;
    if (this.#rendered?.empty && this.#rendered.empty.parentNode === holder) return { node: this.#rendered.empty, offset: 0 };
    let rest = Math.max(0, offset);
    const texts = this.#textNodes();
    for (const t of texts) {
      if (rest <= t.length) return { node: t, offset: rest };
      rest -= t.length;
    }
    return { node: holder, offset: holder.childNodes.length };
  }

  /** The rendered point of a DOM selection inside this block. */
  getSelection(_element: HTMLElement, selection: Selection | null): TextSelection | null {
    if (!selection || !selection.rangeCount) return null;
    const r = selection.getRangeAt(0);
    const a = this.offsetOf(r.startContainer, r.startOffset);
    const b = this.offsetOf(r.endContainer, r.endOffset);
    if (a === null && b === null) return null;
    const from = a ?? 0;
    const to = b ?? this.length;
    return { from, to, isCollapsed: from === to };
  }

  // ---- composition ------------------------------------------------------------------

  snapshotForComposition(): void {
    const el = this.#el;
    if (!el) return;
    const nodes = new Map<Node, Node[]>();
    const data = new Map<Text, string>();
    const visit = (n: Node) => {
      nodes.set(n, [...n.childNodes]);
      for (const c of n.childNodes) {
        if (c.nodeType === 3) data.set(c as Text, (c as Text).data);
        else if (c.nodeType === 1 && !(c as Element).matches(SKIP)) visit(c);
      }
    };
    visit(el);
    this.#snapshot = { text: this.text, nodes, data };
  }

  restoreAfterComposition(): void {
    const snap = this.#snapshot;
    this.#snapshot = null;
    if (!snap) return;
    if (snap.text === this.text) {
      for (const [parent, kids] of snap.nodes) (parent as Element).replaceChildren(...kids);
      for (const [t, d] of snap.data) if (t.data !== d) t.data = d;
    }
    this.#rendered = null;
    this.render();
  }

  snapshotRendering(): void {
    this.snapshotForComposition();
  }
  restoreRendering(): void {
    this.restoreAfterComposition();
  }

  // ---- input ------------------------------------------------------------------------

  /** Applies one input event to this block; answers whether it was handled. */
  handleBeforeInput(event: InputEvent, selection: TextSelection | null = this.selection): boolean {
    if (!selection) return false;
    const type = event.inputType;
    switch (type) {
      case 'insertText':
        return this.#typeText(event, selection);
      case 'insertLineBreak':
      case 'insertSoftLineBreak':
        return this.#replace(selection, '\n');
      case 'insertParagraph':
        return this.#enter(selection);
      case 'deleteContentBackward':
      case 'deleteContentForward':
        return this.#deleteChar(selection, type === 'deleteContentBackward');
      case 'deleteWordBackward':
      case 'deleteWordForward': {
        if (!selection.isCollapsed) return this.#deleteRange(selection.from, selection.to);
        const r = wordRange(this.text, selection.from, type === 'deleteWordBackward' ? 'backward' : 'forward', {
          platform: type === 'deleteWordForward' ? detectPlatform() : undefined,
          lang: this.editor.lang,
        });
        return r ? this.#deleteRange(r.from, r.to) : true;
      }
      case 'deleteSoftLineBackward':
      case 'deleteHardLineBackward': {
        if (!selection.isCollapsed) return this.#deleteRange(selection.from, selection.to);
        return this.#deleteRange(this.text.lastIndexOf('\n', selection.from - 1) + 1, selection.from);
      }
      case 'deleteSoftLineForward':
      case 'deleteHardLineForward': {
        if (!selection.isCollapsed) return this.#deleteRange(selection.from, selection.to);
        const nl = this.text.indexOf('\n', selection.from);
        return this.#deleteRange(selection.from, nl < 0 ? this.length : nl);
      }
      case 'deleteEntireSoftLine':
      case 'deleteEntireHardLine': {
        const start = this.text.lastIndexOf('\n', selection.from - 1) + 1;
        const nl = this.text.indexOf('\n', selection.to);
        return this.#deleteRange(start, nl < 0 ? this.length : nl);
      }
      case 'deleteContent':
      case 'deleteByCut':
        return this.#deleteRange(selection.from, selection.to);
      case 'insertReplacementText':
        return this.#replacement(event, selection);
      case 'insertFromYank': {
        const data = event.data ?? event.dataTransfer?.getData('text/plain') ?? '';
        this.editor.clearStoredMarks();
        return this.#replace(selection, data, false);
      }
      case 'insertTranspose':
        return this.#transpose(selection);
      case 'formatBold':
      case 'formatItalic':
      case 'formatUnderline':
      case 'formatStrikeThrough':
      case 'formatSubscript':
      case 'formatSuperscript':
      case 'formatRemove':
      case 'historyUndo':
      case 'historyRedo':
        return true;
      default:
        this.editor.warn('Unhandled input type:', type);
        return true;
    }
  }

  #finish(offset: number, block: EditorBlock = this.block): true {
    void this.editor.commit();
    this.editor.caret.place(block, offset);
    return true;
  }

  #deleteRange(from: number, to: number): boolean {
    if (to <= from) return true;
    this.delete(from, to);
    return this.#finish(from);
  }

  #replace(selection: TextSelection, data: string, mark = true): boolean {
    if (!selection.isCollapsed) this.delete(selection.from, selection.to);
    if (data) {
      this.insert(selection.from, data);
      if (mark) this.markTypedRun(selection.from, data.length);
      else this.settleMarkEdges(selection.from, data.length, null);
    }
    return this.#finish(selection.from + data.length);
  }

  #typeText(event: InputEvent, selection: TextSelection): boolean {
    const data = event.data ?? '';
    if (!data) return true;
    if (selection.isCollapsed && this.block.transformsEnabled !== false) {
      const before = this.text.slice(0, selection.from);
      for (const rule of this.editor.registries.inputRules) {
        if ((rule.inputType ?? 'insertText') !== event.inputType || !rule.pattern || typeof rule.handler !== 'function') continue;
        const match = rule.pattern.exec(before);
        if (!match) continue;
        const context: InputRuleContext = { from: selection.from, to: selection.to, data };
        const took = rule.handler(this.editor, this.block, match, context);
        if (took === false || took === undefined || took === null) continue;
        this.editor.clearStoredMarks();
        const caret = typeof took === 'number' ? took : selection.from;
        return this.#finish(caret);
      }
    }
    return this.#replace(selection, data);
  }

  #enter(selection: TextSelection): boolean {
    if (!this.block.splitsOnEnter) return this.#replace(selection, '\n');
    if (!selection.isCollapsed) this.delete(selection.from, selection.to);
    const made = this.split({ from: selection.from, to: this.length });
    void this.editor.commit();
    if (!made) this.editor.caret.place(this.block, selection.from);
    return true;
  }

  #deleteChar(selection: TextSelection, backward: boolean): boolean {
    if (!selection.isCollapsed) return this.#deleteRange(selection.from, selection.to);
    const at = selection.from;
    if (backward && at === 0) return this.#mergeBackward();
    if (!backward && at >= this.length) return this.#mergeForward();
    const from = backward ? at - graphemeBefore(this.text, at) : at;
    const to = backward ? at : at + graphemeAfter(this.text, at);
    return this.#deleteRange(from, to);
  }

  #textNeighbour(backward: boolean): EditorBlock | null {
    const p = (b: EditorBlock) => b.textBehaviour instanceof RichTextBehaviour && !b.isolatesSelection;
    return backward ? this.block.findBackward(p) : this.block.findForward(p);
  }

  /** `keeper` takes `absorbed`'s text and children; the uid follows the text. */
  #merge(keeper: EditorBlock, absorbed: EditorBlock): number | null {
    if (this.editor.runHooks(hookPoints.onBeforeMerge, keeper, absorbed)) return null;
    const kt = keeper.textBehaviour as RichTextBehaviour;
    const at = kt.length;
    const absorbedUid = absorbed.uid;
    const takeUid = at === 0 && (absorbed.textBehaviour?.length ?? 0) > 0 && absorbedUid;
    if (!kt.absorbs(absorbed)) return null;
    const kids = (absorbed as EditorBlock & { children?: EditorBlock[] }).children;
    if (kids?.length) {
      const keeperC = keeper as EditorBlock & { adoptChildren?: (b: EditorBlock[], i?: number) => void; hidesChildren: boolean };
      if (typeof keeperC.adoptChildren === 'function' && !keeperC.hidesChildren) keeperC.adoptChildren([...kids]);
      else for (const c of [...kids].reverse()) c.node.moveAfter(keeper.node);
    }
    absorbed.destroy();
    if (takeUid && this.editor.stableIds) this.editor.uids.write(keeper.node, absorbedUid);
    return at;
  }

  #mergeBackward(): boolean {
    const prev = this.#textNeighbour(true);
    if (!prev) return true;
    const at = this.#merge(prev, this.block);
    if (at === null) return true;
    return this.#finish(at, prev);
  }

  #mergeForward(): boolean {
    const next = this.#textNeighbour(false);
    if (!next) return true;
    const at = this.#merge(this.block, next);
    if (at === null) return true;
    return this.#finish(at);
  }

  #replacement(event: InputEvent, selection: TextSelection): boolean {
    const data = event.dataTransfer?.getData('text/plain') || event.data || '';
    let from: number | null = null;
    let to: number | null = null;
    const ranges = typeof event.getTargetRanges === 'function' ? event.getTargetRanges() : [];
    const el = this.#el;
    if (ranges.length && el && el.contains(ranges[0].startContainer) && el.contains(ranges[0].endContainer)) {
      from = this.offsetOf(ranges[0].startContainer, ranges[0].startOffset);
      to = this.offsetOf(ranges[0].endContainer, ranges[0].endOffset);
    }
    if (from === null || to === null) {
      from = selection.from;
      to = selection.to;
    }
    if (from > to) [from, to] = [to, from];
    from = this.#clamp(from);
    to = this.#clamp(to);
    if (from === to && !data) return true;
    const marks = attributesAt(this.container.toDelta() as Delta, from);
    this.delete(from, to);
    if (data) {
      this.insert(from, data);
      for (const mark of this.editor.registries.markNames) this.#setMark(from, from + data.length, mark, from < to ? (marks?.[mark] ?? null) : null);
      if (from === to) this.settleMarkEdges(from, data.length, null);
      this.#read();
    }
    this.editor.clearStoredMarks();
    return this.#finish(from + data.length);
  }

  #transpose(selection: TextSelection): boolean {
    if (!selection.isCollapsed) return true;
    const s = this.text;
    let at = selection.from;
    if (at >= s.length) at = s.length - graphemeBefore(s, s.length);
    if (at <= 0 || at >= s.length) return true;
    const prevLen = graphemeBefore(s, at);
    const nextLen = graphemeAfter(s, at);
    const first = s.slice(at - prevLen, at);
    const second = s.slice(at, at + nextLen);
    if (first === '\n' || second === '\n') return true;
    const start = at - prevLen;
    const firstRuns = this.slice(start, at);
    const secondRuns = this.slice(at, at + nextLen);
    this.delete(start, at + nextLen);
    const ops: unknown[] = start ? [{ retain: start }] : [];
    this.applyDelta([...ops, ...secondRuns, ...firstRuns]);
    return this.#finish(start + prevLen + nextLen);
  }
}
