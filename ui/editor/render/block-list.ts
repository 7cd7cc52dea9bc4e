// The block dispatcher and the block list: every block through its type's
// component, keyed by block, in chunks the web view can skip off screen.
import type { EditorBlock } from '../blocks/block';
import type { Editor } from '../core/editor';
import { h, type BlockComponent, type BlockView, type ViewContext } from './view';
import { stayingItems } from '../order';
import { idsOf } from '../blocks/lazy-list';
import { TOP } from '../core/block-index';
import type { LazyUnit, LazyView, ListHost } from './lazy-view';

/** Chunks drawn with their marks at once when a long list first renders. */
const EAGER_CHUNKS = 3;

export const CHUNK_ON = 500;
export const CHUNK_OFF = 250;
const CHUNK_MODULUS = 64;

/** FNV-1a over the UTF-16 code units of an id, unsigned. */
export function fnv1a(id: string): number {
  let hash = 2166136261;
  for (let i = 0; i < id.length; i++) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export interface Chunk {
  key: string;
  blocks: EditorBlock[];
}

/** Groups blocks into chunks whose boundaries depend only on ids; unchanged chunks are reused. */
export function groupChunks(blocks: readonly EditorBlock[], previous: readonly Chunk[] = []): Chunk[] {
  const old = new Map(previous.map((c) => [c.key, c]));
  const out: Chunk[] = [];
  let current: EditorBlock[] = [];
  const close = () => {
    if (!current.length) return;
    const key = current[0].id;
    const was = old.get(key);
    out.push(was && was.blocks.length === current.length && was.blocks.every((b, i) => b === current[i]) ? was : { key, blocks: current });
    current = [];
  };
  blocks.forEach((b, i) => {
    if (i > 0 && fnv1a(b.id) % CHUNK_MODULUS === 0) close();
    current.push(b);
  });
  close();
  return out;
}

let contentVisibility: boolean | null = null;
export function supportsContentVisibility(): boolean {
  if (contentVisibility === null) contentVisibility = typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('content-visibility', 'auto');
  return contentVisibility;
}

/** The next chunking mode for a list of `count` blocks. */
export function chunkingFor(count: number, current: boolean, supported = supportsContentVisibility()): boolean {
  if (!supported) return false;
  if (count >= CHUNK_ON) return true;
  if (count < CHUNK_OFF) return false;
  return current;
}

/** The box shown in place of a block whose type has no component. */
export function unknownBlockView(block: EditorBlock): BlockView {
  const strong = h('strong', {}, block.type);
  const root = h(
    'div',
    {
      contenteditable: 'false',
      'data-block-id': block.id,
      'data-kelto-inert': '',
      style: 'color: red; border: 1px dashed red; padding: 0.5rem; margin: 0.5rem 0;',
    },
    '⚠️ Unknown block type: ',
    strong,
  );
  block.element = root;
  return {
    root,
    destroy() {
      if (block.element === root) block.element = null;
    },
  };
}

/** The block dispatcher. */
export function renderBlock(block: EditorBlock, context: ViewContext): BlockView {
  const component = (block.component ?? block.kelto.components.get(block.type)) as BlockComponent | null | undefined;
  if (typeof component !== 'function') return unknownBlockView(block);
  return component(block, context);
}

export interface BlockListOptions {
  /** Told whenever the list switches between chunked and plain rendering. */
  onChunked?: (chunked: boolean) => void;
  chunking?: boolean;
  /** The id of the block whose children these are (the top level: none). */
  owner?: string;
  /** Every block is drawn: nothing of the list waits off the page. */
  eager?: boolean;
}

/** A run of the list drawn or left off the page as one: a chunk, or the whole list when it is not chunked. */
interface ListUnit extends LazyUnit {
  key: string;
  ids: string[];
  /** The position of its first block in the list. */
  start: number;
  built: boolean;
}

/** The chunks of a list of ids: a new one at each id after the first whose hash is 0 modulo 64. */
export function chunkIds(ids: readonly string[]): { key: string; start: number; ids: string[] }[] {
  const out: { key: string; start: number; ids: string[] }[] = [];
  let current: string[] = [];
  let start = 0;
  for (let i = 0; i < ids.length; i++) {
    if (i > 0 && fnv1a(ids[i]) % CHUNK_MODULUS === 0) {
      out.push({ key: current[0], start, ids: current });
      current = [];
      start = i;
    }
    current.push(ids[i]);
  }
  if (current.length) out.push({ key: current[0], start, ids: current });
  return out;
}

/**
 * Renders a list of blocks into `holder`, reusing the views of unchanged blocks. A long
 * list renders in chunks; with the view's lazy drawing, a chunk (or a container's whole
 * body) far from the view is not on the page: its blocks are neither drawn nor made.
 */
export class BlockList implements ListHost {
  readonly holder: HTMLElement;
  #context: ViewContext;
  #options: BlockListOptions;
  #lazy: LazyView | null;
  #views = new Map<EditorBlock, BlockView>();
  #list: readonly EditorBlock[] = [];
  #units: ListUnit[] = [];
  #unitOf = new Map<string, ListUnit>();
  #chunked = false;
  #drawn = false;
  #unregister: (() => void) | null = null;

  constructor(holder: HTMLElement, context: ViewContext, options: BlockListOptions = {}) {
    this.holder = holder;
    this.#context = context;
    this.#options = options;
    this.#lazy = context.lazy?.lazy ? context.lazy : null;
    this.#unregister = context.lazy?.registerList(options.owner ?? TOP, this) ?? null;
  }

  get chunked(): boolean {
    return this.#chunked;
  }

  #view(block: EditorBlock): BlockView {
    let v = this.#views.get(block);
    if (!v) {
      v = this.#context.renderBlock(block);
      this.#views.set(block, v);
    }
    return v;
  }

  #unit(element: HTMLElement, key: string, ids: string[], start: number): ListUnit {
    const unit: ListUnit = {
      element,
      key,
      ids,
      start,
      built: false,
      build: () => this.#build(unit),
      unbuild: (height: number) => this.#unbuild(unit, height),
    };
    return unit;
  }

  /** Draws a unit now or leaves it to the view; a unit left waits at its expected height. */
  #place(unit: ListUnit, now: boolean): void {
    if (now || !this.#lazy) this.#build(unit);
    else this.#wait(unit, this.#lazy.estimate(unit.ids));
    this.#lazy?.watch(unit);
  }

  #build(unit: ListUnit): void {
    const list = this.#list;
    const roots = new Array<HTMLElement>(unit.ids.length);
    for (let i = 0; i < unit.ids.length; i++) roots[i] = this.#view(list[unit.start + i]).root;
    unit.built = true;
    const el = unit.element;
    if (el.hasAttribute('data-kelto-unbuilt')) {
      el.removeAttribute('data-kelto-unbuilt');
      el.style.removeProperty('block-size');
      el.style.removeProperty('box-sizing');
    }
    placeChildren(el, roots);
  }

  #unbuild(unit: ListUnit, height: number): void {
    const blocks = this.#context.editor.blocks;
    for (const id of unit.ids) {
      const block = blocks.peek(id);
      const view = block && this.#views.get(block);
      if (!view) continue;
      view.destroy();
      this.#views.delete(block);
    }
    unit.element.replaceChildren();
    this.#wait(unit, height);
  }

  #wait(unit: ListUnit, height: number): void {
    unit.built = false;
    const el = unit.element;
    el.setAttribute('data-kelto-unbuilt', '');
    el.style.setProperty('box-sizing', 'border-box');
    el.style.setProperty('block-size', `${Math.round(height)}px`);
  }

  /** Draws the unit holding `id`; answers whether this list holds it. */
  reveal(id: string): boolean {
    const unit = this.#unitOf.get(id);
    if (!unit) return false;
    if (!unit.built) this.#build(unit);
    return true;
  }

  revealAll(): void {
    for (const unit of this.#units) if (!unit.built) this.#build(unit);
  }

  update(blocks: readonly EditorBlock[]): void {
    const ids = idsOf(blocks);
    this.#list = blocks;
    const made = this.#context.editor.blocks;
    if (this.#views.size) {
      const wanted = new Set(ids);
      for (const [block, view] of this.#views) {
        if (wanted.has(block.id) && made.peek(block.id) === block) continue;
        view.destroy();
        view.root.remove();
        this.#views.delete(block);
      }
    }
    const chunked = this.#options.chunking === false ? false : chunkingFor(ids.length, this.#chunked);
    if (chunked !== this.#chunked) {
      this.#chunked = chunked;
      this.#dropUnits();
      this.#options.onChunked?.(chunked);
    }
    const first = !this.#drawn;
    this.#drawn = true;
    this.#unitOf.clear();
    if (!chunked) {
      let unit = this.#units[0];
      if (!unit) {
        unit = this.#unit(this.holder, ids[0] ?? '', ids.slice(), 0);
        this.#units = [unit];
        for (const id of ids) this.#unitOf.set(id, unit);
        const lazy = this.#lazy;
        this.#place(unit, this.#options.eager === true || this.#options.chunking === false || !lazy || lazy.take(ids.length));
        return;
      }
      unit.ids = ids.slice();
      for (const id of ids) this.#unitOf.set(id, unit);
      if (unit.built) this.#build(unit);
      else this.#wait(unit, this.#lazy!.estimate(unit.ids));
      return;
    }
    const old = new Map(this.#units.map((u) => [u.key, u]));
    const next: ListUnit[] = [];
    let fresh = 0;
    for (const group of chunkIds(ids)) {
      let unit = old.get(group.key);
      if (unit) {
        old.delete(group.key);
        const same = unit.ids.length === group.ids.length && unit.ids.every((id, i) => id === group.ids[i]);
        unit.ids = group.ids;
        unit.start = group.start;
        if (!same) unit.element.style.setProperty('--kt-chunk-blocks', String(group.ids.length));
        // A drawn chunk is placed again (a retyped block has a new view); one not drawn
        // takes a new estimate when its blocks changed.
        if (unit.built) this.#build(unit);
        else if (!same) this.#wait(unit, this.#lazy!.estimate(unit.ids));
      } else {
        const el = h('div', { class: 'kelto-chunk' });
        el.style.setProperty('--kt-chunk-blocks', String(group.ids.length));
        unit = this.#unit(el, group.key, group.ids, group.start);
        // The first few chunks of a first drawing (or of a long paste) are drawn at
        // once; the others when they near the view. Blocks already drawn keep theirs.
        const now = fresh < EAGER_CHUNKS || group.ids.some((id) => this.#hasView(id));
        if (!first || fresh < EAGER_CHUNKS) fresh++;
        this.#place(unit, now);
      }
      for (const id of unit.ids) this.#unitOf.set(id, unit);
      next.push(unit);
    }
    for (const unit of old.values()) this.#dropUnit(unit);
    this.#units = next;
    placeChildren(
      this.holder,
      next.map((u) => u.element),
    );
  }

  #hasView(id: string): boolean {
    const block = this.#context.editor.blocks.peek(id);
    return !!block && this.#views.has(block);
  }

  #dropUnit(unit: ListUnit): void {
    this.#lazy?.unwatch(unit);
    if (unit.element !== this.holder) unit.element.remove();
  }

  #dropUnits(): void {
    for (const unit of this.#units) {
      this.#dropUnit(unit);
      if (unit.element === this.holder && unit.element.hasAttribute('data-kelto-unbuilt')) {
        unit.element.removeAttribute('data-kelto-unbuilt');
        unit.element.style.removeProperty('block-size');
        unit.element.style.removeProperty('box-sizing');
      }
    }
    this.#units = [];
  }

  destroy(): void {
    this.#unregister?.();
    this.#unregister = null;
    for (const unit of this.#units) this.#lazy?.unwatch(unit);
    this.#units = [];
    this.#unitOf.clear();
    for (const view of this.#views.values()) view.destroy();
    this.#views.clear();
    this.holder.replaceChildren();
  }
}

/**
 * Puts `wanted` into `holder` in order, moving only what is out of place: the longest
 * run already in order stays, so a block taken from the top to the end is one move,
 * not a move of every block after it.
 */
export function placeChildren(holder: HTMLElement, wanted: HTMLElement[]): void {
  const set = new Set<Node>(wanted);
  for (const child of [...holder.childNodes]) if (!set.has(child)) child.remove();
  const current = holder.childNodes;
  if (current.length === wanted.length && wanted.every((el, i) => current[i] === el)) return;
  const at = new Map<Node, number>();
  current.forEach((node, i) => at.set(node, i));
  const staying = stayingItems(wanted.map((el) => at.get(el) ?? -1));
  let next: HTMLElement | null = null;
  for (let i = wanted.length - 1; i >= 0; i--) {
    const el = wanted[i];
    if (!staying.has(i)) holder.insertBefore(el, next);
    next = el;
  }
}

/** The view context of an editor: the dispatcher and child lists; `lazy` draws far units when they near the view. */
export function viewContext(editor: Editor, lazy?: LazyView): ViewContext {
  const context: ViewContext = {
    editor,
    lazy,
    renderBlock: (block) => renderBlock(block, context),
    childList(holder, owner, options = {}) {
      // Bodies chunk like the top level; a list keeps its items plain, since a
      // chunk's containment would restart the numbering of an ordered list.
      const list = new BlockList(holder, context, { chunking: options.chunking !== false, onChunked: options.onChunked, owner: owner.id });
      list.update(owner.children);
      const unwatch = owner.watch((k) => k === 'children' && list.update(owner.children));
      return {
        destroy() {
          unwatch();
          list.destroy();
        },
      };
    },
  };
  return context;
}
