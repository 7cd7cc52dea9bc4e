// The save replica's thread: a module worker holding a copy of the open book (see save-replica-work.ts).
import { LoroDoc } from 'loro-crdt';
import { crdtMemoryBytes } from '../lib/crdt';
import { serveCrdtRequests } from '../lib/crdt-worker';
import { markTextStyles } from '../editor/document';
import { ReplicaWork, type ReplicaAnswer, type ReplicaRequest } from './save-replica-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<ReplicaRequest>) => void) | null; postMessage(m: ReplicaAnswer, transfer?: Transferable[]): void };
const work = new ReplicaWork(
  () => {
    const doc = new LoroDoc();
    doc.configTextStyle(markTextStyles);
    return doc;
  },
  (answer, transfer) => scope.postMessage(answer, transfer ?? []),
  crdtMemoryBytes,
);
serveCrdtRequests(
  scope,
  (request) => work.handle(request),
  (request, message) => scope.postMessage({ id: request.kind === 'save' ? request.id : 0, kind: 'failed', message }),
);
