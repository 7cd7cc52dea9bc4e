// The preview document's thread: a module worker holding the import's document (see preview-doc-work.ts).
import { LoroDoc } from 'loro-crdt';
import { loadCrdt } from '../../lib/crdt';
import { PreviewDocWork, type DocAnswer, type DocRequest } from './preview-doc-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<DocRequest>) => void) | null; postMessage(m: DocAnswer, transfer?: Transferable[]): void };
const work = new PreviewDocWork(
  () => new LoroDoc(),
  (answer, transfer) => scope.postMessage(answer, transfer ?? []),
);
const ready = loadCrdt();
// Requests are handled one after another, in the order they came.
let queue: Promise<void> = Promise.resolve();
scope.onmessage = (e) => {
  const request = e.data;
  queue = queue.then(async () => {
    try {
      await ready;
    } catch (failure) {
      scope.postMessage({ id: request.id, kind: 'failed', message: `the document engine did not load: ${failure instanceof Error ? failure.message : String(failure)}` });
      return;
    }
    await work.handle(request);
  });
};
