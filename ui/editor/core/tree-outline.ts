// The shape of a document's block tree, read on another thread: the engine decodes the
// whole tree at its first look-up (in a long book 100-200 ms), and an editor opened
// without a saved index needs only the order of the nodes to draw its first screen. A
// thread reads the shape from the snapshot's bytes (`readTreeOutline`), the page opens
// its own copy of the snapshot with it (`outlineKids`, `BlockIndex.outlined`), reading
// each node's type from its data as it is asked for, and leaves the tree undecoded until
// something needs it.
import type { LoroDoc, LoroTreeNode, VersionVector } from 'loro-crdt';
import { TOP } from './block-index';

/** Every node of the tree, depth first: its id, and how many children follow it. */
export interface TreeOutline {
  ids: string[];
  counts: Int32Array;
}

/** An outline handed to an editor: the tree at `version` (that of the snapshot it was read from). */
export interface OutlineAt {
  kids: ReadonlyMap<string, readonly string[]>;
  version: VersionVector;
}

/** Reads the shape of `doc`'s block tree (on the thread that decodes it for this). */
export function readTreeOutline(doc: LoroDoc): TreeOutline {
  const ids: string[] = [];
  const counts: number[] = [];
  const walk = (nodes: readonly LoroTreeNode[]) => {
    for (const node of nodes) {
      ids.push(node.id as string);
      const kids = node.children() ?? [];
      counts.push(kids.length);
      if (kids.length) walk(kids);
    }
  };
  const roots = doc.getTree('blocks').roots();
  walk(roots);
  return { ids, counts: Int32Array.from(counts) };
}

const TREE_ID = /^\d+@\d+$/;

/**
 * The children of the top level (`TOP`) and of every node that has any, from an outline;
 * null when it is not one (a count past its end, an id twice, an id of no form).
 */
export function outlineKids(outline: TreeOutline): Map<string, string[]> | null {
  const { ids, counts } = outline;
  if (!Array.isArray(ids) || !(counts instanceof Int32Array) || counts.length !== ids.length) return null;
  const kids = new Map<string, string[]>([[TOP, []]]);
  // The lists being filled, with the number of children each still expects.
  const open: { list: string[]; left: number }[] = [{ list: kids.get(TOP)!, left: Infinity }];
  const seen = new Set<string>();
  for (let i = 0; i < ids.length; i++) {
    const id = ids[i];
    const count = counts[i];
    if (typeof id !== 'string' || !TREE_ID.test(id) || seen.has(id) || count < 0) return null;
    seen.add(id);
    while (open[open.length - 1].left === 0) open.pop();
    const holder = open[open.length - 1];
    holder.left--;
    holder.list.push(id);
    if (count > 0) {
      const list: string[] = [];
      kids.set(id, list);
      open.push({ list, left: count });
    }
  }
  if (open.some((o) => o.left !== Infinity && o.left > 0)) return null;
  return kids;
}
