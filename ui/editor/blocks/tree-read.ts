// One read of the whole block tree: every live node's data as plain values, from a
// single call into the CRDT instead of several calls per node (each costs more than
// the work it serves on a book of thousands of blocks). Opening a document reads it
// once; the uid check and the block objects take what they need from it.
import type { LoroDoc, LoroTree } from 'loro-crdt';
import { UidIndex } from './uids';

/** What the read holds of one node. */
export interface NodeRead {
  /** The node's data as values: a text container reads as its string. */
  data: Record<string, unknown>;
  parent: string | null;
}

export interface TreeRead {
  /** Every live node by id. */
  nodes: Map<string, NodeRead>;
  /** The document's version when it was read: the read stands for it only. */
  readonly at: string;
}

interface JsonNode {
  id: string;
  meta?: Record<string, unknown>;
  children?: JsonNode[];
}

const versionOf = (doc: LoroDoc) => JSON.stringify(doc.frontiers());

export function readTree(doc: LoroDoc, tree: LoroTree = doc.getTree('blocks')): TreeRead {
  const nodes = new Map<string, NodeRead>();
  const walk = (list: JsonNode[] | undefined, parent: string | null) => {
    if (!list) return;
    for (const node of list) {
      nodes.set(node.id, { data: node.meta ?? {}, parent });
      walk(node.children, node.id);
    }
  };
  walk(tree.toJSON() as JsonNode[], null);
  return { nodes, at: versionOf(doc) };
}

/** Whether `read` still describes `doc`: nothing was committed or is pending since. */
export function readIsCurrent(read: TreeRead, doc: LoroDoc): boolean {
  return doc.getPendingTxnLength() === 0 && read.at === versionOf(doc);
}

/** The node's uid as `uidOf` reads it. */
export function readUid(node: NodeRead): string | undefined {
  const v = node.data.uid;
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** `soundUidIndex` over a read: the index when every live node holds a uid of its own, else null. */
export function soundUidIndexOf(read: TreeRead): UidIndex | null {
  const index = new UidIndex();
  const seen = new Set<string>();
  for (const [id, node] of read.nodes) {
    const uid = readUid(node);
    if (!uid || seen.has(uid)) return null;
    seen.add(uid);
    index.add(uid, id);
  }
  return index;
}


