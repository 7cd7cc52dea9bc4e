// Turns the content of an analysed import into the blocks of a book: regions for
// parts, chapters, scenes and the other places, paragraphs and dialogue lines inside
// them. Each block remembers the content item it came from, so the review can point
// at the block of an item after the editor made them.
import type { Editor } from '../../editor';
import type { RegionTypeMap } from '../../structure/region-types.svelte';
import type { ContentItem, ContentRun } from '../analysis/result';

/** The region type of each heading kind; a kind missing here is a chapter. */
export const headingRegionTypes: Readonly<Record<string, string>> = {
  part: 'part',
  chapter: 'chapter',
  scene: 'scene',
  prologue: 'prologue',
  interlude: 'interlude',
  epilogue: 'epilogue',
  section: 'lieu',
};

/** The level of the part and scene kinds; every other heading sits at the chapter level. */
export const regionLevels = { part: 1, chapter: 2, scene: 3 } as const;

export interface ImportTextRun {
  text: string;
  italic?: true;
  bold?: true;
}

/** A block of the editor's version "1" interchange form. */
export interface ImportBlock {
  type: string;
  props?: { regionType: string; fields: Record<string, never> };
  content: ImportTextRun[];
  children?: ImportBlock[];
}

export interface ImportedBlocks {
  blocks: ImportBlock[];
  /** Always empty: an import brings no notes of its own. */
  notes: never[];
  /** For each block, depth-first with parents before children, the index of its content item or null. */
  refs: (number | null)[];
}

/**
 * The book's own type for a heading: the id itself when the book has it, else the
 * first type of the same level, else the first type, else the id as given.
 */
export function regionTypeFor(id: string, level: number, types: RegionTypeMap): string {
  if (Object.hasOwn(types, id)) return id;
  const ids = Object.keys(types);
  return ids.find((key) => types[key].level === level) ?? ids[0] ?? id;
}

interface Container {
  level: number;
  children: ImportBlock[];
  /** Where paragraphs go while a scene opened by a break runs. */
  openScene: ImportBlock | null;
  sawScene: boolean;
}

const sceneLevel = regionLevels.scene;

function headingKind(item: Extract<ContentItem, { type: 'heading' }>): string {
  return item.placeType || (item.role === 'scene' ? 'scene' : item.role);
}

function headingLevel(kind: string): number {
  return kind === 'part' ? regionLevels.part : kind === 'scene' ? regionLevels.scene : regionLevels.chapter;
}

function headingTitle(kind: string, item: Extract<ContentItem, { type: 'heading' }>): string {
  if (kind !== 'section') return item.title ?? '';
  return [item.label?.trim() ?? '', item.title ?? ''].filter((part) => part !== '').join(': ');
}

function region(type: string, title: string): ImportBlock {
  return { type: 'region', props: { regionType: type, fields: {} }, content: title ? [{ text: title }] : [], children: [] };
}

function textRuns(runs: readonly ContentRun[]): ImportTextRun[] {
  const out: ImportTextRun[] = [];
  for (const run of runs) {
    if (!run.text) continue;
    const copy: ImportTextRun = { text: run.text };
    if (run.italic) copy.italic = true;
    if (run.bold) copy.bold = true;
    out.push(copy);
  }
  return out;
}

export function importBlocks(content: readonly ContentItem[], types?: RegionTypeMap | null): ImportedBlocks {
  const root: Container = { level: 0, children: [], openScene: null, sawScene: false };
  const stack: Container[] = [root];
  const refOf = new Map<ImportBlock, number>();
  const top = () => stack[stack.length - 1];

  content.forEach((item, index) => {
    if (item.type === 'heading') {
      const kind = headingKind(item);
      const level = headingLevel(kind);
      const mapped = headingRegionTypes[kind] ?? 'chapter';
      const type = types ? regionTypeFor(mapped, level, types) : mapped;
      while (stack.length > 1 && top().level >= level) stack.pop();
      const parent = top();
      parent.openScene = null;
      const block = region(type, headingTitle(kind, item));
      parent.children.push(block);
      refOf.set(block, index);
      stack.push({ level, children: block.children!, openScene: null, sawScene: false });
    } else if (item.type === 'sceneBreak') {
      if (stack.length > 1 && top().level === sceneLevel) stack.pop();
      const parent = top();
      if (!parent.openScene && !parent.sawScene && !parent.children.some((child) => child.type === 'region')) {
        const before = region(sceneType(types), '');
        before.children = parent.children.splice(0);
        parent.children.push(before);
      }
      const scene = region(sceneType(types), '');
      parent.children.push(scene);
      parent.sawScene = true;
      parent.openScene = scene;
      refOf.set(scene, index);
    } else {
      const runs = textRuns(item.runs);
      if (runs.length === 0) return;
      const block: ImportBlock = { type: item.type, content: runs };
      refOf.set(block, index);
      const parent = top();
      (parent.openScene ? parent.openScene.children! : parent.children).push(block);
    }
  });

  const refs: (number | null)[] = [];
  const walk = (blocks: readonly ImportBlock[]) => {
    for (const block of blocks) {
      refs.push(refOf.get(block) ?? null);
      if (block.children) walk(block.children);
    }
  };
  walk(root.children);
  return { blocks: root.children, notes: [], refs };
}

function sceneType(types: RegionTypeMap | null | undefined): string {
  return types ? regionTypeFor(headingRegionTypes.scene, sceneLevel, types) : headingRegionTypes.scene;
}

/** The ids of the editor's tree nodes, the roots in order, each followed by its children. */
export function treeNodeIds(editor: Editor): string[] {
  const ids: string[] = [];
  type Node = ReturnType<Editor['tree']['roots']>[number];
  const walk = (nodes: readonly Node[]) => {
    for (const node of nodes) {
      ids.push(String(node.id));
      walk(node.children() ?? []);
    }
  };
  walk(editor.tree.roots());
  return ids;
}

/**
 * Replaces the editor's document by the import's blocks and pairs each content item
 * with the block made from it (the editor creates them in the order of a depth-first
 * walk of the blocks given).
 */
export async function importContent(
  editor: Editor,
  content: readonly ContentItem[],
  regionTypes: { readonly types: RegionTypeMap },
): Promise<{ notes: never[]; blockIds: Map<number, string> }> {
  const { blocks, notes, refs } = importBlocks(content, regionTypes.types);
  await editor.io.importJSON({ version: '1', blocks });
  const ids = treeNodeIds(editor);
  const blockIds = new Map<number, string>();
  refs.forEach((ref, position) => {
    if (ref !== null && position < ids.length) blockIds.set(ref, ids[position]);
  });
  return { notes, blockIds };
}
