// What of a long document is on the page: a unit of blocks (a chunk of a long
// list, a run of a short one, a container with its body) is drawn when it comes
// near the view and taken off the page when it goes far from it, leaving an
// empty element of the height it took (measured when it was drawn, else
// estimated from its blocks and their words). The units around the selection
// stay; printing draws every unit. Heights that change above the text being read
// are made up by scrolling, so the text under the reader's eyes stays put; a unit
// the view has passed on its way down waits until the view stops.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { TOP } from '../core/block-index';
import { keepCrdtRoom } from '../../lib/crdt';

/** A unit within this distance of the view (px) is drawn. */
export const NEAR_MARGIN = 1500;
/** A unit farther than this from the view and from the selection (px) is taken off the page. */
export const FAR_MARGIN = 4000;
/** What is drawn around the view at once after a jump (px). */
const FILL_MARGIN = 200;
/** The drawing of units that came near, per frame (ms, and blocks drawn with them): more waits for the next frame. */
const FRAME_MS = 4;
const NEAR_BLOCKS = 12;
/** A turn of drawing this long (ms) is far over its share of a frame. */
const LONG_TURN_MS = 10;
/** How far the view moves between two looks for units to take off the page (px). */
const CHECK_EVERY = 1000;
/** Blocks drawn at once in one frame: what a first screen, or a unit coming near, draws with it. */
export const FRAME_BLOCKS = 48;

/** What an unbuilt unit is expected to take: per block, per region seam, and per word of text (px). */
const BLOCK_PX = 14;
const REGION_PX = 180;
const WORD_PX = 2.4;
/** Words a block is taken to hold while its count is not known. */
const WORDS_GUESS = 20;

export interface LazyUnit {
  readonly built: boolean;
  /** The element standing in the list for the unit while it is not drawn (a chunk's own element for a chunk). */
  readonly placeholder: HTMLElement;
  /** The top and bottom of the drawn unit on the page, or null when it has no box. */
  extent(): { top: number; bottom: number } | null;
  /** Whether the drawn unit holds a node of the page. */
  holds(node: Node): boolean;
  /**
   * Makes, a block at a time while `more` allows, what drawing the unit reads (its blocks
   * and their texts); answers whether all of it is made. A unit without it is drawn whole.
   */
  prepare?(more: () => boolean): boolean;
  build(): void;
  unbuild(height: number): void;
  /**
   * For a unit standing for many (far chunks in a row): draws only its part within `band`
   * (px from the unit's top, as the caller measured it before changing the page), whose
   * units then come near as others do; `build` draws it whole.
   */
  open?(band: { top: number; bottom: number }): void;
}

/** A list of the view, asked to draw the unit holding a block. */
export interface ListHost {
  /** Draws the unit holding the block `id` when it is not drawn; answers whether the list holds it. */
  reveal(id: string): boolean;
}

function scrollerOf(el: Element): Element | null {
  for (let at = el.parentElement; at && at !== document.body && at !== document.documentElement; at = at.parentElement) {
    if (/(auto|scroll|overlay)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}

export class LazyView {
  readonly editor: Editor;
  readonly root: HTMLElement;
  #scroller: Element | null = null;
  #near: IntersectionObserver | null = null;
  #waiting = new Map<Element, LazyUnit>();
  #drawn = new Set<LazyUnit>();
  #pending = new Set<LazyUnit>();
  #lists = new Map<string, ListHost>();
  #budget = FRAME_BLOCKS;
  /** The end of the running turn of drawing (ms), or null outside one. */
  #until: number | null = null;
  #refill = false;
  #printing = false;
  /** The view scrolled since the last turn: look for units to take off. */
  #checkDue = false;
  #checkedAt: number | null = null;
  /** Units that came near the view, drawn a few per frame, nearest first. */
  #due = new Map<LazyUnit, number>();
  /** Where the view was at the last turn (px scrolled), to tell which way it moves. */
  #turnTop: number | null = null;
  #pumping = false;
  #drawnListeners = new Set<() => void>();
  #drawnQueued = false;
  readonly #onScroll = () => this.#queueCheck();
  readonly #onPrint = () => this.#printAll();
  readonly #afterPrint = () => {
    this.#printing = false;
    this.#queueCheck();
  };

  constructor(editor: Editor, root: HTMLElement) {
    this.editor = editor;
    this.root = root;
    if (typeof window !== 'undefined') {
      window.addEventListener('beforeprint', this.#onPrint);
      window.addEventListener('afterprint', this.#afterPrint);
    }
    // Made with the view, it is told before the resize observers of what the page makes
    // later, which find the reader's place kept.
    if (typeof ResizeObserver !== 'undefined') this.#placeWatch = this.#watchPlace();
  }

  /** Whether units can wait off the page: the page can tell what nears the view. */
  get lazy(): boolean {
    return typeof IntersectionObserver !== 'undefined' && typeof requestAnimationFrame === 'function';
  }

  /** Whether what came near the view (or waits to be looked at) is still to be drawn in a turn. */
  get drawing(): boolean {
    return this.#due.size > 0 || this.#pumping || this.#pending.size > 0;
  }

  /** Whether a unit of `blocks` may be drawn now (this frame's share); else it waits to near the view. */
  take(blocks: number): boolean {
    if (!this.#refill) {
      this.#refill = true;
      requestAnimationFrame(() => {
        this.#refill = false;
        this.#budget = FRAME_BLOCKS;
      });
    }
    if (this.#budget <= 0) return false;
    // Within a turn of drawing, what its time does not allow waits for the next turn.
    if (this.#until !== null && performance.now() >= this.#until) return false;
    this.#budget -= blocks;
    return true;
  }

  /** Whether the running turn of drawing has time left (always, outside one). */
  inTime(): boolean {
    return this.#until === null || performance.now() < this.#until;
  }

  registerList(owner: string, host: ListHost): () => void {
    this.#lists.set(owner, host);
    return () => {
      if (this.#lists.get(owner) === host) this.#lists.delete(owner);
    };
  }

  /** Follows a unit from now on: a drawn one is taken off when far, a waiting one drawn when near. */
  watch(unit: LazyUnit): void {
    if (unit.built) this.drew(unit);
    else this.waits(unit);
  }

  unwatch(unit: LazyUnit): void {
    this.#drawn.delete(unit);
    this.#pending.delete(unit);
    this.#due.delete(unit);
    if (this.#waiting.get(unit.placeholder) === unit) {
      this.#waiting.delete(unit.placeholder);
      this.#near?.unobserve(unit.placeholder);
    }
  }

  /** The unit was drawn. */
  drew(unit: LazyUnit): void {
    if (this.#waiting.get(unit.placeholder) === unit) {
      this.#waiting.delete(unit.placeholder);
      this.#near?.unobserve(unit.placeholder);
    }
    this.#pending.delete(unit);
    this.#drawn.add(unit);
    this.#tellDrawn();
  }

  /** The unit waits off the page. */
  waits(unit: LazyUnit): void {
    this.#drawn.delete(unit);
    this.#waiting.set(unit.placeholder, unit);
    // The first drawing looks for no scroller: that reads the style of the page being built,
    // which the frame computes anyway; the units are watched from the frame on.
    if (!this.#near) {
      this.#pending.add(unit);
      this.#retryLater();
      return;
    }
    this.#near.observe(unit.placeholder);
  }

  #observer(): boolean {
    if (this.#near) return true;
    if (!this.root.isConnected) {
      this.#retryLater();
      return false;
    }
    this.#scroller = scrollerOf(this.root);
    const root = this.#scroller;
    this.#near = new IntersectionObserver((entries) => this.#onNear(entries), { root, rootMargin: `${NEAR_MARGIN}px 0px` });
    (root ?? window).addEventListener('scroll', this.#onScroll, { passive: true });
    for (const unit of this.#pending) this.#near.observe(unit.placeholder);
    this.#pending.clear();
    return true;
  }

  #retrying = false;
  #retryLater(): void {
    if (this.#retrying) return;
    this.#retrying = true;
    requestAnimationFrame(() => {
      this.#retrying = false;
      if (this.#pending.size) this.#observer();
    });
  }

  #onNear(entries: IntersectionObserverEntry[]): void {
    const root = entries[0]?.rootBounds;
    const middle = root ? (root.top + root.bottom) / 2 : 0;
    for (const e of entries) {
      const unit = this.#waiting.get(e.target);
      if (!unit) continue;
      if (!e.isIntersecting) this.#due.delete(unit);
      else if (!unit.built) this.#due.set(unit, Math.abs((e.boundingClientRect.top + e.boundingClientRect.bottom) / 2 - middle));
    }
    if (this.#due.size) this.#afterFrame();
  }

  /**
   * One turn of drawing and taking off, in a task of its own after the frame, so that
   * the frame is not held up by it: the units that came near are drawn, the nearest
   * first, and the far ones taken off, for a few milliseconds a turn (a fast scroll
   * spreads its drawing over the frames it takes to reach them). The page is laid out
   * then, so everything the turn needs is read first, before anything changes, and
   * nothing is read after: what changed above the view is made up by scrolling in the
   * next frame, once it has laid the page out, before it paints.
   */
  #afterFrame(): void {
    if (this.#pumping) return;
    this.#pumping = true;
    requestAnimationFrame(() => setTimeout(() => {
      this.#pumping = false;
      this.#turn();
    }, 0));
  }

  /** What the running turn spent its time on (ms), told with a long turn. */
  #spent = { look: 0, prepare: 0, draw: 0, drawn: 0, off: 0, gone: 0, place: 0, room: 0 };

  #turn(): void {
    const start = performance.now();
    this.#until = start + FRAME_MS;
    const spent = (this.#spent = { look: 0, prepare: 0, draw: 0, drawn: 0, off: 0, gone: 0, place: 0, room: 0 });
    try {
      this.#turnFrom(start);
    } finally {
      this.#until = null;
    }
    // Drawing reads blocks the engine never read before: it keeps room for the next ones.
    const room = performance.now();
    keepCrdtRoom();
    spent.room = performance.now() - room;
    // A turn far over its share is put on the page's timeline, where a benchmark finds it
    // with what its time went to.
    if (performance.now() - start >= LONG_TURN_MS && typeof performance.measure === 'function') performance.measure('velnor:view:long-turn', { start, detail: spent });
  }

  #turnFrom(start: number): void {
    // (A check the last frame did not make is made before anything is read.)
    this.keepPlace();
    const box = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const gone = this.#checkDue ? this.#farUnits(box) : [];
    this.#checkDue = false;
    const spent = this.#spent;
    spent.look = performance.now() - start;
    const top = this.#scroller ? this.#scroller.scrollTop : window.scrollY;
    const down = this.#turnTop !== null && top > this.#turnTop;
    this.#turnTop = top;
    // What the units draw in their turn (their bodies) is drawn with them, as this turn allows.
    this.#budget = NEAR_BLOCKS;
    // Only a change above the top of the view moves the text the reader is at.
    const above = new Set<LazyUnit>();
    const behind = new Set<LazyUnit>();
    // Where each stands, read while the page is laid out: a unit opened later in the turn
    // reads nothing of a page changed since.
    const tops = new Map<LazyUnit, number>();
    for (const unit of this.#due.keys()) {
      if (!unit.placeholder.isConnected) continue;
      const at = unit.placeholder.getBoundingClientRect();
      tops.set(unit, at.top);
      // The view left it before its turn came (a jump): it waits until it nears again.
      if (at.bottom < box.top - NEAR_MARGIN - 1 || at.top > box.bottom + NEAR_MARGIN + 1) this.#due.delete(unit);
      // Wholly above a view moving down, it is behind the reader: drawing it would lay the
      // page out at once to keep their place. It stays due, drawn once the view stops.
      else if (down && at.bottom <= box.top) behind.add(unit);
      else if (at.top < box.top) above.add(unit);
    }
    const order = [...this.#due].filter(([unit]) => !behind.has(unit)).sort((a, b) => a[1] - b[1]).map(([unit]) => unit);
    const more = () => performance.now() - start < FRAME_MS;
    const draw = (unit: LazyUnit) => {
      if (!this.#due.has(unit)) return true;
      // What a unit reads of the document is read in steps: a unit whose blocks are not
      // made yet stays due for the next turn rather than drawing them all in this one.
      const from = performance.now();
      const prepared = !(!unit.built && unit.placeholder.isConnected && unit.prepare && !unit.prepare(more));
      const made = performance.now();
      spent.prepare += made - from;
      if (!prepared) return false;
      this.#due.delete(unit);
      if (!unit.built && unit.placeholder.isConnected) {
        const top = unit.open ? (tops.get(unit) ?? unit.placeholder.getBoundingClientRect().top) : 0;
        if (unit.open) unit.open({ top: box.top - NEAR_MARGIN - top, bottom: box.bottom + NEAR_MARGIN - top });
        else unit.build();
        spent.drawn++;
      }
      spent.draw += performance.now() - made;
      return performance.now() - start < FRAME_MS;
    };
    // Far units leave as the turn's time allows (one at least), after what nears is drawn;
    // the others are looked for again in the next turn.
    let takenOff = 0;
    const takeOff = ({ unit, height }: { unit: LazyUnit; height: number }) => {
      if (takenOff > 0 && performance.now() - start >= FRAME_MS) return false;
      takenOff++;
      const from = performance.now();
      if (unit.built) unit.unbuild(height);
      spent.off += performance.now() - from;
      spent.gone++;
      return true;
    };
    const goneAbove = gone.filter((g) => g.top < box.top);
    const goneBelow = gone.filter((g) => g.top >= box.top);
    if (above.size || goneAbove.length) {
      const from = performance.now();
      // The page is laid out in the frame anyway: the place is checked and kept there.
      this.#keepPlaceInFrame(() => {
        order.filter((unit) => above.has(unit)).every(draw);
        goneAbove.every(takeOff);
      }, this.#caretBlock(box));
      spent.place = performance.now() - from;
    }
    if (performance.now() - start < FRAME_MS) order.filter((unit) => !above.has(unit)).every(draw);
    goneBelow.every(takeOff);
    if (takenOff < gone.length) {
      this.#checkedAt = null;
      this.#checkDue = true;
      this.#afterFrame();
    }
    if (this.#due.size) this.#afterFrame();
  }

  #queueCheck(): void {
    if (this.#printing) return;
    // Read in the turn after the frame, where the page is laid out: reading the scroll
    // position here, while drawn units wait to be laid out, would lay the page out now.
    this.#checkDue = true;
    this.#afterFrame();
  }

  /**
   * The drawn units far from the view and from the selection, looked for once the view
   * moved a good way since the last look (units go only beyond thousands of px).
   */
  #farUnits(box: { top: number; bottom: number }): { unit: LazyUnit; height: number; top: number }[] {
    if (this.#printing || !this.#drawn.size || this.editor.composing) return [];
    const top = this.#scroller ? this.#scroller.scrollTop : window.scrollY;
    if (this.#checkedAt !== null && Math.abs(top - this.#checkedAt) < CHECK_EVERY) return [];
    this.#checkedAt = top;
    const bands = [{ top: box.top - FAR_MARGIN, bottom: box.bottom + FAR_MARGIN }];
    const caret = this.#selectionBox();
    if (caret) bands.push({ top: caret.top - NEAR_MARGIN, bottom: caret.bottom + NEAR_MARGIN });
    const gone: { unit: LazyUnit; height: number; top: number }[] = [];
    for (const unit of this.#drawn) {
      const at = unit.extent();
      if (!at) continue;
      if (bands.some((b) => at.bottom > b.top && at.top < b.bottom)) continue;
      if (!this.mayLeave(unit)) continue;
      gone.push({ unit, height: at.bottom - at.top, top: at.top });
    }
    return gone;
  }

  /** The block holding the caret when it is in the view: what the writer is at stays put. */
  #caretBlock(box: { top: number; bottom: number }): Element | null {
    const sel = document.getSelection();
    const node = sel?.rangeCount ? sel.focusNode : null;
    if (!node || !this.root.contains(node)) return null;
    const block = (node.nodeType === 1 ? (node as Element) : node.parentElement)?.closest('[data-block-id]');
    if (!block) return null;
    const at = block.getBoundingClientRect();
    return at.bottom > box.top && at.top < box.bottom ? block : null;
  }

  /** Whether a drawn unit may leave the page now: not while printing or composing, nor while it holds the selection or the focus. */
  mayLeave(unit: LazyUnit): boolean {
    if (this.#printing || this.editor.composing) return false;
    const sel = document.getSelection();
    const ends = sel && sel.rangeCount ? [sel.anchorNode, sel.focusNode, document.activeElement] : [document.activeElement];
    return !ends.some((n) => n && n !== this.root && unit.holds(n));
  }

  #selectionBox(): { top: number; bottom: number } | null {
    const sel = document.getSelection();
    if (!sel || !sel.rangeCount || !sel.focusNode || !this.root.contains(sel.focusNode)) return null;
    const el = sel.focusNode.nodeType === 1 ? (sel.focusNode as Element) : sel.focusNode.parentElement;
    const rect = el?.getBoundingClientRect();
    return rect ? { top: rect.top, bottom: rect.bottom } : null;
  }

  /** The height of the view (px): of its scroller once known, else of the window. */
  viewHeight(): number {
    return this.#scroller?.clientHeight || (typeof window !== 'undefined' ? window.innerHeight : 0) || 800;
  }

  /** The height a unit not drawn yet is expected to take. */
  estimate(ids: readonly string[]): number {
    const { index, wordCounts: words } = this.editor;
    let px = 0;
    // From what is known already: an estimate reads nothing of the document.
    const add = (id: string) => {
      const kids = index.knownChildIds(id);
      px += index.knownType(id) === 'region' ? REGION_PX : BLOCK_PX;
      px += (words.known(id) ?? (kids.length ? 0 : WORDS_GUESS)) * WORD_PX;
      for (const kid of kids) add(kid);
    };
    for (const id of ids) add(id);
    return Math.max(1, Math.round(px));
  }

  /**
   * Draws at once what waits off the page within the view (and a little around it), as
   * often as drawing brings more into it, keeping `anchor` (else the text at the top of
   * the view) where it is: after a jump, the first frame shows the page whole.
   */
  fill(anchor?: Element | null): void {
    if (!this.lazy || !this.root.isConnected) return;
    this.#observer();
    const box = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    for (let round = 0; round < 8; round++) {
      const due = [...this.#waiting.values()].filter((unit) => {
        if (unit.built || !unit.placeholder.isConnected) return false;
        const r = unit.placeholder.getBoundingClientRect();
        return r.bottom > box.top - FILL_MARGIN && r.top < box.bottom + FILL_MARGIN;
      });
      if (!due.length) return;
      this.keepingPlace(() => {
        for (const unit of due) {
          if (unit.built) continue;
          if (!unit.open) unit.build();
          else {
            const top = unit.placeholder.getBoundingClientRect().top;
            unit.open({ top: box.top - FILL_MARGIN - top, bottom: box.bottom + FILL_MARGIN - top });
          }
        }
      }, anchor);
      keepCrdtRoom();
    }
  }

  /**
   * Runs a change of what is drawn, then scrolls by what `anchor` (else the text at the
   * top of the view) moved, so the reader keeps their place while heights above it change.
   * It reads the page laid out anew at once: a turn of drawing keeps the place in the frame.
   */
  keepingPlace(change: () => void, anchorAt?: Element | null): void {
    if (this.lazy) this.#observer();
    this.keepPlace();
    const anchor = anchorAt?.isConnected ? anchorAt : this.#anchor();
    const before = anchor ? this.#placeOf(anchor) : undefined;
    change();
    if (anchor && before !== undefined) this.#keep({ anchor, at: before });
  }

  /** Where the reader was before a change whose heights the next frame lays out, kept then. */
  #place: { anchor: Element; at: number } | null = null;
  #placeWatch: ResizeObserver | null = null;

  #watchPlace(): ResizeObserver {
    return new ResizeObserver(() => {
      this.#placeWatch?.disconnect();
      this.keepPlace();
    });
  }

  /**
   * Runs a change of what is drawn and keeps the reader's place once the frame has laid
   * the page out, before it is painted: reading the anchor again now would lay out the
   * whole page within the turn, and the frame would lay it out again for what follows.
   */
  #keepPlaceInFrame(change: () => void, anchorAt: Element | null): void {
    this.keepPlace();
    const anchor = anchorAt?.isConnected ? anchorAt : this.#anchor();
    const at = anchor ? this.#placeOf(anchor) : undefined;
    change();
    if (!anchor || at === undefined) return;
    this.#place = { anchor, at };
    // A resize observer's callback comes after the frame's layout and before its paint;
    // observing the root anew brings one. Without it, the next frame's callback reads the
    // layout the frame then needs.
    if (typeof ResizeObserver === 'undefined') {
      requestAnimationFrame(() => this.keepPlace());
      return;
    }
    this.#placeWatch ??= this.#watchPlace();
    this.#placeWatch.disconnect();
    this.#placeWatch.observe(this.root);
  }

  /**
   * Keeps the place a turn left to be checked in the frame, if any: scrolls by what its
   * anchor moved. What reads the view before the frame's layout (in an animation frame)
   * calls it first, to find the page where the reader will see it.
   */
  keepPlace(): void {
    const place = this.#place;
    this.#place = null;
    if (place) this.#keep(place);
  }

  #keep({ anchor, at }: { anchor: Element; at: number }): void {
    if (!anchor.isConnected) return;
    const moved = this.#placeOf(anchor) - at;
    if (Math.abs(moved) < 0.5) return;
    const scroller = this.#scroller ?? document.scrollingElement;
    if (scroller) scroller.scrollTop += moved;
  }

  /**
   * Where an element stands in what the view scrolls over (px from its top): what a
   * height changed above it moves, and a scroll by the reader in the meantime does not.
   */
  #placeOf(el: Element): number {
    const scroller = this.#scroller ?? document.scrollingElement;
    const top = this.#scroller ? this.#scroller.getBoundingClientRect().top : 0;
    return el.getBoundingClientRect().top - top + (scroller?.scrollTop ?? 0);
  }

  /** The drawn block at the top of the view. */
  #anchor(): Element | null {
    if (typeof document.elementFromPoint !== 'function') return null;
    const box = this.root.getBoundingClientRect();
    const view = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const top = Math.max(box.top, view.top) + 4;
    if (top > box.bottom) return null;
    const hit = document.elementFromPoint(box.left + box.width / 2, top);
    if (!hit || !this.root.contains(hit)) return null;
    // Over a unit not drawn (its stand-in lets the pointer through) or between blocks: the
    // first drawn block below, whose text stays put when that unit is drawn.
    return hit.closest('[data-block-id]') ?? this.#blockFrom(hit, top, Math.min(box.bottom, view.bottom)) ?? hit;
  }

  /** The first drawn block within `el` reaching below `top` and starting above `bottom`. */
  #blockFrom(el: Element, top: number, bottom: number): Element | null {
    for (let kid = el.firstElementChild; kid; kid = kid.nextElementSibling) {
      const at = kid.getBoundingClientRect();
      if (at.top >= bottom) return null;
      if (at.bottom <= top || kid.hasAttribute('data-kelto-unbuilt')) continue;
      if (kid.hasAttribute('data-block-id')) return kid;
      const inner = this.#blockFrom(kid, top, bottom);
      if (inner) return inner;
    }
    return null;
  }

  /** Draws the unit holding a made block, the units of its parents first. */
  reveal(block: EditorBlock): void {
    const parent = this.editor.index.parentOf(block.id);
    if (parent === undefined) return;
    // The parent's own view holds the list of its children.
    if (parent !== TOP && !this.editor.blocks.get(parent)?.element) return;
    this.#lists.get(parent)?.reveal(block.id);
  }

  #printAll(): void {
    this.#printing = true;
    // A unit drawn makes the lists of its blocks, whose units are drawn in turn.
    for (let round = 0; round < 256 && this.#waiting.size; round++) {
      for (const unit of [...this.#waiting.values()]) if (!unit.built) unit.build();
    }
  }

  /** Calls `fn` after units were drawn (once per turn): what decorates drawn blocks does it again. */
  onDrawn(fn: () => void): () => void {
    this.#drawnListeners.add(fn);
    return () => this.#drawnListeners.delete(fn);
  }

  #tellDrawn(): void {
    if (this.#drawnQueued || !this.#drawnListeners.size) return;
    this.#drawnQueued = true;
    queueMicrotask(() => {
      this.#drawnQueued = false;
      for (const fn of [...this.#drawnListeners]) fn();
    });
  }

  destroy(): void {
    this.#placeWatch?.disconnect();
    this.#placeWatch = null;
    this.#place = null;
    this.#near?.disconnect();
    this.#near = null;
    (this.#scroller ?? (typeof window !== 'undefined' ? window : null))?.removeEventListener('scroll', this.#onScroll);
    this.#waiting.clear();
    this.#drawn.clear();
    this.#pending.clear();
    this.#lists.clear();
    this.#drawnListeners.clear();
    if (typeof window !== 'undefined') {
      window.removeEventListener('beforeprint', this.#onPrint);
      window.removeEventListener('afterprint', this.#afterPrint);
    }
  }
}
