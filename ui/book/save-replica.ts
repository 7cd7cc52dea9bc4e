// The page's side of the save replica (see save-replica-work.ts): a thread holding a copy
// of the open book's document, which makes a save's snapshot. At a save the page sends
// only its changes since the version the replica started from, and the replica answers
// the snapshot at exactly the save's version, its bytes handed over rather than copied.
// The page exports its own snapshot whenever the replica cannot: gone, late, or at
// another version.
//
// A thread serves one save. It is made at the writer's first change after a save (or at
// a save), from the last snapshot the page knows (the opening's, then each one a replica
// made), and ended once the save has its snapshot. Made ahead of the save, it holds the
// snapshot's bytes and little more: the engine reads a snapshot's state only when an
// update comes. The save's update makes it read the whole book, and from then on the
// thread holds as much of the engine's memory as the page's own, which a WebAssembly
// memory never gives back while it lives: so it ends with its save, and a writer at work
// does not keep a second whole book in memory between saves. Each save pays that read
// instead, on the replica's thread.
import { VersionVector, type LoroDoc } from 'loro-crdt';
import { crdtModule } from '../lib/crdt';
import { giveBack } from '../lib/give-back';
import type { Frontier } from '../editor';
import type { ReplicaAnswer, ReplicaRequest } from './save-replica-work';

/** How long a save waits for the replica's snapshot before the page makes its own. */
export const replicaWaitMs = 5000;
/**
 * How long a thread lives with no save under way: made ahead of a save, it waits this
 * long for it (a save follows a change well within it); one whose save never said it was
 * done ends this long after its last answer.
 */
export const replicaRestMs = 30_000;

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
  /** The version the answer stands for. */
  version: VersionVector;
}

/** A snapshot and the version it holds; `made`: the replica's answer, not the opening's bytes. */
interface Base {
  bytes: Uint8Array;
  version: VersionVector;
  made: boolean;
}

export class SaveReplica {
  readonly #thread: () => ReplicaThread | null;
  #worker: ReplicaThread | null = null;
  /** What a new thread starts from: the last snapshot known, and its version. */
  #base: Base | null = null;
  /** The version the thread holds (or will, once its last request is handled). */
  #has: VersionVector | null = null;
  #failed = false;
  #next = 1;
  readonly #waiting = new Map<number, Waiting>();
  #rest: ReturnType<typeof setTimeout> | null = null;

  constructor(thread: () => ReplicaThread | null = startThread) {
    this.#thread = thread;
  }

  /** Whether the replica can make a save's snapshot now. */
  get ready(): boolean {
    return this.#base !== null && !this.#failed;
  }

  /** The size of the engine memory of the thread that made the last snapshot, as it answered (bytes); null before any. */
  get engineBytes(): number | null {
    return this.#engineBytes;
  }
  #engineBytes: number | null = null;

  /** Whether its thread is running. */
  get running(): boolean {
    return this.#worker !== null;
  }

  /**
   * Takes the document as the opening read it: `snapshot` (kept, not copied: the caller
   * leaves it unchanged) at `version`. No thread is made until a save asks for one.
   */
  begin(snapshot: Uint8Array, version: VersionVector): void {
    if (this.#failed || this.#base || snapshot.length === 0) return;
    this.#base = { bytes: snapshot, version, made: false };
  }

  /**
   * Makes the thread ahead of a save (the writer changed the book: a save follows within
   * the autosave's pause), so that the save does not wait for its start. Cheap when it runs.
   */
  prepare(): void {
    if (this.#worker || !this.ready || !this.#make()) return;
    // Ended like after a save if none comes.
    this.#rest = setTimeout(() => this.#end(), replicaRestMs);
  }

  /**
   * The snapshot of `doc` at its version `at` (its current frontiers), made by the
   * replica; null when the replica cannot be asked (the page exports its own). Rejects
   * when the replica fails, dies or is later than `wait` ms. The bytes stay readable only
   * until the replica answers the next save: a save sends (copies) them before asking again.
   */
  snapshot(doc: LoroDoc, at: Frontier[], wait = replicaWaitMs): Promise<Uint8Array> | null {
    if (!this.ready) return null;
    const worker = this.#worker ?? this.#make();
    if (!worker) return null;
    this.#cancelRest();
    const version = doc.oplogVersion();
    // The engine refuses an empty update: a replica already at the version gets none.
    const update = version.compare(this.#has!) === 0 ? null : doc.export({ mode: 'update', from: this.#has! });
    this.#has = version;
    const id = this.#next++;
    return new Promise<Uint8Array>((resolve, reject) => {
      const timer = setTimeout(() => this.#fail(new Error(`the save replica did not answer within ${wait} ms`)), wait);
      this.#waiting.set(id, { resolve, reject, timer, version });
      worker.postMessage({ kind: 'save', id, update, at }, update ? [update.buffer] : []);
    });
  }

  /**
   * The save has the snapshot it writes: the thread ends, unless a snapshot is still
   * asked of it. A save whose index a change of the writer's made it take again asks the
   * same thread, before this.
   */
  saved(): void {
    if (this.#waiting.size === 0) this.#end();
  }

  /** A thread started from the base; null (the replica failed) where none can run. */
  #make(): ReplicaThread | null {
    let worker: ReplicaThread | null;
    try {
      worker = this.#thread();
    } catch {
      worker = null;
    }
    if (!worker) {
      this.#fail(new Error('no thread can run here'));
      return null;
    }
    this.#worker = worker;
    worker.onmessage = (e) => this.#receive(e.data);
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.#fail(new Error(`the save replica's thread stopped: ${e.message || 'no reason given'}`));
    };
    const base = this.#base!;
    this.#has = base.version;
    worker.postMessage({ kind: 'engine', module: crdtModule() });
    // Copied: the base stays the page's until the thread made a newer one.
    worker.postMessage({ kind: 'start', snapshot: base.bytes });
    return worker;
  }

  #receive(answer: ReplicaAnswer): void {
    if (answer.kind === 'failed') return this.#fail(new Error(answer.id ? `the save replica failed: ${answer.message}` : `the save replica did not start: ${answer.message}`));
    const waiting = this.#waiting.get(answer.id);
    if (!waiting) return;
    this.#waiting.delete(answer.id);
    clearTimeout(waiting.timer);
    this.#engineBytes = answer.memory;
    // Kept as the next thread's start. The answer before it was written by its save (saves
    // come one after another, each reading its bytes as it sends them) or left for a
    // newer version: nothing reads it again.
    const earlier = this.#base;
    this.#base = { bytes: answer.bytes, version: waiting.version, made: true };
    if (earlier?.made) giveBack(earlier.bytes);
    if (this.#waiting.size === 0) {
      this.#cancelRest();
      this.#rest = setTimeout(() => this.#end(), replicaRestMs);
    }
    waiting.resolve(answer.bytes);
  }

  #cancelRest(): void {
    if (this.#rest !== null) clearTimeout(this.#rest);
    this.#rest = null;
  }

  /** Ends the thread (its save is done, or a rest passed with none): its memory is given back, and the next change or save makes another. */
  #end(): void {
    this.#cancelRest();
    if (this.#waiting.size > 0 || !this.#worker) return;
    this.#worker.onmessage = this.#worker.onerror = null;
    this.#worker.terminate();
    this.#worker = null;
    this.#has = null;
  }

  /** Once failed, the replica is not asked again: every save of this opening exports on the page. */
  #fail(failure: Error): void {
    this.#failed = true;
    this.#has = null;
    this.#base = null;
    this.#cancelRest();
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
