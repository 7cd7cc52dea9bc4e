// The structure operations of the gestures. Each makes all its moves,
// creations and deletions, commits once, then places the caret; each answers
// false when it does not apply.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock, Editor, RegionBlock } from '../../editor';
import {
  blocksOf,
  createDefaultBlock,
  createRegion,
  deepestLevel,
  firstTextBlock,
  insertionSpot,
  isRegionNode,
  levelAbove,
  moveAfterInOrder,
  moveUnder,
  placeCursorAt,
  regionLevelOf,
  regionTypeAtLevel,
  siblingNodes,
  siblingsUntilLevel,
} from './levels';

function commitThenCaret(editor: Editor, target: EditorBlock | null): true {
  void editor.commit();
  placeCursorAt(editor, target, 0);
  return true;
}

/** Begins a new region of the deepest level at `cut`; with `drop`, `cut` (a break line) goes. */
export function startScene(editor: Editor, cut: EditorBlock, drop = false): boolean {
  const deepest = deepestLevel(editor);
  const sceneType = regionTypeAtLevel(editor, deepest);
  const node = cut.node;
  const parent = node.parent();
  const parentId = parent?.id ?? null;
  const siblings = siblingNodes(editor, node);
  const s = node.index() ?? 0;
  let tail = siblings.slice(drop ? s + 1 : s);
  let scene: RegionBlock;
  if (parent && isRegionNode(parent) && regionLevelOf(editor, parent) === deepest) {
    scene = createRegion(editor, sceneType, parent.parent()?.id ?? null, (parent.index() ?? 0) + 1);
  } else {
    const stop = tail.findIndex((n) => isRegionNode(n));
    if (stop >= 0) tail = tail.slice(0, stop);
    let first = s;
    while (first > 0 && !isRegionNode(siblings[first - 1])) first--;
    const loose = siblings.slice(first, s);
    if (loose.length) {
      const before = createRegion(editor, sceneType, parentId, first);
      moveUnder(editor, loose, before.id);
      scene = createRegion(editor, sceneType, parentId, first + 1);
    } else scene = createRegion(editor, sceneType, parentId, s);
  }
  moveUnder(editor, tail, scene.id);
  const empty = tail.length ? null : createDefaultBlock(editor, scene.id, 0);
  if (drop) editor.edits.delete(cut);
  return commitThenCaret(editor, empty ?? firstTextBlock(editor, blocksOf(editor, tail)));
}

/** Replaces a region by one of the level above (`body`), or puts it inside one (`region`). */
export function raiseToLevelAbove(editor: Editor, region: RegionBlock, mode: 'body' | 'region'): boolean {
  const target = levelAbove(editor, regionLevelOf(editor, region));
  if (target === null) return false;
  const node = region.node;
  const spot = insertionSpot(editor, node, target);
  const following = siblingsUntilLevel(editor, node, target);
  const nodes: LoroTreeNode[] = mode === 'body' ? [...(node.children() ?? []), ...following] : [node, ...following];
  const made = createRegion(editor, regionTypeAtLevel(editor, target), spot.parentId, spot.index);
  moveUnder(editor, nodes, made.id);
  if (mode === 'body') editor.edits.delete(region);
  return commitThenCaret(editor, made);
}

export const replaceByLevelAbove = (editor: Editor, region: RegionBlock) => raiseToLevelAbove(editor, region, 'body');
export const wrapInLevelAbove = (editor: Editor, region: RegionBlock) => raiseToLevelAbove(editor, region, 'region');

/** Begins a region of the level just above the deepest at a blank line. */
export function startRegionAboveDeepest(editor: Editor, block: EditorBlock): boolean {
  const target = levelAbove(editor, deepestLevel(editor));
  if (target === null) return false;
  const spot = insertionSpot(editor, block.node, target);
  const nodes = [block.node, ...siblingsUntilLevel(editor, block.node, target)];
  const made = createRegion(editor, regionTypeAtLevel(editor, target), spot.parentId, spot.index);
  moveUnder(editor, nodes, made.id);
  return commitThenCaret(editor, made);
}

/** Removes a region and keeps its content in its place. */
export function dissolveRegion(editor: Editor, region: RegionBlock): boolean {
  const node = region.node;
  const kids = node.children() ?? [];
  const empty = kids.length ? null : createDefaultBlock(editor, node.parent()?.id ?? null, node.index() ?? 0);
  moveAfterInOrder(kids, node);
  editor.edits.delete(region);
  return commitThenCaret(editor, empty ?? firstTextBlock(editor, blocksOf(editor, kids)));
}

/** Moves a chapter's content into the chapter before it and removes the chapter. */
export function mergeIntoPreviousChapter(editor: Editor, region: RegionBlock, previous: LoroTreeNode): boolean {
  const kids = region.node.children() ?? [];
  const split = kids.findIndex((n) => isRegionNode(n));
  const loose = split < 0 ? kids : kids.slice(0, split);
  const regions = split < 0 ? [] : kids.slice(split);
  let target: EditorBlock[];
  if (loose.length || !regions.length) {
    const scene = createRegion(editor, regionTypeAtLevel(editor, deepestLevel(editor)), previous.id, previous.children()?.length ?? 0);
    moveUnder(editor, loose, scene.id);
    const empty = loose.length ? null : createDefaultBlock(editor, scene.id, 0);
    moveAfterInOrder(regions, scene.node);
    target = empty ? [empty] : blocksOf(editor, loose);
  } else {
    moveUnder(editor, regions, previous.id);
    target = blocksOf(editor, regions);
  }
  editor.edits.delete(region);
  return commitThenCaret(editor, firstTextBlock(editor, target));
}
