// An ordered list of what extensions registered. Each registration answers its own
// removal; where order matters a registration's rank places it (higher first), and
// equal ranks keep their order of arrival.

/** Undoes one registration; a second call does nothing. */
export type Removal = () => void;

export class RegisteredList<T> implements Iterable<T> {
  #entries: { item: T; rank: number }[] = [];
  #items: readonly T[] = [];

  /** Registers `item` after every item of its rank or higher; answers its removal. */
  add(item: T, rank = 0): Removal {
    const entry = { item, rank };
    const below = this.#entries.findIndex((e) => e.rank < rank);
    this.#entries.splice(below < 0 ? this.#entries.length : below, 0, entry);
    this.#items = Object.freeze(this.#entries.map((e) => e.item));
    return () => {
      const at = this.#entries.indexOf(entry);
      if (at < 0) return;
      this.#entries.splice(at, 1);
      this.#items = Object.freeze(this.#entries.map((e) => e.item));
    };
  }

  /** The items in their order, as they stand now (a later registration makes a new list). */
  get items(): readonly T[] {
    return this.#items;
  }

  get size(): number {
    return this.#entries.length;
  }

  [Symbol.iterator](): Iterator<T> {
    return this.#items[Symbol.iterator]();
  }
}

/** Runs every removal once, the last registered first. */
export function removeAll(removals: Removal[]): void {
  for (const remove of removals.splice(0).reverse()) remove();
}

/** Sets `key` to `value` in `map`; the removal puts back what it held, unless another value took its place since. */
export function setRemovably<K, V>(map: Map<K, V>, key: K, value: V): Removal {
  const before = map.get(key);
  map.set(key, value);
  return () => {
    if (map.get(key) !== value) return;
    if (before === undefined) map.delete(key);
    else map.set(key, before);
  };
}
