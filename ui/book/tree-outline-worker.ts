// The thread reading a book's tree outline from its snapshot (see tree-outline-reader.ts).
import { LoroDoc } from 'loro-crdt';
import { reserveCrdtRoom } from '../lib/crdt';
import { serveCrdtRequests } from '../lib/crdt-worker';
import { readTreeOutline } from '../editor/document';
import type { OutlineAnswer, OutlineRequest } from './tree-outline-reader';

const scope = self as unknown as { onmessage: ((e: MessageEvent<OutlineRequest>) => void) | null; postMessage(m: OutlineAnswer, transfer?: Transferable[]): void };
const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** What decoding a book's tree takes of the engine's memory, about, for each byte of its snapshot (a 1.6 MB one took 30 MB). */
const ROOM_PER_BYTE = 24;

serveCrdtRequests(
  scope,
  (request) => {
    if (request.kind !== 'outline') return;
    const started = performance.now();
    // The memory the decode needs, at once: grown a page at a time, the decode took half as long again.
    reserveCrdtRoom(Math.max(32 << 20, request.snapshot.length * ROOM_PER_BYTE));
    const doc = new LoroDoc();
    try {
      doc.import(request.snapshot);
      const imported = performance.now();
      const { ids, counts } = readTreeOutline(doc);
      scope.postMessage({ kind: 'outline', ids, counts, ms: { import: imported - started, read: performance.now() - imported } }, [counts.buffer]);
    } catch (failure) {
      scope.postMessage({ kind: 'failed', message: messageOf(failure) });
    } finally {
      doc.free();
    }
  },
  (_, message) => scope.postMessage({ kind: 'failed', message }),
);
