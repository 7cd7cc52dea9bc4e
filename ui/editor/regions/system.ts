// The regions system of an editor (`editor.regions`): the numbered outline of
// the document's regions, derived from the block tree and recomputed as a whole
// when the structure changes. Entries are rebuilt at every recomputation: keep
// blocks, never entries, across changes.
import type { LoroEventBatch } from 'loro-crdt';
import type { EditorBlock } from '../blocks/block';
import type { Editor, EditorSystem } from '../core/editor';
import { Observable } from '../reactive';
import { TOP } from '../core/block-index';
import { fillTemplate, levelOfType, normalizeConfig, type RegionsConfig, type RegionType } from './config';
import { RegionBlock, isRegion, regionOf } from './region-block';

export class RegionEntry {
  readonly children: RegionEntry[] = [];
  constructor(
    readonly block: RegionBlock,
    readonly def: RegionType | undefined,
    readonly level: number,
    readonly position: number,
    readonly index: number | null,
    readonly path: number[],
    readonly parent: RegionEntry | null,
  ) {}
  get marker(): RegionBlock {
    return this.block;
  }
  get type(): string {
    return this.block.regionType;
  }
  get pathString(): string {
    return this.path.join('.');
  }
  get title(): string {
    return this.block.title;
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
  get wordCount(): number {
    return this.block.wordCount;
  }
  /** The words of the blocks of its body that are not regions, read from the editor's counts (no block is made). */
  get ownWordCount(): number {
    const { index, wordCounts: words } = this.block.kelto;
    let n = 0;
    for (const id of index.childIds(this.block.id)) if (index.typeOf(id) !== 'region') n += words.of(id);
    return n;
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

const NODE_MAP = /^cid:(\d+@\d+):Map$/;

/** The configuration of an editor's `region` block type, else the default one. */
export function configOf(editor: Editor): RegionsConfig {
  const Class = editor.registry.get('region') as unknown as typeof RegionBlock | undefined;
  return Class && Class.prototype instanceof RegionBlock ? Class.config : defaultConfig;
}
const defaultConfig = normalizeConfig();

export class RegionsSystem extends Observable implements EditorSystem {
  readonly editor: Editor;
  readonly config: RegionsConfig;
  #outline: Outline | null = null;
  #notifyQueued = false;
  #changed = false;
  #focused = false;
  #caretId: string | null = null;
  #teardown: (() => void) | null = null;
  #caretWatchers = new Map<string, () => void>();

  constructor(editor: Editor, config: RegionsConfig = configOf(editor)) {
    super();
    this.editor = editor;
    this.config = config;
    const off = editor.doc.subscribe((batch) => this.#onChange(batch));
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

  #onChange(batch: LoroEventBatch): void {
    let structural = false;
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') structural = true;
      else if (diff.type === 'map' && ('regionType' in diff.updated || 'type' in diff.updated)) {
        const m = NODE_MAP.exec(event.target);
        if (!m) continue;
        structural = true;
        const block = this.editor.blocks.get(m[1]);
        if (isRegion(block)) block.refreshType();
      }
    }
    if (structural) this.invalidate();
    // The caret may now be in another region.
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
        this.notify('outline');
      }
      this.#followCaret();
    });
  }

  #compute(): Outline {
    const config = this.config;
    const list: RegionEntry[] = [];
    const byId = new Map<string, RegionEntry>();
    const documentCounts = new Map<string, number>();
    // Walked by ids in the editor's index: only the regions' own blocks are made.
    const ids$ = this.editor.index;
    const walk = (ids: readonly string[], parent: RegionEntry | null, out: RegionEntry[]) => {
      const parentCounts = new Map<string, number>();
      for (const id of ids) {
        if (ids$.typeOf(id) !== 'region') continue;
        const block = this.editor.blocks.get(id);
        if (!isRegion(block)) continue;
        const def = config.types.get(block.regionType);
        let index: number | null = null;
        if (def && def.numbering !== 'none') {
          const counts = def.numbering === 'document' ? documentCounts : parentCounts;
          index = (counts.get(def.id) ?? 0) + 1;
          counts.set(def.id, index);
        }
        const path = parent ? [...parent.path] : [];
        if (index !== null) path.push(index);
        const entry = new RegionEntry(block, def, levelOfType(config, block.regionType), list.length, index, path, parent);
        list.push(entry);
        byId.set(block.id, entry);
        out.push(entry);
        walk(ids$.childIds(block.id), entry, entry.children);
      }
    };
    const tree: RegionEntry[] = [];
    const top = ids$.childIds(TOP);
    walk(top, null, tree);
    let end = top.findIndex((id) => ids$.typeOf(id) === 'region');
    if (end < 0) end = top.length;
    const ids = top.slice(0, end);
    // Made when read: the list stands for the blocks before the first region.
    const blocks = this.editor.children.slice(0, end);
    const words = this.editor.wordCounts;
    const preamble: Preamble = {
      blocks,
      end,
      get wordCount() {
        return ids.reduce((n, id) => n + words.of(id), 0);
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
    if (target instanceof RegionEntry) return this.#current.byId.get(target.block.id) ?? null;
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
    const id = this.caret?.block.id ?? null;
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
