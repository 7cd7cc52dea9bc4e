// The preview document's thread: a module worker holding the import's document (see preview-doc-work.ts).
import { LoroDoc } from 'loro-crdt';
import { loadCrdt } from '../../lib/crdt';
import { PreviewDocWork, type DocAnswer, type DocRequest } from './preview-doc-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<DocRequest>) => void) | null; postMessage(m: DocAnswer, transfer?: Transferable[]): void };
const work = new PreviewDocWork(
  () => new LoroDoc(),
  (answer, transfer) => scope.postMessage(answer, transfer ?? []),
);
/** The engine's loading, started by the first message (which brings the page's compiled module). */
let ready: Promise<void> | null = null;
// Requests are handled one after another, in the order they came.
let queue: Promise<void> = Promise.resolve();
scope.onmessage = (e) => {
  const request = e.data;
  if (request.kind === 'engine' && !ready) {
    ready = loadCrdt(request.module ?? undefined);
    // A failed loading is answered to each request that waits on it.
    ready.catch(() => {});
    return;
  }
  const loading = (ready ??= loadCrdt());
  queue = queue.then(async () => {
    try {
      await loading;
    } catch (failure) {
      scope.postMessage({ id: request.id, kind: 'failed', message: `the document engine did not load: ${failure instanceof Error ? failure.message : String(failure)}` });
      return;
    }
    await work.handle(request);
  });
};
