// What of a long document is on the page: a unit of blocks (a chunk of a long
// list, a run of a short one, a container with its body) is drawn when it comes
// near the view and taken off the page when it goes far from it, leaving an
// empty element of the height it took (measured when it was drawn, else
// estimated from its blocks and their words). The units around the selection
// stay; printing draws every unit. Heights that change above the text being read
// are made up by scrolling, so the text under the reader's eyes stays put.
import type { EditorBlock } from '../blocks/block';
import type { Editor } from '../core/editor';
import { TOP } from '../core/block-index';

/** A unit within this distance of the view (px) is drawn. */
export const NEAR_MARGIN = 1500;
/** A unit farther than this from the view and from the selection (px) is taken off the page. */
export const FAR_MARGIN = 4000;
/** What is drawn around the view at once after a jump (px). */
const FILL_MARGIN = 200;
/** The drawing of units that came near, per frame (ms, and blocks drawn with them): more waits for the next frame. */
const FRAME_MS = 4;
const NEAR_BLOCKS = 12;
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
  build(): void;
  unbuild(height: number): void;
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
  #refill = false;
  #printing = false;
  #checkQueued = false;
  #checkedAt: number | null = null;
  /** Units that came near the view, drawn a few per frame, nearest first. */
  #due = new Map<LazyUnit, number>();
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
  }

  /** Whether units can wait off the page: the page can tell what nears the view. */
  get lazy(): boolean {
    return typeof IntersectionObserver !== 'undefined' && typeof requestAnimationFrame === 'function';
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
    this.#budget -= blocks;
    return true;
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
    if (!this.#observer()) {
      this.#pending.add(unit);
      return;
    }
    this.#near!.observe(unit.placeholder);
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
    if (this.#due.size) this.#pump();
  }

  /**
   * Draws the units that came near, the nearest first, for a few milliseconds a frame:
   * a fast scroll spreads its drawing over the frames it takes to reach them.
   */
  #pump(): void {
    if (this.#pumping) return;
    this.#pumping = true;
    // After the frame (a task of its own), so that the frame is not held up by the drawing.
    requestAnimationFrame(() => setTimeout(() => {
      this.#pumping = false;
      const start = performance.now();
      const order = [...this.#due].sort((a, b) => a[1] - b[1]).map(([unit]) => unit);
      // What the units draw in their turn (their bodies) is drawn with them, as this frame allows.
      this.#budget = NEAR_BLOCKS;
      // Only a unit above the text at the top of the view moves it: the others are drawn
      // without measuring the page again (which would lay it out within this task).
      // Read before anything changes, while the page is laid out already.
      const anchor = this.#anchor();
      const line = anchor?.getBoundingClientRect().top;
      const box = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const above = new Set<LazyUnit>();
      for (const unit of order) {
        if (!unit.placeholder.isConnected) continue;
        const at = unit.placeholder.getBoundingClientRect();
        // The view left it before its turn came (a jump): it waits until it nears again.
        if (at.bottom < box.top - NEAR_MARGIN - 1 || at.top > box.bottom + NEAR_MARGIN + 1) this.#due.delete(unit);
        else if (line !== undefined && at.top < line) above.add(unit);
      }
      const draw = (unit: LazyUnit) => {
        if (!this.#due.delete(unit)) return true;
        if (!unit.built && unit.placeholder.isConnected) unit.build();
        return performance.now() - start < FRAME_MS;
      };
      if (above.size) this.keepingPlace(() => order.filter((unit) => above.has(unit)).every(draw), anchor);
      if (performance.now() - start < FRAME_MS) order.filter((unit) => !above.has(unit)).every(draw);
      if (this.#due.size) this.#pump();
    }, 0));
  }

  #queueCheck(): void {
    if (this.#checkQueued || this.#printing) return;
    // Looked for again once the view moved a good way (units go only beyond thousands of px).
    const top = this.#scroller ? this.#scroller.scrollTop : window.scrollY;
    if (this.#checkedAt !== null && Math.abs(top - this.#checkedAt) < CHECK_EVERY) return;
    this.#checkedAt = top;
    this.#checkQueued = true;
    requestAnimationFrame(() => {
      this.#checkQueued = false;
      this.#takeOffFar();
    });
  }

  /** The drawn units far from the view and from the selection leave the page. */
  #takeOffFar(): void {
    if (this.#printing || !this.#drawn.size || this.editor.composing) return;
    const box = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const bands = [{ top: box.top - FAR_MARGIN, bottom: box.bottom + FAR_MARGIN }];
    const caret = this.#selectionBox();
    if (caret) bands.push({ top: caret.top - NEAR_MARGIN, bottom: caret.bottom + NEAR_MARGIN });
    const sel = document.getSelection();
    const ends = sel && sel.rangeCount ? [sel.anchorNode, sel.focusNode, document.activeElement] : [document.activeElement];
    const gone: { unit: LazyUnit; height: number }[] = [];
    for (const unit of this.#drawn) {
      const at = unit.extent();
      if (!at) continue;
      if (bands.some((b) => at.bottom > b.top && at.top < b.bottom)) continue;
      if (ends.some((n) => n && n !== this.root && unit.holds(n))) continue;
      gone.push({ unit, height: at.bottom - at.top });
    }
    if (!gone.length) return;
    this.keepingPlace(() => {
      for (const { unit, height } of gone) if (unit.built) unit.unbuild(height);
    });
  }

  #selectionBox(): { top: number; bottom: number } | null {
    const sel = document.getSelection();
    if (!sel || !sel.rangeCount || !sel.focusNode || !this.root.contains(sel.focusNode)) return null;
    const el = sel.focusNode.nodeType === 1 ? (sel.focusNode as Element) : sel.focusNode.parentElement;
    const rect = el?.getBoundingClientRect();
    return rect ? { top: rect.top, bottom: rect.bottom } : null;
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
    const box = this.#scroller ? this.#scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    for (let round = 0; round < 8; round++) {
      const due = [...this.#waiting.values()].filter((unit) => {
        if (unit.built || !unit.placeholder.isConnected) return false;
        const r = unit.placeholder.getBoundingClientRect();
        return r.bottom > box.top - FILL_MARGIN && r.top < box.bottom + FILL_MARGIN;
      });
      if (!due.length) return;
      this.keepingPlace(() => {
        for (const unit of due) if (!unit.built) unit.build();
      }, anchor);
    }
  }

  /**
   * Runs a change of what is drawn, then scrolls by what `anchor` (else the text at the
   * top of the view) moved, so the reader keeps their place while heights above it change.
   */
  keepingPlace(change: () => void, anchorAt?: Element | null): void {
    const anchor = anchorAt?.isConnected ? anchorAt : this.#anchor();
    const before = anchor?.getBoundingClientRect().top;
    change();
    if (!anchor || before === undefined || !anchor.isConnected) return;
    const moved = anchor.getBoundingClientRect().top - before;
    if (Math.abs(moved) < 0.5) return;
    const scroller = this.#scroller ?? document.scrollingElement;
    if (scroller) scroller.scrollTop += moved;
  }

  /** The drawn block at the top of the view. */
  #anchor(): Element | null {
    if (typeof document.elementFromPoint !== 'function') return null;
    const box = this.root.getBoundingClientRect();
    const top = Math.max(box.top, this.#scroller ? this.#scroller.getBoundingClientRect().top : 0) + 4;
    if (top > box.bottom) return null;
    const hit = document.elementFromPoint(box.left + box.width / 2, top);
    return hit && this.root.contains(hit) ? (hit.closest('[data-block-id]') ?? hit) : null;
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
