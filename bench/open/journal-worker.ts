// The journal page's thread apart: the engine from the page's module, the whole book and
// its journal brought in and the top level read once, as a warm-up of that size.
import { LoroDoc } from 'loro-crdt';
import { loadCrdt } from '../../ui/lib/crdt';
import { unframeJournal } from '../../ui/lib/framing';

const scope = self as unknown as { onmessage: ((e: MessageEvent<{ module: WebAssembly.Module; snapshot: Uint8Array; framed: Uint8Array }>) => void) | null; postMessage(m: number): void };

scope.onmessage = async (event) => {
  const started = performance.now();
  await loadCrdt(event.data.module);
  const doc = new LoroDoc();
  doc.import(event.data.snapshot);
  doc.importBatchDetailed(unframeJournal(event.data.framed).updates);
  doc.getTree('blocks').roots();
  doc.free();
  scope.postMessage(performance.now() - started);
};
