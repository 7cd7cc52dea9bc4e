// The block tree as ids: for the top level and every container, its children in
// order; for every node they hold, its parent and type. Read once when an editor
// opens a document, then kept in step with the tree's own events (each names the
// positions it changed), so the editor knows the whole structure of a long book
// without a block object, an element or a read of the CRDT for each block.
import type { LoroDoc, LoroMap, LoroTree, LoroTreeNode, TreeDiffItem, TreeID } from 'loro-crdt';

/** The top level's key among the lists. */
export const TOP = '';

/** What the index asks of the editor: which block types hold children. */
export interface BlockKinds {
  isContainer(type: string): boolean;
}

/** The data map of node `id`, read without the tree: `cid:<id>:Map`. */
export function dataOf(doc: LoroDoc, id: string): LoroMap | undefined {
  return doc.getContainerById(`cid:${id}:Map` as never) as LoroMap | undefined;
}

/** The node whose data map the container id `cid` names (`cid:<id>:Map`), or null for any other container. */
export function nodeOfData(cid: string): string | null {
  return /^cid:(\d+@\d+):Map$/.exec(cid)?.[1] ?? null;
}

/** A node's type as the mirror reads it: its data `type`, else the base `block`. */
export function typeIn(data: LoroMap | undefined): string {
  const t = data?.get('type');
  return typeof t === 'string' && t !== '' ? t : 'block';
}

export class BlockIndex {
  readonly #doc: LoroDoc;
  readonly #kinds: BlockKinds;
  /** Children by parent id (`TOP`: the roots), for the top level and every container. */
  readonly #kids: Map<string, string[]>;
  /** The parent (`TOP` at the top) of every node in one of those lists. */
  readonly #parent: Map<string, string>;
  readonly #type: Map<string, string>;
  /**
   * Held nodes whose type is not read yet (nor, for a container, its children): read
   * when first asked for, or by `complete`. An index read `later` starts with every root here.
   */
  readonly #unknown = new Set<string>();
  #tree: LoroTree | null = null;
  /**
   * The children of every node as an outline read elsewhere had them (`outlined`), while
   * no change of the tree came since: a container's children, and a node's parents, are
   * taken from it instead of the tree. Dropped at the first change of the tree.
   */
  #outline: ReadonlyMap<string, readonly string[]> | null = null;
  /** The parents of the outline's nodes, made when first needed. */
  #outlineParents: Map<string, string> | null = null;

  constructor(doc: LoroDoc, kinds: BlockKinds, taken?: { kids: Map<string, string[]>; parent: Map<string, string>; type: Map<string, string> }) {
    this.#doc = doc;
    this.#kinds = kinds;
    this.#kids = taken?.kids ?? new Map();
    this.#parent = taken?.parent ?? new Map();
    this.#type = taken?.type ?? new Map();
    if (!this.#kids.has(TOP)) this.#kids.set(TOP, []);
  }

  /**
   * The index of a document, read from its tree: the roots, each node's id and
   * type, and the children of the containers. `visit` sees each node as it is read.
   */
  static read(doc: LoroDoc, kinds: BlockKinds, visit?: (node: LoroTreeNode, id: string, data: LoroMap, type: string) => void): BlockIndex {
    const index = new BlockIndex(doc, kinds);
    const tree = doc.getTree('blocks');
    const fill = (parent: string, nodes: LoroTreeNode[]) => {
      const ids = new Array<string>(nodes.length);
      index.#kids.set(parent, ids);
      for (let i = 0; i < nodes.length; i++) {
        const node = nodes[i];
        const id = node.id;
        const data = node.data;
        const type = typeIn(data);
        ids[i] = id;
        index.#parent.set(id, parent);
        index.#type.set(id, type);
        visit?.(node, id, data, type);
        if (kinds.isContainer(type)) fill(id, node.children() ?? []);
      }
    };
    fill(TOP, tree.roots());
    return index;
  }

  /**
   * The index of a document whose nodes are read when first asked for: only the ids of
   * the roots now (each id is needed to chunk the top level), each node's type and a
   * container's children at their first use or by `complete`.
   */
  static later(doc: LoroDoc, kinds: BlockKinds): BlockIndex {
    const index = new BlockIndex(doc, kinds);
    const ids = doc.getTree('blocks').roots().map((n) => n.id as string);
    index.#kids.set(TOP, ids);
    for (const id of ids) {
      index.#parent.set(id, TOP);
      index.#unknown.add(id);
    }
    return index;
  }

  /**
   * The index of a document whose tree's shape is known from an outline of it (the
   * children of the top level and of every node that has any, at the document's version
   * now): the roots now, each node's type from its data when first asked for, a
   * container's children from the outline. Nothing of the tree is read until it changes.
   */
  static outlined(doc: LoroDoc, kinds: BlockKinds, kids: ReadonlyMap<string, readonly string[]>): BlockIndex {
    const index = new BlockIndex(doc, kinds);
    const ids = (kids.get(TOP) ?? []).slice();
    index.#kids.set(TOP, ids);
    for (const id of ids) {
      index.#parent.set(id, TOP);
      index.#unknown.add(id);
    }
    index.#outline = kids;
    return index;
  }

  /** Whether nodes wait to be read. */
  get pending(): boolean {
    return this.#unknown.size > 0;
  }

  /** Reads the nodes not read yet while `more` allows; answers whether every node is read. */
  complete(more: () => boolean = () => true): boolean {
    let n = 0;
    for (const id of this.#unknown) {
      this.#resolve(id);
      if ((++n & 15) === 0 && !more()) break;
    }
    if (this.#unknown.size > 0) return false;
    // Every node read: the outline has nothing more to say, and its memory is given back.
    this.#leaveOutline();
    return true;
  }

  /** Every held node's id. */
  ids(): IterableIterator<string> {
    return this.#parent.keys();
  }

  #resolve(id: string): void {
    if (!this.#unknown.delete(id)) return;
    const type = typeIn(dataOf(this.#doc, id));
    this.#type.set(id, type);
    if (this.#kinds.isContainer(type)) this.#readChildren(id);
  }

  /** Holds a node the index does not hold yet, when its parents are still to be read. */
  #locate(id: string): boolean {
    if (this.#outline) return this.#locateInOutline(id);
    const node = this.#treeHandle.getNodeByID(id as TreeID);
    if (!node || node.isDeleted()) return false;
    const chain: string[] = [];
    for (let at = node.parent(); at; at = at.parent()) {
      chain.push(at.id as string);
      if (this.#parent.has(at.id as string)) break;
    }
    for (let i = chain.length - 1; i >= 0 && this.#parent.has(chain[i]); i--) this.#resolve(chain[i]);
    return this.#parent.has(id);
  }

  /** `#locate` by the outline's parents: the tree is not read. */
  #locateInOutline(id: string): boolean {
    if (!this.#outlineParents) {
      const parents = new Map<string, string>();
      for (const [parent, kids] of this.#outline!) for (const kid of kids) parents.set(kid, parent);
      this.#outlineParents = parents;
    }
    const parents = this.#outlineParents;
    const chain: string[] = [];
    for (let at = parents.get(id); at !== undefined && at !== TOP; at = parents.get(at)) {
      chain.push(at);
      if (this.#parent.has(at)) break;
    }
    for (let i = chain.length - 1; i >= 0 && this.#parent.has(chain[i]); i--) this.#resolve(chain[i]);
    return this.#parent.has(id);
  }

  /** The tree changed: what the outline said of it no longer holds, the tree is read from now on. */
  #leaveOutline(): void {
    this.#outline = null;
    this.#outlineParents = null;
  }

  /** The index a saved one describes (the caller checked that it fits the document). */
  static fromSaved(doc: LoroDoc, kinds: BlockKinds, saved: { kids: Map<string, string[]>; parent: Map<string, string>; type: Map<string, string> }): BlockIndex {
    // Taken over, not copied: a long book's copies would stand beside the index's own
    // maps (a megabyte each) for as long as anything kept the index read back.
    return new BlockIndex(doc, kinds, saved);
  }

  get #treeHandle(): LoroTree {
    return (this.#tree ??= this.#doc.getTree('blocks'));
  }

  /** Live nodes the index holds. */
  get size(): number {
    return this.#parent.size;
  }

  /** Whether the node is held, as of the last event of the tree. */
  has(id: string): boolean {
    return this.#parent.has(id) || (this.#unknown.size > 0 && this.#locate(id));
  }

  /** The parent's id (`TOP` for a top-level node), or undefined for a node not held. */
  parentOf(id: string): string | undefined {
    return this.#parent.get(id);
  }

  typeOf(id: string): string | undefined {
    this.#resolve(id);
    return this.#type.get(id);
  }

  /** The children of a container (`TOP`: the top level); none for any other node. */
  childIds(parent: string): readonly string[] {
    this.#resolve(parent);
    return this.#kids.get(parent) ?? NONE;
  }

  /** The type when read already, the children when held already: nothing is read to answer. */
  knownType(id: string): string | undefined {
    return this.#type.get(id);
  }
  knownChildIds(parent: string): readonly string[] {
    return this.#kids.get(parent) ?? NONE;
  }

  /** Whether `parent`'s children are held (the top level and containers). */
  holdsChildren(parent: string): boolean {
    this.#resolve(parent);
    return this.#kids.has(parent);
  }

  /** The node's position among its siblings, or -1. */
  positionOf(id: string): number {
    const parent = this.#parent.get(id);
    return parent === undefined ? -1 : this.childIds(parent).indexOf(id);
  }

  /** The ids from the top down to `id` (itself last), or null for a node not held. */
  pathTo(id: string): string[] | null {
    const out: string[] = [];
    for (let at: string | undefined = id; at !== TOP; at = this.#parent.get(at)) {
      if (at === undefined) return null;
      out.push(at);
    }
    return out.reverse();
  }

  /** Every held node of a type. */
  idsOfType(type: string): string[] {
    this.complete();
    const out: string[] = [];
    for (const [id, t] of this.#type) if (t === type) out.push(id);
    return out;
  }

  hasType(type: string): boolean {
    this.complete();
    for (const t of this.#type.values()) if (t === type) return true;
    return false;
  }

  /**
   * Follows a batch of the tree's changes, in order: each names the position it
   * changed, so only the lists it touches are changed. Answers the parents whose
   * children changed.
   */
  applyTree(items: readonly TreeDiffItem[], touched: Set<string> = new Set()): Set<string> {
    if (items.length) this.#leaveOutline();
    for (const item of items) {
      const target = item.target as string;
      if (item.action === 'create') {
        const parent = (item.parent as string | undefined) ?? TOP;
        this.#place(target, parent, item.index);
        touched.add(parent);
      } else if (item.action === 'delete') {
        const parent = (item.oldParent as string | undefined) ?? TOP;
        this.#unplace(target, parent, item.oldIndex);
        this.#drop(target);
        touched.add(parent);
      } else {
        const from = (item.oldParent as string | undefined) ?? TOP;
        const to = (item.parent as string | undefined) ?? TOP;
        // A node not read yet moves as it is: it is read when first asked for.
        const unread = this.#unknown.has(target);
        const type = this.#type.get(target);
        const kids = this.#kids.get(target);
        this.#unplace(target, from, item.oldIndex);
        if (unread && this.#kids.has(to)) {
          const list = this.#kids.get(to)!;
          list.splice(Math.min(item.index, list.length), 0, target);
          this.#parent.set(target, to);
        } else this.#place(target, to, item.index, type, kids);
        touched.add(from);
        touched.add(to);
      }
    }
    return touched;
  }

  /**
   * Brings the index to the tree as it is now, after changes it did not follow, given
   * every node a tree operation touched since (created, moved or deleted; see
   * `treeChangesSince`). Only those nodes are read: each leaves the list it was in and
   * joins the one it is in now at its place there, every other node keeping its order.
   * Answers the parents whose children changed.
   */
  catchUp(nodes: ReadonlySet<string>): Set<string> {
    if (nodes.size) this.#leaveOutline();
    const touched = new Set<string>();
    const tree = this.#treeHandle;
    const waiting = new Map<string, { parent: string; at: number; type?: string; kids?: string[] }>();
    const gone: string[] = [];
    for (const id of nodes) {
      const was = this.#parent.get(id);
      let type: string | undefined;
      let kids: string[] | undefined;
      if (was !== undefined) {
        this.#unplace(id, was, -1);
        touched.add(was);
        // A node that was read moves with what is known of it; one not read yet stays so.
        if (!this.#unknown.has(id)) {
          type = this.#type.get(id);
          kids = this.#kids.get(id);
        }
      }
      const node = tree.getNodeByID(id as TreeID);
      if (!node || node.isDeleted()) gone.push(id);
      else waiting.set(id, { parent: (node.parent()?.id as string | undefined) ?? TOP, at: node.index() ?? 0, type, kids });
    }
    for (const id of gone) this.#drop(id);
    // Parents first: a node waits while its parent is itself waiting to be placed.
    while (waiting.size) {
      const ready = new Map<string, [string, { at: number; type?: string; kids?: string[] }][]>();
      for (const [id, place] of waiting) {
        if (waiting.has(place.parent)) continue;
        if (!ready.has(place.parent)) ready.set(place.parent, []);
        ready.get(place.parent)!.push([id, place]);
      }
      if (!ready.size) throw new Error('the tree names a parent that is none of its nodes');
      for (const [parent, placed] of ready) {
        // In the order of their places, each at its own: the list ends as the tree has it.
        placed.sort((a, b) => a[1].at - b[1].at);
        for (const [id, { at, type, kids }] of placed) {
          waiting.delete(id);
          if (!this.#kids.has(parent)) {
            // Under a block that holds no children: not mirrored.
            this.#drop(id);
            continue;
          }
          touched.add(parent);
          if (type === undefined && kids === undefined && this.#unknown.has(id)) {
            const list = this.#kids.get(parent)!;
            list.splice(Math.min(at, list.length), 0, id);
            this.#parent.set(id, parent);
            continue;
          }
          const t = type ?? typeIn(dataOf(this.#doc, id));
          const held = kids ?? (this.#kinds.isContainer(t) ? this.#liveChildrenBut(id, nodes) : undefined);
          this.#place(id, parent, at, t, held);
          if (held) for (const kid of held) if (!this.#parent.has(kid)) this.#hold(kid, id);
        }
      }
    }
    return touched;
  }

  /** A container's children in the tree now, but for `skip` (placed on their own). */
  #liveChildrenBut(id: string, skip: ReadonlySet<string>): string[] {
    const node = this.#treeHandle.getNodeByID(id as TreeID);
    return (node?.children() ?? []).map((n) => n.id as string).filter((kid) => !skip.has(kid));
  }

  /** Holds a node whose type (and children) are read when first asked for. */
  #hold(id: string, parent: string): void {
    this.#parent.set(id, parent);
    this.#unknown.add(id);
  }

  /**
   * A node's type was set: a node that became a container has its children read,
   * one that stopped being one no longer holds them.
   */
  retype(id: string, type: string): void {
    if (!this.#parent.has(id)) return;
    this.#unknown.delete(id);
    this.#type.set(id, type);
    const holds = this.#kids.has(id);
    const container = this.#kinds.isContainer(type);
    if (container && !holds) this.#readChildren(id);
    else if (!container && holds) {
      for (const kid of this.#kids.get(id)!) this.#drop(kid);
      this.#kids.delete(id);
    }
  }

  /** The ids of a container's children; their types are read when first asked for. */
  #readChildren(id: string): void {
    let ids: string[];
    if (this.#outline) ids = (this.#outline.get(id) ?? []).slice();
    else {
      const node = this.#treeHandle.getNodeByID(id as TreeID);
      ids = node && !node.isDeleted() ? (node.children() ?? []).map((n) => n.id as string) : [];
    }
    this.#kids.set(id, ids);
    for (const kid of ids) {
      this.#parent.set(kid, id);
      this.#unknown.add(kid);
    }
  }

  #place(id: string, parent: string, index: number, type?: string, kids?: string[]): void {
    const list = this.#kids.get(parent);
    // A node under a block that holds no children is not mirrored.
    if (!list) {
      this.#drop(id);
      return;
    }
    list.splice(Math.min(index, list.length), 0, id);
    this.#parent.set(id, parent);
    if (type === undefined && kids === undefined && this.#unknown.has(id)) return;
    // A created node's type comes with its data (read now, or set by the same batch).
    const t = type ?? typeIn(dataOf(this.#doc, id));
    this.#type.set(id, t);
    // A node created with children (one brought back) hears of each of them next.
    if (kids && this.#kinds.isContainer(t)) this.#kids.set(id, kids);
    else if (this.#kinds.isContainer(t)) this.#kids.set(id, []);
  }

  #unplace(id: string, parent: string, index: number): void {
    const list = this.#kids.get(parent);
    if (!list) return;
    if (list[index] === id) list.splice(index, 1);
    else {
      const at = list.indexOf(id);
      if (at >= 0) list.splice(at, 1);
    }
  }

  /** Forgets a node and everything held below it. */
  #drop(id: string): void {
    const kids = this.#kids.get(id);
    if (kids) for (const kid of kids) this.#drop(kid);
    this.#kids.delete(id);
    this.#parent.delete(id);
    this.#type.delete(id);
    this.#unknown.delete(id);
  }
}

const NONE: readonly string[] = Object.freeze([]);
