// Reading the document's uncommitted changes: which parents gained or lost
// children and which nodes changed type, before they are committed.
import type { LoroDoc } from 'loro-crdt';
import { nodeOfData } from './block-index';

export interface PendingChanges {
  /** Parents named by tree creations and moves (null: the top level). */
  parents: Set<string>;
  /** Nodes whose data `type` was set. */
  retyped: Set<string>;
  /** Whether a tree node was created, moved or deleted. */
  treeChanged: boolean;
}


type PendingJson = ReturnType<LoroDoc['getUncommittedOpsAsJson']>;
let last: { doc: LoroDoc; key: string; json: PendingJson } | null = null;

/**
 * The uncommitted operations as JSON. Every commit reads them several times
 * (structure fixes, undo grouping) and a large paste makes them long: the
 * answer is kept while the document's committed and pending operations stay
 * the same.
 */
export function uncommittedOps(doc: LoroDoc): PendingJson {
  const key = `${doc.opCount()}:${doc.getPendingTxnLength()}`;
  if (last && last.doc === doc && last.key === key) return last.json;
  const json = doc.getUncommittedOpsAsJson();
  last = { doc, key, json };
  return json;
}

export function readPending(doc: LoroDoc, treeName = 'blocks'): PendingChanges | null {
  if (doc.getPendingTxnLength() === 0) return null;
  const json = uncommittedOps(doc);
  if (!json) return null;
  const treeCid = `cid:root-${treeName}:Tree`;
  const out: PendingChanges = { parents: new Set(), retyped: new Set(), treeChanged: false };
  for (const change of json.changes ?? []) {
    for (const op of change.ops ?? []) {
      const content = op.content as { type?: string; parent?: string | null; key?: string };
      if (op.container === treeCid) {
        out.treeChanged = true;
        if ((content.type === 'create' || content.type === 'move') && content.parent) out.parents.add(content.parent);
        continue;
      }
      if (content.type === 'insert' && content.key === 'type') {
        const id = nodeOfData(op.container);
        if (id) out.retyped.add(id);
      }
    }
  }
  return out;
}
