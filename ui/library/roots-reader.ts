// A long book that opens with no usable index of its manuscript (written by an older
// version, an index refused as damaged or of another version, a file from elsewhere) and
// with a crash journal to import has the ids of its tree's top level read off the page's
// thread. The first read of a book's tree decodes it whole in the engine, a third of a
// second for a long book: a short-lived worker does that from the same snapshot bytes
// while the page imports the journal into its own document, and the page's editor takes
// the ids (at the snapshot's version, brought up to date from the history) instead of
// reading the tree. The thread is started as soon as the opening knows it may need it,
// so that its start and its engine's loading overlap the core's reading of the book, and
// it ends with its answer.
import { crdtModule } from '../lib/crdt';
import { messageOf, report } from '../lib/report';
import type { Frontier } from '../editor/core/saved-index';

export type RootsRequest = { kind: 'engine'; module: WebAssembly.Module | null } | { kind: 'roots'; snapshot: Uint8Array };
export type RootsAnswer = { kind: 'roots'; ids: string[]; at: Frontier[]; ms: number } | { kind: 'failed'; message: string };

/** The worker, as the reader uses it (tests give their own). */
export interface RootsThread {
  postMessage(message: RootsRequest, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<RootsAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

/** The top level as the thread read it: its ids, and the version they stand for. */
export interface ReadRoots {
  ids: string[];
  at: Frontier[];
}

/** How long an opening waits for the thread's answer before the page reads the tree itself. */
export const rootsWaitMs = 10_000;

function startThread(): RootsThread | null {
  if (typeof Worker !== 'function') return null;
  return new Worker(new URL('./roots-reader-worker.ts', import.meta.url), { type: 'module', name: 'velnor-roots-reader' }) as unknown as RootsThread;
}

/** On the page's timeline, where a benchmark or a profile reads the thread's share: asked, and read (with its own time). */
function mark(step: 'roots-asked' | 'roots-read', ms?: number): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:open:${step}`, ms === undefined ? undefined : { detail: ms });
}

const NODE_ID = /^\d+@\d+$/;

/** Whether an answer is a list of distinct node ids at a version: anything else is refused. */
function wellFormed(answer: RootsAnswer): answer is Extract<RootsAnswer, { kind: 'roots' }> {
  if (answer.kind !== 'roots' || !Array.isArray(answer.ids) || !Array.isArray(answer.at)) return false;
  if (!answer.ids.every((id) => typeof id === 'string' && NODE_ID.test(id))) return false;
  if (!answer.at.every((f) => f && typeof f.peer === 'string' && Number.isInteger(f.counter))) return false;
  return new Set(answer.ids).size === answer.ids.length;
}

export class RootsReader {
  readonly #thread: RootsThread;
  readonly #waitMs: number;
  #asked = false;
  #done = false;
  #answered: (roots: ReadRoots | null) => void = () => {};
  readonly #answer = new Promise<ReadRoots | null>((resolve) => (this.#answered = resolve));

  private constructor(thread: RootsThread, waitMs: number) {
    this.#thread = thread;
    this.#waitMs = waitMs;
    thread.onmessage = (event) => {
      const answer = event.data;
      if (answer.kind === 'failed') return this.#end(null, answer.message);
      if (!wellFormed(answer)) return this.#end(null, 'its answer is not a list of node ids');
      mark('roots-read', answer.ms);
      this.#end({ ids: answer.ids, at: answer.at });
    };
    thread.onerror = (event) => {
      event.preventDefault?.();
      this.#end(null, `its thread stopped: ${event.message || 'no reason given'}`);
    };
  }

  /** Starts the thread; null where none can run (the page then reads the tree itself). */
  static start(thread: () => RootsThread | null = startThread, waitMs = rootsWaitMs): RootsReader | null {
    let started: RootsThread | null;
    try {
      started = thread();
    } catch (failure) {
      report('book', `the thread reading the manuscript's top level did not start, the page reads it: ${messageOf(failure)}`);
      return null;
    }
    return started ? new RootsReader(started, waitMs) : null;
  }

  /**
   * The top level of `snapshot`'s tree, or null when the thread failed, answered nothing
   * sound or took longer than the wait (reported: the page then reads the tree). Asked
   * once, after the page's engine loaded: the thread takes its compiled module.
   * `snapshot` is copied.
   */
  read(snapshot: Uint8Array): Promise<ReadRoots | null> {
    if (!this.#asked && !this.#done) {
      this.#asked = true;
      const bytes = snapshot.slice();
      try {
        this.#thread.postMessage({ kind: 'engine', module: crdtModule() });
        this.#thread.postMessage({ kind: 'roots', snapshot: bytes }, [bytes.buffer]);
        mark('roots-asked');
        const timer = setTimeout(() => this.#end(null, `no answer after ${this.#waitMs} ms`), this.#waitMs);
        void this.#answer.then(() => clearTimeout(timer));
      } catch (failure) {
        this.#end(null, messageOf(failure));
      }
    }
    return this.#answer;
  }

  /** Ends the thread (an opening that needs it no more, or a released book). */
  stop(): void {
    this.#end(null);
  }

  #end(roots: ReadRoots | null, failure?: string): void {
    if (this.#done) return;
    this.#done = true;
    if (failure) report('book', `the manuscript's top level could not be read off the page, the page reads it: ${failure}`);
    this.#thread.onmessage = null;
    this.#thread.onerror = null;
    this.#thread.terminate();
    this.#answered(roots);
  }
}
