// Ways of reading the manuscript's block tree out of the CRDT engine, each on a
// document freshly imported from the snapshot (the engine decodes a node's state
// on its first read): what one bulk read costs against a read per node.
import { LoroDoc, type LoroText, type LoroTree } from 'loro-crdt';
import { loadCrdt } from '../../ui/lib/crdt';
import { fetchBytes, publish } from './frames';

type Probe = (tree: LoroTree, doc: LoroDoc) => unknown;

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

async function run() {
  const [bytes] = await Promise.all([fetchBytes('./book.loro'), loadCrdt()]);
  const out: Record<string, number | string> = {};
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
