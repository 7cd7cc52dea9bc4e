// Where a drag over the plan would drop: the container and index of a moved place, or
// the destination of moved text blocks, with the height and indent of the drop line.
// Only a move the outline accepts, and that lands where the pointer shows, is a drop.

import {
  isUsefulOutline,
  outlineMoveText,
  outlineMoveTo,
  outlinePath,
  type OutlineNode,
  type TextDestination,
} from '../outline';
import type { PlanRow } from './plan-rows';

export const indentStep = 22;
export const lineInset = 28;

export interface RowRect {
  top: number;
  bottom: number;
}

export type Dragged = { region: string } | { blocks: string[] };

export interface DropInput {
  rows: readonly PlanRow[];
  /** The page rectangle of each row, in the same order. */
  rects: readonly RowRect[];
  pointer: { x: number; y: number };
  list: { left: number; top: number; right: number; bottom: number };
  tree: OutlineNode;
  /** Every block id to its position in reading order. */
  order: ReadonlyMap<string, number>;
  dragged: Dragged;
}

export type Drop =
  | { kind: 'region'; parent: string | null; index: number; depth: number; line: number }
  | { kind: 'blocks'; to: TextDestination; depth: number; line: number };

/** The block a row stands for, in reading order. */
function rowBlock(row: PlanRow): string | null {
  switch (row.kind) {
    case 'place':
    case 'sub':
      return row.region?.block.id ?? null;
    case 'run':
      return row.all[0]?.id ?? null;
    default:
      return row.block.id;
  }
}

const isPlace = (row: PlanRow | undefined): row is Extract<PlanRow, { kind: 'place' | 'sub' }> =>
  !!row && (row.kind === 'place' || row.kind === 'sub') && row.region !== null;

function readingOrder(tree: OutlineNode): string[] {
  const out: string[] = [];
  const walk = (node: OutlineNode) => node.children.forEach((c) => (out.push(c.id!), walk(c)));
  walk(tree);
  return out;
}

function subtreeIds(tree: OutlineNode, id: string): Set<string> {
  const path = outlinePath(tree, id);
  const out = new Set<string>();
  const walk = (node: OutlineNode) => node.children.forEach((c) => (out.add(c.id!), walk(c)));
  if (path) {
    out.add(id);
    walk(path[path.length - 1]);
  }
  return out;
}

export function dropChoice({ rows, rects, pointer, list, tree, order, dragged }: DropInput): Drop | null {
  if (pointer.x < list.left || pointer.x > list.right || pointer.y < list.top || pointer.y > list.bottom) return null;
  let gap = rows.length;
  for (let i = 0; i < rows.length; i++) {
    if ((rects[i].top + rects[i].bottom) / 2 > pointer.y) {
      gap = i;
      break;
    }
  }
  const above = rows[gap - 1];
  const below = rows[gap];
  const line = (below ? rects[gap].top : (rects[rows.length - 1]?.bottom ?? list.top)) - 1;
  const belowBlock = below ? rowBlock(below) : null;
  const gapOrder = belowBlock !== null ? (order.get(belowBlock) ?? Infinity) : Infinity;

  if ('blocks' in dragged) {
    let to: TextDestination;
    let depth: number;
    if (!above) [to, depth] = [{ place: null }, 0];
    else if (isPlace(above)) [to, depth] = [{ place: above.region!.block.id }, above.depth + 1];
    else if (above.kind === 'block' || above.kind === 'ghost') [to, depth] = [{ after: above.block.id }, above.depth];
    else if (above.kind === 'run' && above.open) [to, depth] = [{ place: above.owner?.block.id ?? null }, above.depth + 1];
    else if (above.kind === 'run' && above.all.length) [to, depth] = [{ after: above.all[above.all.length - 1].id }, above.depth];
    else return null;
    return isUsefulOutline(tree, outlineMoveText(tree, dragged.blocks, to)) ? { kind: 'blocks', to, depth, line } : null;
  }

  const id = dragged.region;
  const moving = subtreeIds(tree, id);
  // Where the place must land: after every other block above the gap.
  const wantedAt = readingOrder(tree).filter((b) => !moving.has(b) && (order.get(b) ?? Infinity) < gapOrder).length;
  const wantedDepth = Math.round((pointer.x - list.left - lineInset) / indentStep);
  const candidates = new Map<string | null, number>();
  const addWithAncestors = (row: PlanRow | undefined) => {
    if (!isPlace(row)) return;
    const path = outlinePath(tree, row.region!.block.id);
    if (!path) return;
    path.forEach((node, k) => candidates.set(node.id, k - 1));
  };
  addWithAncestors(above);
  addWithAncestors(below);
  candidates.set(null, -1);
  let best: Drop | null = null;
  for (const [parent, containerDepth] of candidates) {
    const container = outlinePath(tree, parent)?.at(-1);
    if (!container || container.kind === 'text') continue;
    const index = container.children.filter((c) => c.kind === 'region' && (order.get(c.id!) ?? Infinity) < gapOrder).length;
    const result = outlineMoveTo(tree, id, parent, index);
    if (!isUsefulOutline(tree, result)) continue;
    const after = readingOrder(result.tree).filter((b) => b === id || !moving.has(b));
    if (after.indexOf(id) !== wantedAt) continue;
    const depth = containerDepth + 1;
    if (!best || Math.abs(depth - wantedDepth) < Math.abs(best.depth - wantedDepth) || (Math.abs(depth - wantedDepth) === Math.abs(best.depth - wantedDepth) && depth < best.depth)) {
      best = { kind: 'region', parent, index, depth, line };
    }
  }
  return best;
}

/** The drop line's left edge in the list, for a drop depth. */
export const dropLineLeft = (depth: number): number => lineInset + indentStep * depth;
