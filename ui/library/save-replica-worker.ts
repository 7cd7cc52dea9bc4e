// The save replica's thread: a module worker holding a copy of the open book (see save-replica-work.ts).
import { LoroDoc } from 'loro-crdt';
import { loadCrdt } from '../lib/crdt';
import { markTextStyles } from '../editor/rich/mark-styles';
import { ReplicaWork, type ReplicaAnswer, type ReplicaRequest } from './save-replica-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<ReplicaRequest>) => void) | null; postMessage(m: ReplicaAnswer, transfer?: Transferable[]): void };
const work = new ReplicaWork(
  () => {
    const doc = new LoroDoc();
    doc.configTextStyle(markTextStyles);
    return doc;
  },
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
    ready.catch(() => {});
    return;
  }
  const loading = (ready ??= loadCrdt());
  queue = queue.then(async () => {
    try {
      await loading;
    } catch (failure) {
      const id = request.kind === 'save' ? request.id : 0;
      scope.postMessage({ id, kind: 'failed', message: `the document engine did not load: ${failure instanceof Error ? failure.message : String(failure)}` });
      return;
    }
    work.handle(request);
  });
};
