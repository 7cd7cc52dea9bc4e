// What the type menu of a plan row offers: every region type of the book, each allowed
// only when the level change it implies keeps the outline sound, and the moves into the
// previous place or out of the parent when they would change anything.

import type { Editor, RegionEntry } from '../../editor';
import { isUsefulOutline, isValidOutline, outlineIndent, outlineOutdent, outlinePath, outlineSetLevel, outlineTree } from '../outline';
import { numberText } from '../region-labels';
import type { RegionTypes } from '../region-types.svelte';
import { describePlace, levelsInUse, subLevelOf } from './plan-rows';

export interface TypeChoice {
  id: string;
  name: string;
  mark: string;
  current: boolean;
  disabled: boolean;
  /** The name of the parent the choice would move the place out of, or null. */
  leaves: string | null;
}

export interface TypeMenu {
  choices: TypeChoice[];
  /** The previous place's row name when indenting into it is useful. */
  enter: string | null;
  /** The parent's row name when leaving it is useful. */
  leave: string | null;
}

function rowName(entry: RegionEntry, types: RegionTypes, subLevel: number | null): string {
  return describePlace(entry, types, entry.level === subLevel).name;
}

/** For each type: whether choosing it keeps the nesting rules (the current one always does). */
export function allowedTypes(editor: Editor, regionId: string, types: RegionTypes): Map<string, boolean> {
  const tree = outlineTree(editor);
  const entry = editor.regions.of(regionId);
  const out = new Map<string, boolean>();
  for (const [id, def] of Object.entries(types.types)) {
    out.set(id, entry?.type === id || isValidOutline(tree, outlineSetLevel(tree, regionId, def.level)));
  }
  return out;
}

export function typeMenu(editor: Editor, entry: RegionEntry, types: RegionTypes): TypeMenu {
  const id = entry.block.id;
  const tree = outlineTree(editor);
  const subLevel = subLevelOf(levelsInUse(editor));
  const parentOf = (t: typeof tree) => {
    const path = outlinePath(t, id);
    return path ? (path[path.length - 2]?.id ?? null) : null;
  };
  const parent = parentOf(tree);
  const allowed = allowedTypes(editor, id, types);
  const choices = Object.entries(types.types).map(([typeId, def]): TypeChoice => {
    const numbered = def.numbering !== undefined && def.numbering !== 'none';
    const result = outlineSetLevel(tree, id, def.level);
    const moves = result !== null && parentOf(result.tree) !== parent;
    return {
      id: typeId,
      name: def.name || typeId,
      mark: numbered ? numberText(1, def.numberStyle ?? 'arabic') : def.glyph || '·',
      current: entry.type === typeId,
      disabled: !allowed.get(typeId),
      leaves: moves && entry.parent ? rowName(entry.parent, types, subLevel) : null,
    };
  });
  const siblings = entry.parent ? entry.parent.children : editor.regions.tree;
  const previous = siblings[siblings.indexOf(siblings.find((s) => s.block.id === id)!) - 1];
  const enter = isUsefulOutline(tree, outlineIndent(tree, id)) && previous ? rowName(previous, types, subLevel) : null;
  const leave = entry.parent && isUsefulOutline(tree, outlineOutdent(tree, id)) ? rowName(entry.parent, types, subLevel) : null;
  return { choices, enter, leave };
}
