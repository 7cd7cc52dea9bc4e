// The interfaces a host's blob store and upload outbox offer, and the
// in-memory defaults an editor runs on when it is given none.

export interface AssetMeta {
  mime: string;
  name: string;
  size: number;
  url?: string;
}

export interface BlobStore {
  has(id: string): boolean | Promise<boolean>;
  get(id: string): Uint8Array | null | Promise<Uint8Array | null>;
  put(id: string, bytes: Uint8Array, meta: AssetMeta): void | Promise<void>;
  delete(id: string): void | Promise<void>;
  keys(): string[] | Promise<string[]>;
  stat(id: string): AssetMeta | null | Promise<AssetMeta | null>;
  touch?(id: string): void | Promise<void>;
  /**
   * Whether the bytes outlive the editor. Only such a store takes in the files of
   * an older document layout: moving them into memory alone would lose them.
   */
  readonly persistent?: boolean;
  /**
   * Offered by a store that writes its files elsewhere later (a book file): the
   * older-layout entries whose bytes it now holds (key to asset id). It removes
   * them from the document itself once their bytes are written; without it they
   * are removed at once.
   */
  retire?(moved: ReadonlyMap<string, string>): void;
}

export interface OutboxRecord {
  hash: string;
  attempts: number;
  state: 'pending' | 'error';
  updatedAt: number;
}

export interface Outbox {
  list(): OutboxRecord[] | Promise<OutboxRecord[]>;
  put(record: OutboxRecord): void | Promise<void>;
  delete(id: string): void | Promise<void>;
  clear(): void | Promise<void>;
  size(): number | Promise<number>;
}

export class MemoryBlobStore implements BlobStore {
  readonly #bytes = new Map<string, { bytes: Uint8Array; meta: AssetMeta }>();
  has(id: string): boolean {
    return this.#bytes.has(id);
  }
  get(id: string): Uint8Array | null {
    return this.#bytes.get(id)?.bytes ?? null;
  }
  put(id: string, bytes: Uint8Array, meta: AssetMeta): void {
    this.#bytes.set(id, { bytes, meta: { ...meta } });
  }
  delete(id: string): void {
    this.#bytes.delete(id);
  }
  keys(): string[] {
    return [...this.#bytes.keys()];
  }
  stat(id: string): AssetMeta | null {
    const e = this.#bytes.get(id);
    return e ? { ...e.meta } : null;
  }
}

export class MemoryOutbox implements Outbox {
  readonly #records = new Map<string, OutboxRecord>();
  list(): OutboxRecord[] {
    return [...this.#records.values()].map((r) => ({ ...r }));
  }
  put(record: OutboxRecord): void {
    this.#records.set(record.hash, { ...record });
  }
  delete(id: string): void {
    this.#records.delete(id);
  }
  clear(): void {
    this.#records.clear();
  }
  size(): number {
    return this.#records.size;
  }
}
