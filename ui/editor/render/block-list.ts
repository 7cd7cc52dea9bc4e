// The block dispatcher and the block list: every block through its type's
// component, keyed by block, in chunks the web view can skip off screen.
import type { EditorBlock } from '../blocks/block';
import type { Editor } from '../core/editor';
import { h, type BlockComponent, type BlockView, type ViewContext } from './view';
import { TextBehavior } from '../rich/text-behavior';
import { stayingItems } from '../order';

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
}

/** Renders a list of blocks into `holder`, reusing the views of unchanged blocks. */
export class BlockList {
  readonly holder: HTMLElement;
  #context: ViewContext;
  #views = new Map<EditorBlock, BlockView>();
  #chunks: Chunk[] = [];
  #chunkEls = new Map<Chunk, HTMLElement>();
  #chunked = false;
  #options: BlockListOptions;
  #observer: IntersectionObserver | null = null;
  /** Chunks whose block views are not made yet: they are made as they near the view, or when asked for. */
  #unbuilt = new Map<HTMLElement, Chunk>();
  #drawn = false;
  #onPrint = () => this.#revealAll();

  constructor(holder: HTMLElement, context: ViewContext, options: BlockListOptions = {}) {
    this.holder = holder;
    this.#context = context;
    this.#options = options;
  }

  /** Texts of off-screen chunks are first drawn without marks, then completed as they near the view. */
  #deferring(): IntersectionObserver | null {
    if (this.#observer || typeof IntersectionObserver === 'undefined') return this.#observer;
    this.#observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          if (!e.isIntersecting) continue;
          this.#observer?.unobserve(e.target);
          if (this.#unbuilt.has(e.target as HTMLElement)) this.#build(e.target as HTMLElement);
          else this.#reveal(e.target);
        }
      },
      { rootMargin: '1500px 0px' },
    );
    if (typeof window !== 'undefined') window.addEventListener('beforeprint', this.#onPrint);
    return this.#observer;
  }

  #reveal(el: Element): void {
    const blocks = this.#context.editor.blocks;
    for (const node of el.querySelectorAll('[data-block-id]')) {
      const text = blocks.get(node.getAttribute('data-block-id')!)?.textBehaviour;
      if (text instanceof TextBehavior) text.reveal();
    }
  }

  #revealAll(): void {
    this.#observer?.disconnect();
    for (const el of [...this.#unbuilt.keys()]) this.#build(el);
    this.#reveal(this.holder);
  }

  /** Makes the views of a chunk left empty at its drawing. */
  #build(el: HTMLElement): void {
    const chunk = this.#unbuilt.get(el);
    if (!chunk) return;
    this.#unbuilt.delete(el);
    this.#observer?.unobserve(el);
    for (const block of chunk.blocks) block.viewPending = null;
    placeChildren(el, chunk.blocks.map((b) => this.#view(b).root));
    el.removeAttribute('data-kelto-unbuilt');
  }

  /** Leaves a chunk empty, at its estimated height, until it nears the view or one of its blocks' elements is asked for. */
  #leaveUnbuilt(el: HTMLElement, chunk: Chunk): void {
    this.#unbuilt.set(el, chunk);
    el.setAttribute('data-kelto-unbuilt', '');
    const build = () => this.#build(el);
    for (const block of chunk.blocks) block.viewPending = build;
    this.#observer!.observe(el);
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

  update(blocks: readonly EditorBlock[]): void {
    // A block asked for while the list redraws is made here, in its new chunk.
    for (const chunk of this.#unbuilt.values()) for (const block of chunk.blocks) block.viewPending = null;
    this.#unbuilt.clear();
    const wanted = new Set(blocks);
    for (const [block, view] of this.#views) {
      if (!wanted.has(block)) {
        view.destroy();
        view.root.remove();
        this.#views.delete(block);
      }
    }
    const chunked = this.#options.chunking === false ? false : chunkingFor(blocks.length, this.#chunked);
    if (chunked !== this.#chunked) {
      this.#chunked = chunked;
      this.#chunks = [];
      this.#chunkEls.clear();
      this.#options.onChunked?.(chunked);
    }
    if (!chunked) {
      placeChildren(this.holder, blocks.map((b) => this.#view(b).root));
      return;
    }
    const chunks = groupChunks(blocks, this.#chunks);
    const els: HTMLElement[] = [];
    const nextEls = new Map<Chunk, HTMLElement>();
    const first = !this.#drawn;
    this.#drawn = true;
    // Chunks built in bulk (the first drawing, a long paste) draw their texts
    // plain beyond the first few, and their marks as they near the view.
    let built = 0;
    chunks.forEach((chunk, i) => {
      let el = this.#chunkEls.get(chunk);
      if (el && !el.firstChild && chunk.blocks.some((b) => !this.#views.has(b))) {
        // Still empty from an earlier drawing: it waits again.
        this.#leaveUnbuilt(el, chunk);
      } else if (!el) {
        el = h('div', { class: 'kelto-chunk' });
        el.style.setProperty('--kt-chunk-blocks', String(chunk.blocks.length));
        const defer = (first ? i >= EAGER_CHUNKS : built >= EAGER_CHUNKS) && this.#deferring() !== null;
        built++;
        // Chunks beyond the first few are made when they near the view: the first screen
        // waits only for what it shows. Blocks already drawn keep their views.
        if (defer && chunk.blocks.every((b) => !this.#views.has(b))) {
          this.#leaveUnbuilt(el, chunk);
        } else {
          // A rebuilt chunk may hold texts still drawn plain: it is watched too.
          const observer = this.#observer;
          TextBehavior.deferMarks = defer;
          try {
            placeChildren(el, chunk.blocks.map((b) => this.#view(b).root));
          } finally {
            TextBehavior.deferMarks = false;
          }
          observer?.observe(el);
        }
      }
      nextEls.set(chunk, el);
      els.push(el);
    });
    this.#chunks = chunks;
    this.#chunkEls = nextEls;
    placeChildren(this.holder, els);
  }

  destroy(): void {
    this.#observer?.disconnect();
    this.#observer = null;
    for (const chunk of this.#unbuilt.values()) for (const block of chunk.blocks) block.viewPending = null;
    this.#unbuilt.clear();
    if (typeof window !== 'undefined') window.removeEventListener('beforeprint', this.#onPrint);
    for (const view of this.#views.values()) view.destroy();
    this.#views.clear();
    this.#chunkEls.clear();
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

/** The view context of an editor: the dispatcher and child lists. */
export function viewContext(editor: Editor): ViewContext {
  const context: ViewContext = {
    editor,
    renderBlock: (block) => renderBlock(block, context),
    childList(holder, owner, options = {}) {
      // Bodies chunk like the top level; a list keeps its items plain, since a
      // chunk's containment would restart the numbering of an ordered list.
      const list = new BlockList(holder, context, { chunking: options.chunking !== false, onChunked: options.onChunked });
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
