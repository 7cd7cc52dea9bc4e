// The message loop of a worker of the page that holds documents: its first message brings
// the engine's module as the page compiled it (`{ kind: 'engine', module }`), and every
// other request is handled after the engine loaded, one after another in the order they
// came. A loading that failed is answered to each request that waits on it.
import { loadCrdt } from './crdt';

export interface CrdtWorkerScope<Request> {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
}

export function serveCrdtRequests<Request extends { kind: string }>(
  scope: CrdtWorkerScope<Request>,
  handle: (request: Request) => void | Promise<void>,
  unloaded: (request: Request, message: string) => void,
): void {
  /** The engine's loading, started by the first message (which brings the page's compiled module). */
  let ready: Promise<void> | null = null;
  let queue: Promise<void> = Promise.resolve();
  scope.onmessage = (e) => {
    const request = e.data;
    if (request.kind === 'engine' && !ready) {
      const module = (request as { module?: WebAssembly.Module | null }).module;
      ready = loadCrdt(module ?? undefined);
      ready.catch(() => {});
      return;
    }
    const loading = (ready ??= loadCrdt());
    queue = queue.then(async () => {
      try {
        await loading;
      } catch (failure) {
        unloaded(request, `the document engine did not load: ${failure instanceof Error ? failure.message : String(failure)}`);
        return;
      }
      await handle(request);
    });
  };
}
