// The thread that reads the top level of a book's tree from its snapshot (see roots-reader.ts).
import { LoroDoc } from 'loro-crdt';
import { serveCrdtRequests } from '../lib/crdt-worker';
import { messageOf } from '../lib/report';
import type { Frontier } from '../editor/core/saved-index';
import type { RootsAnswer, RootsRequest } from './roots-reader';

const scope = self as unknown as { onmessage: ((e: MessageEvent<RootsRequest>) => void) | null; postMessage(m: RootsAnswer): void };

serveCrdtRequests<RootsRequest>(
  scope,
  (request) => {
    if (request.kind !== 'roots') return;
    const started = performance.now();
    const doc = new LoroDoc();
    try {
      doc.import(request.snapshot);
      const ids = doc.getTree('blocks').roots().map((node) => node.id as string);
      scope.postMessage({ kind: 'roots', ids, at: doc.frontiers() as Frontier[], ms: performance.now() - started });
    } catch (failure) {
      scope.postMessage({ kind: 'failed', message: messageOf(failure) });
    } finally {
      doc.free();
    }
  },
  (_request, message) => scope.postMessage({ kind: 'failed', message }),
);
