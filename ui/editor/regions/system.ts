// The regions system of an editor (`editor.regions`): the numbered outline of the
// document's regions, derived from the kept block structure (`structure.ts`, which follows
// the tree's events) in one pass over the regions alone. A pass updates the entries in
// place (a book of thousands of regions would otherwise make them all anew at every
// move) and tells the views of the regions whose drawing changed (`watchEntry`), so a
// move redraws the few regions it renumbered, not every one. An entry describes its
// region as of the last pass: keep blocks or ids, never entries, across changes.
import type { EditorBlock } from '../core/block';
import type { EditorSystem } from '../core/contract';
import type { Editor } from '../core/editor';
import { Observable } from '../reactive';
import { LARGE_DOCUMENT } from '../root';
import { fillTemplate, levelOfType, normalizeConfig, type RegionsConfig, type RegionType } from './config';
import { RegionBlock, isRegion, regionOf, storedField } from './region-block';
import { fieldsIn } from './fields-map';
import { dataOf } from '../core/block-index';
import { BlockStructure, type RegionNode, type StructureChange } from './structure';

/** A pass's notes on an entry, out of the readers' sight. */
const hadChildren = Symbol('had children');
const gone = Symbol('gone');
/** The path as last made (made when first read after the pass that changed it). */
const pathMade = Symbol('path');
/** The pass changed the region's path (its number or an enclosing one). */
const pathMoved = Symbol('path moved');
/** The entries inside the region as the last pass that walked it left them, in order. */
const inside = Symbol('inside');
/** The book-wide counters before and after the regions inside it, at that pass, and those the regions inside number by. */
const countsIn = Symbol('counts in');
const countsOut = Symbol('counts out');
const countsUsed = Symbol('counts used');
/** Where the entries inside the region begin in the list of the pass walking it. */
const insideFrom = Symbol('inside from');
/** The weight as the last pass found it (-1 while the passes do not weigh), and the structure's node it is read from. */
const weighed = Symbol('weight');
const nodeOf = Symbol('node');
const noEntries: RegionEntry[] = [];
const noOrdinals: number[] = [];

/** An entry's fields as the pass writes them; readers see them read-only. */
type Written = { -readonly [K in keyof RegionEntry]: RegionEntry[K] };

export class RegionEntry {
  readonly children: RegionEntry[] = [];
  readonly #system: RegionsSystem;
  /** Whether the region held sub-regions before the pass that is walking it. */
  [hadChildren] = false;
  /** The region was gone at a pass: its next one, if it comes back, is a new entry. */
  [gone] = false;
  [pathMade]: number[] | null = null;
  [pathMoved] = false;
  [inside]: RegionEntry[] = noEntries;
  [countsIn]: number[] | null = null;
  [countsOut]: number[] | null = null;
  [countsUsed]: number[] = noOrdinals;
  [insideFrom] = 0;
  [weighed]: number;
  [nodeOf]: RegionNode;
  constructor(
    system: RegionsSystem,
    /** The region block's id. */
    readonly id: string,
    readonly type: string,
    readonly def: RegionType | undefined,
    readonly level: number,
    readonly position: number,
    readonly index: number | null,
    readonly parent: RegionEntry | null,
    /** The next block in the region's container is not a region (its view shows an end marker). */
    readonly beforeText: boolean,
    weight: number,
    node: RegionNode,
  ) {
    this.#system = system;
    this[weighed] = weight;
    this[nodeOf] = node;
  }
  /**
   * How much body layout the region stands for, in a long document; -1 otherwise. The
   * passes weigh the regions from the first read of a weight on: a lazily drawn
   * manuscript, which leaves far bodies off the page, reads none.
   */
  get weight(): number {
    return this.#system.weightOf(this);
  }
  get block(): RegionBlock {
    return this.#system.editor.blocks.get(this.id) as RegionBlock;
  }
  get marker(): RegionBlock {
    return this.block;
  }
  /** The numbers of the region and of the regions around it, outermost first. */
  get path(): number[] {
    if (!this[pathMade]) {
      const above = this.parent ? this.parent.path : [];
      this[pathMade] = this.index === null ? above : [...above, this.index];
    }
    return this[pathMade];
  }
  get pathString(): string {
    return this.path.join('.');
  }
  // The title and the fields that are not declared are read through the node's data while
  // its block is not made: the plan draws the titles and goals of a long book's places.
  get title(): string {
    return this.#system.structure.textOf(this.id) ?? '';
  }
  get fields(): Record<string, unknown> {
    return this.block.fields;
  }
  /** One field alone (see `RegionBlock.field`). */
  field(name: string): unknown {
    const editor = this.#system.editor;
    if (name === 'title' || this.def?.fields.has(name) || editor.blocks.peek(this.id)) return this.block.field(name);
    if (!this.#system.structure.fieldNames(this.id).has(name)) return undefined;
    return storedField(fieldsIn(dataOf(editor.doc, this.id)), name);
  }
  #fill(title: string): string {
    const template = this.def?.label ?? '{title}';
    return fillTemplate(template, { index: this.index, path: this.pathString, title, type: this.type, level: this.level });
  }
  /** The label template filled with the title. */
  get label(): string {
    return this.#fill(this.title);
  }
  /** The label template with an empty title. */
  get prefix(): string {
    return this.#fill('');
  }
  get blocks(): EditorBlock[] {
    return this.block.children;
  }
  get ownBlocks(): EditorBlock[] {
    return this.block.children.filter((b) => !isRegion(b));
  }
  /** The text of the region's first own block whose text is not blank, empty when none: read without block objects. */
  get firstOwnText(): string {
    const structure = this.#system.structure;
    for (const id of structure.ownIds(this.id)) if (!structure.isTextBlank(id)) return structure.textOf(id) ?? '';
    return '';
  }
  /** The ids of the region's own blocks (those that are not regions), read without their block objects. */
  get ownIds(): string[] {
    return this.#system.structure.ownIds(this.id);
  }
  get wordCount(): number {
    return this.#system.structure.wordsIn(this.id);
  }
  get ownWordCount(): number {
    return this.#system.structure.ownWordsIn(this.id);
  }
  /** A region's name for end markers and choices: its prefix, title, type name or id. */
  get displayName(): string {
    return this.prefix || this.title || this.def?.name || this.type;
  }
  setField(name: string, value: unknown, options?: { commit?: boolean }): boolean {
    return this.block.setField(name, value, options);
  }
}

export interface Preamble {
  blocks: EditorBlock[];
  end: number;
  wordCount: number;
}

interface Outline {
  list: RegionEntry[];
  tree: RegionEntry[];
  byId: Map<string, RegionEntry>;
  preamble: Preamble;
}

/** Whether the book-wide counters the regions inside an entry number by are those its last walk began with. */
function sameCounts(entry: RegionEntry, counts: readonly number[]): boolean {
  const kept = entry[countsIn];
  if (!kept) return false;
  for (const i of entry[countsUsed]) if (kept[i] !== counts[i]) return false;
  return true;
}

/** Which numbers a type's label shows: a change of another one redraws nothing. */
const placeholders = new WeakMap<RegionType, { index: boolean; path: boolean }>();
function shownNumbers(def: RegionType | undefined): { index: boolean; path: boolean } {
  if (!def) return { index: false, path: false };
  let shown = placeholders.get(def);
  if (!shown) placeholders.set(def, (shown = { index: def.label.includes('{index}'), path: def.label.includes('{path}') }));
  return shown;
}

/** The configuration of an editor's `region` block type, else the default one. */
export function configOf(editor: Editor): RegionsConfig {
  const Class = editor.registries.blockTypes.get('region') as unknown as typeof RegionBlock | undefined;
  return Class && Class.prototype instanceof RegionBlock ? Class.config : defaultConfig;
}
const defaultConfig = normalizeConfig();

/** What a host adds to the drawing of a region: called with its entry and elements whenever its view draws it anew. */
export type RegionDecoration = (entry: RegionEntry, elements: { root: HTMLElement; label: HTMLElement }) => void;

export class RegionsSystem extends Observable implements EditorSystem {
  readonly editor: Editor;
  /**
   * Set by a host that marks regions' elements with its own attributes: each view calls
   * it when it draws its region anew (made, renumbered, retyped), never for the others,
   * and for every view at `redecorate`.
   */
  decorate: RegionDecoration | null = null;
  readonly config: RegionsConfig;
  /** The kept block tree the outline is derived from. */
  readonly structure: BlockStructure;
  #outline: Outline | null = null;
  /** The entries of the last pass, which the next one updates. */
  #entries = new Map<string, RegionEntry>();
  #passed = false;
  /** Whether a weight was read: from then on the passes of a long document weigh the regions. */
  #weighing = false;
  /** Whether the last pass weighed the regions (a long document, once weights are read). */
  #weighs = false;
  /** Whether the last pass found a long document. */
  #large = false;
  /** Each type's place among the configuration's types, by which the pass keeps its counters. */
  #ordinals: Map<string, number> | null = null;

  #ordinalOf(type: string): number {
    this.#ordinals ??= new Map([...this.config.types.keys()].map((id, i) => [id, i]));
    return this.#ordinals.get(type) ?? -1;
  }
  /** Regions whose drawing a pass changed since their views were last told. */
  #unsent = new Set<string>();
  #notifyQueued = false;
  #changed = false;
  /** Regions whose title changed since the last notice. */
  #titled = new Set<string>();
  #focused = false;
  #caretId: string | null = null;
  #teardown: (() => void) | null = null;
  #caretWatchers = new Map<string, () => void>();
  #entryWatchers = new Map<string, (anew: boolean) => void>();

  constructor(editor: Editor, config: RegionsConfig = configOf(editor)) {
    super();
    this.editor = editor;
    this.config = config;
    this.structure = BlockStructure.of(editor, config);
    // Every change of the tree comes through the structure, text changes included (after
    // which the caret may be in another region): one subscription to the document fewer.
    editor.track(this.structure.watch((change) => this.#onChange(change)));
  }

  /** The regions system of an editor, made at first use. */
  static get(editor: Editor): RegionsSystem {
    let system = editor.registries.systems.get('regions') as RegionsSystem | undefined;
    if (!(system instanceof RegionsSystem)) {
      system = new RegionsSystem(editor);
      editor.registries.addSystem('regions', system);
    }
    return system;
  }

  #onChange(change: StructureChange): void {
    for (const id of change.retyped) {
      const block = this.editor.blocks.get(id);
      if (isRegion(block)) block.refreshType();
    }
    for (const id of change.texts) if (this.structure.isRegion(id)) this.#titled.add(id);
    if (change.containers.size > 0 || change.retyped.size > 0) this.invalidate();
    else this.#queueNotify();
  }

  /**
   * Drops the outline; the next read recomputes it. Watchers hear of it a microtask
   * later, once every block object follows the tree.
   */
  invalidate(): void {
    this.#outline = null;
    this.#changed = true;
    this.#queueNotify();
  }

  #queueNotify(): void {
    if (this.#notifyQueued) return;
    this.#notifyQueued = true;
    queueMicrotask(() => {
      this.#notifyQueued = false;
      if (this.#changed) {
        this.#changed = false;
        void this.#current;
        this.#tellViews();
        this.notify('outline');
      } else if (this.#titled.size) this.#tellViews();
      this.#followCaret();
    });
  }

  /** Tells the views of changed regions, and of the regions whose end marker names one of them. */
  #tellViews(): void {
    const changed = new Set([...this.#unsent, ...this.#titled]);
    this.#unsent.clear();
    this.#titled.clear();
    const watchers = this.#entryWatchers;
    // A move may renumber every chapter of the book; only the regions drawn have views.
    if (changed.size > watchers.size) {
      for (const id of [...watchers.keys()]) {
        const entry = this.of(id);
        if (changed.has(id) || (entry?.beforeText && entry.parent && changed.has(entry.parent.id))) watchers.get(id)?.(false);
      }
      return;
    }
    const told = new Set<string>();
    const tell = (id: string) => {
      if (told.has(id)) return;
      told.add(id);
      this.#entryWatchers.get(id)?.(false);
    };
    for (const id of changed) {
      tell(id);
      for (const child of this.of(id)?.children ?? []) if (child.beforeText) tell(child.id);
    }
  }

  /**
   * The pass: walks the regions in document order and brings each entry up to date,
   * making entries only for new regions; notes the regions whose drawing changed (their
   * label's numbers, level, type, container, end marker, body or weight).
   */
  #compute(): Outline {
    const structure = this.structure;
    const entries = this.#entries;
    const list: RegionEntry[] = [];
    const tree: RegionEntry[] = [];
    const changed = this.#unsent;
    // At the first pass views draw as they are made: none has drawn an entry yet.
    const first = !this.#passed;
    this.#passed = true;
    const types = this.config.types.size;
    // Counters by the type's place in the configuration: through the book, and per container.
    const documentCounts = new Array<number>(types).fill(0);
    const topCounts = new Array<number>(types).fill(0);
    const parentCounts = new Map<RegionEntry, number[]>();
    const large = structure.size >= LARGE_DOCUMENT;
    const weighs = large && this.#weighing;
    if (weighs) structure.weighRegions();
    // Weights read at the last pass hold only while the book stays on the same side of the line.
    const sameSide = weighs === this.#weighs;
    this.#large = large;
    this.#weighs = weighs;
    structure.eachRegion((node, parentNode, beforeText) => {
      const parent = parentNode ? (parentNode.slot as RegionEntry) : null;
      const def = node.def;
      let index: number | null = null;
      if (def && def.numbering !== 'none' && node.ordinal >= 0) {
        let counts = documentCounts;
        if (def.numbering !== 'document') {
          counts = topCounts;
          if (parent) {
            counts = parentCounts.get(parent) ?? new Array<number>(types).fill(0);
            parentCounts.set(parent, counts);
          }
        }
        index = ++counts[node.ordinal];
      }
      const { id, regionType: type, level } = node;
      const weight = weighs ? node.weight : -1;
      let entry = node.slot as RegionEntry | undefined;
      if (!entry || entry[gone]) {
        entry = new RegionEntry(this, id, type, def, level, list.length, index, parent, beforeText, weight, node);
        entries.set(id, entry);
        node.slot = entry;
        // A view drawn before its region's first pass is told of it.
        if (!first) changed.add(id);
      } else {
        const shown = shownNumbers(def);
        // Its path is another when its number is, or its container or the container's path.
        const moved = entry.index !== index || entry.parent !== parent || !!parent?.[pathMoved];
        entry[pathMoved] = moved;
        if (moved) entry[pathMade] = null;
        if (
          entry.type !== type ||
          entry.level !== level ||
          entry.beforeText !== beforeText ||
          entry[weighed] !== weight ||
          entry.parent !== parent ||
          (shown.index && entry.index !== index) ||
          (shown.path && moved)
        ) {
          changed.add(id);
        }
        entry[hadChildren] = entry.children.length > 0;
        const written = entry as Written;
        written.type = type;
        written.def = def;
        written.level = level;
        written.position = list.length;
        written.index = index;
        written.parent = parent;
        written.beforeText = beforeText;
        entry[weighed] = weight;
        entry[nodeOf] = node;
        // Nothing inside changed since the last pass walked it, and the book-wide counts
        // the regions inside number by are the same before it: they are as that pass left
        // them but for their paths when its own moved, and are taken whole (a chapter moved
        // walks no chapter's scenes).
        if (node.settled && sameSide && sameCounts(entry, documentCounts)) {
          list.push(entry);
          (parent ? parent.children : tree).push(entry);
          for (const inner of entry[inside]) {
            (inner as Written).position = list.length;
            list.push(inner);
            if (!moved) continue;
            inner[pathMoved] = true;
            inner[pathMade] = null;
            if (shownNumbers(inner.def).path) changed.add(inner.id);
          }
          if (entry[inside].length) for (let i = 0; i < types; i++) documentCounts[i] += entry[countsOut]![i] - entry[countsIn]![i];
          return false;
        }
        entry.children.length = 0;
      }
      list.push(entry);
      (parent ? parent.children : tree).push(entry);
      entry[countsIn] = documentCounts.slice();
      entry[insideFrom] = list.length;
      return true;
    }, (node) => {
      const entry = node.slot as RegionEntry;
      node.settled = true;
      // A region without regions inside (a scene) keeps nothing more: the counts it leaves are those it found.
      if (entry[insideFrom] === list.length) {
        entry[inside] = noEntries;
        entry[countsOut] = entry[countsIn];
        entry[countsUsed] = noOrdinals;
        return;
      }
      entry[inside] = list.slice(entry[insideFrom]);
      entry[countsOut] = documentCounts.slice();
      const used: number[] = [];
      for (const inner of entry[inside]) {
        const ordinal = inner.def && inner.def.numbering === 'document' ? this.#ordinalOf(inner.type) : -1;
        if (ordinal >= 0 && !used.includes(ordinal)) used.push(ordinal);
      }
      entry[countsUsed] = used;
    });
    for (const entry of list) {
      const has = entry.children.length > 0;
      if (entry[hadChildren] !== has && !first) changed.add(entry.id);
      entry[hadChildren] = has;
    }
    // Regions gone since the last pass.
    if (entries.size !== list.length) {
      const live = new Set(list);
      for (const [id, entry] of entries) {
        if (live.has(entry)) continue;
        entries.delete(id);
        entry[gone] = true;
      }
    }
    const editor = this.editor;
    let end = structure.childIds(null).findIndex((id) => structure.isRegion(id));
    if (end < 0) end = structure.childCount(null);
    let blocks: EditorBlock[] | null = null;
    const preamble: Preamble = {
      get blocks() {
        return (blocks ??= editor.children.slice(0, end));
      },
      end,
      get wordCount() {
        // From the kept counts: no block before the first region is made for it.
        let n = 0;
        for (let i = 0; i < end; i++) n += structure.wordsOf(structure.childAt(null, i)!) || 0;
        return n;
      },
    };
    return { list, tree, byId: entries, preamble };
  }

  /** An entry's weight as of the last pass; the first read weighs the regions of that pass. */
  weightOf(entry: RegionEntry): number {
    if (!this.#weighing) {
      this.#weighing = true;
      const outline = this.#outline;
      // An outline to make again is made weighed.
      if (!outline) void this.#current;
      else if (this.#large) {
        this.structure.weighRegions();
        for (const e of outline.list) e[weighed] = e[nodeOf].weight;
        this.#weighs = true;
      }
    }
    return entry[weighed];
  }

  get #current(): Outline {
    return (this.#outline ??= this.#compute());
  }

  get list(): RegionEntry[] {
    return this.#current.list;
  }
  get tree(): RegionEntry[] {
    return this.#current.tree;
  }
  get count(): number {
    return this.#current.list.length;
  }
  get preamble(): Preamble {
    return this.#current.preamble;
  }

  #entryOf(target: EditorBlock | RegionEntry | string | null | undefined): RegionEntry | null {
    if (target instanceof RegionEntry) return this.#current.byId.get(target.id) ?? null;
    const id = typeof target === 'string' ? target : target?.id;
    return id ? (this.#current.byId.get(id) ?? null) : null;
  }

  /** The innermost region holding a block (default: the selection's anchor); a title is inside its region. */
  at(target?: EditorBlock | RegionEntry | null): RegionEntry | null {
    if (target instanceof RegionEntry) return this.#entryOf(target);
    const block = target === undefined ? this.editor.selection.anchorBlock : target;
    const region = regionOf(block);
    return region ? this.#entryOf(region) : null;
  }

  /** The entry of a region block, by block or id. */
  of(target: EditorBlock | RegionEntry | string | null | undefined): RegionEntry | null {
    return this.#entryOf(target);
  }

  next(target: EditorBlock | RegionEntry | string): RegionEntry | null {
    const entry = this.#entryOf(target);
    return entry ? (this.list[entry.position + 1] ?? null) : null;
  }

  prev(target: EditorBlock | RegionEntry | string): RegionEntry | null {
    const entry = this.#entryOf(target);
    return entry && entry.position > 0 ? this.list[entry.position - 1] : null;
  }

  parentOf(target: EditorBlock | RegionEntry | string): RegionEntry | null {
    return this.#entryOf(target)?.parent ?? null;
  }

  /** The entry holding the caret while the editor has focus, else null. */
  get caret(): RegionEntry | null {
    return this.#focused ? this.at() : null;
  }

  // ---- the caret's region -------------------------------------------------------------

  /**
   * Calls `fn` when what the view of the region block `id` draws may have changed, with
   * `anew` when everything is to be drawn again (`redecorate`); answers the remover.
   */
  watchEntry(id: string, fn: (anew: boolean) => void): () => void {
    this.#entryWatchers.set(id, fn);
    return () => {
      if (this.#entryWatchers.get(id) === fn) this.#entryWatchers.delete(id);
    };
  }

  /** Has every region's view draw its region anew, with the decoration (the host's marks changed). */
  redecorate(): void {
    for (const fn of [...this.#entryWatchers.values()]) fn(true);
  }

  /** Calls `fn` when the region block `id` gains or loses the caret; answers the remover. */
  watchCaret(id: string, fn: () => void): () => void {
    this.#caretWatchers.set(id, fn);
    return () => {
      if (this.#caretWatchers.get(id) === fn) this.#caretWatchers.delete(id);
    };
  }

  /** The id of the region holding the caret (while focused), as last followed. */
  get caretId(): string | null {
    return this.#caretId;
  }

  #followCaret(): void {
    const id = this.caret?.id ?? null;
    if (id === this.#caretId) return;
    const was = this.#caretId;
    this.#caretId = id;
    if (was) this.#caretWatchers.get(was)?.();
    if (id) this.#caretWatchers.get(id)?.();
    this.notify('caret');
  }

  start(): void {
    if (this.#teardown || typeof document === 'undefined') return;
    const onFocus = () =>
      queueMicrotask(() => {
        const active = document.activeElement;
        this.#focused = !!active && this.editor.selection.owns(active);
        this.#followCaret();
      });
    const onSelection = () => this.#queueNotify();
    document.addEventListener('focusin', onFocus);
    document.addEventListener('focusout', onFocus);
    const unwatch = this.editor.selection.watch(onSelection);
    onFocus();
    this.#teardown = () => {
      document.removeEventListener('focusin', onFocus);
      document.removeEventListener('focusout', onFocus);
      unwatch();
    };
  }

  stop(): void {
    this.#teardown?.();
    this.#teardown = null;
    this.#focused = false;
    this.#followCaret();
  }
}
