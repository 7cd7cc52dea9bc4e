// The files of one editor's document. A block names a file by content
// (`kelto-asset:` and the SHA-256 of its bytes); the document's `assetIndex`
// describes each file and a blob store outside the document holds the bytes.
// Every write of asset bookkeeping is a silent commit: it never joins an undo
// step nor counts as writing.
import { LoroMap, type LoroTreeNode, type TreeID } from 'loro-crdt';
import type { EditorSystem } from '../core/contract';
import type { Editor } from '../core/editor';
import type { EditorAssets } from '../core/host';
import { Observable } from '../reactive';
import type { ClipboardBlock } from '../text/clipboard';
import { safeAddress } from '../text/address';
import { ASSET_PREFIX, PENDING_PREFIX, assetIdOf, assetKeyOf, fromBase64, isAssetId, isPendingRef, sniffType, toBase64 } from './bytes';
import { FileRejectedError, reason, tooLargeReason, type MediaStatus, type Reason } from './reasons';
import { MemoryBlobStore, MemoryOutbox, type AssetMeta, type BlobStore, type Outbox } from './stores';
import { UploadManager, type RetryOptions } from './uploads';
import { writeData } from './node-data';
import type { MediaTexts } from '../media/media-texts';

export const MEMORY_LIMIT = 32 * 1024 * 1024;
export const DEFAULT_INLINE = 2 * 1024 * 1024;
export const DATA_ADDRESS_LIMIT = 1024 * 1024;
export const REVOKE_GRACE_MS = 1000;
export const MEDIA_TYPES = ['image', 'video', 'file'];
const SILENT = 'kelto:silent:files';
const MISSING = Symbol('missing');

export interface PersistOptions {
  signal: AbortSignal;
  onProgress(fraction: number): void;
}

export interface FileConfig {
  store?: BlobStore;
  outbox?: Outbox;
  maxInlineSize?: number;
  maxFileSize?: number;
  onBeforePersist?: (file: File, options: PersistOptions) => Promise<{ ref?: string } | undefined | null>;
  resolve?: (address: string) => string;
  importRemote?: boolean;
  autoRetry?: false | Partial<RetryOptions>;
  /** How a remote address is fetched (the page's fetch without credentials by default). */
  fetchRemote?: (url: string) => Promise<{ bytes: Uint8Array; type: string }>;
  /** The texts media blocks show (the host's language). */
  texts?: Partial<MediaTexts>;
}

export interface AssetTableEntry {
  mime: string;
  name: string;
  size: number;
  data?: string;
  omitted?: true;
}

export type AssetTable = Record<string, AssetTableEntry>;

interface Cached {
  data: Uint8Array;
  type: string;
  name: string;
}

interface Staged {
  id: string;
  ref: string;
  props: Record<string, unknown>;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

async function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

/** Every clipboard block of a tree, depth first. */
function* walk(blocks: readonly ClipboardBlock[]): Generator<ClipboardBlock> {
  for (const b of blocks) {
    yield b;
    if (b.children) yield* walk(b.children);
  }
}

/** A copy of the blocks in which `fn` may rewrite each block's props. */
function mapProps(blocks: readonly ClipboardBlock[], fn: (props: Record<string, unknown>, block: ClipboardBlock) => Record<string, unknown>): ClipboardBlock[] {
  return blocks.map((b) => {
    const out: ClipboardBlock = { ...b };
    if (b.props) out.props = fn({ ...b.props }, b);
    if (b.children) out.children = mapProps(b.children, fn);
    return out;
  });
}

function fileNameFromAddress(url: string, type: string): string {
  try {
    const path = new URL(url).pathname;
    const last = decodeURIComponent(path.slice(path.lastIndexOf('/') + 1));
    if (last) return last;
  } catch {
    /* a name from the type instead */
  }
  const sub = type.split('/')[1]?.split(';')[0]?.trim();
  if (!sub) return 'file';
  return 'file.' + (sub === 'svg+xml' ? 'svg' : sub === 'jpeg' ? 'jpg' : sub);
}

export class AssetStore extends Observable implements EditorSystem, EditorAssets {
  readonly editor: Editor;
  readonly store: BlobStore;
  readonly outbox: Outbox;
  readonly maxInlineSize: number;
  readonly maxFileSize: number | null;
  readonly hosted: boolean;
  readonly config: FileConfig;
  readonly revokeGraceMs = REVOKE_GRACE_MS;
  readonly uploads: UploadManager | null;

  readonly #cache = new Map<string, Cached>();
  #cacheBytes = 0;
  readonly #urls = new Map<string, string | typeof MISSING>();
  readonly #fileUrls = new Map<string, string>();
  readonly #types = new Map<string, string>();
  readonly #loading = new Set<string>();
  readonly #holds = new Map<string, number>();
  readonly #revokeTimers = new Map<string, ReturnType<typeof setTimeout>>();
  readonly #legacyUrls = new Map<string, string>();
  readonly #placeholders = new Map<string, string>();
  readonly #migrated = new Map<string, string>();
  readonly #adopted = new Map<string, string>();
  readonly #storing = new Map<string, Promise<void>>();
  readonly #tasks = new Set<Promise<unknown>>();
  #disposed = false;

  /** The editor's store, made on first use and kept as its system `files`. */
  static get(editor: Editor): AssetStore {
    const existing = editor.registries.systems.get('files');
    if (existing instanceof AssetStore) return existing;
    const store = new AssetStore(editor);
    editor.registries.addSystem('files', store);
    editor.track(() => store.dispose());
    return store;
  }

  constructor(editor: Editor) {
    super();
    this.editor = editor;
    const config = (isObject(editor.fileConfig) ? editor.fileConfig : {}) as FileConfig;
    this.config = config;
    this.store = config.store ?? new MemoryBlobStore();
    this.outbox = config.outbox ?? new MemoryOutbox();
    this.maxInlineSize = typeof config.maxInlineSize === 'number' && config.maxInlineSize >= 0 ? config.maxInlineSize : DEFAULT_INLINE;
    this.maxFileSize = typeof config.maxFileSize === 'number' && config.maxFileSize > 0 ? config.maxFileSize : null;
    this.hosted = typeof config.onBeforePersist === 'function';
    this.uploads = this.hosted ? new UploadManager(this, config.autoRetry) : null;

    editor.host.assets = this;

    if (this.legacy.size > 0 && this.store.persistent === true) this.track(this.#migrate());
    this.#warmIndex();
  }

  get index(): LoroMap {
    return this.editor.doc.getMap('assetIndex');
  }
  /** The older layout: bytes kept inside the document. */
  get legacy(): LoroMap {
    return this.editor.doc.getMap('assets');
  }

  // ---- silent writes -----------------------------------------------------------

  /** Makes `change` and commits it silently, after what the writer left pending (the core's commit path). */
  async silently(change: () => void): Promise<void> {
    await this.editor.commitSilently(change, SILENT);
  }

  /** Remembers a background task until it settles (`whenIdle` waits for them). */
  track<T>(task: Promise<T>): Promise<T> {
    this.#tasks.add(task);
    const done = () => this.#tasks.delete(task);
    task.then(done, done);
    return task;
  }

  async whenIdle(): Promise<void> {
    while (this.#tasks.size) await Promise.allSettled([...this.#tasks]);
  }

  // ---- the index --------------------------------------------------------------

  meta(id: string): AssetMeta | null {
    const v = this.index.get(id);
    if (!isObject(v)) return null;
    const mime = typeof v.mime === 'string' ? v.mime : 'application/octet-stream';
    const meta: AssetMeta = { mime, name: typeof v.name === 'string' ? v.name : '', size: typeof v.size === 'number' ? v.size : 0 };
    if (typeof v.url === 'string' && v.url !== '') meta.url = v.url;
    return meta;
  }

  indexedHashes(): string[] {
    return this.index.keys().filter(isAssetId);
  }

  hostUrls(ids: string[]): Record<string, string> {
    const out: Record<string, string> = {};
    for (const id of ids) {
      const url = this.meta(id)?.url;
      if (url) out[id] = url;
    }
    return out;
  }

  /** Removes index entries and their cached bytes, silently. */
  async releaseIndex(ids: string[]): Promise<void> {
    await this.silently(() => {
      for (const id of ids) this.index.delete(id);
    });
    for (const id of ids) this.#uncache(id);
    this.#forgetMissing();
  }

  async #writeIndex(id: string, meta: AssetMeta): Promise<void> {
    if (this.index.get(id) !== undefined) return;
    await this.silently(() => {
      if (this.index.get(id) === undefined) this.index.set(id, { ...meta } as never);
    });
    this.#forgetMissing();
  }

  // ---- the memory cache ----------------------------------------------------------

  #cacheBytesOf(id: string, data: Uint8Array, type: string, name: string): void {
    if (data.length > this.maxInlineSize) return;
    this.#uncache(id);
    this.#cache.set(id, { data, type, name });
    this.#cacheBytes += data.length;
    for (const [key, entry] of this.#cache) {
      if (this.#cacheBytes <= MEMORY_LIMIT) break;
      if (key === id) continue;
      this.#cache.delete(key);
      this.#cacheBytes -= entry.data.length;
    }
  }

  #uncache(id: string): void {
    const was = this.#cache.get(id);
    if (!was) return;
    this.#cache.delete(id);
    this.#cacheBytes -= was.data.length;
  }

  #warmIndex(): void {
    let total = 0;
    for (const id of this.indexedHashes()) {
      const size = this.meta(id)?.size ?? 0;
      if (size > this.maxInlineSize) continue;
      total += size;
      if (total > MEMORY_LIMIT) break;
      this.warm(ASSET_PREFIX + id);
    }
  }

  // ---- taking files in ------------------------------------------------------------

  checkSize(bytes: number): Reason | null {
    return this.maxFileSize !== null && bytes > this.maxFileSize ? tooLargeReason(bytes, this.maxFileSize) : null;
  }

  /** Hashes, stores (or touches) and caches a file, and indexes it; refuses an oversized one. */
  async ingest(file: File | Blob & { name?: string }): Promise<{ id: string; ref: string; meta: AssetMeta }> {
    const refused = this.checkSize(file.size);
    if (refused) throw new FileRejectedError(refused);
    const bytes = await fileBytes(file);
    const id = await assetIdOf(bytes);
    const meta: AssetMeta = { mime: file.type || sniffType(bytes), name: (file as File).name ?? '', size: bytes.length };
    await this.#storeBytes(id, bytes, meta);
    await this.#writeIndex(id, meta);
    return { id, ref: ASSET_PREFIX + id, meta };
  }

  /** Puts the bytes in the blob store unless it has them; the write is awaited by reads of the id. */
  #storeBytes(id: string, bytes: Uint8Array, meta: AssetMeta): Promise<void> {
    const previous = this.#storing.get(id) ?? Promise.resolve();
    const write = previous.then(async () => {
      if (await this.store.has(id)) await this.store.touch?.(id);
      else await this.store.put(id, bytes, meta);
      this.#cacheBytesOf(id, bytes, meta.mime, meta.name);
    });
    this.#storing.set(id, write);
    const clear = () => {
      if (this.#storing.get(id) === write) this.#storing.delete(id);
    };
    write.then(clear, clear);
    return write;
  }

  async persist(file: File): Promise<string> {
    const { ref } = await this.ingest(file);
    this.uploads?.request();
    return ref;
  }

  initialStatus(id: string): MediaStatus {
    return this.hosted && !this.meta(id)?.url ? 'pending' : 'ready';
  }

  /** For pasted and dropped files: a refusal is an answer, not a failure. */
  async stage(file: File): Promise<Staged> {
    try {
      const { id, ref } = await this.ingest(file);
      const props: Record<string, unknown> = {};
      if (this.initialStatus(id) === 'pending') props.status = 'pending';
      this.uploads?.request();
      return { id, ref, props };
    } catch (e) {
      if (e instanceof FileRejectedError) return { id: '', ref: '', props: { status: 'rejected', reason: e.reason } };
      throw e;
    }
  }

  // ---- addresses ------------------------------------------------------------------

  /** A displayable address for a reference; empty while it loads or when there is none. */
  resolve(ref: unknown, purpose: 'show' | 'file' = 'show'): string {
    if (typeof ref !== 'string' || ref === '') return '';
    if (isPendingRef(ref)) return this.#placeholders.get(ref) ?? '';
    const key = assetKeyOf(ref);
    if (key !== null) {
      if (isAssetId(key)) {
        const known = this.#urls.get(key);
        if (known === MISSING) return '';
        if (known !== undefined) {
          if (purpose === 'file' && known.startsWith('blob:')) return this.#fileUrl(key) ?? known;
          return known;
        }
        this.#load(key);
        return '';
      }
      return this.#legacyUrl(key);
    }
    return this.config.resolve ? this.config.resolve(ref) : ref;
  }

  /** The media type the bytes behind a reference hold, once they were read. */
  typeOf(ref: unknown): string | null {
    const key = assetKeyOf(ref);
    if (key !== null) return this.#types.get(key) ?? null;
    return null;
  }

  state(ref: unknown): 'ready' | 'loading' | 'missing' {
    const key = assetKeyOf(ref);
    if (key === null || !isAssetId(key)) return 'ready';
    const known = this.#urls.get(key);
    if (known === MISSING) return 'missing';
    return known === undefined ? 'loading' : 'ready';
  }

  #objectUrl(id: string, bytes: Uint8Array, type: string): string {
    this.#types.set(id, type);
    return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
  }

  /** A file chip's address: the bytes under a type no page ever renders. */
  #fileUrl(id: string): string | null {
    const had = this.#fileUrls.get(id);
    if (had) return had;
    const cached = this.#cache.get(id);
    if (!cached) return null;
    const url = URL.createObjectURL(new Blob([cached.data as Uint8Array<ArrayBuffer>], { type: 'application/octet-stream' }));
    this.#fileUrls.set(id, url);
    return url;
  }

  #load(id: string): void {
    if (this.#loading.has(id)) return;
    this.#loading.add(id);
    const task = (async () => {
      try {
        await this.#storing.get(id)?.catch(() => {});
        let bytes: Uint8Array | null = null;
        const cached = this.#cache.get(id);
        if (cached) bytes = cached.data;
        else {
          try {
            bytes = await this.store.get(id);
          } catch (e) {
            this.editor.warn(`asset ${id}: the store failed: ${e}`);
          }
        }
        if (this.#disposed) return;
        if (bytes) {
          const meta = this.meta(id);
          this.#urls.set(id, this.#objectUrl(id, bytes, sniffType(bytes)));
          this.#cacheBytesOf(id, bytes, meta?.mime ?? sniffType(bytes), meta?.name ?? '');
        } else {
          const hosted = this.meta(id)?.url;
          if (hosted && this.config.resolve) this.#urls.set(id, this.config.resolve(hosted));
          else if (hosted) this.#urls.set(id, hosted);
          else this.#urls.set(id, MISSING);
        }
        this.notify('urls');
        this.#scheduleRevoke(id);
      } finally {
        this.#loading.delete(id);
      }
    })();
    this.track(task);
  }

  #legacyUrl(key: string): string {
    const had = this.#legacyUrls.get(key);
    if (had) return had;
    const entry = this.legacy.get(key);
    if (!(entry instanceof LoroMap)) return '';
    const data = entry.get('data');
    if (!(data instanceof Uint8Array)) return '';
    const url = URL.createObjectURL(new Blob([data as Uint8Array<ArrayBuffer>], { type: sniffType(data) }));
    this.#legacyUrls.set(key, url);
    return url;
  }

  /** Keeps a reference's address alive; answers the release (a second call does nothing). */
  hold(ref: unknown): () => void {
    const key = assetKeyOf(ref);
    if (key === null || !isAssetId(key)) return () => {};
    this.#holds.set(key, (this.#holds.get(key) ?? 0) + 1);
    const timer = this.#revokeTimers.get(key);
    if (timer) {
      clearTimeout(timer);
      this.#revokeTimers.delete(key);
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const n = (this.#holds.get(key) ?? 1) - 1;
      if (n > 0) this.#holds.set(key, n);
      else {
        this.#holds.delete(key);
        this.#scheduleRevoke(key);
      }
    };
  }

  /** An address nobody holds is forgotten a second later, revoked when it is an object address. */
  #scheduleRevoke(id: string): void {
    if ((this.#holds.get(id) ?? 0) > 0 || this.#revokeTimers.has(id) || this.#disposed) return;
    this.#revokeTimers.set(
      id,
      setTimeout(() => {
        this.#revokeTimers.delete(id);
        if ((this.#holds.get(id) ?? 0) > 0) return;
        this.#forgetUrl(id);
      }, this.revokeGraceMs),
    );
  }

  #forgetUrl(id: string): void {
    const url = this.#urls.get(id);
    if (typeof url === 'string' && url.startsWith('blob:')) URL.revokeObjectURL(url);
    this.#urls.delete(id);
    const file = this.#fileUrls.get(id);
    if (file) URL.revokeObjectURL(file);
    this.#fileUrls.delete(id);
  }

  /** A change of the index may bring files back: the missing marks are asked again. */
  #forgetMissing(): void {
    let any = false;
    for (const [id, url] of this.#urls) {
      if (url === MISSING) {
        this.#urls.delete(id);
        any = true;
      }
    }
    if (any) this.notify('urls');
  }

  /** Loads a file's bytes into the memory cache in the background. */
  warm(ref: unknown): void {
    const key = assetKeyOf(ref);
    if (key === null || !isAssetId(key) || this.#cache.has(key) || this.#loading.has(key)) return;
    const size = this.meta(key)?.size ?? 0;
    if (size > this.maxInlineSize) return;
    this.track(
      (async () => {
        await this.#storing.get(key)?.catch(() => {});
        if (this.#cache.has(key)) return;
        try {
          const bytes = await this.store.get(key);
          const meta = this.meta(key);
          if (bytes && !this.#disposed) this.#cacheBytesOf(key, bytes, meta?.mime ?? sniffType(bytes), meta?.name ?? '');
        } catch (e) {
          this.editor.warn(`asset ${key}: the store failed: ${e}`);
        }
      })(),
    );
  }

  getAsset(refOrId: unknown): { id: string; data: Uint8Array; type: string; name: string } | null {
    const key = typeof refOrId === 'string' ? (assetKeyOf(refOrId) ?? refOrId) : null;
    if (key === null) return null;
    const cached = this.#cache.get(key);
    if (cached) return { id: key, ...cached };
    const entry = this.legacy.get(key);
    if (entry instanceof LoroMap) {
      const data = entry.get('data');
      if (data instanceof Uint8Array) {
        const type = entry.get('type');
        const name = entry.get('name');
        return { id: key, data, type: typeof type === 'string' ? type : sniffType(data), name: typeof name === 'string' ? name : '' };
      }
    }
    return null;
  }

  // ---- copies -------------------------------------------------------------------------

  /** The asset table of a copy: cached bytes up to `maxInlineSize` in all, the others listed as omitted. */
  embedAssets(blocks: readonly ClipboardBlock[]): AssetTable | undefined {
    const keys: string[] = [];
    for (const b of walk(blocks)) {
      const key = assetKeyOf(b.props?.ref);
      if (key !== null && !keys.includes(key)) keys.push(key);
    }
    if (!keys.length) return undefined;
    const table: AssetTable = {};
    const embeddable: { key: string; asset: NonNullable<ReturnType<AssetStore['getAsset']>> }[] = [];
    const omitted: string[] = [];
    for (const key of keys) {
      const asset = this.getAsset(key);
      if (asset) embeddable.push({ key, asset });
      else if (isAssetId(key) && this.meta(key)) omitted.push(key);
    }
    const total = embeddable.reduce((n, e) => n + e.asset.data.length, 0);
    if (total > this.maxInlineSize) {
      this.editor.warn(`copy: ${embeddable.length} file(s) hold more than ${this.maxInlineSize} bytes; the bytes are not put on the clipboard`);
      for (const e of embeddable) omitted.push(e.key);
    } else {
      for (const { key, asset } of embeddable) table[key] = { mime: asset.type, name: asset.name, size: asset.data.length, data: toBase64(asset.data) };
    }
    for (const key of omitted) {
      const meta = this.meta(key);
      const asset = this.getAsset(key);
      table[key] = { mime: meta?.mime ?? asset?.type ?? 'application/octet-stream', name: meta?.name ?? asset?.name ?? '', size: meta?.size ?? asset?.data.length ?? 0, omitted: true };
    }
    if (omitted.length) this.editor.warn(`copy: ${omitted.length} file(s) listed without their bytes`);
    return Object.keys(table).length ? table : undefined;
  }

  /**
   * The blocks with every `kelto-asset:` reference replaced: with `inline`, small
   * cached pictures become `data:` addresses (at most `maxInlineSize` in all);
   * everything else becomes empty.
   */
  externalize(blocks: readonly ClipboardBlock[], options: { inline?: boolean } = {}): ClipboardBlock[] {
    let budget = this.maxInlineSize;
    const made = new Map<string, string>();
    return mapProps(blocks, (props) => {
      const ref = props.ref;
      const key = assetKeyOf(ref);
      if (key === null) return props;
      let address = made.get(key);
      if (address === undefined) {
        address = '';
        const asset = options.inline ? this.getAsset(key) : null;
        if (asset && asset.data.length <= DATA_ADDRESS_LIMIT && asset.data.length <= budget) {
          const candidate = `data:${sniffType(asset.data)};base64,${toBase64(asset.data)}`;
          if (safeAddress(candidate, 'media') !== null) {
            address = candidate;
            budget -= asset.data.length;
          }
        }
        made.set(key, address);
      }
      return { ...props, ref: address };
    });
  }

  // ---- pastes ---------------------------------------------------------------------------

  /** The blocks of a paste with their references made local (bytes taken in in the background). */
  adoptAssets(blocks: ClipboardBlock[], table?: Record<string, unknown> | null): ClipboardBlock[] {
    const rows = isObject(table) ? table : {};
    const decoded = new Map<string, { bytes: Uint8Array | null; entry: Record<string, unknown> }>();
    const row = (key: string) => {
      if (!decoded.has(key)) {
        const entry = isObject(rows[key]) ? (rows[key] as Record<string, unknown>) : null;
        if (!entry) return null;
        decoded.set(key, { bytes: entry.omitted === true ? null : fromBase64(entry.data), entry });
      }
      return decoded.get(key)!;
    };
    const started = new Set<string>();
    const inlined = new Map<string, Record<string, unknown>>();
    return mapProps(blocks, (props, block) => {
      if (typeof props.ref === 'string' && /^data:/i.test(props.ref) && MEDIA_TYPES.includes(block.type)) return this.#adoptDataAddress(props, inlined);
      const key = assetKeyOf(props.ref);
      if (key === null) return props;
      if (isAssetId(key)) return this.#adoptId(key, props, row(key), started);
      return this.#adoptLegacy(key, props, row(key));
    });
  }

  #adoptId(id: string, props: Record<string, unknown>, row: { bytes: Uint8Array | null; entry: Record<string, unknown> } | null, started: Set<string>): Record<string, unknown> {
    const indexed = this.meta(id) !== null;
    const bytes = row?.bytes ?? null;
    if (!indexed && bytes) {
      const refused = this.checkSize(bytes.length);
      if (refused) {
        this.editor.warn(`paste: file ${id} refused: ${refused.message}`);
        return { ...props, ref: '', status: 'rejected', reason: refused };
      }
    }
    if ((bytes || !indexed) && !started.has(id)) {
      started.add(id);
      this.track(this.#adoptInBackground(id, bytes, row?.entry ?? null));
    }
    if (this.hosted && !this.meta(id)?.url) return { ...props, status: 'pending' };
    return props;
  }

  async #adoptInBackground(id: string, bytes: Uint8Array | null, entry: Record<string, unknown> | null): Promise<void> {
    const pasted: Partial<AssetMeta> = {
      mime: typeof entry?.mime === 'string' ? entry.mime : undefined,
      name: typeof entry?.name === 'string' ? entry.name : undefined,
      size: typeof entry?.size === 'number' ? entry.size : undefined,
    };
    try {
      if (await this.store.has(id)) {
        if (!this.meta(id)) {
          const stat = await this.store.stat(id);
          const held = stat ? null : await this.store.get(id);
          const meta: AssetMeta = {
            mime: pasted.mime ?? stat?.mime ?? (held ? sniffType(held) : 'application/octet-stream'),
            name: pasted.name ?? stat?.name ?? '',
            size: pasted.size ?? stat?.size ?? held?.length ?? 0,
          };
          await this.#writeIndex(id, meta);
        }
        this.uploads?.request();
        return;
      }
      if (bytes) {
        if ((await assetIdOf(bytes)) !== id) {
          this.editor.warn(`paste: file ${id} refused: ${reason('corrupt').message}`);
          await this.#mark(id, { status: 'missing', reason: reason('corrupt') });
          return;
        }
        const meta: AssetMeta = { mime: pasted.mime ?? sniffType(bytes), name: pasted.name ?? '', size: bytes.length };
        await this.#storeBytes(id, bytes, meta);
        await this.#writeIndex(id, meta);
        this.uploads?.request();
        return;
      }
      if (this.meta(id)?.url) return;
      await this.#mark(id, { status: 'missing', reason: reason(entry?.omitted === true ? 'not-embedded' : 'unavailable') });
    } catch (e) {
      if (e instanceof FileRejectedError) {
        this.editor.warn(`paste: file ${id} refused: ${e.reason.message}`);
        await this.#mark(id, { ref: '', status: 'rejected', reason: e.reason });
        return;
      }
      this.editor.warn(`asset ${id}: could not be stored: ${e}`);
      await this.#mark(id, { status: 'missing', reason: reason('unavailable') });
    }
  }

  #adoptLegacy(key: string, props: Record<string, unknown>, row: { bytes: Uint8Array | null; entry: Record<string, unknown> } | null): Record<string, unknown> {
    const migrated = this.#migrated.get(key);
    if (migrated) return { ...props, ref: ASSET_PREFIX + migrated };
    if (this.legacy.get(key) instanceof LoroMap) return props;
    const adopted = this.#adopted.get(key);
    if (adopted) return isPendingRef(adopted) ? { ...props, ref: adopted, status: 'pending' } : { ...props, ref: adopted };
    const bytes = row?.bytes ?? null;
    if (!bytes) return { ...props, status: 'missing', reason: reason('unavailable') };
    const placeholder = PENDING_PREFIX + crypto.randomUUID();
    const type = typeof row?.entry.mime === 'string' ? row.entry.mime : sniffType(bytes);
    const name = typeof row?.entry.name === 'string' ? row.entry.name : '';
    this.#placeholders.set(placeholder, URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: sniffType(bytes) })));
    this.#adopted.set(key, placeholder);
    this.track(
      (async () => {
        let next: Record<string, unknown>;
        try {
          const { ref, id } = await this.ingest(new File([bytes as Uint8Array<ArrayBuffer>], name, { type }));
          next = { ref, status: this.initialStatus(id) };
          this.#adopted.set(key, ref);
        } catch (e) {
          next = e instanceof FileRejectedError ? { ref: '', status: 'rejected', reason: e.reason } : { ref: '', status: 'error', reason: reason('upload-failed') };
          this.#adopted.delete(key);
        }
        await this.#replaceRef(placeholder, next);
        this.#dropPlaceholder(placeholder);
      })(),
    );
    return { ...props, ref: placeholder, status: 'pending' };
  }

  /**
   * A picture pasted as a `data:` address is taken in as a file: the block shows
   * the bytes at once and refers to the stored file once it is in.
   */
  #adoptDataAddress(props: Record<string, unknown>, made: Map<string, Record<string, unknown>>): Record<string, unknown> {
    const address = props.ref as string;
    const known = made.get(address);
    if (known) return { ...props, ...known };
    const bytes = decodeDataAddress(address);
    if (!bytes) {
      made.set(address, { ref: '', status: 'missing', reason: reason('unavailable') });
      return { ...props, ...made.get(address) };
    }
    const refused = this.checkSize(bytes.length);
    if (refused) {
      this.editor.warn(`paste: a pasted file was refused: ${refused.message}`);
      made.set(address, { ref: '', status: 'rejected', reason: refused });
      return { ...props, ...made.get(address) };
    }
    const type = sniffType(bytes);
    const placeholder = PENDING_PREFIX + crypto.randomUUID();
    this.#placeholders.set(placeholder, URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type })));
    made.set(address, { ref: placeholder, status: 'pending' });
    const name = typeof props.name === 'string' && props.name ? props.name : fileNameFromAddress('', type);
    this.track(
      (async () => {
        let next: Record<string, unknown>;
        try {
          const { ref, id } = await this.ingest(new File([bytes as Uint8Array<ArrayBuffer>], name, { type }));
          next = { ref, status: this.initialStatus(id), reason: undefined };
        } catch (e) {
          next = e instanceof FileRejectedError ? { ref: '', status: 'rejected', reason: e.reason } : { ref: '', status: 'error', reason: reason('upload-failed') };
        }
        await this.#replaceRef(placeholder, next);
        this.#dropPlaceholder(placeholder);
      })(),
    );
    return { ...props, ref: placeholder, status: 'pending' };
  }

  #dropPlaceholder(ref: string): void {
    const url = this.#placeholders.get(ref);
    if (url?.startsWith('blob:')) URL.revokeObjectURL(url);
    this.#placeholders.delete(ref);
  }

  // ---- media nodes ----------------------------------------------------------------------

  /**
   * The living nodes of media blocks, their blocks made or not: a long book makes the
   * blocks near the writer only, and a reference rewritten in made blocks alone would
   * leave the others naming what was moved away. Blocks made but not committed yet are
   * not in the index: they come from the made blocks.
   */
  mediaNodes(): LoroTreeNode[] {
    const out = new Map<string, LoroTreeNode>();
    const { index, tree } = this.editor;
    for (const type of MEDIA_TYPES) {
      for (const block of this.editor.mirror.blocksByType.get(type) ?? []) {
        if (!block.isDeleted && this.editor.blocks.get(block.id) === block) out.set(block.id, block.node);
      }
      for (const id of index.idsOfType(type)) {
        if (out.has(id)) continue;
        const node = tree.getNodeByID(id as TreeID);
        if (node && !node.isDeleted()) out.set(id, node);
      }
    }
    return [...out.values()];
  }

  /** Writes `data` into every media node whose reference names `id` (an asset id). */
  async #mark(id: string, data: Record<string, unknown>): Promise<void> {
    const ref = ASSET_PREFIX + id;
    await this.silently(() => {
      for (const node of this.mediaNodes()) if (node.data.get('ref') === ref) writeData(node, data);
    });
  }

  async #replaceRef(ref: string, data: Record<string, unknown>): Promise<void> {
    await this.silently(() => {
      for (const node of this.mediaNodes()) if (node.data.get('ref') === ref) writeData(node, data);
    });
  }

  // ---- remote media ---------------------------------------------------------------------

  /** The blocks with remote media replaced by placeholders being fetched (when configured). */
  importRemote(blocks: ClipboardBlock[]): ClipboardBlock[] {
    if (this.config.importRemote !== true) return blocks;
    const fetcher = this.config.fetchRemote ?? (typeof fetch === 'function' ? defaultFetch : null);
    if (!fetcher) return blocks;
    const placeholders = new Map<string, string>();
    const out = mapProps(blocks, (props, block) => {
      const ref = props.ref;
      if (!MEDIA_TYPES.includes(block.type) || typeof ref !== 'string' || !/^https?:\/\//i.test(ref)) return props;
      let placeholder = placeholders.get(ref);
      if (!placeholder) {
        placeholder = PENDING_PREFIX + crypto.randomUUID();
        placeholders.set(ref, placeholder);
        this.#placeholders.set(placeholder, '');
      }
      return { ...props, ref: placeholder, status: 'pending' };
    });
    for (const [url, placeholder] of placeholders) this.track(this.#fetchInto(url, placeholder, fetcher));
    return out;
  }

  /** Fetches one remote file into the store for the blocks holding `placeholder`. */
  async #fetchInto(url: string, placeholder: string, fetcher: NonNullable<FileConfig['fetchRemote']>): Promise<void> {
    let next: Record<string, unknown> = { ref: url, status: 'ready' };
    try {
      const { bytes, type } = await fetcher(url);
      const kind = type.split(';')[0].trim().toLowerCase();
      if (kind.startsWith('text/') || kind === 'application/xhtml+xml' || kind === 'application/json') throw new Error(`the answer is ${kind}`);
      const file = new File([bytes as Uint8Array<ArrayBuffer>], fileNameFromAddress(url, kind), { type: kind || sniffType(bytes) });
      const { id, ref } = await this.ingest(file);
      next = { ref, status: this.initialStatus(id) };
    } catch (e) {
      if (e instanceof FileRejectedError) this.editor.warn(`paste: ${url} not imported: ${e.reason.message} The original URL is kept.`);
      else this.editor.warn(`paste: ${url} not imported: ${e}`);
    }
    await this.#replaceRef(placeholder, next);
    this.#dropPlaceholder(placeholder);
  }

  /** Copies the remote file of one block into the store (the writer asked for it). */
  fetchIntoStore(block: { node: LoroTreeNode }): Promise<void> {
    const url = block.node.data.get('ref');
    if (typeof url !== 'string' || !/^https?:\/\//i.test(url)) return Promise.resolve();
    const fetcher = this.config.fetchRemote ?? defaultFetch;
    const placeholder = PENDING_PREFIX + crypto.randomUUID();
    this.#placeholders.set(placeholder, '');
    return this.track(
      (async () => {
        await this.silently(() => writeData(block.node, { ref: placeholder, status: 'pending' }));
        await this.#fetchInto(url, placeholder, fetcher);
      })(),
    );
  }

  // ---- the older layout -------------------------------------------------------------------

  async #migrate(): Promise<void> {
    const moved = new Map<string, string>();
    for (const key of this.legacy.keys()) {
      const entry = this.legacy.get(key);
      if (!(entry instanceof LoroMap)) continue;
      const data = entry.get('data');
      if (!(data instanceof Uint8Array)) continue;
      try {
        const id = await assetIdOf(data);
        const type = entry.get('type');
        const name = entry.get('name');
        const meta: AssetMeta = { mime: typeof type === 'string' && type ? type : sniffType(data), name: typeof name === 'string' ? name : '', size: data.length };
        await this.#storeBytes(id, data, meta);
        moved.set(key, id);
      } catch (e) {
        this.editor.warn(`asset ${key}: migration to the store failed, kept in the document: ${e}`);
      }
    }
    if (!moved.size || this.#disposed) return;
    const retire = typeof this.store.retire === 'function';
    await this.silently(() => {
      for (const [key, id] of moved) {
        const entry = this.legacy.get(key) as LoroMap;
        if (this.index.get(id) === undefined) {
          const type = entry.get('type');
          const name = entry.get('name');
          const data = entry.get('data') as Uint8Array;
          this.index.set(id, { mime: typeof type === 'string' && type ? type : sniffType(data), name: typeof name === 'string' ? name : '', size: data.length } as never);
        }
        if (!retire) this.legacy.delete(key);
      }
      for (const node of this.mediaNodes()) {
        const key = assetKeyOf(node.data.get('ref'));
        const id = key !== null ? moved.get(key) : undefined;
        if (id) node.data.set('ref', ASSET_PREFIX + id);
      }
    });
    for (const [key, id] of moved) this.#migrated.set(key, id);
    if (retire) this.store.retire!(moved);
    for (const key of moved.keys()) {
      const url = this.#legacyUrls.get(key);
      if (url) URL.revokeObjectURL(url);
      this.#legacyUrls.delete(key);
    }
    this.notify('urls');
  }

  /** Older-layout keys already moved to the store (key to asset id). */
  get migratedKeys(): ReadonlyMap<string, string> {
    return this.#migrated;
  }

  // ---- uploads (hosted stores only) ---------------------------------------------------------

  progress(ref: unknown): number | null {
    return this.uploads?.progress(ref) ?? null;
  }
  isUploading(ref: unknown): boolean {
    return this.uploads?.isUploading(ref) ?? false;
  }
  retry(ref: unknown): Promise<boolean> | boolean {
    return this.uploads?.retry(ref) ?? false;
  }
  cancel(ref: unknown): boolean {
    return this.uploads?.cancel(ref) ?? false;
  }
  pendingUploads(): number {
    return this.uploads?.pendingUploads() ?? 0;
  }
  whenResumed(): Promise<void> {
    return this.uploads?.whenResumed() ?? Promise.resolve();
  }
  reconcileUploads(): Promise<void> {
    return this.uploads?.pass() ?? Promise.resolve();
  }
  /** The bytes of a file for its upload. */
  async bytesOf(id: string): Promise<Uint8Array | null> {
    await this.#storing.get(id)?.catch(() => {});
    return this.#cache.get(id)?.data ?? (await this.store.get(id));
  }

  /** The store lives with its editor, not with a view: mounting the editor starts nothing. */
  start(): void {}

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    this.uploads?.dispose();
    for (const t of this.#revokeTimers.values()) clearTimeout(t);
    this.#revokeTimers.clear();
    for (const id of [...this.#urls.keys()]) this.#forgetUrl(id);
    for (const url of this.#legacyUrls.values()) URL.revokeObjectURL(url);
    this.#legacyUrls.clear();
    for (const ref of [...this.#placeholders.keys()]) this.#dropPlaceholder(ref);
  }
}

/** The bytes of a `data:` address (base64 or percent-encoded), or null. */
function decodeDataAddress(address: string): Uint8Array | null {
  const comma = address.indexOf(',');
  if (comma < 0) return null;
  const head = address.slice(5, comma);
  const body = address.slice(comma + 1);
  if (/;base64$/i.test(head)) return fromBase64(decodeURIComponent(body));
  try {
    return new TextEncoder().encode(decodeURIComponent(body));
  } catch {
    return null;
  }
}

async function defaultFetch(url: string): Promise<{ bytes: Uint8Array; type: string }> {
  const response = await fetch(url, { credentials: 'omit', referrerPolicy: 'no-referrer', mode: 'cors' });
  if (!response.ok) throw new Error(`the answer is ${response.status}`);
  return { bytes: new Uint8Array(await response.arrayBuffer()), type: response.headers.get('Content-Type') ?? '' };
}
