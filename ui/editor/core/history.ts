// What changed in a document since one of its versions, read from the document's own
// history rather than from its events: an opening that takes a saved index learns
// which nodes, data maps and texts the changes after it touched without a subscriber,
// whose events make the engine resolve the path of every changed text through the
// whole tree (on a long book the largest share of importing a crash journal).
import type { LoroDoc, LoroMap, LoroText, VersionVector } from 'loro-crdt';
import { nodeOfData } from './block-index';

/** A version as its frontiers (the saved index keeps them). */
export interface Version {
  peer: string;
  counter: number;
}

/** The parts of the block tree that changes touched; a node is named by its tree id. */
export interface TreeChanges {
  /** Nodes created, moved or deleted, in no order; empty when the tree did not change. */
  nodes: Set<string>;
  /** Nodes whose data map changed (a type, a uid or a new text set in it). */
  data: Set<string>;
  /** Nodes whose `text` changed. */
  texts: Set<string>;
  /** Nodes a map inside whose data changed (a region's fields), the data map itself unchanged. */
  nested: Set<string>;
}

const TREE = 'cid:root-blocks:Tree';

/** The tree id of the node a map is the data of, or null for any other map. */
function nodeOf(map: LoroMap | undefined): string | null {
  if (!map || map.parent()?.id !== TREE) return null;
  return nodeOfData(map.id);
}

/**
 * The changes of `doc` after version `at` (every operation the document holds that `at`
 * does not include, its own and other peers' alike; `at` as frontiers or, cheaper, as the
 * version vector the document had then), as the parts of the block tree they
 * touched. Data maps nested elsewhere and texts under another key are left out, as the
 * tree's own events would name them under other paths.
 */
export function treeChangesSince(doc: LoroDoc, at: readonly Version[] | VersionVector): TreeChanges {
  const out: TreeChanges = { nodes: new Set(), data: new Set(), texts: new Set(), nested: new Set() };
  const from = (Array.isArray(at) ? doc.frontiersToVV(at as never) : (at as VersionVector)).toJSON();
  const spans: { peer: `${number}`; counter: number; length: number }[] = [];
  for (const [peer, end] of doc.oplogVersion().toJSON()) {
    const start = from.get(peer) ?? 0;
    if (end > start) spans.push({ peer, counter: start, length: end - start });
  }
  let tree = false;
  for (const span of spans) {
    for (const cid of doc.getChangedContainersIn({ peer: span.peer, counter: span.counter }, span.length)) {
      if (cid === TREE) {
        tree = true;
        continue;
      }
      // Holders are read from the containers themselves: asking for a path would make
      // the engine walk the tree.
      if (cid.endsWith(':Map')) {
        const map = doc.getContainerById(cid) as LoroMap | undefined;
        const node = nodeOf(map);
        if (node) out.data.add(node);
        else {
          const holder = nodeOf(map?.parent() as LoroMap | undefined);
          if (holder) out.nested.add(holder);
        }
        continue;
      }
      if (!cid.endsWith(':Text')) continue;
      const holder = (doc.getContainerById(cid) as LoroText | undefined)?.parent() as LoroMap | undefined;
      const node = nodeOf(holder);
      if (node && (holder!.get('text') as LoroText | undefined)?.id === cid) out.texts.add(node);
    }
  }
  // The tree's operations name their nodes; only then is the history read as operations.
  if (tree) {
    for (const span of spans) {
      for (const change of doc.exportJsonInIdSpan(span)) {
        for (const op of change.ops) if (op.container === TREE) out.nodes.add((op.content as { target: string }).target);
      }
    }
  }
  return out;
}
