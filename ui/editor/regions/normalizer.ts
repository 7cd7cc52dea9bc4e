// Keeps regions nested by level before every commit that changes the tree or
// a type: a region never sits inside another container, nor inside a region
// at its own level or deeper.
import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { nodeOfData } from '../core/block-index';
import type { RegionsConfig } from './config';


/**
 * Whether the pending changes create, move or delete nodes, or write a type; the nodes
 * typed, and the nodes created or moved (only these, and the children of typed ones,
 * can have come to stand where a region may not).
 */
function pendingStructure(editor: Editor): { touched: boolean; typed: Set<string>; placed: Set<string> } {
  const none = { touched: false, typed: new Set<string>(), placed: new Set<string>() };
  const doc = editor.doc;
  if (doc.getPendingTxnLength() === 0) return none;
  const json = doc.getUncommittedOpsAsJson();
  if (!json) return none;
  const out = { touched: false, typed: new Set<string>(), placed: new Set<string>() };
  for (const change of json.changes ?? []) {
    for (const op of change.ops ?? []) {
      const c = op.content as { type?: string; key?: string; target?: string };
      if (op.container === 'cid:root-blocks:Tree') {
        out.touched = true;
        if ((c.type === 'create' || c.type === 'move') && c.target) out.placed.add(c.target);
        continue;
      }
      if (c.type === 'insert' && (c.key === 'type' || c.key === 'regionType')) {
        out.touched = true;
        const id = nodeOfData(op.container);
        if (id) out.typed.add(id);
      }
    }
  }
  return out;
}

const typeOf = (node: LoroTreeNode | undefined) => node?.data.get('type');
const isRegionNode = (node: LoroTreeNode | undefined) => typeOf(node) === 'region';

function live(editor: Editor, id: string): LoroTreeNode | null {
  if (!editor.tree.has(id as TreeID)) return null;
  const node = editor.tree.getNodeByID(id as TreeID);
  return node && !node.isDeleted() ? node : null;
}

/** The indexes from the top level down: document order compares them. */
function pathOf(node: LoroTreeNode): number[] {
  const out: number[] = [];
  for (let n: LoroTreeNode | undefined = node; n; n = n.parent()) out.push(n.index() ?? 0);
  return out.reverse();
}

function compare(a: number[], b: number[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] - b[i];
  return a.length - b.length;
}

/** The regions the pending changes may have misplaced: placed or typed ones, and the children of typed ones. */
function regionsInOrder(editor: Editor, typed: Set<string>, placed: Set<string>): LoroTreeNode[] {
  const ids = new Set<string>([...typed, ...placed]);
  for (const id of typed) for (const child of live(editor, id)?.children() ?? []) ids.add(child.id);
  const nodes: { node: LoroTreeNode; path: number[] }[] = [];
  for (const id of ids) {
    const node = live(editor, id);
    if (node && isRegionNode(node)) nodes.push({ node, path: pathOf(node) });
  }
  return nodes.sort((a, b) => compare(a.path, b.path)).map((x) => x.node);
}

export function normalizeRegions(editor: Editor, config: RegionsConfig): void {
  // Region blocks made in this transaction are mirrored already: a document without any has nothing to keep.
  if ((editor.mirror.blocksByType.get('region')?.size ?? 0) === 0) return;
  const pending = pendingStructure(editor);
  if (!pending.touched) return;
  const regions = regionsInOrder(editor, pending.typed, pending.placed);
  if (!regions.length) return;

  // 1. Out of every other container: after the outermost non-region ancestor below the nearest region.
  const movedAfter = new Map<string, LoroTreeNode>();
  for (const node of regions) {
    const parent = node.parent();
    if (!parent || isRegionNode(parent)) continue;
    let anchor = parent;
    for (let up = parent.parent(); up && !isRegionNode(up); up = up.parent()) anchor = up;
    const after = movedAfter.get(anchor.id) ?? anchor;
    node.moveAfter(after);
    movedAfter.set(anchor.id, node);
  }

  // 2. Out of a parent region at the same level or deeper, climbing until the parent is shallower.
  const leftOf = new Map<string, LoroTreeNode>();
  for (const node of regions) {
    const own = config.types.get(String(node.data.get('regionType')));
    if (!own) continue;
    for (let parent = node.parent(); parent && isRegionNode(parent); parent = node.parent()) {
      const def = config.types.get(String(parent.data.get('regionType')));
      if (!def || def.level < own.level) break;
      const after = leftOf.get(parent.id);
      node.moveAfter(after && !after.isDeleted() && after.parent()?.id === parent.parent()?.id ? after : parent);
      leftOf.set(parent.id, node);
    }
  }
}
