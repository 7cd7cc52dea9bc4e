// What of a long document is on the page: a unit of blocks (a chunk of a long
// list, or the body of a container) is drawn when it comes near the view and
// taken off the page when it goes far from it, leaving an empty element of the
// height it took (measured when it was drawn, else estimated from its blocks and
// their words). A unit holding the selection or the focus stays; printing draws
// every unit. Heights that change above the text being read are made up by
// scrolling, so the text under the reader's eyes stays where it is.
import type { EditorBlock } from '../blocks/block';
import type { Editor } from '../core/editor';
import { TOP } from '../core/block-index';

/** A unit within this distance of the view (px) is drawn. */
export const NEAR_MARGIN = 1500;
/** A unit farther than this from the view (px) is taken off the page. */
export const FAR_MARGIN = 4000;
/** Blocks drawn at once when a view first draws: about two screens of a book. */
export const FIRST_SCREEN_BLOCKS = 240;

/** What an unbuilt unit is expected to take: per block, and per word of its text (px). */
const BLOCK_PX = 14;
const WORD_PX = 2.4;
const REGION_PX = 180;
/** Words a block is taken to hold while its count is not known. */
const WORDS_GUESS = 20;

export interface LazyUnit {
  readonly element: HTMLElement;
  readonly built: boolean;
  /** The ids of the unit's blocks, for its estimated height. */
  readonly ids: readonly string[];
  build(): void;
  unbuild(height: number): void;
}

/** The parts of a view that can wait off the page, and what brings them on it. */
export interface ListHost {
  /** Draws the unit holding the block `id` of this list, when it is not drawn; answers whether it was found. */
  reveal(id: string): boolean;
  /** Draws every unit. */
  revealAll(): void;
}

function scrollerOf(el: Element): Element | null {
  for (let at = el.parentElement; at && at !== document.body && at !== document.documentElement; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (/(auto|scroll|overlay)/.test(style.overflowY)) return at;
  }
  return null;
}

export class LazyView {
  readonly editor: Editor;
  readonly root: HTMLElement;
  #scroller: Element | null | undefined = undefined;
  #near: IntersectionObserver | null = null;
  #far: IntersectionObserver | null = null;
  #units = new Map<Element, LazyUnit>();
  #waiting = new Set<LazyUnit>();
  #lists = new Map<string, ListHost>();
  #budget = FIRST_SCREEN_BLOCKS;
  #refill = false;
  #printing = false;
  #drawnListeners = new Set<() => void>();
  #drawnQueued = false;
  readonly #onPrint = () => this.#printAll();
  readonly #afterPrint = () => (this.#printing = false);

  constructor(editor: Editor, root: HTMLElement) {
    this.editor = editor;
    this.root = root;
    if (typeof window !== 'undefined') {
      window.addEventListener('beforeprint', this.#onPrint);
      window.addEventListener('afterprint', this.#afterPrint);
    }
  }

  /** Whether a unit of `blocks` may be drawn at once (the first screen's share); else it waits to near the view. */
  take(blocks: number): boolean {
    if (!this.#refill && typeof requestAnimationFrame === 'function') {
      this.#refill = true;
      requestAnimationFrame(() => {
        this.#refill = false;
        this.#budget = FIRST_SCREEN_BLOCKS;
      });
    }
    if (this.#budget <= 0) return false;
    this.#budget -= blocks;
    return true;
  }

  /** Whether views can wait: the page can tell what is near the view. */
  get lazy(): boolean {
    return typeof IntersectionObserver !== 'undefined';
  }

  registerList(owner: string, host: ListHost): () => void {
    this.#lists.set(owner, host);
    return () => {
      if (this.#lists.get(owner) === host) this.#lists.delete(owner);
    };
  }

  /** Starts following a unit: drawn when near, taken off when far. */
  watch(unit: LazyUnit): void {
    if (!this.lazy) return;
    this.#units.set(unit.element, unit);
    if (!this.#observe(unit)) this.#waiting.add(unit);
  }

  unwatch(unit: LazyUnit): void {
    this.#units.delete(unit.element);
    this.#waiting.delete(unit);
    this.#near?.unobserve(unit.element);
    this.#far?.unobserve(unit.element);
  }

  #observe(unit: LazyUnit): boolean {
    if (!this.root.isConnected) {
      this.#retryLater();
      return false;
    }
    if (!this.#near) {
      this.#scroller = scrollerOf(this.root);
      const root = this.#scroller;
      this.#near = new IntersectionObserver((entries) => this.#onNear(entries), { root, rootMargin: `${NEAR_MARGIN}px 0px` });
      this.#far = new IntersectionObserver((entries) => this.#onFar(entries), { root, rootMargin: `${FAR_MARGIN}px 0px` });
    }
    this.#near.observe(unit.element);
    this.#far!.observe(unit.element);
    return true;
  }

  #retrying = false;
  #retryLater(): void {
    if (this.#retrying || typeof requestAnimationFrame !== 'function') return;
    this.#retrying = true;
    requestAnimationFrame(() => {
      this.#retrying = false;
      for (const unit of [...this.#waiting]) if (this.#observe(unit)) this.#waiting.delete(unit);
    });
  }

  #onNear(entries: IntersectionObserverEntry[]): void {
    const due = entries.filter((e) => e.isIntersecting).map((e) => this.#units.get(e.target)).filter((u): u is LazyUnit => !!u && !u.built);
    if (due.length) this.keepingPlace(() => due.forEach((u) => u.build()));
  }

  #onFar(entries: IntersectionObserverEntry[]): void {
    if (this.#printing) return;
    const gone = entries.filter((e) => !e.isIntersecting).map((e) => this.#units.get(e.target)).filter((u): u is LazyUnit => !!u && u.built && !this.#holds(u));
    if (!gone.length) return;
    // Measured before any is taken off: each leaves an element of its own height.
    const heights = gone.map((u) => u.element.getBoundingClientRect().height);
    this.keepingPlace(() => gone.forEach((u, i) => u.unbuild(heights[i])));
  }

  /** A unit holding the selection's ends, the focus or a composition stays on the page. */
  #holds(unit: LazyUnit): boolean {
    const el = unit.element;
    if (this.editor.composing) return true;
    const active = document.activeElement;
    if (active && active !== this.root && el.contains(active)) return true;
    const sel = document.getSelection();
    if (sel && sel.rangeCount > 0 && ((sel.anchorNode && el.contains(sel.anchorNode)) || (sel.focusNode && el.contains(sel.focusNode)))) return true;
    return false;
  }

  /** The height a unit not drawn yet is expected to take. */
  estimate(ids: readonly string[]): number {
    const { index, words } = this.editor;
    let px = 0;
    const add = (id: string) => {
      const type = index.typeOf(id);
      px += type === 'region' ? REGION_PX : BLOCK_PX;
      const own = words.known(id);
      px += (own ?? (index.holdsChildren(id) ? 0 : WORDS_GUESS)) * WORD_PX;
      for (const kid of index.childIds(id)) add(kid);
    };
    for (const id of ids) add(id);
    return Math.max(1, Math.round(px));
  }

  /**
   * Runs a change of what is drawn, then scrolls by what the text at the top of the view
   * moved, so the reader keeps their place while heights above it change.
   */
  keepingPlace(change: () => void): void {
    const anchor = this.#anchor();
    const before = anchor?.getBoundingClientRect().top;
    change();
    this.#tellDrawn();
    if (!anchor || before === undefined || !anchor.isConnected) return;
    const moved = anchor.getBoundingClientRect().top - before;
    if (Math.abs(moved) < 0.5) return;
    const scroller = this.#scroller ?? document.scrollingElement;
    if (scroller) scroller.scrollTop += moved;
  }

  /** The drawn block at the top of the view. */
  #anchor(): Element | null {
    if (typeof document === 'undefined' || typeof document.elementFromPoint !== 'function') return null;
    const box = this.root.getBoundingClientRect();
    const top = Math.max(box.top, this.#scroller ? this.#scroller.getBoundingClientRect().top : 0) + 4;
    if (top > box.bottom) return null;
    const hit = document.elementFromPoint(box.left + box.width / 2, top);
    return hit && this.root.contains(hit) ? (hit.closest('[data-block-id]') ?? hit) : null;
  }

  /** Draws the unit holding a made block (and the units of its parents first). */
  reveal(block: EditorBlock): void {
    const parent = this.editor.index.parentOf(block.id);
    if (parent === undefined) return;
    if (parent !== TOP) {
      const holder = this.editor.blocks.get(parent);
      // The parent's own view holds the list of its children.
      if (!holder || !holder.element) return;
    }
    this.#lists.get(parent)?.reveal(block.id);
  }

  #printAll(): void {
    this.#printing = true;
    // A unit drawn makes the lists of its blocks: drawn until none is left.
    for (let round = 0; round < 64; round++) {
      const waiting = [...this.#units.values()].filter((u) => !u.built);
      if (!waiting.length) break;
      for (const unit of waiting) unit.build();
    }
    this.#tellDrawn();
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
    this.#far?.disconnect();
    this.#near = this.#far = null;
    this.#units.clear();
    this.#waiting.clear();
    this.#lists.clear();
    this.#drawnListeners.clear();
    if (typeof window !== 'undefined') {
      window.removeEventListener('beforeprint', this.#onPrint);
      window.removeEventListener('afterprint', this.#afterPrint);
    }
  }
}
