// The thread reading a book's tree outline from its snapshot (see tree-outline-reader.ts).
import { LoroDoc } from 'loro-crdt';
import { serveCrdtRequests } from '../lib/crdt-worker';
import { readTreeOutline } from '../editor/document';
import type { OutlineAnswer, OutlineRequest } from './tree-outline-reader';

const scope = self as unknown as { onmessage: ((e: MessageEvent<OutlineRequest>) => void) | null; postMessage(m: OutlineAnswer, transfer?: Transferable[]): void };
const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

serveCrdtRequests(
  scope,
  (request) => {
    if (request.kind !== 'outline') return;
    const doc = new LoroDoc();
    try {
      doc.import(request.snapshot);
      const { ids, counts } = readTreeOutline(doc);
      scope.postMessage({ kind: 'outline', ids, counts }, [counts.buffer]);
    } catch (failure) {
      scope.postMessage({ kind: 'failed', message: messageOf(failure) });
    } finally {
      doc.free();
    }
  },
  (_, message) => scope.postMessage({ kind: 'failed', message }),
);
