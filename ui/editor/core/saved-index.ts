// What an editor knows of its document's tree at one version, written down so
// that a later opening of the same version takes it instead of reading every
// node: the structure (ids in order, by parent), each node's type, each block's
// words, the uids that name another node and the data values its readers keep
// (`editor.registries.indexDetails`: a region's type). It stands for the document only at
// the exact version it names (its frontiers); anything else is refused and the
// tree is read.
import type { LoroDoc } from 'loro-crdt';
import { UID_PREFIX } from './uids';
import { TOP, dataOf, type BlockKinds } from './block-index';
import type { EditorFace } from './editor-face';

/** Bumped whenever the form, or the way words are counted, changes: an older one is then read again. */
export const savedIndexVersion = 1;

export interface Frontier {
  peer: string;
  counter: number;
}

/** An index read back: the version it stands for, and the tree as the editor's index holds it. */
export interface SavedIndex {
  at: Frontier[];
  kids: Map<string, string[]>;
  parent: Map<string, string>;
  type: Map<string, string>;
  /** Whether nodes of each type held children. */
  containers: Map<string, boolean>;
  /** Own words of the blocks counted when it was written. */
  words: Map<string, number>;
  /** Whether every node then held a uid of its own; `uids` lists those that name another node. */
  sound: boolean;
  uids: [string, string][];
  /** Per data key, each node's value as its reader knew it (nodes it had not read are absent). */
  details: Map<string, Map<string, string>>;
}

interface SavedJson {
  v: number;
  at: [string, number][];
  peers: string[];
  types: string[];
  /** Per node, depth first: counter (less the previous node's), peer, type, own words (-1: not counted), children (-1: not a container). */
  nodes: number[];
  sound: boolean;
  /** [uid, node ordinal] of the nodes whose uid is not `u:` + their own id. */
  uids: [string, number][];
  /** Per data key: its values, and [node ordinal, value's place] pairs. Absent in an index written before it. */
  details?: Record<string, { values: string[]; nodes: number[] }>;
}

export function sameFrontiers(a: readonly Frontier[], b: readonly Frontier[]): boolean {
  if (a.length !== b.length) return false;
  const key = (f: Frontier) => `${f.counter}@${f.peer}`;
  const x = a.map(key).sort();
  const y = b.map(key).sort();
  return x.every((k, i) => k === y[i]);
}

/** The editor's index, counts and uids as text, standing for the document at `at`. */
export function writeSavedIndex(editor: EditorFace, at: readonly Frontier[]): string {
  const steps = savedIndexSteps(editor, at);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** Nodes written between two steps of `savedIndexSteps`. */
const nodesPerStep = 200;

/**
 * `writeSavedIndex` as steps, for a caller that gives the page its turn between slices
 * of them; the editor must stand for the document at `at` at every step (the caller
 * checks that nothing changed meanwhile).
 */
export function* savedIndexSteps(editor: EditorFace, at: readonly Frontier[]): Generator<void, string, void> {
  const { index, wordCounts } = editor;
  const peers = new Map<string, number>();
  const types = new Map<string, number>();
  // The nodes' numbers, written out as text a step's worth at a time: the whole array is
  // never written in one go.
  const nodes: number[] = [];
  const written: string[] = [];
  const writeNodes = () => {
    if (nodes.length) written.push(nodes.join(','));
    nodes.length = 0;
  };
  const ordinal = new Map<string, number>();
  const details = [...editor.registries.indexDetails].map(([key, read]) => ({ key, read, values: new Map<string, number>(), nodes: [] as number[] }));
  let previous = 0;
  function* walk(parent: string): Generator<void, void, void> {
    for (const id of index.childIds(parent)) {
      if (ordinal.size % nodesPerStep === nodesPerStep - 1) {
        writeNodes();
        yield;
      }
      const split = id.indexOf('@');
      const counter = Number(id.slice(0, split));
      const peer = id.slice(split + 1);
      let p = peers.get(peer);
      if (p === undefined) peers.set(peer, (p = peers.size));
      const type = index.typeOf(id) ?? 'block';
      let t = types.get(type);
      if (t === undefined) types.set(type, (t = types.size));
      for (const detail of details) {
        const value = detail.read(id);
        if (typeof value !== 'string') continue;
        let v = detail.values.get(value);
        if (v === undefined) detail.values.set(value, (v = detail.values.size));
        detail.nodes.push(ordinal.size, v);
      }
      ordinal.set(id, ordinal.size);
      const holds = index.holdsChildren(id);
      nodes.push(counter - previous, p, t, wordCounts.known(id) ?? -1, holds ? index.childIds(id).length : -1);
      previous = counter;
      if (holds) yield* walk(id);
    }
  }
  yield* walk(TOP);
  writeNodes();
  const uids = editor.stableIds ? yield* editor.uids.exceptionSteps() : null;
  // The text of `SavedJson`, its keys in their order, the nodes' numbers as written above.
  const head: Omit<SavedJson, 'nodes' | 'sound' | 'uids'> = {
    v: savedIndexVersion,
    at: at.map((f) => [f.peer, f.counter]),
    peers: [...peers.keys()],
    types: [...types.keys()],
  };
  const tail: Pick<SavedJson, 'sound' | 'uids' | 'details'> = {
    sound: uids !== null,
    uids: (uids ?? []).filter(([, id]) => ordinal.has(id)).map(([uid, id]) => [uid, ordinal.get(id)!]),
  };
  if (details.length) tail.details = Object.fromEntries(details.map((d) => [d.key, { values: [...d.values.keys()], nodes: d.nodes }]));
  return `${JSON.stringify(head).slice(0, -1)},"nodes":[${written.join(',')}],${JSON.stringify(tail).slice(1)}`;
}

const isCount = (n: unknown): n is number => Number.isInteger(n) && (n as number) >= -1;

/**
 * Reads a saved index back: null when it is not one (or of another form). Whether it
 * stands for a document is for the caller to check (`sameFrontiers` with its
 * version), and whether it fits the editor's block types for the editor.
 */
export function readSavedIndex(text: string): SavedIndex | null {
  let json: SavedJson;
  try {
    json = JSON.parse(text) as SavedJson;
  } catch {
    return null;
  }
  if (!json || typeof json !== 'object' || json.v !== savedIndexVersion) return null;
  const { at, peers, types, nodes, uids } = json;
  if (!Array.isArray(at) || !Array.isArray(peers) || !Array.isArray(types) || !Array.isArray(nodes) || !Array.isArray(uids)) return null;
  if (!peers.every((p) => typeof p === 'string' && /^\d+$/.test(p)) || !types.every((t) => typeof t === 'string' && t !== '')) return null;
  if (nodes.length % 5 !== 0) return null;
  const frontiers = at.map(([peer, counter]) => ({ peer, counter }));
  if (!frontiers.every((f) => typeof f.peer === 'string' && Number.isInteger(f.counter))) return null;

  const out: SavedIndex = { at: frontiers, kids: new Map([[TOP, []]]), parent: new Map(), type: new Map(), containers: new Map(), words: new Map(), sound: json.sound === true, uids: [], details: new Map() };
  const ids: string[] = [];
  // The lists being filled, with the number of children each still expects.
  const open: { id: string; left: number }[] = [{ id: TOP, left: Infinity }];
  let previous = 0;
  for (let i = 0; i < nodes.length; i += 5) {
    const [delta, p, t, words, kids] = [nodes[i], nodes[i + 1], nodes[i + 2], nodes[i + 3], nodes[i + 4]];
    if (!Number.isInteger(delta) || !isCount(words) || !isCount(kids)) return null;
    const peer = peers[p];
    const type = types[t];
    if (peer === undefined || type === undefined) return null;
    const counter = previous + delta;
    previous = counter;
    if (counter < 0) return null;
    const id = `${counter}@${peer}`;
    if (out.parent.has(id)) return null;
    while (open[open.length - 1].left === 0) open.pop();
    const holder = open[open.length - 1];
    holder.left--;
    out.kids.get(holder.id)!.push(id);
    out.parent.set(id, holder.id);
    out.type.set(id, type);
    if (words >= 0) out.words.set(id, words);
    out.containers.set(type, kids >= 0);
    if (kids >= 0) {
      out.kids.set(id, []);
      open.push({ id, left: kids });
    }
    ids.push(id);
  }
  if (open.some((o) => o.id !== TOP && o.left > 0)) return null;
  for (const entry of uids) {
    if (!Array.isArray(entry) || typeof entry[0] !== 'string' || !entry[0].startsWith(UID_PREFIX)) return null;
    const id = ids[entry[1]];
    if (id === undefined) return null;
    out.uids.push([entry[0], id]);
  }
  const details = readDetails(json.details, ids);
  if (!details) return null;
  out.details = details;
  return out;
}

/** The details of a saved index by key and node id; null when they are malformed, none when absent. */
function readDetails(json: unknown, ids: readonly string[]): Map<string, Map<string, string>> | null {
  const out = new Map<string, Map<string, string>>();
  if (json === undefined) return out;
  if (!json || typeof json !== 'object' || Array.isArray(json)) return null;
  for (const [key, detail] of Object.entries(json as Record<string, unknown>)) {
    const { values, nodes } = (detail ?? {}) as { values?: unknown; nodes?: unknown };
    if (!Array.isArray(values) || !values.every((v) => typeof v === 'string') || !Array.isArray(nodes) || nodes.length % 2 !== 0) return null;
    const byId = new Map<string, string>();
    for (let i = 0; i < nodes.length; i += 2) {
      const id = Number.isInteger(nodes[i]) ? ids[nodes[i]] : undefined;
      const value = Number.isInteger(nodes[i + 1]) ? (values[nodes[i + 1]] as string | undefined) : undefined;
      if (id === undefined || value === undefined || byId.has(id)) return null;
      byId.set(id, value);
    }
    out.set(key, byId);
  }
  return out;
}

/**
 * Whether a saved index fits a document and an editor: every type is a container
 * exactly when the editor's block types make it one, and its first and last ids name
 * nodes of the document (a cheap look that it is this document's).
 */
export function savedIndexFits(saved: SavedIndex, doc: LoroDoc, kinds: BlockKinds): boolean {
  for (const [type, container] of saved.containers) if (kinds.isContainer(type) !== container) return false;
  const top = saved.kids.get(TOP)!;
  let last: string | undefined = top[top.length - 1];
  for (let kids = last === undefined ? undefined : saved.kids.get(last); kids?.length; kids = saved.kids.get(last)) last = kids[kids.length - 1];
  for (const id of [top[0], last]) if (id !== undefined && !dataOf(doc, id)) return false;
  return true;
}
