// How the manuscript shows its structure: attributes on the regions' elements
// (optional titles, number prefixes in their style, the kind of each level)
// and the opening of an optional title under the caret. The looks are in
// manuscript.css.
import type { Editor } from '../editor/core/editor';
import type { RegionsSystem } from '../editor/regions/index';
import { numberStyleOf, regionLabel } from '../structure/region-labels';
import type { RegionTypes } from '../structure/region-types.svelte';
import { kindOfLevel } from './gestures/levels';

export const optionalAttribute = 'data-velnor-optional';
export const prefixAttribute = 'data-velnor-prefix';
export const titleOpenAttribute = 'data-velnor-title-open';
export const kindAttribute = 'data-velnor-kind';

/** What each region's element was last given, by its title element (a new view draws afresh). */
const drawn = new WeakMap<Element, string>();

/**
 * Sets the optional-title mark, the styled number prefix and the level's kind on every
 * region on the page; a region whose marks are unchanged is not touched (a move in a
 * long book redraws only the regions it renumbered). The book view calls it again
 * whenever the view draws more of the book.
 */
export function markOptionalTitles(regions: RegionsSystem, types: RegionTypes): void {
  const kinds = new Map<number, ReturnType<typeof kindOfLevel>>();
  const kindOf = (level: number) => {
    if (!kinds.has(level)) kinds.set(level, kindOfLevel(regions.editor, level));
    return kinds.get(level)!;
  };
  for (const entry of regions.list) {
    // Only the regions on the page: one drawn later is marked when it is drawn.
    const title = entry.block.drawnElement;
    if (!title) continue;
    const optional = types.types[entry.type]?.optionalTitle === true;
    const kind = kindOf(entry.level);
    const prefix = numberStyleOf(entry, types) === 'arabic' ? null : regionLabel(entry, types);
    const marks = `${optional}\u0000${kind ?? ''}\u0000${prefix ?? '\u0001'}`;
    if (drawn.get(title) === marks) continue;
    const region = title.closest('.kelto-region');
    if (!region) continue;
    region.toggleAttribute(optionalAttribute, optional);
    if (kind) region.setAttribute(kindAttribute, kind);
    else region.removeAttribute(kindAttribute);
    const label = region.querySelector(':scope > .kelto-region-seam > .kelto-region-label');
    if (!label) continue;
    if (prefix === null) label.removeAttribute(prefixAttribute);
    else label.setAttribute(prefixAttribute, prefix);
    drawn.set(title, marks);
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
