// The page's side of the save replica (see save-replica-work.ts): a thread holding a copy
// of the open book's document, which makes each save's snapshot. At a save the page sends
// only its changes since the version the replica had, and the replica answers the
// snapshot at exactly the save's version, its bytes handed over rather than copied. The
// page exports its own snapshot whenever the replica cannot: not started yet, gone, late,
// or at another version.
import { VersionVector, type LoroDoc } from 'loro-crdt';
import { crdtModule } from '../lib/crdt';
import type { Frontier } from '../editor/core/saved-index';
import type { ReplicaAnswer, ReplicaRequest } from './save-replica-work';

/** How long a save waits for the replica's snapshot before the page makes its own. */
export const replicaWaitMs = 5000;

/** The worker, as the replica uses it (tests give their own). */
export interface ReplicaThread {
  postMessage(message: ReplicaRequest, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<ReplicaAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

function startThread(): ReplicaThread | null {
  if (typeof Worker !== 'function') return null;
  return new Worker(new URL('./save-replica-worker.ts', import.meta.url), { type: 'module', name: 'velnor-save-replica' }) as unknown as ReplicaThread;
}

interface Waiting {
  resolve(bytes: Uint8Array): void;
  reject(failure: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export class SaveReplica {
  readonly #thread: () => ReplicaThread | null;
  #worker: ReplicaThread | null = null;
  /** The version the replica holds (or will, once its last request is handled); null until it started. */
  #has: VersionVector | null = null;
  #failed = false;
  #next = 1;
  readonly #waiting = new Map<number, Waiting>();

  constructor(thread: () => ReplicaThread | null = startThread) {
    this.#thread = thread;
  }

  /** Whether the replica can make a save's snapshot now. */
  get ready(): boolean {
    return this.#has !== null && !this.#failed;
  }

  /**
   * Starts the thread with the document as the opening read it (`snapshot`, copied); false
   * where no thread can run. The thread takes the page's compiled engine.
   */
  start(snapshot: Uint8Array): boolean {
    if (this.#worker || this.#failed) return false;
    let worker: ReplicaThread | null;
    try {
      worker = this.#thread();
    } catch {
      worker = null;
    }
    if (!worker) {
      this.#failed = true;
      return false;
    }
    this.#worker = worker;
    worker.onmessage = (e) => this.#receive(e.data);
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.#fail(new Error(`the save replica's thread stopped: ${e.message || 'no reason given'}`));
    };
    worker.postMessage({ kind: 'engine', module: crdtModule() });
    worker.postMessage({ kind: 'start', snapshot: snapshot.slice() });
    return true;
  }

  /**
   * The snapshot of `doc` at its version `at` (its current frontiers), made by the
   * replica; null when the replica cannot be asked (the page exports its own). Rejects
   * when the replica fails, dies or is later than `wait` ms.
   */
  snapshot(doc: LoroDoc, at: Frontier[], wait = replicaWaitMs): Promise<Uint8Array> | null {
    const worker = this.#worker;
    if (!worker || !this.ready) return null;
    const version = doc.oplogVersion();
    // The engine refuses an empty update: a replica already at the version gets none.
    const update = version.compare(this.#has!) === 0 ? null : doc.export({ mode: 'update', from: this.#has! });
    this.#has = version;
    const id = this.#next++;
    return new Promise<Uint8Array>((resolve, reject) => {
      const timer = setTimeout(() => this.#fail(new Error(`the save replica did not answer within ${wait} ms`)), wait);
      this.#waiting.set(id, { resolve, reject, timer });
      worker.postMessage({ kind: 'save', id, update, at }, update ? [update.buffer] : []);
    });
  }

  #receive(answer: ReplicaAnswer): void {
    if (answer.kind === 'started') {
      if (!this.#failed) this.#has = VersionVector.decode(answer.version);
      return;
    }
    if (answer.kind === 'failed') return this.#fail(new Error(answer.id ? `the save replica failed: ${answer.message}` : `the save replica did not start: ${answer.message}`));
    const waiting = this.#waiting.get(answer.id);
    if (!waiting) return;
    this.#waiting.delete(answer.id);
    clearTimeout(waiting.timer);
    waiting.resolve(answer.bytes);
  }

  /** Once failed, the replica is not asked again: every save of this opening exports on the page. */
  #fail(failure: Error): void {
    this.#failed = true;
    this.#has = null;
    this.#worker?.terminate();
    this.#worker = null;
    for (const waiting of this.#waiting.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(failure);
    }
    this.#waiting.clear();
  }

  close(): void {
    this.#fail(new Error('the book was closed'));
  }
}
