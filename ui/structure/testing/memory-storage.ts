// A local storage kept in memory for unit tests; `failing` makes every access throw.

export class MemoryStorage {
  private items = new Map<string, string>();
  failing = false;

  get length(): number {
    return this.items.size;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    if (this.failing) throw new Error('storage is off');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failing) throw new Error('storage is off');
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    if (this.failing) throw new Error('storage is off');
    this.items.delete(key);
  }
  clear(): void {
    this.items.clear();
  }
}

/** Installs a fresh memory storage as the global local storage; returns it and the undo. */
export function installStorage(): { storage: MemoryStorage; uninstall: () => void } {
  const g = globalThis as unknown as { localStorage?: unknown };
  const previous = g.localStorage;
  const storage = new MemoryStorage();
  g.localStorage = storage;
  return {
    storage,
    uninstall: () => {
      if (previous === undefined) delete g.localStorage;
      else g.localStorage = previous;
    },
  };
}
