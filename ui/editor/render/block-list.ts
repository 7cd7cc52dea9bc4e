// The block dispatcher and the block list: every block through its type's
// component, keyed by block, in chunks the web view can skip off screen.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { h, type BlockComponent, type BlockView, type ViewContext } from './view';
import { stayingItems } from '../order';
import { idsOf, type ListMove } from '../core/lazy-list';
import { TOP } from '../core/block-index';
import type { LazyUnit, LazyView, ListHost } from './lazy-view';
import { isContainerClass } from '../blocks/container';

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
  const component = (block.component ?? block.editor.registries.components.get(block.type)) as BlockComponent | null | undefined;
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

/**
 * A run of the list drawn or left off the page as one: its blocks, or an empty element
 * of their height standing in their place. Runs end where chunks end, and within a
 * chunk at ids whose hash is 0 modulo 32; a container is a run of its own.
 */
interface ListUnit extends LazyUnit {
  key: string;
  ids: string[];
  /** The position of its first block in the list. */
  start: number;
  built: boolean;
  /** Where its blocks stand: the chunk holding the run, or the list's holder. */
  host: HTMLElement;
  /** The elements of its drawn blocks. */
  roots: HTMLElement[];
  /** How many of its blocks, from the first, are made with their texts read. */
  prepared: number;
}

export interface IdRun {
  key: string;
  start: number;
  ids: string[];
}

/**
 * Runs of a list of ids: a new one at each id after the first whose hash is 0 modulo
 * `modulus` (and around each id `alone` names). `hashAt` gives the hash of the id at a
 * position when it is known already.
 */
export function chunkIds(ids: readonly string[], alone?: (id: string) => boolean, modulus = CHUNK_MODULUS, hashAt?: (i: number) => number): IdRun[] {
  const out: IdRun[] = [];
  let current: string[] = [];
  let start = 0;
  const close = (at: number) => {
    if (current.length) out.push({ key: current[0], start, ids: current });
    current = [];
    start = at;
  };
  let afterAlone = false;
  for (let i = 0; i < ids.length; i++) {
    const single = alone?.(ids[i]) === true;
    if (i > 0 && (single || afterAlone || (hashAt ? hashAt(i) : fnv1a(ids[i])) % modulus === 0)) close(i);
    current.push(ids[i]);
    afterAlone = single;
  }
  close(ids.length);
  return out;
}

/**
 * Far chunks in a row, off the page as one element of their expected height: their
 * runs, block counts and heights are kept without a unit each. The view nearing it, or
 * a block of it asked for, opens the chunks concerned; the rest waits as before.
 */
interface FarRange extends LazyUnit {
  key: string;
  chunks: IdRun[];
  heights: number[];
}

/** A run cut before each of its ids (after the first) that `splits` holds. */
export function splitRun(run: IdRun, splits: ReadonlySet<string>): IdRun[] {
  const out: IdRun[] = [];
  let begin = 0;
  for (let i = 1; i <= run.ids.length; i++) {
    if (i < run.ids.length && !splits.has(run.ids[i])) continue;
    out.push(begin === 0 && i === run.ids.length ? run : { key: run.ids[begin], start: run.start + begin, ids: run.ids.slice(begin, i) });
    begin = i;
  }
  return out;
}

/** Blocks of a run between two of its boundaries, on average: a unit drawn at once. */
const RUN_MODULUS = 32;

/**
 * Renders a list of blocks into `holder`, reusing the views of unchanged blocks. A long
 * list renders in chunks. With the view's lazy drawing, what is far from the view is not
 * on the page (its blocks are neither drawn nor made): each run of the list (a container
 * is a run of its own) near the view is drawn, one far from it is an empty element of
 * its height, inside its chunk when the list is chunked. Chunks far from where a first
 * drawing shows stand in rows, one empty element a row, until the view nears them.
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
  /** The chunk elements, by the id of their first block. */
  #chunks = new Map<string, HTMLElement>();
  #chunked = false;
  #drawn = false;
  #unregister: (() => void) | null = null;
  /** While an update runs: the units cut off the end of a unit drawn for the first time. */
  #cutOff: Map<ListUnit, ListUnit[]> | null = null;
  /** Ids that begin a run of their own: where a first drawing cut a run at the ends of what it showed. */
  #splits = new Set<string>();
  /** The block that last held the caret in this list. */
  #caretSeen: string | null = null;
  /** Far chunks standing off the page in rows, in order (a lazily drawn chunked list only). */
  #ranges: FarRange[] = [];

  constructor(holder: HTMLElement, context: ViewContext, options: BlockListOptions = {}) {
    this.holder = holder;
    this.#context = context;
    this.#options = options;
    const lazy = context.lazy?.lazy && options.eager !== true && options.chunking !== false ? context.lazy : null;
    this.#lazy = lazy;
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

  #unit(run: IdRun, host: HTMLElement): ListUnit {
    const placeholder = h('div', { class: 'kelto-spacer', contenteditable: 'false', 'data-kelto-inert': '', 'aria-hidden': 'true' });
    const unit: ListUnit = {
      key: run.key,
      ids: run.ids,
      start: run.start,
      built: false,
      host,
      roots: [],
      prepared: 0,
      placeholder,
      extent: () => {
        const first = unit.roots[0];
        const last = unit.roots[unit.roots.length - 1];
        if (!first?.isConnected || !last?.isConnected) return null;
        return { top: first.getBoundingClientRect().top, bottom: last.getBoundingClientRect().bottom };
      },
      holds: (node) => unit.roots.some((r) => r.contains(node)),
      prepare: (more) => this.#prepare(unit, more),
      build: () => this.#build(unit),
      unbuild: (height: number) => this.#unbuild(unit, height),
    };
    return unit;
  }

  /** The elements of a unit's blocks, their views made when missing. */
  #rootsOf(unit: ListUnit): HTMLElement[] {
    const list = this.#list;
    const roots = new Array<HTMLElement>(unit.ids.length);
    for (let i = 0; i < unit.ids.length; i++) roots[i] = this.#view(list[unit.start + i]).root;
    return roots;
  }

  #prepare(unit: ListUnit, more: () => boolean): boolean {
    const list = this.#list;
    while (unit.prepared < unit.ids.length) {
      list[unit.start + unit.prepared]?.textBehaviour?.prepare?.();
      unit.prepared++;
      if (unit.prepared < unit.ids.length && !more()) return false;
    }
    return true;
  }

  #build(unit: ListUnit): void {
    const was = unit.built;
    const rest = was ? [] : this.#cut(unit);
    const roots = this.#rootsOf(unit);
    unit.built = true;
    const spacer = unit.placeholder;
    if (!was && spacer.parentNode === unit.host) spacer.replaceWith(...roots, ...rest.map((u) => u.placeholder));
    unit.roots = roots;
    if (!was) this.#lazy?.drew(unit);
  }

  /**
   * A run made before the types of its blocks were known, about to be drawn: when it holds
   * a container among other blocks, it keeps its blocks up to the first cut and the runs
   * after it become units of their own, waiting to near the view, as runs made knowing
   * the types would be (a run of chapters is not drawn as one).
   */
  #cut(unit: ListUnit): ListUnit[] {
    if (!this.#lazy || unit.ids.length < 2) return [];
    const { index, registries } = this.#context.editor;
    const registry = registries.blockTypes;
    const container = (id: string) => isContainerClass(registry.get(index.typeOf(id) ?? ''));
    if (!unit.ids.some(container)) return [];
    const runs = chunkIds(unit.ids, container, RUN_MODULUS);
    if (runs.length < 2) return [];
    const start = unit.start;
    unit.ids = runs[0].ids;
    const rest = runs.slice(1).map((run) => this.#unit({ key: run.key, start: start + run.start, ids: run.ids }, unit.host));
    for (const more of rest) {
      for (const id of more.ids) this.#unitOf.set(id, more);
      this.#wait(more, this.#lazy!.estimate(more.ids));
      this.#lazy!.waits(more);
    }
    // (Before what a first drawing cut off the same unit, if it did.)
    if (this.#cutOff) this.#cutOff.set(unit, [...rest, ...(this.#cutOff.get(unit) ?? [])]);
    else {
      const at = this.#units.indexOf(unit);
      if (at >= 0) this.#units.splice(at + 1, 0, ...rest);
    }
    return rest;
  }

  #unbuild(unit: ListUnit, height: number): void {
    const blocks = this.#context.editor.blocks;
    const first = unit.roots[0];
    if (first?.parentNode === unit.host) unit.host.insertBefore(unit.placeholder, first);
    for (const id of unit.ids) {
      const block = blocks.peek(id);
      const view = block && this.#views.get(block);
      if (!view) continue;
      view.destroy();
      view.root.remove();
      this.#views.delete(block);
    }
    unit.roots = [];
    this.#wait(unit, height);
    this.#lazy?.waits(unit);
  }

  #wait(unit: ListUnit, height: number): void {
    unit.built = false;
    const el = unit.placeholder;
    el.setAttribute('data-kelto-unbuilt', '');
    const px = `${Math.round(height)}px`;
    el.style.setProperty('block-size', px);
    el.style.setProperty('min-block-size', px);
  }

  /** Draws the unit holding `id`; answers whether this list holds it. */
  reveal(id: string): boolean {
    if (!this.#unitOf.has(id) && !this.#openAt(id)) return false;
    // Drawing a unit may cut it: the block then waits in one of the units cut off.
    for (let unit = this.#unitOf.get(id); unit && !unit.built; unit = this.#unitOf.get(id)) this.#build(unit);
    return true;
  }

  /** What stands in `host` for `units`, in order. */
  #elements(units: readonly ListUnit[]): HTMLElement[] {
    const els: HTMLElement[] = [];
    for (const unit of units) {
      if (unit.built) els.push(...unit.roots);
      else els.push(unit.placeholder);
    }
    return els;
  }

  /**
   * The runs the list stands in, in order, and whether each is drawn: what a fresh
   * update of the same blocks would make (read by checks of the list).
   */
  get runs(): readonly (IdRun & { built: boolean })[] {
    return this.#units.map((u) => ({ key: u.key, start: u.start, ids: u.ids.slice(), built: u.built }));
  }

  /** Takes the list's new blocks; `moved`, when one block moved within it and nothing else changed, lets it move that block alone. */
  update(blocks: readonly EditorBlock[], moved?: ListMove | null): void {
    if (moved && this.#move(blocks, moved)) return;
    const ids = idsOf(blocks);
    this.#list = blocks;
    const editor = this.#context.editor;
    if (this.#views.size) {
      const wanted = new Set(ids);
      for (const [block, view] of this.#views) {
        if (wanted.has(block.id) && editor.blocks.peek(block.id) === block) continue;
        view.destroy();
        view.root.remove();
        this.#views.delete(block);
      }
    }
    const chunked = this.#options.chunking === false ? false : chunkingFor(ids.length, this.#chunked);
    if (chunked !== this.#chunked) {
      this.#chunked = chunked;
      for (const unit of this.#units) this.#dropUnit(unit);
      this.#units = [];
      for (const range of this.#ranges) this.#dropUnit(range);
      this.#ranges = [];
      for (const el of this.#chunks.values()) el.remove();
      this.#chunks.clear();
      this.#options.onChunked?.(chunked);
    }
    const first = !this.#drawn;
    this.#drawn = true;
    const lazy = this.#lazy;
    const { index, registries } = editor;
    const registry = registries.blockTypes;
    // A container is a run of its own. A list long enough to be chunked reads no type for
    // it (a read of the document each, thousands for a long flat book): its runs are cut at
    // the types known already, and again at their containers when they are first drawn.
    const typeOf = chunked ? (id: string) => index.knownType(id) : (id: string) => index.typeOf(id);
    const alone = lazy ? (id: string) => isContainerClass(registry.get(typeOf(id) ?? '')) : undefined;
    // The list's groups: its chunks when chunked, else the list as one; each in runs.
    const groups: { host: HTMLElement; key: string | null; runs: IdRun[]; range?: boolean }[] = [];
    // Each id's hash, once: chunks and runs both end at ids of hash 0 modulo their sizes.
    const hashes = lazy && chunked ? Uint32Array.from(ids, fnv1a) : null;
    const runsOf = (part: IdRun): IdRun[] => this.#runsIn(part, alone, hashes);
    // A first drawing asked to show a block draws the run on the way to it, the others as they near.
    const shown = first && lazy ? this.#onTheWay(editor) : undefined;
    // What a first drawing shows: that block (else the top) and a screenful each way.
    const around = first && lazy && (chunked || shown !== undefined) ? this.#window(ids, shown) : null;
    // Later, a new run is drawn at once only near the caret (a paragraph made by Enter, a
    // short paste): the rest of a long paste waits off the page, drawn as it nears the view.
    const caret = !first && lazy ? this.#caretIn(ids) : undefined;
    const byCaret = caret !== undefined ? this.#window(ids, caret) : null;
    const nearCaret = (run: IdRun) => !byCaret || (run.start < byCaret.to && run.start + run.ids.length > byCaret.from);
    const chunkEls = new Map<string, HTMLElement>();
    // Far chunks of a lazily drawn list stand off the page in rows, one element a row.
    const wasRanges = new Map(this.#ranges.map((r) => [r.key, r]));
    const ranges: FarRange[] = [];
    if (chunked) {
      const chunks = chunkIds(ids, undefined, CHUNK_MODULUS, hashes ? (i) => hashes[i] : undefined);
      const far = lazy ? this.#farChunks(chunks, around) : null;
      const known = new Map<string, { ids: string[]; height: number }>();
      for (const range of this.#ranges) range.chunks.forEach((c, i) => known.set(c.key, { ids: c.ids, height: range.heights[i] }));
      let row: IdRun[] = [];
      const closeRow = () => {
        if (!row.length) return;
        const range = this.#rangeFor(row, wasRanges, known);
        ranges.push(range);
        groups.push({ host: range.placeholder, key: null, runs: [], range: true });
        row = [];
      };
      chunks.forEach((chunk, c) => {
        if (far?.[c]) {
          row.push(chunk);
          return;
        }
        closeRow();
        let el = this.#chunks.get(chunk.key);
        if (!el) el = h('div', { class: 'kelto-chunk' });
        if (el.style.getPropertyValue('--kt-chunk-blocks') !== String(chunk.ids.length)) el.style.setProperty('--kt-chunk-blocks', String(chunk.ids.length));
        chunkEls.set(chunk.key, el);
        groups.push({ host: el, key: chunk.key, runs: runsOf(chunk) });
      });
      closeRow();
    } else groups.push({ host: this.holder, key: null, runs: runsOf({ key: ids[0] ?? '', start: 0, ids: ids.slice() }) });
    for (const range of wasRanges.values()) this.#dropUnit(range);
    this.#ranges = ranges;

    const old = new Map(this.#units.map((u) => [u.key, u]));
    const next: ListUnit[] = [];
    const fresh: ListUnit[] = [];
    const byGroup: ListUnit[][] = [];
    this.#unitOf.clear();
    this.#cutOff = new Map();
    for (const group of groups) {
      const mine: ListUnit[] = [];
      byGroup.push(mine);
      for (const run of group.runs) {
        let unit = old.get(run.key);
        if (unit && unit.host !== group.host) {
          // The run moved to another chunk: it is made afresh there.
          this.#dropUnit(unit);
          unit = undefined;
        } else if (unit) old.delete(run.key);
        if (unit) {
          const same = unit.ids.length === run.ids.length && unit.ids.every((id, i) => id === run.ids[i]);
          unit.ids = run.ids;
          unit.start = run.start;
          if (!same) unit.prepared = 0;
          // A drawn unit is placed again (a retyped block has a new view); one not drawn
          // takes a new estimate when its blocks changed.
          if (unit.built) this.#build(unit);
          else if (!same) this.#wait(unit, lazy!.estimate(unit.ids));
        } else {
          unit = this.#unit(run, group.host);
          // Drawn at once: every run without lazy drawing; else runs with blocks drawn
          // already and what this frame's share allows (from the run on the way to a
          // block to show, outwards, when there is one). The others when they near the view.
          const now = !lazy || run.ids.some((id) => this.#hasView(id));
          if (now) this.#build(unit);
          else if (shown !== undefined) fresh.push(unit);
          // (Its blocks are made first, as the turn's time allows: a unit not made within it waits.)
          else if (nearCaret(run) && lazy!.take(run.ids.length) && this.#prepare(unit, () => lazy!.inTime())) this.#build(unit);
          else {
            this.#wait(unit, lazy!.estimate(unit.ids));
            lazy!.waits(unit);
          }
        }
        for (const id of unit.ids) this.#unitOf.set(id, unit);
        next.push(unit);
        mine.push(unit);
      }
    }
    if (fresh.length) this.#drawAround(fresh, around!);
    for (const unit of old.values()) this.#dropUnit(unit);
    const cutOff = this.#cutOff;
    this.#cutOff = null;
    // A unit cut off another may have been cut in turn when it was drawn.
    const withCut = (u: ListUnit): ListUnit[] => {
      const more = cutOff.get(u);
      return more ? [u, ...more.flatMap(withCut)] : [u];
    };
    const withCuts = (units: ListUnit[]) => (cutOff.size ? units.flatMap(withCut) : units);
    this.#units = withCuts(next);
    for (let i = 0; i < byGroup.length; i++) byGroup[i] = withCuts(byGroup[i]);
    if (chunked) {
      for (const [key, el] of this.#chunks) if (!chunkEls.has(key)) el.remove();
      this.#chunks = chunkEls;
      groups.forEach((group, i) => group.range || placeChildren(group.host, this.#elements(byGroup[i])));
      placeChildren(this.holder, groups.map((g) => g.host));
    } else placeChildren(this.holder, this.#elements(this.#units));
  }

  /**
   * One block moved within the list, a run of its own at both places (a chapter among
   * chapters): its unit moves, and the units it passed take their new starts. Runs are
   * left as they are only where a fresh update would make the same ones: answers false
   * (and changes nothing) when the move joins the runs it leaves or splits the one it
   * comes into, or the list is chunked.
   */
  #move(blocks: readonly EditorBlock[], { id, from, to }: ListMove): boolean {
    if (!this.#lazy || this.#chunked || !this.#drawn || from === to) return false;
    const ids = idsOf(blocks);
    const unit = this.#unitOf.get(id);
    if (!unit || unit.ids.length !== 1 || unit.start !== from || ids.length !== this.#list.length || ids[to] !== id) return false;
    const { index, registries } = this.#context.editor;
    const registry = registries.blockTypes;
    const alone = (x: string) => isContainerClass(registry.get(index.typeOf(x) ?? ''));
    if (!alone(id)) return false;
    const units = this.#units;
    const k = this.#unitAt(from);
    if (units[k] !== unit) return false;
    // Where it was, the runs around it stay apart when the next one starts a run of its own.
    const prev = units[k - 1];
    const next = units[k + 1];
    if (prev && next) {
      const first = next.ids[0];
      if (!alone(first) && !alone(prev.ids[prev.ids.length - 1]) && fnv1a(first) % RUN_MODULUS !== 0) return false;
    }
    // Where it goes, it comes between two runs, not into one.
    const after = to + 1 < ids.length ? this.#unitOf.get(ids[to + 1]) : undefined;
    if (to + 1 < ids.length && after?.ids[0] !== ids[to + 1]) return false;
    units.splice(k, 1);
    const j = after ? units.indexOf(after) : units.length;
    if (j < 0) {
      units.splice(k, 0, unit);
      return false;
    }
    units.splice(j, 0, unit);
    // Drawn and come among runs off the page (a chapter dragged to the end), it is far
    // from the view: it leaves the page for its height rather than be laid out there.
    if (unit.built && !units[j - 1]?.built && !units[j + 1]?.built && this.#lazy.mayLeave(unit)) {
      const at = unit.extent();
      this.#unbuild(unit, at ? at.bottom - at.top : this.#lazy.estimate(unit.ids));
    }
    this.#list = blocks;
    const hi = Math.max(j, k);
    for (let i = Math.min(j, k); i <= hi; i++) units[i].start = i === 0 ? 0 : units[i - 1].start + units[i - 1].ids.length;
    const before = after ? (after.built ? after.roots[0] : after.placeholder) : null;
    for (const el of unit.built ? unit.roots : [unit.placeholder]) this.holder.insertBefore(el, before ?? null);
    return true;
  }

  /** The position in the units of the one starting at `start`, by halving (the units run in order). */
  #unitAt(start: number): number {
    const units = this.#units;
    let lo = 0;
    let hi = units.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (units[mid].start <= start) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /**
   * A first drawing asked to show a block draws only what fills the view around it: the
   * block and about a screenful of blocks above and below it. Runs reaching past those ends
   * are cut there; what is cut off, and the runs beyond, wait and are drawn in the turns
   * after the first frame as they near the view.
   */
  #drawAround(units: ListUnit[], { from, to }: { from: number; to: number }): void {
    const lazy = this.#lazy!;
    const wait = (unit: ListUnit) => {
      this.#wait(unit, lazy.estimate(unit.ids));
      lazy.waits(unit);
    };
    for (const unit of units) {
      const start = unit.start;
      const end = start + unit.ids.length;
      if (end <= from || start >= to) {
        wait(unit);
        continue;
      }
      // The unit keeps its first part; the parts after it become units of their own.
      const cuts = [Math.max(from, start), Math.min(to, end)].filter((c) => c > start && c < end);
      const parts: ListUnit[] = [unit];
      const all = unit.ids;
      let begin = start;
      for (const cut of [...cuts, end]) {
        const run = { key: all[begin - start], start: begin, ids: all.slice(begin - start, cut - start) };
        if (begin === start) unit.ids = run.ids;
        else {
          const part = this.#unit(run, unit.host);
          this.#splits.add(run.key);
          for (const id of run.ids) this.#unitOf.set(id, part);
          parts.push(part);
        }
        begin = cut;
      }
      if (parts.length > 1) this.#cutOff!.set(unit, parts.slice(1));
      for (const part of parts) {
        if (part.start >= from && part.start < to) this.#build(part);
        else wait(part);
      }
    }
  }

  /**
   * The positions a first drawing shows: the block `shown` (else the first) and about a
   * screenful above and below it, by the heights expected of the blocks (nothing is laid
   * out yet). What one side lacks, the block standing near an end of the list (the caret
   * at the end of a book), goes to the other: the view shows a screen of text wherever
   * it stands the block, though the expected heights are rough, in the first frame.
   */
  #window(ids: readonly string[], shown: string | undefined): { from: number; to: number } {
    const lazy = this.#lazy!;
    const found = shown === undefined ? -1 : ids.indexOf(shown);
    const at = found < 0 ? 0 : found;
    const screen = lazy.viewHeight();
    let from = at;
    let above = 0;
    let to = at + 1;
    let below = 0;
    while (from > 0 && above < screen) above += lazy.estimate([ids[--from]]);
    while (to < ids.length && below < screen) below += lazy.estimate([ids[to++]]);
    while (from > 0 && above + below < 2 * screen) above += lazy.estimate([ids[--from]]);
    while (to < ids.length && above + below < 2 * screen) below += lazy.estimate([ids[to++]]);
    return { from, to };
  }

  /** The runs of a part of the list (a chunk, or a short list whole). */
  #runsIn(part: IdRun, alone: ((id: string) => boolean) | undefined, hashes: Uint32Array | null): IdRun[] {
    if (!this.#lazy) return part.ids.length ? [part] : [];
    // Within a chunk (or a short list) the runs end at the finer boundaries, around
    // containers, and where a first drawing cut them.
    const hashAt = hashes ? (i: number) => hashes[part.start + i] : undefined;
    const runs = chunkIds(part.ids, alone, RUN_MODULUS, hashAt).map((r) => ({ key: r.key, start: part.start + r.start, ids: r.ids }));
    return this.#splits.size ? runs.flatMap((r) => splitRun(r, this.#splits)) : runs;
  }

  /**
   * Which chunks stand off the page in rows: at a first drawing, those outside what it
   * shows; later, those that stood there already (or came in just after one that did)
   * and hold no drawn block.
   */
  #farChunks(chunks: readonly IdRun[], around: { from: number; to: number } | null): boolean[] {
    if (around) return chunks.map((c) => c.start + c.ids.length <= around.from || c.start >= around.to);
    if (!this.#ranges.length) return chunks.map(() => false);
    const was = new Set<string>();
    for (const range of this.#ranges) for (const c of range.chunks) was.add(c.key);
    const drawn = new Set<string>();
    for (const block of this.#views.keys()) drawn.add(block.id);
    let before = false;
    return chunks.map((c) => {
      const far = (was.has(c.key) || (before && !this.#chunks.has(c.key))) && !c.ids.some((id) => drawn.has(id));
      before = far;
      return far;
    });
  }

  /** The range standing for the far chunks `row`: the one that began with the same chunk, when there was one; unchanged chunks keep their heights. */
  #rangeFor(row: IdRun[], was: Map<string, FarRange>, known: Map<string, { ids: string[]; height: number }>): FarRange {
    const lazy = this.#lazy!;
    const heights = row.map((c) => {
      const k = known.get(c.key);
      return k && k.ids.length === c.ids.length && k.ids.every((id, i) => id === c.ids[i]) ? k.height : lazy.estimate(c.ids);
    });
    const range = was.get(row[0].key);
    if (!range) return this.#range(row, heights);
    was.delete(range.key);
    range.chunks = row;
    range.heights = heights;
    this.#size(range);
    return range;
  }

  #range(chunks: IdRun[], heights: number[]): FarRange {
    const placeholder = h('div', { class: 'kelto-chunk kelto-spacer', contenteditable: 'false', 'data-kelto-inert': '', 'aria-hidden': 'true', 'data-kelto-unbuilt': '' });
    const range: FarRange = {
      key: chunks[0].key,
      chunks,
      heights,
      built: false,
      placeholder,
      extent: () => null,
      holds: () => false,
      // Drawn whole (before printing): every chunk of it opens.
      build: () => this.#openRange(range, 0, range.chunks.length),
      unbuild: () => {},
      open: (band) => {
        // The chunks within the band, by their expected heights from the range's top.
        let y = 0;
        let from = -1;
        let to = -1;
        range.heights.forEach((px, i) => {
          if (y + px > band.top && y < band.bottom) {
            if (from < 0) from = i;
            to = i + 1;
          }
          y += px;
        });
        // (Only just outside it: the chunk at the end nearest the band.)
        if (from < 0) [from, to] = y <= band.top ? [range.chunks.length - 1, range.chunks.length] : [0, 1];
        this.#openRange(range, from, to);
      },
    };
    this.#size(range);
    this.#lazy!.waits(range);
    return range;
  }

  #size(range: FarRange): void {
    const el = range.placeholder;
    const px = `${Math.round(range.heights.reduce((a, b) => a + b, 0))}px`;
    const blocks = String(range.chunks.reduce((n, c) => n + c.ids.length, 0));
    if (el.style.getPropertyValue('block-size') !== px) {
      el.style.setProperty('block-size', px);
      el.style.setProperty('min-block-size', px);
    }
    if (el.style.getPropertyValue('--kt-chunk-blocks') !== blocks) el.style.setProperty('--kt-chunk-blocks', blocks);
  }

  /**
   * Opens the chunks `from` to `to` (excluded) of a far range: each becomes a chunk of the
   * list whose runs wait to near the view; the chunks before and after stay far, in
   * ranges of their own.
   */
  #openRange(range: FarRange, from: number, to: number): void {
    const at = this.#ranges.indexOf(range);
    if (at < 0 || !this.#lazy) return;
    const lazy = this.#lazy;
    const { index, registries } = this.#context.editor;
    const registry = registries.blockTypes;
    const alone = (id: string) => isContainerClass(registry.get(index.knownType(id) ?? ''));
    const els: HTMLElement[] = [];
    const made: ListUnit[] = [];
    for (const chunk of range.chunks.slice(from, to)) {
      const el = h('div', { class: 'kelto-chunk' });
      el.style.setProperty('--kt-chunk-blocks', String(chunk.ids.length));
      this.#chunks.set(chunk.key, el);
      for (const run of this.#runsIn(chunk, alone, null)) {
        const unit = this.#unit(run, el);
        for (const id of unit.ids) this.#unitOf.set(id, unit);
        this.#wait(unit, lazy.estimate(unit.ids));
        lazy.waits(unit);
        el.append(unit.placeholder);
        made.push(unit);
      }
      els.push(el);
    }
    const rest: FarRange[] = [];
    const before = from > 0 ? this.#range(range.chunks.slice(0, from), range.heights.slice(0, from)) : null;
    const after = to < range.chunks.length ? this.#range(range.chunks.slice(to), range.heights.slice(to)) : null;
    if (before) rest.push(before);
    if (after) rest.push(after);
    this.#dropUnit(range, [...(before ? [before.placeholder] : []), ...els, ...(after ? [after.placeholder] : [])]);
    this.#ranges.splice(at, 1, ...rest);
    // The units stay in the list's order.
    const start = made[0]?.start ?? 0;
    let k = 0;
    while (k < this.#units.length && this.#units[k].start < start) k++;
    this.#units.splice(k, 0, ...made);
  }

  /** Opens the chunk of a far range holding `id`; answers whether one did. */
  #openAt(id: string): boolean {
    for (const range of this.#ranges) {
      const k = range.chunks.findIndex((c) => c.ids.includes(id));
      if (k < 0) continue;
      this.#openRange(range, k, k + 1);
      return true;
    }
    return false;
  }

  /**
   * The block of `ids` holding the caret or on the way to it, if any: where the caret is
   * in the page, else where it was last seen (a redrawing of the list may have taken the
   * page's selection away for a while). It reads no layout.
   */
  #caretIn(ids: readonly string[]): string | undefined {
    const sel = typeof document !== 'undefined' ? document.getSelection() : null;
    const node = sel?.rangeCount ? sel.focusNode : null;
    const block = node && this.holder.contains(node) ? (node.nodeType === 1 ? (node as Element) : node.parentElement)?.closest('[data-block-id]') : null;
    const seen = block?.getAttribute('data-block-id');
    if (seen) this.#caretSeen = seen;
    const path = this.#caretSeen ? this.#context.editor.index.pathTo(this.#caretSeen) : null;
    if (!path) return undefined;
    const owner = this.#options.owner;
    const at = owner === undefined ? 0 : path.indexOf(owner) + 1;
    if ((owner !== undefined && at === 0) || at >= path.length) return undefined;
    return ids.includes(path[at]) ? path[at] : undefined;
  }

  /** The block of this list on the way to the block the editor's view shows first, if this list is on it. */
  #onTheWay(editor: Editor): string | undefined {
    const target = editor.firstView;
    const path = target ? editor.index.pathTo(target) : null;
    if (!path) return undefined;
    const owner = this.#options.owner;
    if (owner === undefined) return path[0];
    const at = path.indexOf(owner);
    return at >= 0 ? path[at + 1] : undefined;
  }

  #hasView(id: string): boolean {
    const block = this.#context.editor.blocks.peek(id);
    return !!block && this.#views.has(block);
  }

  /** Stops following a unit and takes its element off the page (for `by`, when given). */
  #dropUnit(unit: LazyUnit, by?: HTMLElement[]): void {
    this.#lazy?.unwatch(unit);
    if (by && unit.placeholder.parentNode) unit.placeholder.replaceWith(...by);
    else unit.placeholder.remove();
  }

  destroy(): void {
    this.#unregister?.();
    this.#unregister = null;
    for (const unit of this.#units) this.#lazy?.unwatch(unit);
    for (const range of this.#ranges) this.#lazy?.unwatch(range);
    this.#units = [];
    this.#ranges = [];
    this.#unitOf.clear();
    this.#chunks.clear();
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
  const nodes = Array.from(holder.childNodes);
  // What begins and ends both lists stays where it is: only the span between them is
  // weighed (a move of one chapter among three hundred weighs the chapters it passed).
  const both = Math.min(nodes.length, wanted.length);
  let start = 0;
  while (start < both && nodes[start] === wanted[start]) start++;
  if (start === nodes.length && start === wanted.length) return;
  let end = 0;
  while (end < both - start && nodes[nodes.length - 1 - end] === wanted[wanted.length - 1 - end]) end++;
  const span = wanted.slice(start, wanted.length - end);
  const after: Node | null = end > 0 ? wanted[wanted.length - end] : null;
  // One block moved (a chapter dragged to the end, Alt+Down): the span is the old one turned by one.
  const last = nodes.length - end - 1;
  if (span.length > 1 && span.length === last - start + 1) {
    let later = span[span.length - 1] === nodes[start];
    for (let i = 0; later && i < span.length - 1; i++) later = span[i] === nodes[start + 1 + i];
    if (later) {
      holder.insertBefore(nodes[start], after);
      return;
    }
    let earlier = span[0] === nodes[last];
    for (let i = 1; earlier && i < span.length; i++) earlier = span[i] === nodes[start + i - 1];
    if (earlier) {
      holder.insertBefore(nodes[last], nodes[start]);
      return;
    }
  }
  const set = new Set<Node>(span);
  const at = new Map<Node, number>();
  for (let i = start; i < nodes.length - end; i++) {
    const node = nodes[i];
    if (set.has(node)) at.set(node, i);
    else node.remove();
  }
  const staying = stayingItems(span.map((el) => at.get(el) ?? -1));
  let next = after;
  for (let i = span.length - 1; i >= 0; i--) {
    const el = span[i];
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
