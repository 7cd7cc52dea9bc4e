// The preview document's thread: a module worker holding the import's document (see preview-doc-work.ts).
import { LoroDoc } from 'loro-crdt';
import { serveCrdtRequests } from '../../lib/crdt-worker';
import { PreviewDocWork, type DocAnswer, type DocRequest } from './preview-doc-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<DocRequest>) => void) | null; postMessage(m: DocAnswer, transfer?: Transferable[]): void };
const work = new PreviewDocWork(
  () => new LoroDoc(),
  (answer, transfer) => scope.postMessage(answer, transfer ?? []),
);
serveCrdtRequests(
  scope,
  (request) => work.handle(request),
  (request, message) => scope.postMessage({ id: request.id, kind: 'failed', message }),
);
