// Ties the page selection to one editor: ownership, the blocks it covers,
// carets moved back into text, placement by block and offset, and records
// that survive undo and imported changes.
import type { EditorBlock, TextSelection } from './block';
import { positionIn } from './lazy-list';
import type { EditorFace } from './editor-face';
import { SelectionMirror } from './selection-mirror';
import { bareCaret, pointAt, resolvePoint, type SelectionRecord } from './selection-records';

const REPAIR_WINDOW_MS = 600;
const FORM_CONTROLS = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON']);

export type Kind = 'mine' | 'foreign' | 'none';

export interface BlockRange extends TextSelection {
  block: EditorBlock;
}

function elementOf(node: Node | null): Element | null {
  if (!node) return null;
  return node.nodeType === 1 ? (node as Element) : node.parentElement;
}

export class EditorSelection extends SelectionMirror {
  readonly editor: EditorFace;
  root: HTMLElement | null = null;
  placements = 0;
  previous = new Set<EditorBlock>();
  #direction: 'forward' | 'backward' | null = null;
  #shiftAnchor: { node: Node; offset: number } | null = null;
  #vertical: { key: string; block: EditorBlock; node: Node; offset: number; time: number } | null = null;
  #shiftHome: { block: EditorBlock; node: Node; offset: number; time: number } | null = null;
  #forwardArrow: { key: string; node: Node; offset: number } | null = null;
  #releasing = false;
  #repairTimer: ReturnType<typeof setTimeout> | null = null;
  #detach: (() => void) | null = null;
  #lastEnds: [Node | null, number, Node | null, number] = [null, 0, null, 0];

  constructor(editor: EditorFace) {
    super();
    this.editor = editor;
  }

  attachRoot(element: HTMLElement): () => void {
    this.root = element;
    this.connected = true;
    this.#listen();
    this.refresh();
    return () => {
      if (this.root !== element) return;
      this.#detach?.();
      this.#detach = null;
      this.root = null;
      this.connected = false;
      this.refresh();
    };
  }

  kindOf(node: Node | null): Kind {
    const el = elementOf(node);
    const root = el?.closest('[data-kelto-root]');
    if (!root) return 'none';
    return root === this.root ? 'mine' : 'foreign';
  }
  owns(node: Node | null): boolean {
    return this.root !== null && this.kindOf(node) === 'mine';
  }
  closestOwn(node: Node | null, selector: string): Element | null {
    const hit = elementOf(node)?.closest(selector) ?? null;
    return hit && this.root?.contains(hit) ? hit : null;
  }
  scope(selection: Selection | null): 'mine' | 'foreign' | 'outside' {
    if (!selection || !selection.rangeCount || !this.root) return 'outside';
    const a = this.kindOf(selection.anchorNode);
    const f = this.kindOf(selection.focusNode);
    if (a === 'foreign' || f === 'foreign') return 'foreign';
    if (a === 'mine' || f === 'mine') return 'mine';
    return 'outside';
  }
  override reflects(selection: Selection): boolean {
    const s = this.scope(selection);
    if (s === 'mine') return true;
    if (s === 'outside') return !!(elementOf(selection.anchorNode)?.closest('[data-kelto-ui]') || elementOf(selection.focusNode)?.closest('[data-kelto-ui]'));
    return false;
  }
  get isMine(): boolean {
    const sel = this.page();
    return !!sel && this.scope(sel) === 'mine';
  }

  blockOf(node: Node | null): EditorBlock | null {
    const el = this.closestOwn(node, '[data-block-id]');
    const id = el?.getAttribute('data-block-id');
    const block = id ? this.editor.blocks.get(id) : undefined;
    return block && !block.isDeleted ? block : null;
  }
  get anchorBlock(): EditorBlock | null {
    return this.blockOf(this.anchorNode);
  }
  get focusBlock(): EditorBlock | null {
    return this.blockOf(this.focusNode);
  }
  get startBlock(): EditorBlock | null {
    return this.blockOf(this.startNode);
  }
  get endBlock(): EditorBlock | null {
    return this.blockOf(this.endNode);
  }
  get start(): BlockRange | undefined {
    const b = this.startBlock;
    const s = b?.selection;
    return b && s ? { block: b, ...s } : undefined;
  }
  get end(): BlockRange | undefined {
    const b = this.endBlock;
    const s = b?.selection;
    return b && s ? { block: b, ...s } : undefined;
  }
  get isRange(): boolean {
    const a = this.startBlock;
    const b = this.endBlock;
    return !this.isCollapsed && !!a && !!b && a !== b;
  }

  /** The part of the page selection inside a block's text, for its text behaviour. */
  textSelectionOf(block: EditorBlock): TextSelection | null {
    const text = block.textBehaviour;
    const r = this.firstRange;
    if (!text || !r) return null;
    // A block waiting off the page lies wholly inside a selection that covers it (the
    // selection's ends are drawn): it is not drawn to be asked.
    const el = block.drawnElement;
    if (!el) return this.#covers(block) && block !== this.startBlock && block !== this.endBlock ? { from: 0, to: text.length, isCollapsed: text.length === 0 } : null;
    let from: number | null = null;
    let to: number | null = null;
    const startIn = el.contains(r.startContainer) && this.blockOf(r.startContainer) === block;
    const endIn = el.contains(r.endContainer) && this.blockOf(r.endContainer) === block;
    if (startIn) from = text.offsetOf(r.startContainer, r.startOffset);
    if (endIn) to = text.offsetOf(r.endContainer, r.endOffset);
    if (from === null && to === null) {
      if (!this.#covers(block)) return null;
      return { from: 0, to: text.length, isCollapsed: text.length === 0 };
    }
    from ??= 0;
    to ??= text.length;
    return { from, to, isCollapsed: from === to };
  }

  /** The blocks covered by the selection, in document order. */
  get blocks(): EditorBlock[] {
    const a = this.startBlock;
    const b = this.endBlock;
    if (!a || !b) return [];
    if (a === b) return [a];
    const version = this.editor.mirror.structureVersion;
    const kept = this.#covered;
    if (kept && kept.a === a && kept.b === b && kept.version === version) return kept.blocks;
    const blocks = this.#walkCovered(a, b);
    this.#covered = { a, b, version, blocks, set: null };
    return blocks;
  }

  #covered: { a: EditorBlock; b: EditorBlock; version: number; blocks: EditorBlock[]; set: Set<EditorBlock> | null } | null = null;

  #covers(block: EditorBlock): boolean {
    const blocks = this.blocks;
    const kept = this.#covered;
    if (!kept || kept.blocks !== blocks) return blocks.includes(block);
    return (kept.set ??= new Set(blocks)).has(block);
  }

  /**
   * From `a` to `b` in document order, walked from `a` on (not from the top: the blocks
   * of a long book before the selection are not made for it). A block that isolates
   * the selection, or one inside a block that hides its children, is left out.
   */
  #walkCovered(a: EditorBlock, b: EditorBlock): EditorBlock[] {
    const out: EditorBlock[] = [];
    const hiddenAt = (block: EditorBlock | null) => {
      for (let p = block; p; p = p.parent as EditorBlock | null) if (p.hidesChildren) return true;
      return false;
    };
    const visit = (block: EditorBlock, hidden: boolean): boolean => {
      if (!block.isolatesSelection && !hidden) out.push(block);
      if (block === b) return true;
      const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids) for (const kid of kids) if (visit(kid, hidden || block.hidesChildren)) return true;
      return false;
    };
    if (visit(a, hiddenAt(a.parent as EditorBlock | null))) return out;
    for (let at: EditorBlock = a; ; ) {
      const parent = at.parent as EditorBlock | null;
      const siblings = parent ? (parent as EditorBlock & { children: EditorBlock[] }).children : this.editor.children;
      const hidden = hiddenAt(parent);
      for (let i = positionIn(siblings, at) + 1; i < siblings.length; i++) if (visit(siblings[i], hidden)) return out;
      if (!parent) return out;
      at = parent;
    }
  }

  override refresh(): void {
    this.#covered = null;
    super.refresh();
    const ends: [Node | null, number, Node | null, number] = [this.anchorNode, this.anchorOffset, this.focusNode, this.focusOffset];
    const moved = ends.some((v, i) => v !== this.#lastEnds[i]);
    this.#lastEnds = ends;
    this.#mark();
    if (moved && this.is) {
      this.normalize();
      this.#direction = null;
      this.#shiftAnchor = null;
    }
  }

  #mark(): void {
    const next = this.is ? this.blocks : [];
    for (const b of this.previous) b.clearSelection();
    next.forEach((b, i) => {
      b.selected = true;
      b.isSelectionStart = i === 0;
      b.isSelectionEnd = i === next.length - 1;
    });
    this.previous = new Set(next);
  }

  override setBaseAndExtent(anchorNode: Node, anchorOffset: number, focusNode: Node, focusOffset: number): boolean {
    this.placements++;
    // A placement by code is no caret move of the web view's to repair.
    this.#vertical = null;
    this.#shiftHome = null;
    const ok = super.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
    this.editor.history.capture('settle');
    return ok;
  }

  setCursor(block: EditorBlock, offset: number): boolean {
    const p = block.element ? block.getDOMPoint(offset) : null;
    if (!p) return false;
    return this.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
  }

  selectBlockText(block: EditorBlock): boolean {
    // A block waiting off the page is drawn first: its points are in its element.
    void block.element;
    const a = block.getDOMPoint(0);
    const b = block.getDOMPoint(block.textBehaviour?.length ?? 0);
    if (!a || !b) return false;
    return this.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
  }

  selectBetween(first: EditorBlock, last: EditorBlock): boolean {
    void first.element;
    void last.element;
    const a = first.getDOMPoint(0);
    const b = last.getDOMPoint(last.textBehaviour?.length ?? 0);
    if (!a || !b) return false;
    return this.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
  }

  // ---- text positions --------------------------------------------------------

  isTextPosition(node: Node | null): boolean {
    if (!node || node.nodeType !== 3 || !this.owns(node)) return false;
    if (elementOf(node)?.closest('[data-kelto-inert]')) return false;
    const block = this.blockOf(node);
    return !!block?.textBehaviour && !!block.element?.contains(node);
  }

  /**
   * Whether a page point can take typing: a text position, or a point inside
   * the text of an empty text block (which holds no text node).
   */
  isTextPoint(node: Node | null): boolean {
    if (this.isTextPosition(node)) return true;
    if (!node || node.nodeType !== 1 || !this.owns(node)) return false;
    if ((node as Element).closest('[data-kelto-inert]')) return false;
    const block = this.blockOf(node);
    const text = block?.textBehaviour;
    if (!block || !text || text.length !== 0) return false;
    const p = block.getDOMPoint(0);
    return !!p && (p.node === node || (p.node.nodeType === 1 && (p.node as Element).contains(node)));
  }

  /** Every point that can take typing, in document order: text nodes and empty text blocks. */
  #textNodes(): Node[] {
    if (!this.root) return [];
    const out: Node[] = [];
    const walker = document.createTreeWalker(this.root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.nodeType === 3 ? this.isTextPosition(n) : this.#isEmptyTextPoint(n as Element)) out.push(n);
    }
    return out;
  }

  #isEmptyTextPoint(el: Element): boolean {
    if (!el.hasAttribute('data-kelto-text') && !el.hasAttribute('data-block-id')) return false;
    const block = this.blockOf(el);
    if (!block?.textBehaviour || block.textBehaviour.length !== 0) return false;
    return block.getDOMPoint(0)?.node === el;
  }

  /** The nearest point that takes typing from a point in a direction. */
  nearestText(node: Node, offset: number, direction: 'forward' | 'backward'): Node | null {
    const range = document.createRange();
    try {
      range.setStart(node, offset);
    } catch {
      return null;
    }
    const nodes = this.#textNodes();
    const len = (n: Node) => (n.nodeType === 3 ? (n as Text).length : n.childNodes.length);
    if (direction === 'forward') {
      for (const t of nodes) if (t !== node && !t.contains(node) && range.comparePoint(t, len(t)) > 0) return t;
      return null;
    }
    for (let i = nodes.length - 1; i >= 0; i--) {
      const t = nodes[i];
      if (t !== node && !t.contains(node) && range.comparePoint(t, 0) < 0) return t;
    }
    return null;
  }

  #landing(text: Node, direction: 'forward' | 'backward'): { node: Node; offset: number } {
    const block = this.blockOf(text);
    if (block?.textBehaviour && block.textBehaviour.length === 0) {
      const p = block.getDOMPoint(0);
      if (p) return p;
    }
    return { node: text, offset: direction === 'forward' ? 0 : (text as Text).length };
  }

  /** Moves an anchor or focus that lies where no text can be typed into text. */
  normalize(): boolean {
    const ed = this.editor;
    const sel = this.page();
    if (ed.composing || !sel || !sel.rangeCount) return false;
    if (this.scope(sel) !== 'mine') {
      this.#direction = null;
      return false;
    }
    const active = document.activeElement;
    if (active && this.root?.contains(active) && (active.closest('[data-kelto-ui]') || FORM_CONTROLS.has(active.tagName))) {
      this.#direction = null;
      return false;
    }
    if (elementOf(sel.anchorNode)?.closest('[data-kelto-ui]') || elementOf(sel.focusNode)?.closest('[data-kelto-ui]')) {
      this.#direction = null;
      return false;
    }
    let anchor = { node: sel.anchorNode!, offset: sel.anchorOffset };
    let focus = { node: sel.focusNode!, offset: sel.focusOffset };
    // Filler: a point beside an empty block's filler goes into the block's text.
    const viaFiller = (p: { node: Node; offset: number }) => {
      if (p.node.nodeType !== 1) return p;
      const el = p.node as Element;
      const before = el.childNodes[p.offset - 1] as Element | undefined;
      const after = el.childNodes[p.offset] as Element | undefined;
      const filler = [before, after].find((c) => c?.nodeType === 1 && c.hasAttribute('data-kelto-filler'));
      const block = filler ? this.blockOf(el) : null;
      if (!block?.textBehaviour) return p;
      const end = block.getDOMPoint(block.textBehaviour.length);
      return end && this.isTextPosition(end.node) ? end : p;
    };
    const a2 = viaFiller(anchor);
    const f2 = viaFiller(focus);
    if (a2 !== anchor || f2 !== focus) {
      anchor = a2;
      focus = f2;
      this.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
      return true;
    }
    const aText = this.isTextPoint(anchor.node);
    const fText = this.isTextPoint(focus.node);
    // A selection all in text leaves the key's direction and Shift anchor for the move the
    // key is about to make: the web view may then leave the anchor beside its text.
    if (aText && fText) return this.#isolationRepair(sel, anchor, focus);
    const dir = this.#direction;
    const shiftAnchor = this.#shiftAnchor;
    this.#direction = null;
    this.#shiftAnchor = null;
    if (!aText && dir && shiftAnchor && shiftAnchor.node.isConnected && this.isTextPoint(shiftAnchor.node)) {
      if (fText) return this.setBaseAndExtent(shiftAnchor.node, shiftAnchor.offset, focus.node, focus.offset);
      const t = this.nearestText(focus.node, focus.offset, dir);
      const block = t ? this.blockOf(t) : null;
      const p = block?.getDOMPoint(dir === 'forward' ? 0 : (block.textBehaviour?.length ?? 0));
      if (p) return this.setBaseAndExtent(shiftAnchor.node, shiftAnchor.offset, p.node, p.offset);
      return false;
    }
    if (!aText) {
      let d = dir;
      if (!d) {
        const n = anchor.node;
        d = n.nodeType === 3 || anchor.offset < n.childNodes.length ? 'backward' : 'forward';
      }
      let t = this.nearestText(anchor.node, anchor.offset, d);
      if (!t && sel.isCollapsed && !dir) {
        d = d === 'forward' ? 'backward' : 'forward';
        t = this.nearestText(anchor.node, anchor.offset, d);
      }
      if (!t) {
        if (d === 'forward') void ed.caret.openTrailing();
        return false;
      }
      const p = this.#landing(t, d);
      if (sel.isCollapsed || !fText) return this.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
      return this.setBaseAndExtent(p.node, p.offset, focus.node, focus.offset);
    }
    const d = dir ?? (focus.node.nodeType === 3 || focus.offset < focus.node.childNodes.length ? 'backward' : 'forward');
    const t = this.nearestText(focus.node, focus.offset, d) ?? this.nearestText(focus.node, focus.offset, d === 'forward' ? 'backward' : 'forward');
    if (!t) return false;
    const p = this.#landing(t, d);
    return this.setBaseAndExtent(anchor.node, anchor.offset, p.node, p.offset);
  }

  #isolationRepair(sel: Selection, anchor: { node: Node; offset: number }, focus: { node: Node; offset: number }): boolean {
    if (this.#shiftHomeRepair(anchor, focus)) return true;
    if (sel.isCollapsed) return this.#verticalRepair(focus);
    const a = this.blockOf(anchor.node);
    const f = this.blockOf(focus.node);
    if (!a || !f || a === f || (!a.isolatesSelection && !f.isolatesSelection)) return false;
    const forward = anchor.node.compareDocumentPosition(focus.node) & Node.DOCUMENT_POSITION_FOLLOWING;
    if (a.isolatesSelection) {
      const p = a.getDOMPoint(forward ? (a.textBehaviour?.length ?? 0) : 0);
      return p ? this.setBaseAndExtent(anchor.node, anchor.offset, p.node, p.offset) : false;
    }
    // The text of a region's body lies inside the region but not in its title: it takes the focus.
    const p = (b: EditorBlock) => !!b.textBehaviour && !b.isolatesSelection;
    const target = forward ? f.findForward(p) : f.findBackward(p);
    if (!target) return this.setBaseAndExtent(anchor.node, anchor.offset, anchor.node, anchor.offset);
    const pt = target.getDOMPoint(forward ? 0 : target.textBehaviour!.length);
    return pt ? this.setBaseAndExtent(anchor.node, anchor.offset, pt.node, pt.offset) : false;
  }

  /** Shift+Home at the start of a block: the web view may extend into the block before; keep it in this one. */
  #shiftHomeRepair(anchor: { node: Node; offset: number }, focus: { node: Node; offset: number }): boolean {
    const r = this.#shiftHome;
    if (!r || performance.now() - r.time > REPAIR_WINDOW_MS) return false;
    if (focus.node === r.node && focus.offset === r.offset) return false;
    const block = this.blockOf(focus.node);
    const text = block?.textBehaviour;
    if (!block || block === r.block || !text) return false;
    const offset = text.offsetOf(focus.node, focus.offset);
    const before = r.block.element && block.element ? !!(r.block.element.compareDocumentPosition(block.element) & Node.DOCUMENT_POSITION_PRECEDING) : false;
    if (!before || offset === null || offset < text.length) return false;
    const p = r.block.getDOMPoint(0);
    if (!p) return false;
    this.#shiftHome = null;
    return this.setBaseAndExtent(anchor.node, anchor.offset, p.node, p.offset);
  }

  /** ArrowUp/Down over an empty block: the web view may skip it; stop in it. */
  #verticalRepair(caret: { node: Node; offset: number }): boolean {
    const v = this.#vertical;
    if (!v || performance.now() - v.time > REPAIR_WINDOW_MS) return false;
    const moved = caret.node !== v.node || caret.offset !== v.offset;
    if (!moved && !this.#releasing) return false;
    const forward = v.key === 'ArrowDown';
    const p = (b: EditorBlock) => !!b.textBehaviour;
    const near = forward ? v.block.findForward(p) : v.block.findBackward(p);
    if (!near || near.textBehaviour!.length !== 0 || !near.element) return false;
    const here = this.blockOf(caret.node);
    if (here === near) return false;
    const stayed = here === v.block && !moved;
    let beyond = false;
    if (here?.element) {
      const rel = near.element.compareDocumentPosition(here.element);
      beyond = forward ? !!(rel & Node.DOCUMENT_POSITION_FOLLOWING) : !!(rel & Node.DOCUMENT_POSITION_PRECEDING);
    }
    if (!stayed && !beyond) return false;
    this.#vertical = null;
    return this.setCursor(near, 0);
  }

  scheduleRepair(): void {
    if (this.#repairTimer !== null || typeof setTimeout === 'undefined') return;
    this.#repairTimer = setTimeout(() => {
      this.#repairTimer = null;
      this.repairAfterRemoval();
    }, 0);
  }

  repairAfterRemoval(): void {
    if (this.editor.composing || typeof document === 'undefined') return;
    const sel = this.page();
    if (!sel || this.scope(sel) !== 'mine' || !sel.anchorNode?.isConnected) return;
    const active = document.activeElement;
    if (active && (active.closest('[data-kelto-ui]') || FORM_CONTROLS.has(active.tagName))) return;
    const bad = (n: Node | null) => n && !elementOf(n)?.closest('[data-kelto-inert]') && !this.isTextPoint(n);
    if (!bad(sel.anchorNode) && !bad(sel.focusNode)) return;
    const t = this.nearestText(sel.anchorNode, sel.anchorOffset, 'backward') ?? this.nearestText(sel.anchorNode, sel.anchorOffset, 'forward');
    if (!t) return;
    const p = this.#landing(t, 'backward');
    this.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
  }

  // ---- records ----------------------------------------------------------------

  captureRecord(): SelectionRecord | null {
    const sel = this.page();
    if (!sel || !sel.rangeCount || this.scope(sel) !== 'mine') return null;
    if (elementOf(sel.anchorNode)?.closest('[data-kelto-ui]') || elementOf(sel.focusNode)?.closest('[data-kelto-ui]')) return null;
    const a = this.blockOf(sel.anchorNode);
    const f = this.blockOf(sel.focusNode);
    if (!a || !f) return null;
    const offsetIn = (b: EditorBlock, node: Node, offset: number) => {
      const t = b.textBehaviour;
      if (!t) return 0;
      const o = t.offsetOf(node, offset);
      return Math.max(0, Math.min(o ?? 0, t.length));
    };
    const ao = offsetIn(a, sel.anchorNode!, sel.anchorOffset);
    const fo = offsetIn(f, sel.focusNode!, sel.focusOffset);
    if (sel.isCollapsed) {
      const p = pointAt(a, ao, 'end');
      return { anchor: p, focus: p };
    }
    const forward = a === f ? ao <= fo : !(sel.anchorNode!.compareDocumentPosition(sel.focusNode!) & Node.DOCUMENT_POSITION_PRECEDING);
    return { anchor: pointAt(a, ao, forward ? 'start' : 'end'), focus: pointAt(f, fo, forward ? 'end' : 'start') };
  }

  caretRecord(block: EditorBlock, offset: number): SelectionRecord {
    return bareCaret(block, offset);
  }

  caretRecordAt(block: EditorBlock, offset: number): SelectionRecord {
    const p = pointAt(block, offset, 'end');
    return { anchor: p, focus: p };
  }

  #apply(record: SelectionRecord, strict: boolean): 'done' | 'retry' | 'none' {
    const a = resolvePoint(this.editor, record.anchor, !strict) ?? null;
    const f = resolvePoint(this.editor, record.focus, !strict) ?? null;
    const anchor = a ?? f;
    const focus = f ?? a;
    if (!anchor || !focus) return 'none';
    if (!anchor.block.element || !focus.block.element) return 'retry';
    const pf = focus.block.getDOMPoint(focus.offset);
    const pa = anchor.block.getDOMPoint(anchor.offset);
    if (!pf) return 'none';
    if (strict && this.is) {
      const cur = this.page();
      if (cur && pa && cur.anchorNode === pa.node && cur.anchorOffset === pa.offset && cur.focusNode === pf.node && cur.focusOffset === pf.offset)
        return 'done';
    }
    if (!pa) this.setBaseAndExtent(pf.node, pf.offset, pf.node, pf.offset);
    else this.setBaseAndExtent(pa.node, pa.offset, pf.node, pf.offset);
    return 'done';
  }

  restoreRecord(record: SelectionRecord, options: { scroll?: boolean } = {}): void {
    let tries = 0;
    const attempt = () => {
      if (this.#apply(record, false) === 'retry' && tries++ < 3) this.editor.afterRender(attempt);
      else if (options.scroll) this.focusBlock?.element?.scrollIntoView?.({ block: 'nearest' });
    };
    this.editor.afterRender(attempt);
  }

  /** Where a record's focus stands now, without falling back to other blocks. */
  resolveCaret(record: SelectionRecord): { block: EditorBlock; offset: number } | null {
    return resolvePoint(this.editor, record.focus, false);
  }

  reapplyRecord(record: SelectionRecord): void {
    this.#apply(record, true);
  }

  // ---- listeners ----------------------------------------------------------------

  #listen(): void {
    if (this.#detach || typeof document === 'undefined') return;
    const ed = this.editor;
    const onKeydown = (e: KeyboardEvent) => {
      this.sync();
      if (!this.isMine) return;
      ed.history.capture('user');
      if (e.isComposing || e.keyCode === 229) return;
      this.normalize();
      this.#forwardArrow = null;
      this.#shiftAnchor = null;
      this.#shiftHome = null;
      this.#vertical = null;
      const plain = !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey;
      const block = this.anchorBlock;
      if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && plain && this.isCollapsed && block && this.anchorNode)
        this.#vertical = { key: e.key, block, node: this.anchorNode, offset: this.anchorOffset, time: performance.now() };
      if (e.key === 'Home' && e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey && this.focusNode && this.focusBlock)
        this.#shiftHome = { block: this.focusBlock, node: this.focusNode, offset: this.focusOffset, time: performance.now() };
      if (e.shiftKey && !e.altKey && e.key.startsWith('Arrow') && this.anchorNode) this.#shiftAnchor = { node: this.anchorNode, offset: this.anchorOffset };
      if (e.key === 'ArrowRight' || e.key === 'ArrowDown') {
        this.#direction = 'forward';
        if (this.isCollapsed && plain && this.anchorNode) this.#forwardArrow = { key: e.key, node: this.anchorNode, offset: this.anchorOffset };
        ed.clearStoredMarks();
      } else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') {
        this.#direction = 'backward';
        ed.clearStoredMarks();
      } else {
        this.#direction = null;
        if (['Home', 'End', 'PageUp', 'PageDown'].includes(e.key)) ed.clearStoredMarks();
      }
    };
    const onKeyup = (e: KeyboardEvent) => {
      this.sync();
      if (!this.isMine || ed.composing) return;
      this.#releasing = true;
      try {
        this.normalize();
      } finally {
        this.#releasing = false;
      }
      const fa = this.#forwardArrow;
      if (!fa || fa.key !== e.key) return;
      this.#forwardArrow = null;
      const sel = this.page();
      if (!sel || sel.anchorNode !== fa.node || sel.anchorOffset !== fa.offset) return;
      const block = this.anchorBlock;
      if (!block?.textBehaviour || block.findForward((b) => !!b.textBehaviour)) return;
      const last = ed.lastVisibleBlock;
      if (last && !last.textBehaviour) void ed.caret.openTrailing();
    };
    const onMousedown = (e: MouseEvent) => {
      if (this.kindOf(e.target as Node) === 'foreign') return;
      ed.clearStoredMarks();
      this.#direction = null;
      this.#vertical = this.#shiftHome = this.#forwardArrow = null;
      ed.history.seal();
    };
    const onSelectionChange = () => {
      this.sync();
      if (this.isMine) ed.history.capture('user');
    };
    document.addEventListener('keydown', onKeydown, true);
    document.addEventListener('keyup', onKeyup, true);
    document.addEventListener('mousedown', onMousedown, true);
    document.addEventListener('selectionchange', onSelectionChange);
    this.#detach = () => {
      document.removeEventListener('keydown', onKeydown, true);
      document.removeEventListener('keyup', onKeyup, true);
      document.removeEventListener('mousedown', onMousedown, true);
      document.removeEventListener('selectionchange', onSelectionChange);
    };
  }

  override destroy(): void {
    this.#detach?.();
    this.#detach = null;
    if (this.#repairTimer !== null) clearTimeout(this.#repairTimer);
    this.#repairTimer = null;
    super.destroy();
  }
}
