// Placing a new region: the writer picks a type, a ghost of the new region stands at a
// spot of the manuscript, the arrows or the pointer move it and Enter or a click puts
// the region there; Escape gives the caret back. The editor is read-only meanwhile,
// and the page hears no key but the plan's shortcut.

import { type EditorBlock, blockByRef, type Editor, deepestLevel, kindOfLevel, isRegion } from '../../editor';
import { t } from '../../lib/i18n/lookup';
import { messageOf, report } from '../../lib/report';
import { addRegionAt, blockOrder, insertionSpots, nearestSpot, takenBlocks, type InsertionSpot } from '../outline';
import { isBaseRegionType, newRegionLabel, numberText } from '../region-labels';
import type { RegionTypes } from '../region-types.svelte';

/** What a placement needs of the open book. */
export interface PlacementBook {
  readonly editor: Editor | null;
  readonly regionTypes: RegionTypes | null;
  /** Reads the caret into `caret` while it is in the text. */
  readCaret?(): void;
  /** The caret the book remembers: a block reference and an offset. */
  readonly caret?: unknown;
}

export interface PlacementGhost {
  num: string;
  n: string;
  title: string;
  deepest: boolean;
}

export interface DrawerChoice {
  id: string;
  name: string;
  level: number;
  mark: string;
  key: string | null;
}

/** Room opened above the chosen spot, beyond the ghost's own height. */
export const placementGapExtra = 52;
export const visibleCaretMargin = 40;
export const firstSpotLine = 0.33;

type Kids = { children?: EditorBlock[] };

/** Whether an event comes from inside the settings sheet, whose keys are its own. */
export function isSettingsTarget(event: Event): boolean {
  const target = event.target as Element | null;
  return typeof target?.closest === 'function' && target.closest('[data-settings]') !== null;
}

/** The page element of a spot's anchor: for a region, the whole region. */
export function anchorElement(editor: Editor, spot: InsertionSpot | null | undefined): HTMLElement | null {
  if (!spot?.anchor) return null;
  const block = editor.blocks.get(spot.anchor);
  const element = (block?.element as HTMLElement | null | undefined) ?? null;
  if (!element) return null;
  return isRegion(block) ? ((element.closest('.kelto-region') as HTMLElement | null) ?? element) : element;
}

/** The page element of the book's last block, descending through last children. */
export function lastBlockElement(editor: Editor): HTMLElement | null {
  let block = editor.children.at(-1);
  for (let last = block && (block as EditorBlock & Kids).children?.at(-1); last; last = (last as EditorBlock & Kids).children?.at(-1)) block = last;
  return (block?.element as HTMLElement | null | undefined) ?? null;
}

const kindKeys = { part: 'P', chapter: 'C', scene: 'S' } as const;

/** The drawer's items, by level: the book's base types, then its own. */
export function drawerChoices(editor: Editor, types: RegionTypes): { base: DrawerChoice[]; custom: DrawerChoice[] } {
  const items = Object.entries(types.types).map(([id, def]) => {
    const kind = kindOfLevel(editor, def.level);
    const base = isBaseRegionType(id, def);
    let mark: string;
    if (def.numbering === 'document') {
      const count = editor.regions.list.filter((r) => r.type === id).length;
      mark = numberText(count + 1, def.numberStyle ?? 'arabic');
    } else mark = def.glyph || (kind === 'scene' ? '⁂' : '·');
    const item: DrawerChoice = { id, name: def.name || id, level: def.level, mark, key: base && kind ? kindKeys[kind] : null };
    return { item, base };
  });
  items.sort((a, b) => a.item.level - b.item.level);
  return { base: items.filter((i) => i.base).map((i) => i.item), custom: items.filter((i) => !i.base).map((i) => i.item) };
}

interface SavedCaret {
  block: EditorBlock;
  offset: number;
}

/** The block and offset of a caret the book remembers (the text may have lost the focus to the drawer). */
function rememberedCaret(editor: Editor, caret: unknown): SavedCaret | null {
  if (!caret || typeof caret !== 'object') return null;
  const { block: ref, offset } = caret as { block?: unknown; offset?: unknown };
  if (typeof ref !== 'string' || typeof offset !== 'number') return null;
  const block = blockByRef(editor, ref);
  return block && !block.isDeleted ? { block, offset } : null;
}

export class Placement {
  active = $state(false);
  typeId = $state('');
  spots = $state.raw<InsertionSpot[]>([]);
  index = $state(0);
  gap = 0;
  order: Map<string, number> = new Map();
  caretBefore: SavedCaret | null = null;
  readonly book: PlacementBook;
  #wasReadonly = false;
  #listening: (() => void) | null = null;
  #aimQueued = false;
  #confirming = false;

  spot: InsertionSpot | null = $derived(this.active ? (this.spots[this.index] ?? null) : null);
  level: number = $derived.by(() => {
    const editor = this.book.editor;
    return editor && this.typeId ? (editor.regions.config.types.get(this.typeId)?.level ?? 0) : 0;
  });
  anchorOrder: number = $derived(this.spot?.anchor ? (this.order.get(this.spot.anchor) ?? Infinity) : Infinity);
  taken: string[] = $derived.by(() => {
    const editor = this.book.editor;
    return editor && this.spot ? takenBlocks(editor, this.typeId, this.spot) : [];
  });
  ghost: PlacementGhost = $derived.by(() => this.#ghost());

  constructor(book: PlacementBook) {
    this.book = book;
  }

  #ghost(): PlacementGhost {
    const editor = this.book.editor;
    const def = this.book.regionTypes?.types[this.typeId];
    if (!editor || !def || !this.typeId) return { num: '', n: '', title: '', deepest: false };
    const kind = kindOfLevel(editor, def.level);
    const title = isBaseRegionType(this.typeId, def) && kind
      ? t.placement[kind === 'part' ? 'newPart' : kind === 'chapter' ? 'newChapter' : 'newScene']
      : def.newName || t.placement.newOther((def.name || this.typeId).toLowerCase());
    if (def.level === deepestLevel(editor)) return { num: '* * *', n: '', title, deepest: true };
    if (def.numbering !== 'document') return { num: def.name || this.typeId, n: '', title, deepest: false };
    const before = this.anchorOrder;
    const k = editor.regions.list.filter((r) => r.type === this.typeId && (this.order.get(r.block.id) ?? Infinity) < before).length;
    return { num: newRegionLabel(this.typeId, k + 1, this.book.regionTypes!), n: numberText(k + 1, def.numberStyle ?? 'arabic'), title, deepest: false };
  }

  /** Starts placing a region of the type; false without an editor, while placing, or for a type the book lacks. */
  start(typeId: string): boolean {
    const editor = this.book.editor;
    const level = editor?.regions.config.types.get(typeId)?.level;
    if (!editor || this.active || level === undefined || !this.book.regionTypes?.types[typeId]) return false;
    this.book.readCaret?.();
    const start = editor.selection.start;
    this.caretBefore = start ? { block: start.block, offset: start.from } : rememberedCaret(editor, this.book.caret);
    this.typeId = typeId;
    this.order = blockOrder(editor);
    this.spots = insertionSpots(editor, level, typeId);
    this.index = this.#initialSpot(editor, level);
    this.gap = 0;
    this.#wasReadonly = editor.readonly;
    editor.readonly = true;
    if (typeof document !== 'undefined') (document.activeElement as HTMLElement | null)?.blur?.();
    this.active = true;
    this.#listen();
    return true;
  }

  #sheet(editor: Editor): HTMLElement | null {
    return (editor.selection.root?.closest('.sheet') as HTMLElement | null) ?? null;
  }

  #initialSpot(editor: Editor, level: number): number {
    const end = this.spots.length - 1;
    if (typeof document === 'undefined') return end;
    const sheet = this.#sheet(editor);
    const frame = (sheet ?? document.body).getBoundingClientRect();
    const caret = this.caretBefore?.block.element?.getBoundingClientRect();
    if (caret && caret.bottom > frame.top + visibleCaretMargin && caret.top < frame.bottom) {
      return nearestSpot(editor, this.spots, level, this.caretBefore!.block.id, this.typeId, this.order);
    }
    const line = frame.top + frame.height * firstSpotLine;
    const first = this.spots.findIndex((spot) => {
      const element = anchorElement(editor, spot);
      return element !== null && element.getBoundingClientRect().bottom > line;
    });
    return first >= 0 ? first : end;
  }

  moveTo(i: number): void {
    if (!this.active || this.spots.length === 0) return;
    this.index = Math.max(0, Math.min(this.spots.length - 1, Math.trunc(i)));
  }

  step(delta: number): void {
    this.moveTo(this.index + delta);
  }

  /** Chooses the spot nearest to a vertical page position; ties go to the earlier spot. */
  aim(clientY: number): void {
    const editor = this.book.editor;
    if (!this.active || !editor) return;
    const position = (k: number): number => {
      const spot = this.spots[k];
      const element = spot.anchor === null ? lastBlockElement(editor) : anchorElement(editor, spot);
      if (!element) return Infinity;
      const rect = element.getBoundingClientRect();
      const y = spot.anchor === null ? rect.bottom : rect.top;
      return k > this.index ? y - this.gap : y;
    };
    let lo = 0;
    let hi = this.spots.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (position(mid) >= clientY) hi = mid;
      else lo = mid + 1;
    }
    let best = lo;
    if (lo > 0 && Math.abs(clientY - position(lo - 1)) <= Math.abs(position(lo) - clientY)) best = lo - 1;
    this.moveTo(best);
  }

  /** Puts the region at the chosen spot; the caret goes into it. */
  async confirm(): Promise<boolean> {
    const editor = this.book.editor;
    const spot = this.spot;
    if (!this.active || !editor || !spot || this.#confirming) return false;
    this.#confirming = true;
    const typeId = this.typeId;
    try {
      this.#end(editor);
      (editor.selection.root as HTMLElement | null)?.focus({ preventScroll: true });
      return await addRegionAt(editor, typeId, spot);
    } finally {
      this.#confirming = false;
    }
  }

  /** Ends the mode and puts the caret back where it was. */
  cancel(): void {
    const editor = this.book.editor;
    if (!this.active || !editor) return;
    this.#end(editor);
    const caret = this.caretBefore;
    editor.afterRender(() => {
      try {
        const root = editor.selection.root?.closest('.kelto-editor') ?? editor.selection.root;
        (root as HTMLElement | null)?.focus({ preventScroll: true });
        const block = caret && editor.blocks.get(caret.block.id);
        if (block && !block.isDeleted) editor.caret.place(block, caret!.offset);
      } catch (failure) {
        report('structure', `caret: ${messageOf(failure)}`);
      }
    });
  }

  /** Leaves the mode without inserting or moving the caret (the view went away). */
  stop(): void {
    const editor = this.book.editor;
    if (this.active && editor) this.#end(editor);
  }

  #end(editor: Editor): void {
    this.active = false;
    this.typeId = '';
    this.spots = [];
    this.index = 0;
    this.gap = 0;
    editor.readonly = this.#wasReadonly;
    this.#listening?.();
    this.#listening = null;
    const root = editor.selection.root;
    if (root) {
      for (const el of root.querySelectorAll<HTMLElement>('[data-placement], [data-placement-gap]')) {
        el.removeAttribute('data-placement');
        el.removeAttribute('data-placement-gap');
        el.style.removeProperty('--placement-gap');
      }
    }
  }

  // ---- input while placing ---------------------------------------------------------

  /** A key while placing: the page sees none but the plan's shortcut. */
  onKey(event: KeyboardEvent): void {
    if (!this.active || isSettingsTarget(event)) return;
    const mod = event.metaKey || event.ctrlKey;
    if (mod && !event.altKey && event.code === 'KeyJ') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (mod || event.altKey || (event.key === 'Enter' && event.repeat)) return;
    switch (event.key) {
      case 'ArrowDown':
        this.step(1);
        break;
      case 'ArrowUp':
        this.step(-1);
        break;
      case 'Home':
        this.moveTo(0);
        break;
      case 'End':
        this.moveTo(this.spots.length - 1);
        break;
      case 'Enter':
        this.#holdEnter();
        void this.confirm().catch((failure) => report('structure', `the region could not be placed: ${messageOf(failure)}`));
        break;
      case 'Escape':
        this.cancel();
        break;
    }
  }

  /** The Enter that placed the region, held down, does not go on typing into it. */
  #holdEnter(): void {
    if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
    const repeat = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || !e.repeat) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    const release = (e: KeyboardEvent) => {
      if (e.key !== 'Enter') return;
      window.removeEventListener('keydown', repeat, true);
      window.removeEventListener('keyup', release, true);
    };
    window.addEventListener('keydown', repeat, true);
    window.addEventListener('keyup', release, true);
  }

  #inSheet(event: Event): boolean {
    const editor = this.book.editor;
    const sheet = editor && this.#sheet(editor);
    return !!sheet && event.target instanceof Node && sheet.contains(event.target);
  }

  onClick(event: MouseEvent): void {
    if (!this.active) return;
    const target = event.target as Element | null;
    if (target?.closest?.('[data-placement-bar]')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (this.#inSheet(event)) {
      this.aim(event.clientY);
      void this.confirm().catch((failure) => report('structure', `the region could not be placed: ${messageOf(failure)}`));
    } else this.cancel();
  }

  onMouseDown(event: MouseEvent): void {
    if (this.active && this.#inSheet(event)) event.preventDefault();
  }

  onMouseMove(event: MouseEvent): void {
    if (!this.active || !this.#inSheet(event) || this.#aimQueued) return;
    this.#aimQueued = true;
    const y = event.clientY;
    const run = () => {
      this.#aimQueued = false;
      this.aim(y);
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
    else run();
  }

  #listen(): void {
    if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
    const key = (e: KeyboardEvent) => this.onKey(e);
    const click = (e: MouseEvent) => this.onClick(e);
    const down = (e: MouseEvent) => this.onMouseDown(e);
    const move = (e: MouseEvent) => this.onMouseMove(e);
    window.addEventListener('keydown', key, true);
    window.addEventListener('click', click, true);
    window.addEventListener('mousedown', down, true);
    window.addEventListener('mousemove', move, true);
    this.#listening = () => {
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('click', click, true);
      window.removeEventListener('mousedown', down, true);
      window.removeEventListener('mousemove', move, true);
    };
  }
}
