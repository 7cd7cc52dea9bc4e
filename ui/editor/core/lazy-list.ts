// The children of an editor or of a container as a list whose block objects are
// made when first read: a long book's blocks exist only once something asks for
// them. It reads as an ordinary array (indexes, length, iteration, the array
// methods); what walks it whole makes every block it walks. The ids it stands
// for are read without making anything (`idsOf`).
import type { EditorBlock } from './block';

const IDS = Symbol('kelto.ids');
const MADE = Symbol('kelto.made');

export interface BlockMaker {
  /** The block of `id`, made when it does not exist yet; `position` is its index in the list. */
  make(id: string, position: number): EditorBlock;
  /** The block of `id` when it exists, without making it. */
  peek(id: string): EditorBlock | undefined;
}

function indexOfKey(key: string | symbol, length: number): number {
  if (typeof key !== 'string') return -1;
  const c = key.charCodeAt(0);
  if (c < 48 || c > 57) return -1;
  const i = Number(key);
  return Number.isInteger(i) && i < length && String(i) === key ? i : -1;
}

/** A list of the blocks of `ids` (a copy is kept: the caller may change its array). */
export function lazyBlocks(ids: readonly string[], maker: BlockMaker): EditorBlock[] {
  const kept = ids.slice();
  const slots = new Array<EditorBlock>(kept.length);
  const at = (i: number): EditorBlock => {
    let block = slots[i];
    if (block === undefined || maker.peek(kept[i]) !== block) block = slots[i] = maker.make(kept[i], i);
    return block;
  };
  const slice = (start?: number, end?: number) => lazyBlocks(kept.slice(start, end), maker);
  return new Proxy(slots, {
    get(target, key, receiver) {
      const i = indexOfKey(key, kept.length);
      if (i >= 0) return at(i);
      if (key === 'length') return kept.length;
      if (key === IDS) return kept;
      if (key === MADE) return (i: number) => maker.peek(kept[i]);
      if (key === 'slice') return slice;
      return Reflect.get(target, key, receiver);
    },
    has(target, key) {
      return indexOfKey(key, kept.length) >= 0 || Reflect.has(target, key);
    },
    // What lists its keys (a comparison, `Object.keys`) sees every position.
    ownKeys(target) {
      const keys: (string | symbol)[] = [];
      for (let i = 0; i < kept.length; i++) keys.push(String(i));
      for (const key of Reflect.ownKeys(target)) if (indexOfKey(key, kept.length) < 0) keys.push(key);
      return keys;
    },
    getOwnPropertyDescriptor(target, key) {
      const i = indexOfKey(key, kept.length);
      if (i < 0) return Reflect.getOwnPropertyDescriptor(target, key);
      return { value: at(i), writable: true, enumerable: true, configurable: true };
    },
  });
}

/** One block taken from its place in a list to another place in the same list, nothing else changing: its positions before and after. */
export interface ListMove {
  readonly id: string;
  readonly from: number;
  readonly to: number;
}

/** The ids of a list of blocks, without making any; for a plain array, the ids of its blocks. */
export function idsOf(list: readonly EditorBlock[]): readonly string[] {
  return ((list as unknown as Record<symbol, readonly string[] | undefined>)[IDS]) ?? list.map((b) => b.id);
}

/** The block at `position` when it exists already, without making it. */
export function madeAt(list: readonly EditorBlock[], position: number): EditorBlock | undefined {
  return madeIn(list)(position);
}

/** Reads the blocks of a list that exist already, by position, without making any (for a walk of the whole list). */
export function madeIn(list: readonly EditorBlock[]): (position: number) => EditorBlock | undefined {
  const made = (list as unknown as Record<symbol, ((i: number) => EditorBlock | undefined) | undefined>)[MADE];
  return made ?? ((position) => list[position]);
}

/**
 * The position of a block in a list of its siblings: its kept index when it stands
 * there, else a search (which, in a lazy list, makes every block before it).
 */
export function positionIn(list: readonly EditorBlock[], block: EditorBlock): number {
  const i = block.index;
  return i >= 0 && i < list.length && list[i] === block ? i : list.indexOf(block);
}

/** Whether two lists stand for the same blocks in the same order. */
export function sameIds(a: readonly EditorBlock[], b: readonly EditorBlock[]): boolean {
  const x = idsOf(a);
  const y = idsOf(b);
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** Finds the block holding a position counted across `blocks`. */
export function resolveAcross(blocks: readonly EditorBlock[], offset: number) {
  if (!blocks.length) return null;
  let rest = offset;
  for (const block of blocks) {
    if (rest < block.positions) return block.resolveOffset(rest);
    rest -= block.positions;
  }
  const last = blocks[blocks.length - 1];
  return last.resolveOffset(Math.max(0, last.positions - 1));
}
