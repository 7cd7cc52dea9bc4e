// The block tree as the outline reads it: every node's container, children and kind, kept
// from the tree's own events (a change is never answered by walking the book again), and
// over it the outline of regions and text blocks as one persistent tree: an update makes
// new objects only for the containers whose children changed and the path above them, so
// an unchanged branch is the same object from one version to the next. Nothing here reads
// a paragraph's text but `isBlank`, and only where the answer cannot come from its words.
import { LoroText, type LoroEventBatch, type TreeDiffItem } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { TOP, dataOf } from '../core/block-index';
import { messageOf, report } from '../../lib/report';
import { levelOfType, type RegionType, type RegionsConfig } from './config';
import { RegionBlock, isRegion } from './region-block';
import { fieldsIn } from './fields-map';

export type OutlineKind = 'root' | 'region' | 'text';

/** One block of the outline. A kept outline's nodes are shared between its versions: never change one. */
export interface OutlineNode {
  id: string | null;
  kind: OutlineKind;
  level: number | null;
  children: OutlineNode[];
  blank?: true;
}

/** Where a node of an outline stands: the node and the id of its container (null: the top level). */
export interface OutlinePlace {
  readonly node: OutlineNode;
  readonly parent: string | null;
}

export type OutlineIndex = ReadonlyMap<string, OutlinePlace>;

const indexes = new WeakMap<OutlineNode, OutlineIndex>();

/** The index of an outline when one is kept or was made already, else undefined. */
export function knownIndex(tree: OutlineNode): OutlineIndex | undefined {
  return indexes.get(tree);
}

/** The place of every node of an outline by id: the kept outline's own index, else one walk of the tree. */
export function outlineIndex(tree: OutlineNode): OutlineIndex {
  let index = indexes.get(tree);
  if (!index) {
    const made = new Map<string, OutlinePlace>();
    const walk = (node: OutlineNode) => {
      for (const child of node.children) {
        if (child.id !== null) made.set(child.id, { node: child, parent: node.id });
        walk(child);
      }
    };
    walk(tree);
    indexes.set(tree, (index = made));
  }
  return index;
}

/** A region as the regions' pass walks it. */
export interface RegionNode {
  readonly id: string;
  /** The region's type (the configuration's default when the block names none). */
  readonly regionType: string;
  /** Its declaration, undefined for a type the configuration lacks. */
  readonly def: RegionType | undefined;
  readonly level: number;
  /** The type's place among the configuration's types (counters are kept by it), -1 when undeclared. */
  readonly ordinal: number;
  /** Its weight as `weighRegions` last measured it. */
  readonly weight: number;
  /** Whatever the regions' pass keeps of it (its entry). */
  slot: unknown;
  /**
   * Set by the regions' pass once it walked the region; any change inside it (its children,
   * theirs, a kind) clears it for the region and every region above.
   */
  settled: boolean;
}

/** What is kept of a region: its kind, read once and again when it is retyped. */
interface Region extends RegionNode {
  /** The `regionType` its data holds ('' for none), when read from the data; undefined when taken from its block object. */
  stored: string | undefined;
  regionType: string;
  def: RegionType | undefined;
  level: number;
  ordinal: number;
  weight: number;
  /** Whether `weight` holds for the region as it stands (then so does every region inside it). */
  weighed: boolean;
}

/** A region among a container's children, and whether the next child is a text block. */
interface RegionKid {
  readonly region: Region;
  readonly beforeText: boolean;
}

/** What one batch of the tree's events changed, as the outline's readers need it. */
export interface StructureChange {
  /** Containers (null: the top level) whose children changed. */
  readonly containers: ReadonlySet<string | null>;
  /** Nodes whose block type or region type changed. */
  readonly retyped: ReadonlySet<string>;
  /** Nodes whose own text changed (a region's title included). */
  readonly texts: ReadonlySet<string>;
}

const structures = new WeakMap<Editor, BlockStructure>();

const NOT_SPACE = /\S/u;
const REGION_TYPE = 'regionType';
/** The fields map's key in a node's data, and the saved index's detail of a region: the names its fields map holds, as JSON. */
const FIELDS = 'fields';
const noNames: ReadonlySet<string> = new Set();
const storedType = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Field names as the saved index keeps them; undefined when it keeps none or they are malformed. */
function savedNames(detail: string | undefined): ReadonlySet<string> | undefined {
  if (detail === undefined) return undefined;
  if (detail === '[]') return noNames;
  try {
    const names: unknown = JSON.parse(detail);
    return Array.isArray(names) && names.every((n) => typeof n === 'string') ? new Set(names) : undefined;
  } catch {
    return undefined;
  }
}

const noKids: OutlineNode[] = Object.freeze([]) as unknown as OutlineNode[];

/** A text block of the kept outline: whether it is blank is read when asked, from the block's current text. */
class TextNode implements OutlineNode {
  readonly kind = 'text' as const;
  readonly level = null;
  readonly children = noKids;
  readonly #structure: BlockStructure;
  constructor(
    readonly id: string,
    structure: BlockStructure,
  ) {
    this.#structure = structure;
  }
  get blank(): true | undefined {
    return this.#structure.isBlank(this.id) || undefined;
  }
}

/**
 * The block tree of an editor by id, and its outline; made once per editor
 * (`BlockStructure.of`). The tree itself is the editor's index of ids (one mirror of the
 * tree); kept here are only what the outline adds: each region's kind, and what was
 * derived (blanks, words, the outline) until a change touches it.
 */
export class BlockStructure {
  readonly editor: Editor;
  readonly config: RegionsConfig;
  /**
   * The words of a block that is not a region: its text and everything inside it. The
   * editor's kept count by default (no block object is made for it); a host may set its own.
   */
  wordsOf: (id: string) => number;
  /** Each node asked about: its region's kind, null for a block that is not a region. */
  #kinds = new Map<string, Region | null>();
  #regionsRegistered: boolean;
  #outline: OutlineNode | null = null;
  /** The place of every node of the current outline (its index, handed to `outlineIndex`). */
  #at = new Map<string, { node: OutlineNode; parent: string | null }>();
  #blank = new Map<string, boolean>();
  /** The regions among a container's children (null: the top level), as `#regionKids` read them. */
  #regionsIn = new Map<string | null, RegionKid[]>();
  #textBlank = new Map<string, boolean>();
  /** The names a region's fields map holds, until it or the data holding it changes. */
  #fields = new Map<string, ReadonlySet<string>>();
  /** Words of regions' bodies by region id, and what they were counted with. */
  #words = new Map<string, number>();
  #counted: { lang: string | undefined; counter: unknown; wordsOf: unknown } = { lang: undefined, counter: null, wordsOf: null };
  #watchers = new Set<(change: StructureChange) => void>();
  #version = 0;
  #ordinals: Map<string, number>;

  constructor(editor: Editor, config: RegionsConfig) {
    this.editor = editor;
    this.config = config;
    this.#ordinals = new Map([...config.types.keys()].map((id, i) => [id, i]));
    this.wordsOf = (id) => editor.wordCounts.of(id);
    const Class = editor.registries.blockTypes.get('region');
    this.#regionsRegistered = typeof Class === 'function' && (Class === RegionBlock || Class.prototype instanceof RegionBlock);
    // After the editor's own subscription: its index holds the batch's changes when this runs.
    const off = editor.tree.subscribe((batch) => this.#follow(batch));
    editor.track(off as () => void);
    // The saved index keeps the stored type of each region known here, so that the next
    // opening reads none of them (those taken from block objects are read for it: few).
    editor.registries.addIndexDetail(REGION_TYPE, (id) => {
      const kind = this.#kinds.get(id);
      return kind ? (kind.stored ??= this.#storedType(id)) : undefined;
    });
    // Most places of a book hold no field (no goal, nothing typed): their names kept in the
    // index, a reader of every place's fields (the goals' settle) reads no place's data for
    // a field it does not hold.
    editor.registries.addIndexDetail(FIELDS, (id) => (this.#kinds.get(id) ? JSON.stringify([...this.fieldNames(id)]) : undefined));
  }

  /** The structure of an editor, made at first use. */
  static of(editor: Editor, config: RegionsConfig): BlockStructure {
    let made = structures.get(editor);
    if (!made) structures.set(editor, (made = new BlockStructure(editor, config)));
    return made;
  }

  /** Counts the changes followed: a reader keeps what it derived until this moves. */
  get version(): number {
    return this.#version;
  }

  /** How many blocks the tree holds. */
  get size(): number {
    return this.editor.index.size;
  }

  has(id: string): boolean {
    return this.editor.index.has(id);
  }

  isRegion(id: string): boolean {
    return this.#region(id) !== null;
  }

  /**
   * The names of the fields a block's data holds (a region's goal and typed fields): kept
   * once read, from the saved index while the node's data did not change since it.
   */
  fieldNames(id: string): ReadonlySet<string> {
    let names = this.#fields.get(id);
    if (names === undefined) {
      names = savedNames(this.editor.mirror.savedDetail(FIELDS, id)) ?? this.#readNames(id);
      this.#fields.set(id, names);
    }
    return names;
  }

  #readNames(id: string): ReadonlySet<string> {
    try {
      const map = fieldsIn(dataOf(this.editor.doc, id));
      return map ? new Set(map.keys()) : noNames;
    } catch {
      return noNames;
    }
  }

  /** A region's type id (the configuration's default type when the block names none); empty for other blocks. */
  regionTypeOf(id: string): string {
    return this.#region(id)?.regionType ?? '';
  }

  /** The id of a block's container, null at the top level, undefined for a block not in the tree. */
  parentOf(id: string): string | null | undefined {
    const parent = this.editor.index.parentOf(id);
    return parent === undefined ? undefined : parent === TOP ? null : parent;
  }

  /** The ids of a container's children (null: the top level), in order. */
  childIds(id: string | null): string[] {
    return [...this.#kids(id)];
  }

  /** The id of a container's child at an index (null: the top level), or undefined. */
  childAt(id: string | null, index: number): string | undefined {
    return this.#kids(id)[index];
  }

  /** A block's level: its region type's, the deepest configured level for any other block. */
  levelOf(id: string): number {
    return this.#region(id)?.level ?? this.config.maxLevel;
  }

  /** Calls `visit` with every block of the tree, depth first in reading order. */
  eachBlock(visit: (id: string) => void): void {
    const walk = (kids: readonly string[]) => {
      for (const kid of kids) {
        visit(kid);
        const inside = this.#kids(kid);
        if (inside.length) walk(inside);
      }
    };
    walk(this.#kids(null));
  }

  /** How many children a block has. */
  childCount(id: string | null): number {
    return this.#kids(id).length;
  }

  /** Whether a block stands in the outline: at the top level or inside regions only. */
  inOutline(id: string): boolean {
    const index = this.editor.index;
    let up = index.parentOf(id);
    if (up === undefined) return false;
    for (; up !== TOP; up = index.parentOf(up)) if (up === undefined || !this.isRegion(up)) return false;
    return true;
  }

  /** Calls `fn` with what each batch of changes of the tree did; answers the remover. */
  watch(fn: (change: StructureChange) => void): () => void {
    this.#watchers.add(fn);
    return () => this.#watchers.delete(fn);
  }

  /**
   * Walks the regions in document order: `visit` gets each region, its container (null
   * at the top level) and whether the next block of the container is a text block, and
   * answers whether to walk into the region; `leave` gets each region walked into, after
   * the regions inside it.
   */
  eachRegion(visit: (node: RegionNode, parent: RegionNode | null, beforeText: boolean) => boolean, leave?: (node: RegionNode) => void): void {
    const walk = (id: string | null, parent: Region | null) => {
      for (const { region, beforeText } of this.#regionKids(id)) {
        if (!visit(region, parent, beforeText)) continue;
        walk(region.id, region);
        leave?.(region);
      }
    };
    walk(null, null);
  }

  /**
   * A container's regions among its children, each with whether a text block follows it,
   * kept until its children or their kinds change: the pass then steps from region to
   * region and never over the paragraphs between them.
   */
  #regionKids(id: string | null): readonly RegionKid[] {
    let kept = this.#regionsIn.get(id);
    if (!kept) {
      const kids = this.#kids(id);
      kept = [];
      for (let i = 0; i < kids.length; i++) {
        const region = this.#region(kids[i]);
        const next = kids[i + 1];
        if (region) kept.push({ region, beforeText: next !== undefined && !this.isRegion(next) });
      }
      this.#regionsIn.set(id, kept);
    }
    return kept;
  }

  /** The ids of a region's children that are not regions, in order. */
  ownIds(id: string | null): string[] {
    return this.#kids(id).filter((kid) => !this.isRegion(kid));
  }

  /**
   * Measures how much body layout each region stands for (for estimated heights), in one
   * walk, into each region's `weight`: each child counts one, with a sub-region's own
   * weight or the number of blocks inside another child.
   */
  weighRegions(): void {
    // Only the regions a change reached since they were weighed are weighed again: a move
    // of one chapter weighs nothing, a paragraph added weighs its region and those above.
    const weigh = (region: Region): number => {
      if (region.weighed) return region.weight;
      let n = 0;
      for (const kid of this.#kids(region.id)) {
        const inner = this.#region(kid);
        n += 1 + (inner ? weigh(inner) : this.#kids(kid).length);
      }
      region.weight = n;
      region.weighed = true;
      return n;
    };
    for (const root of this.#kids(null)) {
      const region = this.#region(root);
      if (region) weigh(region);
    }
  }

  /** What was derived inside a block's regions and every region above them no longer holds. */
  #unsettle(id: string): void {
    const index = this.editor.index;
    for (let at: string | undefined = id; at !== undefined && at !== TOP; at = index.parentOf(at)) {
      const region = this.#kinds.get(at);
      if (region) region.weighed = region.settled = false;
    }
  }

  /** A region's weight, as `weighRegions` measures it. */
  weightOf(id: string): number {
    this.weighRegions();
    return this.#region(id)?.weight ?? 0;
  }

  /** The words of a region's body (its title does not count), kept until a text or a child list inside changes. */
  wordsIn(id: string): number {
    const { lang, countWords } = this.editor;
    if (this.#counted.lang !== lang || this.#counted.counter !== countWords || this.#counted.wordsOf !== this.wordsOf) {
      this.#words.clear();
      this.#counted = { lang, counter: countWords, wordsOf: this.wordsOf };
    }
    const count = (region: string): number => {
      let n = this.#words.get(region);
      if (n !== undefined) return n;
      n = 0;
      for (const kid of this.#kids(region)) n += this.isRegion(kid) ? count(kid) : this.wordsOf(kid) || 0;
      this.#words.set(region, n);
      return n;
    };
    return this.has(id) ? count(id) : 0;
  }

  /** The words of a region's own blocks, those that are not regions. */
  ownWordsIn(id: string): number {
    let n = 0;
    for (const kid of this.#kids(id)) if (!this.isRegion(kid)) n += this.wordsOf(kid) || 0;
    return n;
  }

  /** Forgets the kept counts of every region around a block. */
  #recount(id: string | null): void {
    const index = this.editor.index;
    for (let at = id === null ? undefined : id; at !== undefined && at !== TOP; at = index.parentOf(at)) this.#words.delete(at);
  }

  /** Whether a block is blank: a text, empty but for white space, and no block inside it. */
  isBlank(id: string): boolean {
    let blank = this.#blank.get(id);
    if (blank !== undefined) return blank;
    if (!this.has(id) || this.#kids(id).length > 0 || this.isRegion(id) || this.wordsOf(id) > 0) blank = false;
    else {
      const text = this.textOf(id);
      blank = text !== undefined && text.trim() === '';
    }
    this.#blank.set(id, blank);
    return blank;
  }

  /**
   * Whether a block's own text is blank (empty but for white space, or no text at all),
   * whatever it holds: read from its words when it holds no block and has some.
   */
  isTextBlank(id: string): boolean {
    let blank = this.#textBlank.get(id);
    if (blank !== undefined) return blank;
    if (this.has(id) && this.#kids(id).length === 0 && (this.wordsOf(id) || 0) > 0) blank = false;
    else blank = !NOT_SPACE.test(this.textOf(id) ?? '');
    this.#textBlank.set(id, blank);
    return blank;
  }

  /** Whether one of a region's own blocks (those that are not regions) has a text that is not blank. */
  holdsText(id: string): boolean {
    const kids = this.#kids(id);
    // A container of regions alone (a chapter of scenes) is answered by the pass's own list of them.
    if (this.#regionKids(id).length === kids.length) return false;
    for (const kid of kids) {
      if (this.isRegion(kid)) continue;
      // A block of words holding no block has text: answered from its count, with nothing kept.
      if (this.#kids(kid).length === 0 && (this.wordsOf(kid) || 0) > 0) return true;
      if (!this.isTextBlank(kid)) return true;
    }
    return false;
  }

  /** A block's own text, from its block object when there is one, else from the document; undefined without one. */
  textOf(id: string): string | undefined {
    const block = this.editor.blocks.peek(id);
    if (block) return block.textBehaviour?.string;
    // A node gone from the tree keeps its data map: it has no text here.
    if (!this.has(id)) return undefined;
    try {
      const text = dataOf(this.editor.doc, id)?.get('text');
      return text instanceof LoroText ? text.toString() : undefined;
    } catch {
      return undefined;
    }
  }

  /** The outline of the document as it stands: a root whose children are the top-level blocks. */
  get outline(): OutlineNode {
    if (!this.#outline) this.#rebuild(null, new Set(), []);
    return this.#outline!;
  }

  // ---- reading and following the tree ------------------------------------------------

  /** A container's children in the editor's index (null: the top level). */
  #kids(id: string | null): readonly string[] {
    return this.editor.index.childIds(id ?? TOP);
  }

  #typeOf(stored: unknown): string {
    return typeof stored === 'string' && stored !== '' ? stored : this.config.defaultType.id;
  }

  /**
   * A node's region kind, null for a block that is not a region (nor for a node not in
   * the tree): whether it is one from the editor's index; a region's type from its block
   * object when the editor made one, else from the saved index or the document.
   */
  #region(id: string, written?: Record<string, unknown>): Region | null {
    const index = this.editor.index;
    // Asked of every paragraph the pass steps over: a node the index knows by another type
    // is answered from it, and kept nowhere here.
    const indexed = index.knownType(id);
    if (indexed !== undefined && indexed !== 'region') return null;
    const known = this.#kinds.get(id);
    if (known !== undefined) return known;
    if (!this.#regionsRegistered || !index.has(id) || index.typeOf(id) !== 'region') {
      this.#kinds.set(id, null);
      return null;
    }
    const block = this.editor.blocks.peek(id);
    const rewritten = !!written && REGION_TYPE in written;
    // A write of the data is read from the write itself: a block object may not have heard of it yet.
    const fromBlock = !rewritten && isRegion(block) && !(written && 'type' in written);
    let stored: string | undefined;
    if (rewritten) stored = storedType(written![REGION_TYPE]);
    // As the saved index has it while the node's data did not change since, else from the data.
    else if (!fromBlock) stored = (written ? undefined : this.editor.mirror.savedDetail(REGION_TYPE, id)) ?? this.#storedType(id);
    const regionType = fromBlock ? (block as RegionBlock).regionType : this.#typeOf(stored);
    const region: Region = {
      id,
      stored,
      regionType,
      def: this.config.types.get(regionType),
      level: levelOfType(this.config, regionType),
      ordinal: this.#ordinals.get(regionType) ?? -1,
      weight: 0,
      weighed: false,
      slot: undefined,
      settled: false,
    };
    this.#kinds.set(id, region);
    return region;
  }

  /**
   * A region's `regionType` as its data holds it, from the node's data map by its container
   * id: a lookup of the node in the tree costs several times more, and the outline's first
   * pass reads every region's.
   */
  #storedType(id: string): string {
    try {
      return storedType(dataOf(this.editor.doc, id)?.get(REGION_TYPE));
    } catch {
      return '';
    }
  }

  /** Forgets what was derived of a node that left the tree, and of what the outline held inside it. */
  #drop(id: string): void {
    const outlined = this.#at.get(id)?.node;
    this.#kinds.delete(id);
    this.#regionsIn.delete(id);
    this.#at.delete(id);
    this.#blank.delete(id);
    this.#textBlank.delete(id);
    this.#words.delete(id);
    this.#fields.delete(id);
    for (const child of outlined?.children ?? []) if (child.id !== null) this.#drop(child.id);
  }

  /** Whether a node's kind as a region changed: the stored one against the one read now. */
  #rekind(id: string, written: Record<string, unknown>): boolean {
    const before = this.#kinds.get(id);
    this.#kinds.delete(id);
    const after = this.#region(id, written);
    // Not a region before (or never asked about: nothing was derived from it): a kind changed only if it is one now.
    if (before === undefined) return after !== null;
    if (before === null || after === null) return before !== after;
    if (before.regionType === after.regionType) {
      // The same kind: the pass keeps its entry.
      before.stored = after.stored;
      this.#kinds.set(id, before);
      return false;
    }
    after.slot = before.slot;
    return true;
  }

  #follow(batch: LoroEventBatch): void {
    const containers = new Set<string | null>();
    const retyped = new Set<string>();
    const texts = new Set<string>();
    const placed = new Set<string>();
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') {
        for (const item of diff.diff) {
          const id = item.target as string;
          if (item.action !== 'create') containers.add((item.oldParent as string | undefined) ?? null);
          if (item.action === 'delete') {
            this.#drop(id);
            continue;
          }
          // A node made again (an undone deletion) is read afresh.
          if (item.action === 'create') this.#drop(id);
          containers.add((item.parent as string | undefined) ?? null);
          placed.add(id);
        }
      } else if (diff.type === 'map' && event.path.length === 2) {
        // A block's own data: [tree, node].
        const id = String(event.path[1]);
        if (FIELDS in diff.updated) this.#fields.delete(id);
        if (('type' in diff.updated || 'regionType' in diff.updated) && this.#rekind(id, diff.updated)) retyped.add(id);
      } else if (diff.type === 'map' && event.path.length === 3 && event.path[2] === FIELDS) {
        this.#fields.delete(String(event.path[1]));
      } else if (diff.type === 'text' && event.path.length === 3 && event.path[2] === 'text') {
        texts.add(String(event.path[1]));
      }
    }
    if (containers.size === 0 && retyped.size === 0 && texts.size === 0) return;
    for (const id of texts) {
      this.#blank.delete(id);
      this.#textBlank.delete(id);
      this.#recount(id);
    }
    for (const id of containers) {
      this.#regionsIn.delete(id);
      if (id === null) continue;
      this.#blank.delete(id);
      this.#recount(id);
      this.#unsettle(id);
    }
    for (const id of retyped) {
      const parent = this.parentOf(id);
      if (parent !== undefined) this.#regionsIn.delete(parent);
      this.#regionsIn.delete(id);
      this.#blank.delete(id);
      this.#textBlank.delete(id);
      this.#recount(id);
      this.#unsettle(id);
    }
    this.#version++;
    if (this.#outline && (containers.size > 0 || retyped.size > 0)) this.#rebuild(containers, retyped, [...placed, ...retyped]);
    const change: StructureChange = { containers, retyped, texts };
    for (const fn of [...this.#watchers]) {
      try {
        fn(change);
      } catch (failure) {
        report('structure', `a reader of the outline failed: ${messageOf(failure)}`);
      }
    }
  }

  // ---- the persistent outline ------------------------------------------------------

  #textNode(id: string): OutlineNode {
    return new TextNode(id, this);
  }

  /**
   * Makes the next version of the outline: new objects for the changed containers, the
   * retyped blocks and the path above them (all of it when `containers` is null); every
   * other branch is the previous version's own.
   */
  #rebuild(containers: ReadonlySet<string | null> | null, retyped: ReadonlySet<string>, moved: readonly string[]): void {
    const dirty = new Set<string | null>();
    const mark = (id: string | null) => {
      const index = this.editor.index;
      // A node gone from the tree marks the top level, as the top level does.
      for (let x: string = id ?? TOP; ; x = index.parentOf(x) ?? TOP) {
        const key = x === TOP ? null : x;
        if (dirty.has(key)) return;
        dirty.add(key);
        if (key === null) return;
      }
    };
    const all = containers === null;
    if (containers) {
      for (const id of containers) {
        if (id === null) mark(null);
        else if (this.isRegion(id) && this.inOutline(id)) mark(id);
      }
      for (const id of retyped) if (this.inOutline(id)) mark(id);
    }
    // What stood in the outline before, for the blocks that may have left it.
    const before = moved.map((id) => this.#at.get(id)?.node).filter((n): n is OutlineNode => !!n);
    const fresh = (id: string | null, parent: string | null): OutlineNode => {
      const kept = id === null ? undefined : this.#at.get(id);
      if (kept && !all && !dirty.has(id)) {
        kept.parent = parent;
        return kept.node;
      }
      let made: OutlineNode;
      const region = id === null ? null : this.#region(id);
      if (id === null) made = { id: null, kind: 'root', level: null, children: this.#kids(null).map((k) => fresh(k, null)) };
      else if (region) made = { id, kind: 'region', level: region.level, children: this.#kids(id).map((k) => fresh(k, id)) };
      else made = this.#textNode(id);
      if (id !== null) {
        if (kept) Object.assign(kept, { node: made, parent });
        else this.#at.set(id, { node: made, parent });
      }
      return made;
    };
    if (all) this.#at.clear();
    const root = fresh(null, null);
    const purge = (node: OutlineNode) => {
      if (node.id === null) return;
      const stays = this.inOutline(node.id);
      if (!stays) this.#at.delete(node.id);
      if (!stays || !this.isRegion(node.id)) for (const child of node.children) purge(child);
    };
    for (const node of before) purge(node);
    if (this.#outline) indexes.delete(this.#outline);
    this.#outline = root;
    indexes.set(root, this.#at);
  }
}
