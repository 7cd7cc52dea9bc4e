// The shape of a book's block tree read on a thread of its own at an opening without a
// saved index (see `readTreeOutline`): the engine decodes the whole tree at its first
// look-up, 100-200 ms of a long book, and the page needs only the order of the nodes to
// draw the first screen. The thread is made when the opening starts, so that its code
// loads while the core reads the book; it is handed the engine's module and a copy of
// the snapshot, answers the outline, and ends. Whatever fails, or takes longer than
// `outlineWaitMs`, leaves the page to read the tree itself, as without the thread.
import type { TreeOutline } from '../editor';
import { crdtModule, crdtModuleSoon } from '../lib/crdt';
import { messageOf, report } from '../lib/report';

/** How long an opening waits for the outline before the page reads the tree itself. */
export const outlineWaitMs = 3000;

export type OutlineRequest = { kind: 'engine'; module: WebAssembly.Module | null } | { kind: 'outline'; snapshot: Uint8Array };
/** `ms`: the thread's time importing the snapshot and reading the outline. */
export type OutlineAnswer = { kind: 'outline'; ids: string[]; counts: Int32Array; ms: { import: number; read: number } } | { kind: 'failed'; message: string };

/** The worker, as the reader uses it (tests give their own). */
export interface OutlineThread {
  postMessage(message: OutlineRequest, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<OutlineAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

function startThread(): OutlineThread | null {
  if (typeof Worker !== 'function') return null;
  return new Worker(new URL('./tree-outline-worker.ts', import.meta.url), { type: 'module', name: 'velnor-tree-outline' }) as unknown as OutlineThread;
}

export interface OutlineReaderDeps {
  thread?: () => OutlineThread | null;
  /** The engine's module as the page loaded it (null: the thread compiles its own). */
  module?: () => WebAssembly.Module | null;
  /** The engine's module as soon as it is known, before the page's engine is loaded (null: not known). */
  moduleSoon?: () => Promise<WebAssembly.Module | null>;
  wait?: (ms: number, then: () => void) => () => void;
}

const pageWait = (ms: number, then: () => void) => {
  const timer = setTimeout(then, ms);
  return () => clearTimeout(timer);
};

export class TreeOutlineReader {
  #thread: OutlineThread | null;
  readonly #module: () => WebAssembly.Module | null;
  readonly #moduleSoon: () => Promise<WebAssembly.Module | null>;
  readonly #wait: (ms: number, then: () => void) => () => void;
  #engineSent = false;

  /** Starts the thread at once (none where no thread can run). */
  constructor(deps: OutlineReaderDeps = {}) {
    this.#module = deps.module ?? crdtModule;
    this.#moduleSoon = deps.moduleSoon ?? crdtModuleSoon;
    this.#wait = deps.wait ?? pageWait;
    try {
      this.#thread = (deps.thread ?? startThread)();
    } catch (failure) {
      report('book', `the thread reading the tree's outline did not start, the page reads the tree: ${messageOf(failure)}`);
      this.#thread = null;
    }
  }

  /**
   * Hands the thread the engine's module as soon as it is known (the one the page's own
   * loading takes, else the page's once it is loaded: `loaded`), so that the thread loads
   * its engine while the page loads its own and the core still reads the book. Ends the
   * thread when the page's engine fails to load or the book cannot be read (`given`
   * rejects): the opening fails.
   */
  prepare(loaded: Promise<unknown>, given: Promise<unknown>): void {
    loaded.catch(() => this.close());
    given.catch(() => this.close());
    void this.#moduleSoon()
      .catch(() => null)
      .then((early) => early ?? loaded.then(() => this.#module()))
      .then(
        (module) => this.#sendEngine(module),
        () => {},
      );
  }

  #sendEngine(module: WebAssembly.Module | null = this.#module()): void {
    if (this.#engineSent || !this.#thread) return;
    this.#engineSent = true;
    this.#thread.postMessage({ kind: 'engine', module });
  }

  /**
   * The outline of the tree `snapshot` holds (asked once the page's engine is loaded: its
   * module is handed over first, if `prepare` did not); null where no thread runs, or when it failed (reported) or was late.
   * The thread ends with its answer.
   */
  read(snapshot: Uint8Array): Promise<TreeOutline | null> {
    this.#sendEngine();
    const thread = this.#thread;
    this.#thread = null;
    if (!thread) return Promise.resolve(null);
    return new Promise((resolve) => {
      let stopWaiting = () => {};
      const end = (outline: TreeOutline | null, failure?: string) => {
        stopWaiting();
        thread.onmessage = thread.onerror = null;
        thread.terminate();
        if (failure) report('book', `the tree's outline was not read on its thread, the page reads the tree: ${failure}`);
        resolve(outline);
      };
      stopWaiting = this.#wait(outlineWaitMs, () => end(null, `no answer within ${outlineWaitMs} ms`));
      thread.onmessage = (event) => {
        const answer = event.data;
        if (answer.kind !== 'outline') return end(null, answer.message);
        // On the page's timeline, where a profile reads the thread's own time.
        if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark('velnor:open:outline-thread', { detail: answer.ms });
        end({ ids: answer.ids, counts: answer.counts });
      };
      thread.onerror = (event) => {
        event.preventDefault?.();
        end(null, `its thread stopped: ${event.message || 'no reason given'}`);
      };
      // A copy: the page keeps its snapshot for the save replica and the index's digest.
      const copy = snapshot.slice();
      thread.postMessage({ kind: 'outline', snapshot: copy }, [copy.buffer]);
    });
  }

  /** Ends the thread unasked (the book has a saved index). */
  close(): void {
    this.#thread?.terminate();
    this.#thread = null;
  }
}
