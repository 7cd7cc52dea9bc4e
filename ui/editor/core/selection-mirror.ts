// An observable copy of the page selection, refreshed on every change.
import { Observable } from '../reactive';

export class SelectionMirror extends Observable {
  raw: Selection | null = null;
  is = false;
  anchorNode: Node | null = null;
  anchorOffset = 0;
  focusNode: Node | null = null;
  focusOffset = 0;
  isCollapsed = true;
  rangeCount = 0;
  type = 'None';
  direction: 'forward' | 'backward' | 'none' = 'none';
  startNode: Node | null = null;
  startOffset = 0;
  endNode: Node | null = null;
  endOffset = 0;
  ranges: Range[] = [];
  connected = false;
  #observer: MutationObserver | null = null;
  #observed = new Map<Element, { observeAttributes: boolean }>();

  get firstRange(): Range | null {
    return this.ranges[0] ?? null;
  }
  get range(): Range | null {
    return this.firstRange;
  }
  get lastRange(): Range | null {
    return this.ranges[this.ranges.length - 1] ?? null;
  }
  get text(): string {
    return this.isCollapsed ? '' : (this.firstRange?.toString() ?? '');
  }
  get html(): string {
    const r = this.firstRange;
    if (!r || this.isCollapsed || typeof document === 'undefined') return '';
    const div = document.createElement('div');
    div.appendChild(r.cloneContents());
    return div.innerHTML;
  }
  get hasSelection(): boolean {
    return !this.isCollapsed && this.rangeCount > 0;
  }
  get isEmpty(): boolean {
    return this.text === '';
  }
  get hasMultipleRanges(): boolean {
    return this.rangeCount > 1;
  }
  get commonAncestor(): Node | null {
    return this.firstRange?.commonAncestorContainer ?? null;
  }
  get allText(): string {
    return this.ranges.map((r) => r.toString()).join('');
  }
  get allHtml(): string {
    if (typeof document === 'undefined') return '';
    const div = document.createElement('div');
    for (const r of this.ranges) div.appendChild(r.cloneContents());
    return div.innerHTML;
  }
  get boundingRects(): DOMRect[] {
    return this.ranges.map((r) => r.getBoundingClientRect());
  }

  /** Whether a page selection belongs to the owner; the base takes every one. */
  reflects(_selection: Selection): boolean {
    return true;
  }

  protected page(): Selection | null {
    return typeof document !== 'undefined' ? document.getSelection() : null;
  }

  #clearCopy(): void {
    const had = this.is;
    this.raw = null;
    this.is = false;
    this.anchorNode = this.focusNode = this.startNode = this.endNode = null;
    this.anchorOffset = this.focusOffset = this.startOffset = this.endOffset = 0;
    this.isCollapsed = true;
    this.rangeCount = 0;
    this.type = 'None';
    this.direction = 'none';
    this.ranges = [];
    if (had) this.notify('selection');
  }

  refresh(): void {
    try {
      const sel = this.page();
      if (!this.connected || !sel || !this.reflects(sel)) {
        this.#clearCopy();
        return;
      }
      this.raw = sel;
      this.is = true;
      this.anchorNode = sel.anchorNode;
      this.anchorOffset = sel.anchorOffset;
      this.focusNode = sel.focusNode;
      this.focusOffset = sel.focusOffset;
      this.isCollapsed = sel.isCollapsed;
      this.rangeCount = sel.rangeCount;
      this.type = sel.type;
      const dir = (sel as Selection & { direction?: string }).direction;
      this.direction = dir === 'forward' || dir === 'backward' ? dir : 'none';
      this.ranges = [];
      for (let i = 0; i < sel.rangeCount; i++) this.ranges.push(sel.getRangeAt(i).cloneRange());
      const r = this.ranges[0];
      this.startNode = r?.startContainer ?? null;
      this.startOffset = r?.startOffset ?? 0;
      this.endNode = r?.endContainer ?? null;
      this.endOffset = r?.endOffset ?? 0;
      this.notify('selection');
    } catch (err) {
      console.warn('[Kelto] selection refresh failed', err);
      this.#clearCopy();
    }
  }

  /** Refreshes only when the page selection differs from the copy. */
  sync(): boolean {
    const sel = this.page();
    if (!sel) {
      if (this.is) this.refresh();
      return false;
    }
    const r = sel.rangeCount ? sel.getRangeAt(0) : null;
    const same =
      this.is &&
      sel.anchorNode === this.anchorNode &&
      sel.anchorOffset === this.anchorOffset &&
      sel.focusNode === this.focusNode &&
      sel.focusOffset === this.focusOffset &&
      sel.rangeCount === this.rangeCount &&
      sel.type === this.type &&
      (r?.startContainer ?? null) === this.startNode &&
      (r?.startOffset ?? 0) === this.startOffset &&
      (r?.endContainer ?? null) === this.endNode &&
      (r?.endOffset ?? 0) === this.endOffset;
    if (same) return false;
    this.refresh();
    return true;
  }

  #call<T>(name: string, fn: (sel: Selection) => T, fallback: T): T {
    const sel = this.page();
    if (!sel) return fallback;
    try {
      const out = fn(sel);
      this.refresh();
      return out;
    } catch (err) {
      console.warn(`[Kelto] selection ${name} failed`, err);
      return fallback;
    }
  }

  addRange(range: Range) {
    return this.#call('addRange', (s) => (s.addRange(range), true), false);
  }
  removeAllRanges() {
    return this.#call('removeAllRanges', (s) => (s.removeAllRanges(), true), false);
  }
  clear() {
    return this.removeAllRanges();
  }
  removeRange(range: Range) {
    return this.#call('removeRange', (s) => (s.removeRange(range), true), false);
  }
  getRangeAt(i: number) {
    return this.#call('getRangeAt', (s) => s.getRangeAt(i), null);
  }
  collapse(node: Node | null, offset?: number) {
    return this.#call('collapse', (s) => (s.collapse(node, offset), true), false);
  }
  collapseToStart() {
    return this.#call('collapseToStart', (s) => (s.collapseToStart(), true), false);
  }
  collapseToEnd() {
    return this.#call('collapseToEnd', (s) => (s.collapseToEnd(), true), false);
  }
  selectAllChildren(node: Node) {
    return this.#call('selectAllChildren', (s) => (s.selectAllChildren(node), true), false);
  }
  extend(node: Node, offset?: number) {
    return this.#call('extend', (s) => (s.extend(node, offset), true), false);
  }
  setBaseAndExtent(anchorNode: Node, anchorOffset: number, focusNode: Node, focusOffset: number): boolean {
    return this.#call('setBaseAndExtent', (s) => (s.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset), true), false);
  }
  containsNode(node: Node, partly = false) {
    const sel = this.page();
    try {
      return sel ? sel.containsNode(node, partly) : false;
    } catch {
      return false;
    }
  }
  createRange(): Range | null {
    return this.firstRange?.cloneRange() ?? null;
  }
  createAllRanges(): Range[] {
    return this.ranges.map((r) => r.cloneRange());
  }
  getAllBoundingRects(): DOMRect[] {
    return this.boundingRects;
  }
  allRangesInElement(element: Element): boolean {
    return this.ranges.length > 0 && this.ranges.every((r) => element.contains(r.startContainer) && element.contains(r.endContainer));
  }
  filterRanges(predicate: (r: Range) => boolean): Range[] {
    return this.ranges.filter(predicate);
  }
  selectAll() {
    return typeof document !== 'undefined' ? this.selectAllChildren(document.body) : false;
  }

  observe(element: Element, options: { observeAttributes?: boolean } = {}): void {
    if (typeof MutationObserver === 'undefined') return;
    this.#observed.set(element, { observeAttributes: options.observeAttributes === true });
    this.#observer ??= new MutationObserver(() => this.refresh());
    this.#observer.observe(element, {
      childList: true,
      subtree: true,
      characterData: true,
      ...(options.observeAttributes ? { attributes: true, attributeFilter: ['class', 'style', 'contenteditable'] } : {}),
    });
  }
  unobserve(element: Element): void {
    if (!this.#observed.delete(element) || !this.#observer) return;
    this.#observer.disconnect();
    if (!this.#observed.size) {
      this.#observer = null;
      return;
    }
    for (const [el, o] of this.#observed) this.observe(el, o);
  }
  unobserveAll(): void {
    this.#observer?.disconnect();
    this.#observer = null;
    this.#observed.clear();
  }
  isObserving(element: Element): boolean {
    return this.#observed.has(element);
  }
  get observedElements(): Element[] {
    return [...this.#observed.keys()];
  }
  destroy(): void {
    this.unobserveAll();
    this.connected = false;
    this.#clearCopy();
  }
}
