// One way of bringing the manuscript's snapshot and its crash journal into the engine,
// named by the page's query (`?way=`), on the page's first document after a small book's
// warm-up on the same engine (as the application's warm-up leaves the engine's code):
// how long bringing them in takes, the first read of the tree's top level after it, and
// the engine's memory before and after (MB).
import init, { LoroDoc } from 'loro-crdt';
import { crdtModule, loadCrdt } from '../../ui/lib/crdt';
import { warmUp } from '../../ui/library/engine-warmup-work';
import { warmEngine } from '../../ui/library/engine-warmup';
import { unframeJournal } from '../../ui/lib/framing';
import { fetchBytes, publish } from './frames';

const ways: Record<string, (doc: LoroDoc, snapshot: Uint8Array, journal: Uint8Array[]) => void> = {
  detailed: (doc, snapshot, journal) => {
    doc.import(snapshot);
    doc.importBatchDetailed(journal);
  },
  batch: (doc, snapshot, journal) => {
    doc.import(snapshot);
    doc.importBatch(journal);
  },
  together: (doc, snapshot, journal) => doc.importBatchDetailed([snapshot, ...journal]),
  snapshot: (doc, snapshot) => doc.import(snapshot),
};

/** Ways whose timed part is only the journal's records, after an untimed setup on the same document. */
const apart: Record<string, (doc: LoroDoc, snapshot: Uint8Array, journal: Uint8Array[]) => () => void> = {
  // The records again, every one already in: what handing them over and decoding them costs.
  again: (doc, snapshot, journal) => {
    doc.import(snapshot);
    doc.importBatch(journal);
    return () => doc.importBatch(journal);
  },
  // The same changes as one update, imported as a batch imports: what the records cost as records.
  merged: (doc, snapshot, journal) => {
    const whole = new LoroDoc();
    whole.import(snapshot);
    const from = whole.oplogVersion();
    whole.importBatch(journal);
    const merged = whole.export({ mode: 'update', from });
    whole.free();
    doc.import(snapshot);
    return () => {
      doc.detach();
      doc.import(merged);
      doc.checkoutToLatest();
    };
  },
};

async function run() {
  const query = new URLSearchParams(location.search);
  const name = query.get('way') ?? 'detailed';
  const way = ways[name];
  const setup = apart[name];
  // How the engine's code is warmed first: a small book on the page (the default), the
  // application's warm-up on its own thread (then also the whole book and journal on a
  // thread of the page's module), the whole book and journal on the page, or not.
  const warm = query.get('warm') ?? 'page';
  if (warm === 'worker' || warm === 'workerfull') await warmEngine();
  const [snapshot, framed] = await Promise.all([fetchBytes('./book.loro'), fetchBytes('./journal.bin'), loadCrdt()]);
  const journal = unframeJournal(framed).updates;
  if (warm === 'page') warmUp();
  if (warm === 'workerfull') {
    const thread = new Worker(new URL('./journal-worker.ts', import.meta.url), { type: 'module' });
    await new Promise((done) => {
      thread.onmessage = done;
      thread.postMessage({ module: crdtModule(), snapshot, framed });
    });
    thread.terminate();
  }
  if (warm === 'full') {
    const copy = new LoroDoc();
    copy.import(snapshot);
    copy.importBatchDetailed(journal);
    copy.getTree('blocks').roots();
    copy.free();
  }
  // The loaded engine's exports again (the initialiser answers them once loaded).
  const { memory } = (await (init as unknown as () => Promise<{ memory: WebAssembly.Memory }>)()) as { memory: WebAssembly.Memory };
  const mb = () => memory.buffer.byteLength / 2 ** 20;
  const before = mb();
  const t1 = performance.now();
  const doc = new LoroDoc();
  let t2: number;
  if (setup) {
    const timed = setup(doc, snapshot, journal);
    const t = performance.now();
    timed();
    t2 = performance.now();
    publish({ records: t2 - t });
    return;
  }
  way(doc, snapshot, journal);
  t2 = performance.now();
  const ids = doc.getTree('blocks').roots().map((n) => n.id);
  const t3 = performance.now();
  publish({ bringIn: t2 - t1, roots: t3 - t2, ids: ids.length, memoryBefore: before, memoryAfter: mb() });
}
void run();
