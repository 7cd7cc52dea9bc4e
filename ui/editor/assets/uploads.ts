// Uploads of a hosted asset store: an outbox of files to send, passes over the
// document that start what its blocks wait for, and automatic retries that back
// off and wait for the network to come back.
import type { LoroEventBatch, LoroMap, LoroTreeNode } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { ASSET_PREFIX, assetKeyOf, isAssetId } from './bytes';
import { reason, uploadFailedReason } from './reasons';
import type { AssetMeta, BlobStore, Outbox, OutboxRecord } from './stores';
import { writeData } from './node-data';

export interface RetryOptions {
  initialDelay: number;
  maxDelay: number;
  maxAttempts: number;
}

export const RETRY_DEFAULTS: RetryOptions = { initialDelay: 2000, maxDelay: 60000, maxAttempts: 8 };

/** The retry settings; false turns retrying off; a bad value keeps its default. */
export function normalizeRetry(value: false | Partial<RetryOptions> | undefined, warn: (m: string) => void): RetryOptions | null {
  if (value === false) return null;
  const out = { ...RETRY_DEFAULTS };
  if (!value || typeof value !== 'object') return out;
  for (const key of Object.keys(RETRY_DEFAULTS) as (keyof RetryOptions)[]) {
    const v = value[key];
    if (v === undefined) continue;
    if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) {
      warn(`files: ignoring invalid autoRetry.${key}: ${String(v)}`);
      continue;
    }
    out[key] = key === 'maxAttempts' ? Math.max(1, Math.floor(v)) : v;
  }
  return out;
}

/** The wait before the next attempt, given how many were made: 0 after the first, then doubling. */
export function retryDelay(attempts: number, options: RetryOptions): number {
  if (attempts <= 1) return 0;
  return Math.min(options.maxDelay, options.initialDelay * 2 ** (attempts - 2));
}

/**
 * What the uploads use of the asset store that makes them (`AssetStore`, which hands
 * itself over): its files, its outbox, the index, the upload its host does, and its
 * silent writes and background tasks.
 */
export interface UploadStore {
  readonly editor: Editor;
  readonly store: BlobStore;
  readonly outbox: Outbox;
  readonly index: LoroMap;
  readonly config: {
    onBeforePersist?: (file: File, options: { signal: AbortSignal; onProgress(fraction: number): void }) => Promise<{ ref?: string } | undefined | null>;
  };
  meta(id: string): AssetMeta | null;
  mediaNodes(): LoroTreeNode[];
  bytesOf(id: string): Promise<Uint8Array | null>;
  silently(change: () => void): Promise<void>;
  track<T>(task: Promise<T>): Promise<T>;
}

interface Running {
  controller: AbortController;
  promise: Promise<boolean>;
  cancelled: boolean;
}

export class UploadManager {
  readonly #store: UploadStore;
  readonly #retry: RetryOptions | null;
  readonly #running = new Map<string, Running>();
  readonly #progress = new Map<string, number>();
  readonly #attempts = new Map<string, number>();
  readonly #timers = new Map<string, ReturnType<typeof setTimeout>>();
  readonly #waitingOnline = new Set<string>();
  readonly #cancelled = new Set<string>();
  #resumed: Promise<void>;
  #isResumed = false;
  #passQueued = false;
  #passing: Promise<void> | null = null;
  #again = false;
  #unsubscribe: (() => void) | null = null;
  #onOnline = () => this.#online();
  #disposed = false;

  constructor(store: UploadStore, retry: false | Partial<RetryOptions> | undefined) {
    this.#store = store;
    this.#retry = normalizeRetry(retry, (m) => store.editor.warn(m));
    this.#unsubscribe = store.editor.doc.subscribe((batch) => this.#onChange(batch)) as () => void;
    if (typeof window !== 'undefined') window.addEventListener('online', this.#onOnline);
    this.#resumed = this.#resume();
  }

  get #editor() {
    return this.#store.editor;
  }

  whenResumed(): Promise<void> {
    return this.#resumed;
  }

  async #resume(): Promise<void> {
    let records: OutboxRecord[] = [];
    try {
      records = await this.#store.outbox.list();
    } catch (e) {
      this.#editor.warn(`files: could not read the upload outbox: ${e}`);
    }
    try {
      const { ids } = this.#scan();
      for (const r of records) {
        const gone = !ids.has(r.hash) || !!this.#store.meta(r.hash)?.url || !(await this.#store.store.has(r.hash));
        if (gone) {
          await this.#outbox(() => this.#store.outbox.delete(r.hash));
          continue;
        }
        this.#attempts.set(r.hash, r.attempts);
        const nodes = ids.get(r.hash)!;
        if (r.state === 'pending') {
          const ready = nodes.filter((n) => n.data.get('status') === 'ready');
          if (ready.length) await this.#store.silently(() => ready.forEach((n) => n.data.set('status', 'pending')));
        }
      }
      this.#isResumed = true;
      for (const r of records) if (r.state === 'error' && ids.has(r.hash)) this.#schedule(r.hash);
    } catch (e) {
      this.#isResumed = true;
      this.#editor.warn(`files: could not resume the uploads: ${e}`);
    }
    await this.pass();
  }

  async #outbox(fn: () => unknown): Promise<void> {
    try {
      await fn();
    } catch (e) {
      this.#editor.warn(`files: outbox write failed: ${e}`);
    }
  }

  #onChange(batch: LoroEventBatch): void {
    if (batch.by === 'import') return;
    let wanted = false;
    for (const e of batch.events) {
      if (e.diff.type === 'map') {
        if (e.target === this.#store.index.id) continue;
        const keys = Object.keys((e.diff as { updated: Record<string, unknown> }).updated);
        if (keys.includes('ref') || keys.includes('status')) wanted = true;
      } else if (e.diff.type === 'tree' && this.#running.size) wanted = true;
    }
    if (wanted) this.request();
  }

  /** Asks for a pass in the next microtask (one per turn). */
  request(): void {
    if (this.#passQueued || this.#disposed) return;
    this.#passQueued = true;
    queueMicrotask(() => {
      this.#passQueued = false;
      void this.pass();
    });
  }

  /** Living media nodes by asset id, and the ids with `pending` nodes. */
  #scan(): { ids: Map<string, LoroTreeNode[]>; pending: Set<string> } {
    const ids = new Map<string, LoroTreeNode[]>();
    const pending = new Set<string>();
    for (const node of this.#store.mediaNodes()) {
      const key = assetKeyOf(node.data.get('ref'));
      if (key === null || !isAssetId(key)) continue;
      const list = ids.get(key) ?? [];
      list.push(node);
      ids.set(key, list);
      if (node.data.get('status') === 'pending') pending.add(key);
    }
    return { ids, pending };
  }

  pass(): Promise<void> {
    if (this.#passing) {
      this.#again = true;
      return this.#passing;
    }
    this.#passing = (async () => {
      try {
        do {
          this.#again = false;
          await this.#passOnce();
        } while (this.#again && !this.#disposed);
      } catch (e) {
        this.#editor.warn(`files: upload pass failed: ${e}`);
      } finally {
        this.#passing = null;
      }
    })();
    return this.#passing;
  }

  async #passOnce(): Promise<void> {
    if (!this.#isResumed || this.#disposed) return;
    const { ids, pending } = this.#scan();
    for (const [id, run] of this.#running) {
      if (!ids.has(id)) run.controller.abort(new Error('released'));
    }
    for (const id of pending) {
      if (this.#running.has(id) || this.#cancelled.has(id)) continue;
      if (this.#store.meta(id)?.url) {
        await this.#settle(id, ['pending'], { status: 'ready', reason: undefined });
        continue;
      }
      if (await this.#store.store.has(id)) void this.#upload(id);
    }
  }

  async #settle(id: string, from: string[], data: Record<string, unknown>): Promise<void> {
    const ref = ASSET_PREFIX + id;
    await this.#store.silently(() => {
      for (const node of this.#store.mediaNodes()) {
        if (node.data.get('ref') === ref && from.includes(String(node.data.get('status')))) writeData(node, data);
      }
    });
  }

  #upload(id: string): Promise<boolean> {
    const existing = this.#running.get(id);
    if (existing) return existing.promise;
    const controller = new AbortController();
    const run: Running = { controller, cancelled: false, promise: Promise.resolve(false) };
    run.promise = (async () => {
      const attempts = (this.#attempts.get(id) ?? 0) + 1;
      this.#attempts.set(id, attempts);
      this.#progress.set(id, 0);
      await this.#outbox(() => this.#store.outbox.put({ hash: id, attempts, state: 'pending', updatedAt: Date.now() }));
      try {
        const bytes = await this.#store.bytesOf(id);
        if (!bytes) throw new Error('the local copy of the file is gone');
        const meta = this.#store.meta(id);
        const file = new File([bytes as Uint8Array<ArrayBuffer>], meta?.name || 'file', { type: meta?.mime ?? 'application/octet-stream' });
        const answer = await this.#store.config.onBeforePersist!(file, {
          signal: controller.signal,
          onProgress: (f) => {
            if (typeof f === 'number' && f >= 0 && f <= 1) this.#progress.set(id, f);
          },
        });
        if (controller.signal.aborted) throw controller.signal.reason ?? new Error('aborted');
        const url = typeof answer?.ref === 'string' && answer.ref !== '' ? answer.ref : undefined;
        const ref = ASSET_PREFIX + id;
        await this.#store.silently(() => {
          const meta = this.#store.meta(id);
          if (url && meta) this.#store.index.set(id, { ...meta, url } as never);
          for (const node of this.#store.mediaNodes()) {
            const status = node.data.get('status');
            if (node.data.get('ref') === ref && (status === 'pending' || status === 'error')) writeData(node, { status: 'ready', reason: undefined });
          }
        });
        await this.#outbox(() => this.#store.outbox.delete(id));
        this.#clearRetry(id);
        return true;
      } catch (e) {
        if (run.cancelled) {
          await this.#settle(id, ['pending'], { status: 'error', reason: reason('cancelled') });
          await this.#outbox(() => this.#store.outbox.put({ hash: id, attempts, state: 'error', updatedAt: Date.now() }));
        } else if (!(controller.signal.aborted && String((controller.signal.reason as Error)?.message) === 'released')) {
          this.#editor.warn(`files: upload of ${id} failed: ${e instanceof Error ? e.message : e}`);
          await this.#settle(id, ['pending'], { status: 'error', reason: uploadFailedReason(e) });
          await this.#outbox(() => this.#store.outbox.put({ hash: id, attempts, state: 'error', updatedAt: Date.now() }));
          this.#schedule(id);
        } else {
          await this.#outbox(() => this.#store.outbox.delete(id));
        }
        return false;
      } finally {
        this.#running.delete(id);
        this.#progress.delete(id);
        this.request();
      }
    })();
    this.#running.set(id, run);
    this.#store.track(run.promise);
    return run.promise;
  }

  #clearRetry(id: string): void {
    const t = this.#timers.get(id);
    if (t) clearTimeout(t);
    this.#timers.delete(id);
    this.#attempts.delete(id);
    this.#waitingOnline.delete(id);
    this.#cancelled.delete(id);
  }

  /** Schedules the next attempt of a failed upload, or waits for the network. */
  #schedule(id: string): void {
    const options = this.#retry;
    if (!options || this.#disposed || this.#timers.has(id) || this.#cancelled.has(id)) return;
    const attempts = this.#attempts.get(id) ?? 1;
    const offline = typeof navigator !== 'undefined' && navigator.onLine === false;
    if (attempts >= options.maxAttempts || offline) {
      this.#waitingOnline.add(id);
      return;
    }
    this.#timers.set(
      id,
      setTimeout(() => {
        this.#timers.delete(id);
        void this.#retryNow(id);
      }, retryDelay(attempts, options)),
    );
  }

  async #retryNow(id: string): Promise<boolean> {
    if (this.#disposed || this.#running.has(id)) return false;
    const ref = ASSET_PREFIX + id;
    const nodes = this.#store.mediaNodes().filter((n) => n.data.get('ref') === ref && n.data.get('status') === 'error');
    if (!nodes.length) return false;
    if (!(await this.#store.store.has(id))) return false;
    await this.#store.silently(() => nodes.forEach((n) => writeData(n, { status: 'pending', reason: undefined })));
    return this.#upload(id);
  }

  #online(): void {
    for (const id of [...this.#waitingOnline]) {
      this.#waitingOnline.delete(id);
      this.#attempts.delete(id);
      void this.#retryNow(id);
    }
  }

  progress(ref: unknown): number | null {
    const key = assetKeyOf(ref);
    return key !== null ? (this.#progress.get(key) ?? null) : null;
  }

  isUploading(ref: unknown): boolean {
    const key = assetKeyOf(ref);
    return key !== null && this.#running.has(key);
  }

  /** Starts a failed upload again at once. */
  async retry(ref: unknown): Promise<boolean> {
    const key = assetKeyOf(ref);
    if (key === null || !isAssetId(key)) return false;
    const running = this.#running.get(key);
    if (running) return running.promise;
    this.#cancelled.delete(key);
    if (this.#store.meta(key)?.url) {
      await this.#settle(key, ['pending', 'error'], { status: 'ready', reason: undefined });
      return true;
    }
    const t = this.#timers.get(key);
    if (t) clearTimeout(t);
    this.#timers.delete(key);
    if (!(await this.#store.store.has(key))) return false;
    return this.#retryNow(key);
  }

  cancel(ref: unknown): boolean {
    const key = assetKeyOf(ref);
    const run = key !== null ? this.#running.get(key) : undefined;
    if (!run || key === null) return false;
    run.cancelled = true;
    this.#cancelled.add(key);
    run.controller.abort(new Error('cancelled'));
    return true;
  }

  pendingUploads(): number {
    if (!this.#isResumed) return 0;
    return this.#outboxSize || (this.#running.size ? 1 : 0);
  }
  get #outboxSize(): number {
    try {
      const n = this.#store.outbox.size();
      return typeof n === 'number' ? n : 0;
    } catch {
      return 0;
    }
  }

  dispose(): void {
    this.#disposed = true;
    for (const t of this.#timers.values()) clearTimeout(t);
    this.#timers.clear();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    if (typeof window !== 'undefined') window.removeEventListener('online', this.#onOnline);
  }
}
