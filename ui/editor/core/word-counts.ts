// The words of every block, kept between changes: each block's own text counted
// once and again only when its text changes, each container's sum kept until
// something below it changes. The book's total, a region's count or a block's
// count never walks the book, and a block is counted without its object.
import { TOP, type BlockIndex } from './block-index';

export interface CountSource {
  readonly index: BlockIndex;
  /** Whether blocks of this type count the words of their own text. */
  countsText(type: string): boolean;
  /** The plain text of a block's own text (empty when it has none). */
  textOf(id: string): string;
  count(text: string): number;
}

export class WordCounts {
  readonly #source: CountSource;
  /** Own words of the blocks counted so far, and the text each count was taken from. */
  #own = new Map<string, number>();
  readonly #text = new Map<string, string>();
  /** Words below and in a node (`TOP`: the whole document), for the nodes summed since their last change. */
  readonly #sum = new Map<string, number>();
  /**
   * The walk of `countSome` through the tree, as a stack of lists and positions; null
   * before it starts, empty once every block was visited.
   */
  #walk: { ids: readonly string[]; at: number }[] | null = null;

  constructor(source: CountSource) {
    this.#source = source;
  }

  /** The words of a block and everything below it. */
  of(id: string): number {
    const kept = this.#sum.get(id);
    if (kept !== undefined) return kept;
    const index = this.#source.index;
    // A node the editor does not mirror counts nothing (and nothing is kept for it).
    if (id !== TOP && !index.has(id)) return 0;
    let n = id === TOP ? 0 : this.own(id);
    const kids = index.childIds(id);
    // A block without children sums to its own count: kept once, not a second time here.
    if (kids.length === 0 && id !== TOP) return n;
    for (const kid of kids) n += this.of(kid);
    this.#sum.set(id, n);
    return n;
  }

  /** The words of the whole document. */
  get total(): number {
    return this.of(TOP);
  }

  /** The words of a block's own text (a container's line, never its children). */
  own(id: string): number {
    const kept = this.#own.get(id);
    if (kept !== undefined) return kept;
    const source = this.#source;
    if (!source.index.has(id)) return 0;
    const type = source.index.typeOf(id);
    let n = 0;
    if (type !== undefined && source.countsText(type)) {
      const text = source.textOf(id);
      n = source.count(text);
      this.#text.set(id, text);
    }
    this.#own.set(id, n);
    return n;
  }

  /** The words of a block's own text when counted already, else undefined (nothing is read). */
  known(id: string): number | undefined {
    return this.#own.get(id);
  }

  /** Whether every block's own words are known (the total then costs no read of a text). */
  get complete(): boolean {
    if (this.#walk !== null) return this.#walk.length === 0;
    const index = this.#source.index;
    if (index.pending) return false;
    for (const id of index.ids()) if (!this.#own.has(id)) return false;
    this.#walk = [];
    return true;
  }

  /**
   * Counts the blocks not counted yet, in reading order, until `more` says to stop;
   * answers whether every block is counted. Each node's type is read as it is met.
   */
  countSome(more: () => boolean): boolean {
    const index = this.#source.index;
    const walk = (this.#walk ??= [{ ids: index.childIds(TOP), at: 0 }]);
    let n = 0;
    while (walk.length) {
      const top = walk[walk.length - 1];
      if (top.at >= top.ids.length) {
        walk.pop();
        continue;
      }
      const id = top.ids[top.at++];
      this.own(id);
      const kids = index.childIds(id);
      if (kids.length) walk.push({ ids: kids, at: 0 });
      if ((++n & 31) === 0 && !more()) break;
    }
    return walk.length === 0;
  }

  /**
   * Takes counts known from elsewhere (a block's count, its text not known), as if counted
   * here. A map given before anything is counted is taken over, not copied (a long book's
   * counts read back would otherwise be held twice): the caller keeps it no more.
   */
  seed(counts: Iterable<[string, number]>): void {
    if (this.#own.size === 0 && counts instanceof Map) {
      this.#own = counts;
      return;
    }
    for (const [id, n] of counts) this.#own.set(id, n);
  }

  /**
   * Takes the words of blocks' own texts counted where they were written, with this
   * counter, and the types of those blocks: taken only when every such type counts its
   * text, since a block of any other type counts none. Answers whether they were taken.
   */
  seedTexts(counts: Map<string, number>, types: Iterable<string>): boolean {
    for (const type of types) if (!this.#source.countsText(type)) return false;
    this.seed(counts);
    return true;
  }

  /** The text of a block may have changed: a text other than the one counted is counted again. */
  textChanged(id: string): void {
    const was = this.#own.get(id);
    if (was === undefined) {
      this.#forgetSums(id);
      return;
    }
    const counted = this.#text.get(id);
    if (counted !== undefined) {
      const text = this.#source.textOf(id);
      if (text === counted) {
        // The same text as another string: kept, so the next comparison is one of references.
        this.#text.set(id, text);
        return;
      }
    }
    this.#own.delete(id);
    const now = this.own(id);
    if (now === was) return;
    // The sums above it stay exact with the difference.
    const delta = now - was;
    const index = this.#source.index;
    for (let at: string | undefined = id; at !== undefined; at = at === TOP ? undefined : index.parentOf(at)) {
      const sum = this.#sum.get(at);
      if (sum !== undefined) this.#sum.set(at, sum + delta);
      if (at === TOP) break;
    }
  }

  /** The children of a node changed: its sum, and those above it, are taken again when read. */
  childrenChanged(parent: string): void {
    this.#forgetSums(parent);
  }

  /** A node left the document (with what it held). */
  forget(id: string): void {
    this.#own.delete(id);
    this.#text.delete(id);
    this.#sum.delete(id);
  }

  /** The counter or the language changed: everything is counted again. */
  reset(): void {
    this.#own.clear();
    this.#text.clear();
    this.#sum.clear();
    this.#walk = null;
  }

  #forgetSums(id: string): void {
    const index = this.#source.index;
    for (let at: string | undefined = id; at !== undefined; at = at === TOP ? undefined : index.parentOf(at)) {
      this.#sum.delete(at);
      if (at === TOP) break;
    }
  }
}
