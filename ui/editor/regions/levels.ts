// The levels of a book's region types as the structure gestures, the plan's
// placement and the import and export read them: which level is a scene, a
// chapter or a part, which type lives at a level, and where a region of a
// level goes for a block.
import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { configOf } from './system';
import { isRegion, type RegionBlock } from './region-block';

/** The kind names by order of level, deepest first. */
export const levelKinds = ['scene', 'chapter', 'part'] as const;
export type LevelKind = (typeof levelKinds)[number];

type Holder = { data: { get(key: string): unknown } };

/** The distinct configured levels, the largest number first. */
export function levelsDeepestFirst(editor: Editor): number[] {
  return [...new Set([...configOf(editor).types.values()].map((t) => t.level))].sort((a, b) => b - a);
}

export function deepestLevel(editor: Editor): number {
  return configOf(editor).maxLevel;
}

/** `scene`, `chapter` or `part` by the level's rank from the deepest; null for a fourth level. */
export function kindOfLevel(editor: Editor, level: number): LevelKind | null {
  const i = levelsDeepestFirst(editor).indexOf(level);
  return i >= 0 && i < levelKinds.length ? levelKinds[i] : null;
}

/** The nearest configured level above (a smaller number), else null. */
export function levelAbove(editor: Editor, level: number): number | null {
  const above = levelsDeepestFirst(editor).filter((l) => l < level);
  return above.length ? Math.max(...above) : null;
}

/** The first configured type of a level; it throws when none has it. */
export function regionTypeAtLevel(editor: Editor, level: number): string {
  for (const type of configOf(editor).types.values()) if (type.level === level) return type.id;
  throw new Error(`no region type at level ${level}`);
}

/** The level of a node's region type (the deepest when it is not configured). */
export function regionLevelOf(editor: Editor, node: Holder): number {
  const config = configOf(editor);
  const id = node.data.get('regionType');
  return (typeof id === 'string' ? config.types.get(id)?.level : undefined) ?? config.maxLevel;
}

export function isRegionNode(node: Holder | null | undefined): boolean {
  return node?.data.get('type') === 'region';
}

/** The text of a block's text behaviour (a region's is its title), or null. */
export function blockText(block: EditorBlock | null | undefined): string | null {
  return block?.textBehaviour?.string ?? null;
}

export function defaultBlockTypeOf(editor: Editor): string {
  return editor.registries.defaultBlockType ?? 'paragraph';
}

/** The blocks of a list of nodes that the editor mirrors. */
export function blocksOf(editor: Editor, nodes: readonly LoroTreeNode[]): EditorBlock[] {
  return nodes.map((n) => editor.blocks.get(n.id)).filter((b): b is EditorBlock => !!b);
}

/** The nodes of a node's parent (or the roots), as they stand now. */
export function siblingNodes(editor: Editor, node: LoroTreeNode): LoroTreeNode[] {
  const parent = node.parent();
  return parent ? (parent.children() ?? []) : editor.tree.roots();
}

/** The siblings that follow a node, up to the first region whose level is `level` or shallower. */
export function siblingsUntilLevel(editor: Editor, node: LoroTreeNode, level: number): LoroTreeNode[] {
  const siblings = siblingNodes(editor, node);
  const out: LoroTreeNode[] = [];
  for (let i = (node.index() ?? 0) + 1; i < siblings.length; i++) {
    const s = siblings[i];
    if (isRegionNode(s) && regionLevelOf(editor, s) <= level) break;
    out.push(s);
  }
  return out;
}

/** Where a region of `level` is made for a block: in its place, or after the outermost region it climbs out of. */
export function insertionSpot(editor: Editor, node: LoroTreeNode, level: number): { parentId: string | null; index: number } {
  let outermost: LoroTreeNode | null = null;
  for (let up = node.parent(); up && isRegionNode(up) && regionLevelOf(editor, up) >= level; up = up.parent()) outermost = up;
  if (!outermost) return { parentId: node.parent()?.id ?? null, index: node.index() ?? 0 };
  return { parentId: outermost.parent()?.id ?? null, index: (outermost.index() ?? 0) + 1 };
}

/** Depth first: the first block with text that is not an untitled region of the deepest level. */
export function firstTextBlock(editor: Editor, blocks: readonly EditorBlock[]): EditorBlock | null {
  const deepest = deepestLevel(editor);
  for (const b of blocks) {
    if (b.isDeleted) continue;
    const untitledScene = isRegion(b) && (b as RegionBlock).title === '' && (b as RegionBlock).level === deepest;
    if (b.textBehaviour && !untitledScene) return b;
    const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
    if (kids?.length) {
      const inner = firstTextBlock(editor, kids);
      if (inner) return inner;
    }
  }
  return null;
}

/** After the view has updated, a collapsed caret at an offset of the block, if it still exists. */
export function placeCursorAt(editor: Editor, block: EditorBlock | null, offset: number): void {
  if (!block) return;
  editor.afterRender(() => {
    const now = editor.blocks.get(block.id);
    if (!now || now.isDeleted) return;
    editor.selection.setCursor(now, Math.min(offset, now.textBehaviour?.length ?? 0));
  });
}

export function createRegion(editor: Editor, type: string, parentId: string | null, index: number): RegionBlock {
  return editor.edits.insertPending('region', { regionType: type }, parentId, index) as RegionBlock;
}

export function createDefaultBlock(editor: Editor, parentId: string | null, index?: number): EditorBlock {
  return editor.edits.insertPending(defaultBlockTypeOf(editor), {}, parentId, index);
}

/** Appends nodes, in order, at the end of a parent's children. */
export function moveUnder(editor: Editor, nodes: readonly LoroTreeNode[], parentId: string): void {
  for (const n of nodes) editor.tree.move(n.id as TreeID, parentId as TreeID);
}

/** Moves nodes so that they follow `anchor` in their order. */
export function moveAfterInOrder(nodes: readonly LoroTreeNode[], anchor: LoroTreeNode): void {
  let after = anchor;
  for (const n of nodes) {
    n.moveAfter(after);
    after = n;
  }
}
