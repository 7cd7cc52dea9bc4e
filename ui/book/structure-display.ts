// How the manuscript shows its structure: attributes on the regions' elements
// (optional titles, number prefixes in their style, the kind of each level)
// and the opening of an optional title under the caret. The looks are in
// manuscript.css.
import type { Editor, RegionEntry, RegionsSystem } from '../editor';
import { numberStyleOf, regionLabel } from '../structure/region-labels';
import type { RegionTypes } from '../structure/region-types.svelte';
import { kindOfLevel } from './gestures/levels';

export const optionalAttribute = 'data-velnor-optional';
export const prefixAttribute = 'data-velnor-prefix';
export const titleOpenAttribute = 'data-velnor-title-open';
export const kindAttribute = 'data-velnor-kind';

/** What each region's element was last given (a new view draws afresh). */
const drawn = new WeakMap<Element, string>();

/** The kind of each level, per editor (its levels are fixed with its region types). */
const kinds = new WeakMap<Editor, Map<number, ReturnType<typeof kindOfLevel>>>();
function kindOf(editor: Editor, level: number): ReturnType<typeof kindOfLevel> {
  let known = kinds.get(editor);
  if (!known) kinds.set(editor, (known = new Map()));
  if (!known.has(level)) known.set(level, kindOfLevel(editor, level));
  return known.get(level)!;
}

/**
 * Sets the optional-title mark, the styled number prefix and the level's kind on one
 * region's elements; unchanged marks are not written again. The regions' views call it
 * as they draw a region anew (`RegionsSystem.decorate`), so a move in a long book marks
 * only the regions it renumbered.
 */
export function decorateRegion(editor: Editor, types: RegionTypes, entry: RegionEntry, region: Element, label: Element | null): void {
  const optional = types.types[entry.type]?.optionalTitle === true;
  const kind = kindOf(editor, entry.level);
  const prefix = numberStyleOf(entry, types) === 'arabic' ? null : regionLabel(entry, types);
  const marks = `${optional}\u0000${kind ?? ''}\u0000${prefix ?? '\u0001'}`;
  if (drawn.get(region) === marks) return;
  region.toggleAttribute(optionalAttribute, optional);
  if (kind) region.setAttribute(kindAttribute, kind);
  else region.removeAttribute(kindAttribute);
  if (!label) return;
  if (prefix === null) label.removeAttribute(prefixAttribute);
  else label.setAttribute(prefixAttribute, prefix);
  drawn.set(region, marks);
}

/** Sets the marks of every region drawn on the page (see `decorateRegion`); nothing off the page is drawn for it. */
export function markOptionalTitles(regions: RegionsSystem, types: RegionTypes): void {
  for (const entry of regions.list) {
    // Only the regions on the page: one drawn later is marked by its view as it is drawn.
    const title = entry.block.drawnElement;
    const region = title?.closest('.kelto-region');
    if (!region) continue;
    decorateRegion(regions.editor, types, entry, region, region.querySelector(':scope > .kelto-region-seam > .kelto-region-label'));
  }
}

/** The seam of an optional-title region whose title holds the page's caret, or null. */
export function openTitleAtCaret(root: Element): Element | null {
  const node = document.getSelection()?.anchorNode ?? null;
  const el = node && (node.nodeType === 1 ? (node as Element) : node.parentElement);
  const title = el?.closest('.kelto-region-title');
  if (!title || !root.contains(title)) return null;
  const seam = title.closest('.kelto-region-seam');
  return seam?.parentElement?.hasAttribute(optionalAttribute) ? seam : null;
}

/**
 * The seams marked open, so that a selection change closes them without
 * searching the whole manuscript (it comes at every key).
 */
const openSeams = new Set<Element>();

function markOpen(seam: Element): void {
  if (!seam.hasAttribute(titleOpenAttribute)) seam.setAttribute(titleOpenAttribute, '');
  openSeams.add(seam);
}

/** Keeps the optional title under the caret open; answers the remover. */
export function watchTitleOpen(root: Element): () => void {
  const onChange = () => {
    const open = openTitleAtCaret(root);
    for (const el of openSeams) {
      if (el === open || (el.isConnected && !root.contains(el))) continue;
      el.removeAttribute(titleOpenAttribute);
      openSeams.delete(el);
    }
    if (open) markOpen(open);
  };
  document.addEventListener('selectionchange', onChange);
  return () => document.removeEventListener('selectionchange', onChange);
}

/** A click on the label of an optional region with an empty title opens the title; answers whether it did. */
export function clickIntoEmptyTitle(editor: Editor, event: MouseEvent): boolean {
  const target = event.target as Element | null;
  const label = target?.closest?.('.kelto-region-label');
  const region = label?.closest('.kelto-region');
  if (!region?.hasAttribute(optionalAttribute)) return false;
  const seam = region.querySelector(':scope > .kelto-region-seam');
  const title = seam?.querySelector(':scope > .kelto-region-title.empty');
  const id = title?.getAttribute('data-block-id');
  const block = id ? editor.blocks.get(id) : undefined;
  if (!seam || !block || block.isDeleted) return false;
  event.preventDefault();
  markOpen(seam);
  (editor.selection.root as HTMLElement | null)?.focus({ preventScroll: true });
  editor.selection.setCursor(block, 0);
  return true;
}
