// Minimal change notification for framework objects. Views subscribe with
// `watch` and read the fields again; no component framework is involved.

export type Unwatch = () => void;

export class Observable {
  #watchers: Set<(key: string) => void> | null = null;

  /** Calls `fn` with the name of every observable field that changes. */
  watch(fn: (key: string) => void): Unwatch {
    (this.#watchers ??= new Set()).add(fn);
    return () => this.#watchers?.delete(fn);
  }

  protected notify(key: string): void {
    if (!this.#watchers) return;
    for (const fn of [...this.#watchers]) fn(key);
  }
}

/** A Map whose changes are announced to watchers. */
export class ObservableMap<K, V> extends Map<K, V> {
  #watchers = new Set<(key: K) => void>();
  watch(fn: (key: K) => void): Unwatch {
    this.#watchers.add(fn);
    return () => this.#watchers.delete(fn);
  }
  override set(key: K, value: V): this {
    super.set(key, value);
    this.#watchers?.forEach((fn) => fn(key));
    return this;
  }
  override delete(key: K): boolean {
    const had = super.delete(key);
    if (had) this.#watchers.forEach((fn) => fn(key));
    return had;
  }
}

/** A Set whose changes are announced to watchers. */
export class ObservableSet<T> extends Set<T> {
  #watchers = new Set<() => void>();
  watch(fn: () => void): Unwatch {
    this.#watchers.add(fn);
    return () => this.#watchers.delete(fn);
  }
  override add(value: T): this {
    const had = this.has(value);
    super.add(value);
    if (!had) this.#watchers?.forEach((fn) => fn());
    return this;
  }
  override delete(value: T): boolean {
    const had = super.delete(value);
    if (had) this.#watchers.forEach((fn) => fn());
    return had;
  }
}
