// The regions system of an editor (`editor.regions`): the numbered outline of the
// document's regions, derived from the kept block structure (`structure.ts`, which follows
// the tree's events) in one pass over the regions alone. Entries are rebuilt at every
// pass: keep blocks or ids, never entries, across changes. A pass tells the views of the
// regions whose drawing changed (`watchEntry`), so a move in a book of thousands of
// regions redraws the few it renumbered, not every one.
import type { EditorBlock } from '../blocks/block';
import type { Editor, EditorSystem } from '../core/editor';
import { Observable } from '../reactive';
import { LARGE_DOCUMENT } from '../root';
import { fillTemplate, levelOfType, normalizeConfig, type RegionsConfig, type RegionType } from './config';
import { RegionBlock, isRegion, regionOf } from './region-block';
import { BlockStructure, type StructureChange } from './structure';

export class RegionEntry {
  readonly children: RegionEntry[] = [];
  readonly #system: RegionsSystem;
  constructor(
    system: RegionsSystem,
    /** The region block's id. */
    readonly id: string,
    readonly type: string,
    readonly def: RegionType | undefined,
    readonly level: number,
    readonly position: number,
    readonly index: number | null,
    readonly path: number[],
    readonly parent: RegionEntry | null,
    /** The next block in the region's container is not a region (its view shows an end marker). */
    readonly beforeText: boolean,
    /** How much body layout the region stands for, in a long document; -1 otherwise. */
    readonly weight: number,
  ) {
    this.#system = system;
  }
  get block(): RegionBlock {
    return this.#system.editor.blocks.get(this.id) as RegionBlock;
  }
  get marker(): RegionBlock {
    return this.block;
  }
  get pathString(): string {
    return this.path.join('.');
  }
  get title(): string {
    return this.block?.title ?? '';
  }
  get fields(): Record<string, unknown> {
    return this.block.fields;
  }
  /** One field alone (see `RegionBlock.field`). */
  field(name: string): unknown {
    return this.block.field(name);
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

/** Which numbers a type's label shows: a change of another one redraws nothing. */
const placeholders = new WeakMap<RegionType, { index: boolean; path: boolean }>();
function shownNumbers(def: RegionType | undefined): { index: boolean; path: boolean } {
  if (!def) return { index: false, path: false };
  let shown = placeholders.get(def);
  if (!shown) placeholders.set(def, (shown = { index: def.label.includes('{index}'), path: def.label.includes('{path}') }));
  return shown;
}

/** Whether a pass changed what the view of a region draws: its label, level, place in its container, body or end. */
function redrawn(was: RegionEntry | undefined, now: RegionEntry): boolean {
  if (!was) return true;
  if (was.type !== now.type || was.level !== now.level || was.beforeText !== now.beforeText || was.weight !== now.weight) return true;
  if ((was.parent?.id ?? null) !== (now.parent?.id ?? null) || (was.children.length === 0) !== (now.children.length === 0)) return true;
  const shown = shownNumbers(now.def);
  if (shown.index && was.index !== now.index) return true;
  if (shown.path && (was.path.length !== now.path.length || now.path.some((n, i) => was.path[i] !== n))) return true;
  return false;
}

/** The configuration of an editor's `region` block type, else the default one. */
export function configOf(editor: Editor): RegionsConfig {
  const Class = editor.registry.get('region') as unknown as typeof RegionBlock | undefined;
  return Class && Class.prototype instanceof RegionBlock ? Class.config : defaultConfig;
}
const defaultConfig = normalizeConfig();

export class RegionsSystem extends Observable implements EditorSystem {
  readonly editor: Editor;
  readonly config: RegionsConfig;
  /** The kept block tree the outline is derived from. */
  readonly structure: BlockStructure;
  #outline: Outline | null = null;
  /** The last pass, for what the next one changed. */
  #drawn: Map<string, RegionEntry> = new Map();
  #notifyQueued = false;
  #changed = false;
  /** Regions whose title changed since the last notice. */
  #titled = new Set<string>();
  #focused = false;
  #caretId: string | null = null;
  #teardown: (() => void) | null = null;
  #caretWatchers = new Map<string, () => void>();
  #entryWatchers = new Map<string, () => void>();

  constructor(editor: Editor, config: RegionsConfig = configOf(editor)) {
    super();
    this.editor = editor;
    this.config = config;
    this.structure = BlockStructure.of(editor, config);
    editor.track(this.structure.watch((change) => this.#onChange(change)));
    // The caret may now be in another region.
    const off = editor.doc.subscribe(() => this.#queueNotify());
    editor.track(off as () => void);
  }

  /** The regions system of an editor, made at first use. */
  static get(editor: Editor): RegionsSystem {
    let system = editor.systems.get('regions') as RegionsSystem | undefined;
    if (!(system instanceof RegionsSystem)) {
      system = new RegionsSystem(editor);
      editor.systems.set('regions', system);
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
        this.#tellViews(this.#passChanges());
        this.notify('outline');
      } else if (this.#titled.size) this.#tellViews(new Set());
      this.#followCaret();
    });
  }

  /** The regions whose drawing the pass since the last notice changed. */
  #passChanges(): Set<string> {
    const now = this.#current.byId;
    const out = new Set<string>();
    for (const [id, entry] of now) if (redrawn(this.#drawn.get(id), entry)) out.add(id);
    this.#drawn = now;
    return out;
  }

  /** Tells the views of changed regions, and of the regions whose end marker names one of them. */
  #tellViews(changed: Set<string>): void {
    for (const id of this.#titled) changed.add(id);
    this.#titled.clear();
    const told = new Set<string>();
    const tell = (id: string) => {
      if (told.has(id)) return;
      told.add(id);
      this.#entryWatchers.get(id)?.();
    };
    for (const id of changed) {
      tell(id);
      for (const child of this.of(id)?.children ?? []) if (child.beforeText) tell(child.id);
    }
  }

  #compute(): Outline {
    const config = this.config;
    const structure = this.structure;
    const list: RegionEntry[] = [];
    const byId = new Map<string, RegionEntry>();
    const tree: RegionEntry[] = [];
    const documentCounts = new Map<string, number>();
    const parentCounts = new Map<string | null, Map<string, number>>();
    const weights = this.editor.blocks.size >= LARGE_DOCUMENT ? structure.regionWeights() : null;
    structure.eachRegion((id, parentId, beforeText) => {
      const parent = parentId === null ? null : (byId.get(parentId) ?? null);
      const type = structure.regionTypeOf(id);
      const def = config.types.get(type);
      let index: number | null = null;
      if (def && def.numbering !== 'none') {
        let counts = documentCounts;
        if (def.numbering !== 'document') {
          counts = parentCounts.get(parentId) ?? new Map();
          parentCounts.set(parentId, counts);
        }
        index = (counts.get(def.id) ?? 0) + 1;
        counts.set(def.id, index);
      }
      const path = parent ? [...parent.path] : [];
      if (index !== null) path.push(index);
      const entry = new RegionEntry(this, id, type, def, levelOfType(config, type), list.length, index, path, parent, beforeText, weights?.get(id) ?? -1);
      list.push(entry);
      byId.set(id, entry);
      (parent ? parent.children : tree).push(entry);
      return true;
    });
    const roots = this.editor.children;
    let end = roots.findIndex((b) => isRegion(b));
    if (end < 0) end = roots.length;
    const blocks = roots.slice(0, end);
    const preamble: Preamble = {
      blocks,
      end,
      get wordCount() {
        return blocks.reduce((n, b) => n + (structure.wordsOf(b.id) || 0), 0);
      },
    };
    return { list, tree, byId, preamble };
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

  /** Calls `fn` when what the view of the region block `id` draws may have changed; answers the remover. */
  watchEntry(id: string, fn: () => void): () => void {
    this.#entryWatchers.set(id, fn);
    return () => {
      if (this.#entryWatchers.get(id) === fn) this.#entryWatchers.delete(id);
    };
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
