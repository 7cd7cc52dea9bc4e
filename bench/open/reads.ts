// Ways of reading the manuscript's block tree out of the CRDT engine, each on a
// document freshly imported from the snapshot (the engine decodes a node's state
// on its first read): what one bulk read costs against a read per node.
import { LoroDoc, type LoroText, type LoroTree } from 'loro-crdt';
import { loadCrdt } from '../../ui/lib/crdt';
import { fetchBytes, publish } from './frames';

type Probe = (tree: LoroTree, doc: LoroDoc) => unknown;

/** The ids of the first screen's blocks (the first 60 roots), as an index kept with the book would give them. */
let firstIds: string[] = [];

/** A first screen read through the nodes' data containers, by id, without reading the tree itself. */
function firstScreenByContainer(doc: LoroDoc): number {
  let n = 0;
  for (const id of firstIds) {
    const map = doc.getContainerById(`cid:${id}:Map` as never) as unknown as { get(k: string): unknown };
    n += String(map.get('type')).length;
    const text = map.get('text') as LoroText | undefined;
    n += text ? text.toDelta().length : 0;
  }
  return n;
}

const probes: Record<string, Probe> = {
  roots: (tree) => tree.roots().length,
  'roots+id': (tree) => tree.roots().map((n) => n.id).length,
  'roots+id+data+type+uid+text': (tree) => {
    let n = 0;
    for (const node of tree.roots()) {
      const data = node.data;
      n += String(node.id).length + String(data.get('type')).length + String(data.get('uid')).length;
      if (data.get('text')) n++;
    }
    return n;
  },
  'per node all + text id + string': (tree) => {
    let n = 0;
    for (const node of tree.roots()) {
      const data = node.data;
      n += String(node.id).length + String(data.get('type')).length + String(data.get('uid')).length;
      const text = data.get('text') as LoroText;
      n += text.id.length + text.toString().length;
    }
    return n;
  },
  'roots+id+data+shallow': (tree) => {
    let n = 0;
    for (const node of tree.roots()) {
      const v = node.data.getShallowValue() as Record<string, unknown>;
      n += String(node.id).length + String(v.type).length + String(v.uid).length + String(v.text).length;
    }
    return n;
  },
  'roots+id+data+type': (tree) => {
    let n = 0;
    for (const node of tree.roots()) n += String(node.id).length + String(node.data.get('type')).length;
    return n;
  },
  'roots+id+data+type+uid': (tree) => {
    let n = 0;
    for (const node of tree.roots()) {
      const data = node.data;
      n += String(node.id).length + String(data.get('type')).length + String(data.get('uid')).length;
    }
    return n;
  },
  'first screen by container id': (_tree, doc) => firstScreenByContainer(doc),
  'first screen by container id, then the tree touched': (tree, doc) => firstScreenByContainer(doc) + (tree.getNodeByID(firstIds[0] as never) ? 1 : 0),
  'first screen by node': (tree) => {
    let n = 0;
    for (const id of firstIds) {
      const data = tree.getNodeByID(id as never)!.data;
      n += String(data.get('type')).length;
      const text = data.get('text') as LoroText | undefined;
      n += text ? text.toDelta().length : 0;
    }
    return n;
  },
  'one node by id': (tree) => (tree.getNodeByID(firstIds[0] as never) ? 1 : 0),
  // The tree's state decoded and nothing handed over: what every first read of the tree pays.
  'has (the decode alone)': (tree) => (tree.has('0@0' as never) ? 1 : 0),
  'nodes()': (tree) => tree.nodes().length,
  frontiers: (_tree, doc) => doc.frontiers().length,
  'frontiers+oplogVersion': (_tree, doc) => doc.frontiers().length + doc.oplogVersion().length(),
  getNodes: (tree) => tree.getNodes({ withDeleted: false }).length,
  shallow: (tree) => tree.getShallowValue().length,
  toJSON: (tree) => (tree.toJSON() as unknown[]).length,
  deepWithId: (tree) => (tree.getDeepValueWithID().value as unknown[]).length,
  'doc.toJSON': (_tree, doc) => Object.keys(doc.toJSON() as object).length,
  'shallow+metaMapGet': (tree, doc) => {
    let n = 0;
    for (const v of tree.getShallowValue()) {
      const m = doc.getContainerById(v.meta) as unknown as { get(k: string): unknown };
      n += String(m.get('type')).length;
    }
    return n;
  },
};

/** String decoding alone, as the engine's glue does it for each string it hands over. */
function decoding(out: Record<string, number | string>) {
  const mem = new Uint8Array(1 << 16);
  const id = new TextEncoder().encode('1234@8098584272226778178');
  for (let i = 0; i + id.length < mem.length; i += id.length) mem.set(id, i);
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true, fatal: true });
  const n = 50_000;
  const len = id.length;
  let sink = 0;
  for (let round = 0; round < 3; round++) {
    let t = performance.now();
    for (let i = 0; i < n; i++) {
      const at = (i * len) % (mem.length - len);
      sink += decoder.decode(mem.subarray(at, at + len)).length;
    }
    out['decode 50k ids, TextDecoder'] = Math.min(Number(out['decode 50k ids, TextDecoder'] ?? Infinity), performance.now() - t);
    t = performance.now();
    for (let i = 0; i < n; i++) {
      const at = (i * len) % (mem.length - len);
      let s = '';
      for (let j = at, end = at + len; j < end; j++) s += String.fromCharCode(mem[j]);
      sink += s.length;
    }
    out['decode 50k ids, by code unit'] = Math.min(Number(out['decode 50k ids, by code unit'] ?? Infinity), performance.now() - t);
    t = performance.now();
    for (let i = 0; i < n; i++) {
      const at = (i * len) % (mem.length - len);
      sink += String.fromCharCode.apply(null, mem.subarray(at, at + len) as unknown as number[]).length;
    }
    out['decode 50k ids, fromCharCode.apply'] = Math.min(Number(out['decode 50k ids, fromCharCode.apply'] ?? Infinity), performance.now() - t);
  }
  out.sink = sink;
}

/** The first reads of the tree after each way of bringing the book and its journal in. */
function openings(bytes: Uint8Array, framed: Uint8Array, out: Record<string, number | string>) {
  const journal: Uint8Array[] = [];
  const view = new DataView(framed.buffer, framed.byteOffset, framed.byteLength);
  for (let at = 0; at < framed.length; ) {
    const n = view.getUint32(at, true);
    journal.push(framed.subarray(at + 4, at + 4 + n));
    at += 4 + n;
  }
  const ways: Record<string, (doc: LoroDoc) => void> = {
    'snapshot alone': (doc) => doc.import(bytes),
    'snapshot, journal in a batch': (doc) => {
      doc.import(bytes);
      doc.importBatch(journal);
    },
    'snapshot, journal one by one': (doc) => {
      doc.import(bytes);
      for (const u of journal) doc.import(u);
    },
    'snapshot, roots read, journal in a batch': (doc) => {
      doc.import(bytes);
      doc.getTree('blocks').roots();
      doc.importBatch(journal);
    },
    // As the application's opening brings them in: every record's outcome reported.
    'snapshot, journal in a detailed batch': (doc) => {
      doc.import(bytes);
      doc.importBatchDetailed(journal);
    },
    'snapshot and journal in one detailed batch': (doc) => doc.importBatchDetailed([bytes, ...journal]),
    // What the records would cost as one update: the engine's cost per record apart.
    'snapshot, the journal as one update, detached': (doc) => {
      doc.import(bytes);
      doc.detach();
      doc.import(merged);
      doc.checkoutToLatest();
    },
  };
  const whole = new LoroDoc();
  whole.import(bytes);
  const before = whole.oplogVersion();
  whole.importBatch(journal);
  const merged = whole.export({ mode: 'update', from: before });
  whole.free();
  for (let round = 0; round < 3; round++) {
    for (const [name, way] of Object.entries(ways)) {
      const doc = new LoroDoc();
      const t0 = performance.now();
      way(doc);
      const t1 = performance.now();
      const roots = doc.getTree('blocks').roots();
      const t2 = performance.now();
      for (const node of roots) node.data.get('type');
      const t3 = performance.now();
      const keep = (k: string, v: number) => (out[k] = Math.min(Number(out[k] ?? Infinity), v));
      keep(`${name}: bringing in`, t1 - t0);
      keep(`${name}: then roots`, t2 - t1);
      keep(`${name}: then types`, t3 - t2);
      doc.free();
    }
  }
}

async function run() {
  const [bytes, framed, ids] = await Promise.all([fetchBytes('./book.loro'), fetchBytes('./journal.bin'), fetchBytes('./first-ids.json'), loadCrdt()]);
  firstIds = JSON.parse(new TextDecoder().decode(ids)) as string[];
  const out: Record<string, number | string> = {};
  decoding(out);
  openings(bytes, framed, out);
  for (let round = 0; round < 3; round++) {
    for (const [name, probe] of Object.entries(probes)) {
      const doc = new LoroDoc();
      const i0 = performance.now();
      doc.import(bytes);
      const tree = doc.getTree('blocks');
      const t0 = performance.now();
      probe(tree, doc);
      const t1 = performance.now();
      // The same read again on the now decoded document.
      probe(tree, doc);
      const t2 = performance.now();
      const key = name;
      out[key + ' cold'] = Math.min(Number(out[key + ' cold'] ?? Infinity), t1 - t0);
      out[key + ' warm'] = Math.min(Number(out[key + ' warm'] ?? Infinity), t2 - t1);
      out['import'] = Math.min(Number(out['import'] ?? Infinity), t0 - i0);
      doc.free();
    }
  }
  const sample = new LoroDoc();
  sample.import(bytes);
  out.sampleDeep = JSON.stringify((sample.getTree('blocks').getDeepValueWithID().value as unknown[])[0]).slice(0, 400);
  out.sampleShallow = JSON.stringify(sample.getTree('blocks').getShallowValue()[0]).slice(0, 300);
  publish(out);
}
void run();
