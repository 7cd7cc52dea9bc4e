// The block tree as the outline reads it: every node's container, children and kind, kept
// from the tree's own events (a change is never answered by walking the book again), and
// over it the outline of regions and text blocks as one persistent tree: an update makes
// new objects only for the containers whose children changed and the path above them, so
// an unchanged branch is the same object from one version to the next. Nothing here reads
// a paragraph's text but `isBlank`, and only where the answer cannot come from its words.
import { LoroText, type LoroEventBatch, type TreeDiffItem, type TreeID } from 'loro-crdt';
import type { EditorBlock } from '../blocks/block';
import type { Editor } from '../core/editor';
import { messageOf, report } from '../../lib/report';
import { levelOfType, type RegionType, type RegionsConfig } from './config';
import { RegionBlock, isRegion } from './region-block';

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
}

/** One node of the block tree as mirrored here. */
interface Mirrored extends RegionNode {
  parent: Mirrored | null;
  kids: Mirrored[];
  region: boolean;
  /** A region's type (the configuration's default when the block names none); empty for other blocks. */
  regionType: string;
  def: RegionType | undefined;
  level: number;
  ordinal: number;
  weight: number;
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

/** The block tree of an editor by id, and its outline; made once per editor (`BlockStructure.of`). */
export class BlockStructure {
  readonly editor: Editor;
  readonly config: RegionsConfig;
  /**
   * The words of a block that is not a region: its text and everything inside it. The
   * editor's own count by default; a host that keeps a count per block sets its own.
   */
  wordsOf: (id: string) => number;
  #nodes = new Map<string, Mirrored>();
  #roots: Mirrored[] = [];
  #regionsRegistered: boolean;
  #outline: OutlineNode | null = null;
  /** The place of every node of the current outline (its index, handed to `outlineIndex`). */
  #at = new Map<string, { node: OutlineNode; parent: string | null }>();
  #blank = new Map<string, boolean>();
  #textBlank = new Map<string, boolean>();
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
    this.wordsOf = (id) => editor.blocks.get(id)?.wordCount ?? 0;
    const Class = editor.registry.get('region');
    this.#regionsRegistered = typeof Class === 'function' && (Class === RegionBlock || Class.prototype instanceof RegionBlock);
    this.#readBlocks();
    // After the editor's own subscription: the block objects of new nodes exist when this runs.
    const off = editor.tree.subscribe((batch) => this.#follow(batch));
    editor.track(off as () => void);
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
    return this.#nodes.size;
  }

  has(id: string): boolean {
    return this.#nodes.has(id);
  }

  isRegion(id: string): boolean {
    return this.#nodes.get(id)?.region === true;
  }

  /** A region's type id (the configuration's default type when the block names none); empty for other blocks. */
  regionTypeOf(id: string): string {
    return this.#nodes.get(id)?.regionType ?? '';
  }

  /** The id of a block's container, null at the top level, undefined for a block not in the tree. */
  parentOf(id: string): string | null | undefined {
    const node = this.#nodes.get(id);
    return node ? (node.parent?.id ?? null) : undefined;
  }

  /** The ids of a container's children (null: the top level), in order. */
  childIds(id: string | null): string[] {
    const kids = id === null ? this.#roots : (this.#nodes.get(id)?.kids ?? []);
    return kids.map((k) => k.id);
  }

  /** The id of a container's child at an index (null: the top level), or undefined. */
  childAt(id: string | null, index: number): string | undefined {
    return (id === null ? this.#roots : this.#nodes.get(id)?.kids)?.[index]?.id;
  }

  /** A block's level: its region type's, the deepest configured level for any other block. */
  levelOf(id: string): number {
    const node = this.#nodes.get(id);
    return node?.region ? node.level : this.config.maxLevel;
  }

  /** Calls `visit` with every block of the tree, depth first in reading order. */
  eachBlock(visit: (id: string) => void): void {
    const walk = (kids: readonly Mirrored[]) => {
      for (const kid of kids) {
        visit(kid.id);
        if (kid.kids.length) walk(kid.kids);
      }
    };
    walk(this.#roots);
  }

  /** How many children a block has. */
  childCount(id: string | null): number {
    return (id === null ? this.#roots : (this.#nodes.get(id)?.kids ?? [])).length;
  }

  /** Whether a block stands in the outline: at the top level or inside regions only. */
  inOutline(id: string): boolean {
    let node = this.#nodes.get(id);
    if (!node) return false;
    for (let up = node.parent; up; up = up.parent) if (!up.region) return false;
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
   * answers whether to walk into the region.
   */
  eachRegion(visit: (node: RegionNode, parent: RegionNode | null, beforeText: boolean) => boolean): void {
    const walk = (kids: readonly Mirrored[], parent: Mirrored | null) => {
      for (let i = 0; i < kids.length; i++) {
        const kid = kids[i];
        if (!kid.region) continue;
        const next = kids[i + 1];
        if (visit(kid, parent, next !== undefined && !next.region)) walk(kid.kids, kid);
      }
    };
    walk(this.#roots, null);
  }

  /** The ids of a region's children that are not regions, in order. */
  ownIds(id: string | null): string[] {
    const kids = id === null ? this.#roots : (this.#nodes.get(id)?.kids ?? []);
    const out: string[] = [];
    for (const kid of kids) if (!kid.region) out.push(kid.id);
    return out;
  }

  /**
   * Measures how much body layout each region stands for (for estimated heights), in one
   * walk, into each region's `weight`: each child counts one, with a sub-region's own
   * weight or the number of blocks inside another child.
   */
  weighRegions(): void {
    const weigh = (node: Mirrored): number => {
      let n = 0;
      for (const kid of node.kids) n += 1 + (kid.region ? weigh(kid) : kid.kids.length);
      node.weight = n;
      return n;
    };
    for (const root of this.#roots) if (root.region) weigh(root);
  }

  /** A region's weight, as `weighRegions` measures it. */
  weightOf(id: string): number {
    this.weighRegions();
    return this.#nodes.get(id)?.weight ?? 0;
  }

  /** The words of a region's body (its title does not count), kept until a text or a child list inside changes. */
  wordsIn(id: string): number {
    const { lang, countWords } = this.editor;
    if (this.#counted.lang !== lang || this.#counted.counter !== countWords || this.#counted.wordsOf !== this.wordsOf) {
      this.#words.clear();
      this.#counted = { lang, counter: countWords, wordsOf: this.wordsOf };
    }
    const count = (node: Mirrored): number => {
      let n = this.#words.get(node.id);
      if (n !== undefined) return n;
      n = 0;
      for (const kid of node.kids) n += kid.region ? count(kid) : this.wordsOf(kid.id) || 0;
      this.#words.set(node.id, n);
      return n;
    };
    const node = this.#nodes.get(id);
    return node ? count(node) : 0;
  }

  /** The words of a region's own blocks, those that are not regions. */
  ownWordsIn(id: string): number {
    let n = 0;
    for (const kid of this.#nodes.get(id)?.kids ?? []) if (!kid.region) n += this.wordsOf(kid.id) || 0;
    return n;
  }

  /** Forgets the kept counts of every region around a block. */
  #recount(id: string | null): void {
    for (let node: Mirrored | null | undefined = id === null ? null : this.#nodes.get(id); node; node = node.parent) this.#words.delete(node.id);
  }

  /** Whether a block is blank: a text, empty but for white space, and no block inside it. */
  isBlank(id: string): boolean {
    let blank = this.#blank.get(id);
    if (blank !== undefined) return blank;
    const node = this.#nodes.get(id);
    if (!node || node.kids.length > 0 || node.region || this.wordsOf(id) > 0) blank = false;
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
    const node = this.#nodes.get(id);
    if (node && node.kids.length === 0 && (this.wordsOf(id) || 0) > 0) blank = false;
    else blank = !NOT_SPACE.test(this.textOf(id) ?? '');
    this.#textBlank.set(id, blank);
    return blank;
  }

  /** Whether one of a region's own blocks (those that are not regions) has a text that is not blank. */
  holdsText(id: string): boolean {
    for (const kid of this.#nodes.get(id)?.kids ?? []) if (!kid.region && !this.isTextBlank(kid.id)) return true;
    return false;
  }

  /** A block's own text, from its block object when there is one, else from the document; undefined without one. */
  textOf(id: string): string | undefined {
    const block = this.editor.blocks.get(id);
    if (block) return block.textBehaviour?.string;
    try {
      const text = this.editor.tree.getNodeByID(id as TreeID)?.data.get('text');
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

  #typeOf(stored: unknown): string {
    return typeof stored === 'string' && stored !== '' ? stored : this.config.defaultType.id;
  }

  /** A node of the mirror, its kind and type set. */
  #mirrored(id: string, parent: Mirrored | null, region: boolean, regionType: string): Mirrored {
    const node: Mirrored = { id, parent, kids: [], region: false, regionType: '', def: undefined, level: 0, ordinal: -1, weight: 0, slot: undefined };
    this.#kind(node, region, regionType);
    return node;
  }

  #kind(node: Mirrored, region: boolean, regionType: string): void {
    node.region = region;
    node.regionType = region ? regionType : '';
    node.def = region ? this.config.types.get(regionType) : undefined;
    node.level = region ? levelOfType(this.config, regionType) : 0;
    node.ordinal = region ? (this.#ordinals.get(regionType) ?? -1) : -1;
  }

  /** A new node's kind: from its block object when the editor made one, else from the document. */
  #kindOf(id: string): { region: boolean; regionType: string } {
    const block = this.editor.blocks.get(id);
    if (block) return { region: isRegion(block), regionType: isRegion(block) ? block.regionType : '' };
    try {
      const data = this.editor.tree.getNodeByID(id as TreeID)?.data;
      const region = this.#regionsRegistered && data?.get('type') === 'region';
      return { region, regionType: region ? this.#typeOf(data?.get('regionType')) : '' };
    } catch {
      return { region: false, regionType: '' };
    }
  }

  /** A block's kind after a write of its data: the written values, the document for what was not written. */
  #retype(node: Mirrored, updated: Record<string, unknown>): boolean {
    const region = 'type' in updated ? this.#regionsRegistered && updated.type === 'region' : node.region;
    let regionType = '';
    if (region && 'regionType' in updated) regionType = this.#typeOf(updated.regionType);
    else if (region) regionType = node.region ? node.regionType : this.#kindOf(node.id).regionType;
    if (region === node.region && regionType === node.regionType) return false;
    this.#kind(node, region, regionType);
    return true;
  }

  /** Mirrors the tree from the editor's block objects, which follow every node. */
  #readBlocks(): void {
    this.#nodes.clear();
    const walk = (blocks: readonly EditorBlock[], parent: Mirrored | null): Mirrored[] =>
      blocks.map((block) => {
        const region = isRegion(block);
        const node = this.#mirrored(block.id, parent, region, region ? block.regionType : '');
        this.#nodes.set(block.id, node);
        const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
        if (kids?.length) node.kids = walk(kids, node);
        return node;
      });
    this.#roots = walk(this.editor.children, null);
  }

  #kids(id: string | null | undefined): Mirrored[] | null {
    if (id === undefined || id === null) return this.#roots;
    return this.#nodes.get(id)?.kids ?? null;
  }

  #drop(node: Mirrored): void {
    this.#nodes.delete(node.id);
    this.#at.delete(node.id);
    this.#blank.delete(node.id);
    this.#textBlank.delete(node.id);
    this.#words.delete(node.id);
    for (const kid of node.kids) this.#drop(kid);
  }

  /** Applies one item of a tree diff; answers false when it does not fit the mirror. */
  #place(item: TreeDiffItem, containers: Set<string | null>, placed: Set<string>): boolean {
    const id = item.target as string;
    let node = this.#nodes.get(id);
    if (item.action !== 'create') {
      const from = this.#kids(item.oldParent);
      // An index may be off when the tree respaced its siblings: the id decides.
      const i = !from || !node ? -1 : from[item.oldIndex] === node ? item.oldIndex : from.indexOf(node);
      if (i < 0) return false;
      from!.splice(i, 1);
      containers.add((item.oldParent as string | undefined) ?? null);
      if (item.action === 'delete') {
        this.#drop(node!);
        return true;
      }
    }
    const to = this.#kids(item.parent);
    if (!to || item.index > to.length) return false;
    if (!node) {
      const kind = this.#kindOf(id);
      node = this.#mirrored(id, null, kind.region, kind.regionType);
      this.#nodes.set(id, node);
    }
    node.parent = item.parent === undefined ? null : this.#nodes.get(item.parent)!;
    to.splice(item.index, 0, node);
    containers.add((item.parent as string | undefined) ?? null);
    placed.add(id);
    return true;
  }

  #follow(batch: LoroEventBatch): void {
    const containers = new Set<string | null>();
    const retyped = new Set<string>();
    const texts = new Set<string>();
    const placed = new Set<string>();
    let sound = true;
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') {
        for (const item of diff.diff) if (sound && !this.#place(item, containers, placed)) sound = false;
      } else if (diff.type === 'map' && event.path.length === 2) {
        // A block's own data: [tree, node].
        const node = this.#nodes.get(String(event.path[1]));
        if (node && ('type' in diff.updated || 'regionType' in diff.updated) && this.#retype(node, diff.updated)) retyped.add(node.id);
      } else if (diff.type === 'text' && event.path.length === 3 && event.path[2] === 'text') {
        texts.add(String(event.path[1]));
      }
    }
    if (!sound) {
      report('structure', 'the outline could not follow a change of the tree and was read again');
      this.#readBlocks();
      this.#outline = null;
      this.#at.clear();
      this.#blank.clear();
      this.#textBlank.clear();
      this.#words.clear();
    }
    if (containers.size === 0 && retyped.size === 0 && texts.size === 0 && sound) return;
    for (const id of texts) {
      this.#blank.delete(id);
      this.#textBlank.delete(id);
      this.#recount(id);
    }
    for (const id of containers) {
      if (id !== null) this.#blank.delete(id);
      this.#recount(id);
    }
    for (const id of retyped) {
      this.#blank.delete(id);
      this.#textBlank.delete(id);
      this.#recount(id);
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
      for (let x: Mirrored | null | undefined = id === null ? null : this.#nodes.get(id); ; x = x.parent) {
        const key = x ? x.id : null;
        if (dirty.has(key)) return;
        dirty.add(key);
        if (!x) return;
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
    const fresh = (node: Mirrored | null, parent: string | null): OutlineNode => {
      const id = node ? node.id : null;
      const kept = id === null ? undefined : this.#at.get(id);
      if (kept && !all && !dirty.has(id)) {
        kept.parent = parent;
        return kept.node;
      }
      let made: OutlineNode;
      if (!node) made = { id: null, kind: 'root', level: null, children: this.#roots.map((k) => fresh(k, null)) };
      else if (node.region) {
        made = { id: node.id, kind: 'region', level: node.level, children: node.kids.map((k) => fresh(k, node.id)) };
      } else made = this.#textNode(node.id);
      if (node) {
        if (kept) Object.assign(kept, { node: made, parent });
        else this.#at.set(node.id, { node: made, parent });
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
