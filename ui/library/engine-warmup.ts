// The CRDT engine warmed while the library is idle. JavaScriptCore runs a WebAssembly
// function in its interpreter until it has been called often enough, then compiles it,
// and optimises it only later: a book's first opening in a fresh process would pay that
// at the click, with the engine's compilation before it (the snapshot's decode and the
// crash journal's import several times slower than once the code is compiled). Once the
// library has been painted and the page is idle, a short-lived worker compiles the
// engine, hands the compiled module to the page (see `offerCrdtModule`) and runs a small
// book through what an opening and an import review ask of the engine
// (engine-warmup-work.ts). The code compiled for that work belongs to the module, which
// the page's engine and every worker given it share; the worker ends with its workload,
// and its memory with it. The page's thread does nothing for it but start the worker.
import { offerCrdtModule } from '../lib/crdt';
import { messageOf, report } from '../lib/report';

export type WarmUpAnswer = { kind: 'module'; module: WebAssembly.Module | null } | { kind: 'done'; ms: number } | { kind: 'failed'; message: string };

export interface WarmUpThread {
  postMessage(message: 'start'): void;
  onmessage: ((event: MessageEvent<WarmUpAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export interface WarmUpDeps {
  /** Calls back once the page is idle. */
  idle(then: () => void): void;
  /** The worker, or null where none can run. */
  thread(): WarmUpThread | null;
  /** Offers the page the module; `taken` is called when the page's loading takes it. */
  offer(module: Promise<WebAssembly.Module | null>, taken: () => void): void;
  mark(ms: number): void;
}

function whenIdle(then: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (fn: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  // Without idle callbacks, a pause after the first frames stands in for them.
  if (typeof idle === 'function') idle(then, { timeout: 2000 });
  else setTimeout(then, 200);
}

function startThread(): WarmUpThread | null {
  if (typeof Worker !== 'function') return null;
  return new Worker(new URL('./engine-warmup-worker.ts', import.meta.url), { type: 'module', name: 'velnor-engine-warmup' }) as unknown as WarmUpThread;
}

/** On the page's timeline, where a benchmark or a profile reads how long the warm-up took. */
function markWarmed(ms: number): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark('velnor:engine:warmed', { detail: ms });
}

const pageDeps: WarmUpDeps = { idle: whenIdle, thread: startThread, offer: offerCrdtModule, mark: markWarmed };

let warming: Promise<void> | null = null;

/**
 * Warms the engine once per page, after the page is next idle. Resolves when the worker
 * is done or where none can run; a failure is reported and resolves too, since a book
 * still opens without the warm-up (the page then compiles the engine itself).
 */
export function warmEngine(deps: WarmUpDeps = pageDeps): Promise<void> {
  warming ??= new Promise<void>((resolve) => deps.idle(resolve)).then(() => run(deps));
  return warming;
}

async function run(deps: WarmUpDeps): Promise<void> {
  let thread: WarmUpThread | null;
  try {
    thread = deps.thread();
  } catch (failure) {
    report('engine', `the engine's warm-up thread did not start: ${messageOf(failure)}`);
    return;
  }
  if (!thread) return;
  const running = thread;
  let handOver: (module: WebAssembly.Module | null) => void = () => {};
  let stop: () => void = () => {};
  // Once the page loads the engine for its own work (a book opened before the warm-up is
  // done), the thread stops: what it compiled so far stays, and it takes no more of the
  // machine from the opening.
  deps.offer(new Promise((resolve) => (handOver = resolve)), () => stop());
  await new Promise<void>((resolve) => {
    const end = (failure?: string) => {
      // A page loading that waits for the module compiles its own instead.
      handOver(null);
      if (failure) report('engine', failure);
      resolve();
    };
    stop = () => end();
    running.onmessage = (event) => {
      const answer = event.data;
      if (answer.kind === 'module') return handOver(answer.module);
      if (answer.kind === 'failed') return end(`the engine's warm-up failed: ${answer.message}`);
      deps.mark(answer.ms);
      end();
    };
    running.onerror = (event) => {
      event.preventDefault?.();
      end(`the engine's warm-up thread stopped: ${event.message || 'no reason given'}`);
    };
    running.postMessage('start');
  });
  running.terminate();
}

/** Forgets the page's warm-up (tests only). */
export function resetWarmUp(): void {
  warming = null;
}
