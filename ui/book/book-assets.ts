// The pictures of an open book live in its file, as entries named
// "assets/sha256-<digest>": backups, the trash, duplicates and copies take the
// file whole, and older builds carry entries they do not know. A file taken in
// waits in memory for the next save, which sends only what the file lacks and
// frees the bytes once they are written; the book asks for that save at once.
// A file that would make the book pass what a book file can hold is refused,
// so no save ever fails or leaves a picture out.
import { type AssetMeta, type BlobStore, FileRejectedError, formatSize, reason, tooLargeReason } from '../editor';
import type { coreApi } from '../lib/core';
import { BOOK_LIMITS } from './book-limits';

export const ASSET_ENTRY = 'assets/';
export { BOOK_LIMITS };

export type BookAssetCommands = Pick<typeof coreApi, 'bookEntryNames' | 'readBookEntry'>;

export interface BookAssetTexts {
  tooLarge(size: string, limit: string): string;
  bookFull(limit: string): string;
  tooMany(count: number): string;
}

export interface BookAssetOptions {
  /** Asks the book to save at once (a file waits in memory until then). */
  onTakenIn?: () => void;
  /** The size of a file the book holds, from the document's index. */
  sizeOf?: (id: string) => number | undefined;
  texts?: BookAssetTexts;
  limits?: typeof BOOK_LIMITS;
}

export class BookAssetStore implements BlobStore {
  readonly persistent = true;
  readonly #bookId: string;
  readonly #api: BookAssetCommands;
  readonly #options: BookAssetOptions;
  readonly #inFile = new Set<string>();
  readonly #waiting = new Map<string, { bytes: Uint8Array; meta: AssetMeta }>();
  readonly #retired = new Map<string, string>();
  #journals = 0;
  #editable!: () => void;
  readonly #ready = new Promise<void>((resolve) => (this.#editable = resolve));

  constructor(bookId: string, api: BookAssetCommands, options: BookAssetOptions = {}) {
    this.#bookId = bookId;
    this.#api = api;
    this.#options = options;
  }

  /** Reads which files and journals the book file holds. */
  async load(): Promise<void> {
    const [assets, journals] = await Promise.all([this.#api.bookEntryNames(this.#bookId, 'assets'), this.#api.bookEntryNames(this.#bookId)]);
    for (const name of assets) if (name.startsWith(ASSET_ENTRY)) this.#inFile.add(name.slice(ASSET_ENTRY.length));
    this.#journals = journals.length;
  }

  /** The book can be edited: reads of files in the book file may start (warming waits until then). */
  editable(): void {
    this.#editable();
  }

  get limits(): typeof BOOK_LIMITS {
    return this.#options.limits ?? BOOK_LIMITS;
  }

  has(id: string): boolean {
    return this.#inFile.has(id) || this.#waiting.has(id);
  }

  async get(id: string): Promise<Uint8Array | null> {
    const waiting = this.#waiting.get(id);
    if (waiting) return waiting.bytes;
    if (!this.#inFile.has(id)) return null;
    await this.#ready;
    return this.#api.readBookEntry(this.#bookId, ASSET_ENTRY + id);
  }

  /** Why the book cannot take a file of `size` bytes more, or null. */
  refusal(size: number): ReturnType<typeof reason> | null {
    const limits = this.limits;
    const texts = this.#options.texts;
    if (size > limits.entry) {
      return texts ? reason('too-large', texts.tooLarge(formatSize(size), formatSize(limits.entry))) : tooLargeReason(size, limits.entry);
    }
    const count = this.#inFile.size + this.#waiting.size;
    const room = limits.entries - 3 - (this.#journals + 1) - limits.reserveEntries;
    if (count + 1 > room) return reason('too-large', texts ? texts.tooMany(room) : `The book already holds ${room} files, the most it can hold.`);
    let total = size;
    for (const id of this.#inFile) total += this.#options.sizeOf?.(id) ?? 0;
    for (const w of this.#waiting.values()) total += w.bytes.length;
    if (total > limits.total - limits.reserveBytes) {
      return reason('too-large', texts ? texts.bookFull(formatSize(limits.total)) : `The book already holds nearly ${formatSize(limits.total)} of files, the most it can hold.`);
    }
    return null;
  }

  put(id: string, bytes: Uint8Array, meta: AssetMeta): void {
    if (this.has(id)) return;
    const refused = this.refusal(bytes.length);
    if (refused) throw new FileRejectedError(refused);
    this.#waiting.set(id, { bytes, meta: { ...meta } });
    this.#options.onTakenIn?.();
  }

  delete(id: string): void {
    this.#waiting.delete(id);
  }

  keys(): string[] {
    return [...new Set([...this.#inFile, ...this.#waiting.keys()])];
  }

  stat(id: string): AssetMeta | null {
    const w = this.#waiting.get(id);
    return w ? { ...w.meta } : null;
  }

  touch(): void {}

  /**
   * Older-layout entries whose bytes this store now holds (key to asset id): each
   * leaves the document in the save that writes its file, or in a later one,
   * never before.
   */
  retire(moved: ReadonlyMap<string, string>): void {
    for (const [key, id] of moved) this.#retired.set(key, id);
    this.#options.onTakenIn?.();
  }

  /** What the next save sends: the files the book file lacks, and the older-layout keys it may drop. */
  forSave(): { entries: Record<string, Uint8Array>; ids: string[]; retired: string[] } {
    const entries: Record<string, Uint8Array> = {};
    const ids: string[] = [];
    for (const [id, { bytes }] of this.#waiting) {
      entries[ASSET_ENTRY + id] = bytes;
      ids.push(id);
    }
    const retired = [...this.#retired].filter(([, id]) => this.#inFile.has(id) || this.#waiting.has(id)).map(([key]) => key);
    return { entries, ids, retired };
  }

  /** After a successful save: the files are in the book file, their bytes are freed. */
  saved(done: { ids: string[]; retired: string[] }): void {
    for (const id of done.ids) {
      this.#inFile.add(id);
      this.#waiting.delete(id);
    }
    for (const key of done.retired) this.#retired.delete(key);
  }

  /** Whether files wait for a save. */
  get waiting(): number {
    return this.#waiting.size;
  }
}
