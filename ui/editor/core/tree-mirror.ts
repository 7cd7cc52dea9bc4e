// The mirror of the block tree: the top level as a list of blocks made when first read,
// kept in step with the tree's events (moves, retypes, deletions), and the listeners of
// one block's data or text, told from those same events so that no block subscribes to
// the document itself; the block objects made, by type. `editor.mirror` is its face
// (`EditorMirror`).
import type { LoroEventBatch, TreeID } from 'loro-crdt';
import type { ContainerLike, EditorBlock } from './block';
import { TOP, dataOf, nodeOfData, typeIn } from './block-index';
import type { EditorFace } from './editor-face';
import type { EditorMirror } from './editor-mirror';
import { ObservableMap, ObservableSet } from '../reactive';
import { idsOf, lazyBlocks, madeIn, sameIds, type ListMove } from './lazy-list';
import type { BlockFactory } from './block-factory';

export class TreeMirror implements EditorMirror {
  readonly #editor: EditorFace;
  readonly #factory: BlockFactory;
  /** Tells the editor's watchers that the top level stands for other blocks. */
  readonly #childrenChanged: () => void;
  #children: EditorBlock[] = [];
  readonly #texts = new Map<string, () => void>();
  readonly #data = new Map<string, Set<(keys: string[]) => void>>();
  readonly #blocksByType = new ObservableMap<string, ObservableSet<EditorBlock>>();
  /** The values of nodes' data the saved index the editor opened with held, less every node whose data changed since. */
  #savedDetails: Map<string, Map<string, string>> | null;
  /** Counts the changes of the tree's structure followed (a cache of what depends on it compares it). */
  structureVersion = 0;
  /**
   * While the top level's new order is told: the one block that moved within it, when
   * that is its whole change (its views then move that block alone); else null.
   */
  movedChild: ListMove | null = null;

  constructor(editor: EditorFace, factory: BlockFactory, savedDetails: Map<string, Map<string, string>> | null, childrenChanged: () => void) {
    this.#editor = editor;
    this.#factory = factory;
    this.#childrenChanged = childrenChanged;
    this.#savedDetails = savedDetails?.size ? savedDetails : null;
  }

  get children(): EditorBlock[] {
    return this.#children;
  }

  /** The block objects made so far, by type. */
  get blocksByType(): ReadonlyMap<string, ReadonlySet<EditorBlock>> {
    return this.#blocksByType;
  }
  registerByType(block: EditorBlock): void {
    let set = this.#blocksByType.get(block.type);
    if (!set) this.#blocksByType.set(block.type, (set = new ObservableSet()));
    set.add(block);
  }

  readTree(): void {
    const first = this.#editor.index.childIds(TOP)[0];
    if (first !== undefined) this.#editor.tree.getNodeByID(first as TreeID);
  }

  /** Reads the top level (once the index holds what the opening knows). */
  start(): void {
    this.#children = this.#listOf(TOP);
  }

  /** Drops a block object the editor no longer stands for. */
  #forget(block: EditorBlock): void {
    const editor = this.#editor;
    if (editor.blocks.peek(block.id) === block) editor.blocks.delete(block.id);
    this.#blocksByType.get(block.type)?.delete(block);
    block.dispose();
  }

  /** Makes the block of a mirrored node, its parent first; `position` is its index when the caller knows it. */
  make(id: string, position?: number): EditorBlock {
    const editor = this.#editor;
    const made = editor.blocks.peek(id);
    if (made) return made;
    const parentId = editor.index.parentOf(id);
    const parent = parentId === undefined || parentId === TOP ? null : editor.blocks.get(parentId) ?? null;
    // Making the parent may have made this block already (a container lists its children).
    const again = editor.blocks.peek(id);
    if (again) return again;
    const type = editor.index.typeOf(id) ?? typeIn(dataOf(editor.doc, id));
    const block = this.#factory.make(editor, id, type, parent);
    block.index = position ?? editor.index.positionOf(id);
    return block;
  }

  /** The children of `parent` (`TOP`: the top level) as blocks made when first read. */
  #listOf(parent: string, owner: EditorBlock | null = null): EditorBlock[] {
    const editor = this.#editor;
    return lazyBlocks(editor.index.childIds(parent), {
      make: (id, position) => {
        const made = editor.blocks.peek(id);
        if (made) {
          // Made earlier elsewhere (asked for by id): it stands here now.
          made.parent = owner as never;
          made.index = position;
          return made;
        }
        const block = this.#factory.make(editor, id, editor.index.typeOf(id) ?? typeIn(dataOf(editor.doc, id)), owner);
        block.index = position;
        return block;
      },
      peek: (id) => editor.blocks.peek(id),
    });
  }

  /**
   * The children of a container as blocks: from the index when it holds them, else (a
   * container not committed yet) as the tree has them now.
   */
  childListOf(owner: EditorBlock): EditorBlock[] {
    const editor = this.#editor;
    if (editor.index.holdsChildren(owner.id)) return this.#listOf(owner.id, owner);
    const nodes = owner.isDeleted ? [] : (owner.node.children() ?? []);
    return lazyBlocks(
      nodes.map((n) => n.id as string),
      {
        make: (id, position) => {
          const made = editor.blocks.peek(id);
          if (made && made.type === typeIn(dataOf(editor.doc, id))) return made;
          if (made) this.#forget(made);
          const node = nodes[position];
          return this.#factory.load(editor, node, owner, id);
        },
        peek: (id) => editor.blocks.peek(id),
      },
    );
  }

  /**
   * A list of blocks again after a change: blocks whose type changed leave for new
   * objects, the made ones learn their parent and position. Answers whether the list
   * now stands for other blocks than `before`.
   */
  settleList(next: EditorBlock[], before: readonly EditorBlock[], parent: EditorBlock | null, retyped: Set<string> | null): boolean {
    let changed = !sameIds(next, before);
    const ids = (next as unknown as { length: number }).length;
    const madeNext = madeIn(next);
    const madeBefore = madeIn(before);
    for (let i = 0; i < ids; i++) {
      const block = madeNext(i);
      if (!block) continue;
      if (retyped === null || retyped.has(block.id)) {
        const now = this.#editor.index.typeOf(block.id);
        if (now !== undefined && now !== block.type) {
          this.#forget(block);
          changed = true;
          continue;
        }
      }
      if (!changed && madeBefore(i) !== block) changed = true;
      block.parent = parent as never;
      block.index = i;
    }
    return changed;
  }

  /** The top level again after a change; its watchers are told when it stands for other blocks. */
  updateRoots(retyped: Set<string> | null = null, moved: ListMove | null = null): void {
    const next = this.#listOf(TOP);
    if (moved && !retyped?.size && this.#settleMove(next, this.#children, moved)) {
      this.#children = next;
      this.movedChild = moved;
      try {
        this.#childrenChanged();
      } finally {
        this.movedChild = null;
      }
      return;
    }
    if (this.settleList(next, this.#children, null, retyped)) {
      this.#children = next;
      this.#childrenChanged();
    }
  }

  /**
   * The top level after one block moved within it: only the blocks between its two
   * places change position. Answers false when the lists are not `before` with that move.
   */
  #settleMove(next: EditorBlock[], before: readonly EditorBlock[], { id, from, to }: ListMove): boolean {
    const now = idsOf(next);
    const was = idsOf(before);
    if (from === to || now.length !== was.length || was[from] !== id || now[to] !== id) return false;
    const made = madeIn(next);
    for (let i = Math.min(from, to); i <= Math.max(from, to); i++) {
      const block = made(i);
      if (block) block.index = i;
    }
    return true;
  }

  /** The plain text of a block's own text, from its object when it has one, else from the document. */
  textOf(id: string): string {
    const editor = this.#editor;
    const made = editor.blocks.peek(id);
    const behaviour = made?.textBehaviour;
    if (behaviour) return behaviour.string;
    const text = dataOf(editor.doc, id)?.get('text') as { toString(): string } | undefined;
    return text && typeof text.toString === 'function' && typeof text !== 'string' ? text.toString() : '';
  }

  /** A node's value of a data key as the saved index held it, while its data has not changed since; else undefined. */
  savedDetail(key: string, id: string): string | undefined {
    return this.#savedDetails?.get(key)?.get(id);
  }

  forgetSavedDetails(id: string): void {
    if (this.#savedDetails) for (const values of this.#savedDetails.values()) values.delete(id);
  }

  /**
   * A change of a map inside a node's data ([tree, node, key, ...]: a region's fields)
   * forgets the node's saved details, which may be read from it; answers whether it was one.
   */
  forgetNested(event: LoroEventBatch['events'][number]): boolean {
    const path = event.path;
    if (path.length < 3 || path[0] !== 'blocks') return false;
    this.forgetSavedDetails(String(path[1]));
    return true;
  }

  /** Listens to changes of one block's data (`keys`: the keys each change set); answers the way to stop. */
  listenToData(blockId: string, fn: (keys: string[]) => void): () => void {
    let set = this.#data.get(blockId);
    if (!set) this.#data.set(blockId, (set = new Set()));
    set.add(fn);
    return () => {
      const now = this.#data.get(blockId);
      now?.delete(fn);
      if (now && !now.size) this.#data.delete(blockId);
    };
  }

  /** Listens to the text of one block (the text under its node's `text`); answers the way to stop. */
  listenToText(blockId: string, fn: () => void): () => void {
    this.#texts.set(blockId, fn);
    return () => {
      if (this.#texts.get(blockId) === fn) this.#texts.delete(blockId);
    };
  }

  /**
   * The listeners of the texts a batch changed, each once, as they stood when it came;
   * then the counts of those texts (read after their blocks took the change in).
   */
  #tellTexts(batch: LoroEventBatch): void {
    let told: Set<() => void> | null = null;
    let changed: string[] | null = null;
    for (const event of batch.events) {
      if (event.diff.type !== 'text') continue;
      // A block's text stands at [tree, node, "text"].
      const path = event.path;
      if (path.length !== 3 || path[2] !== 'text') continue;
      const id = String(path[1]);
      (changed ??= []).push(id);
      const fn = this.#texts.get(id);
      if (fn) (told ??= new Set()).add(fn);
    }
    if (told) {
      for (const fn of told) {
        try {
          fn();
        } catch (failure) {
          // One text's failure does not keep the others, or the tree, from following.
          queueMicrotask(() => {
            throw failure;
          });
        }
      }
    }
    if (changed) for (const id of changed) this.#editor.wordCounts.textChanged(id);
  }

  /** Follows a batch of the tree's events; answers the nodes whose uids are to be checked (created, or given another uid). */
  follow(batch: LoroEventBatch): Set<string> {
    this.#tellTexts(batch);
    const editor = this.#editor;
    const index = editor.index;
    let deleted = false;
    const touched = new Set<string>();
    const retyped = new Set<string>();
    const uidNodes = new Set<string>();
    const placed = new Set<string>();
    // The top level's changes: when one move within it is all, its lists move that block alone.
    let topChanges = 0;
    let topMove: ListMove | null = null;
    let told: [Set<(keys: string[]) => void>, string[]][] | null = null;
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') {
        index.applyTree(diff.diff, touched);
        for (const item of diff.diff) {
          if (item.action === 'create') uidNodes.add(item.target);
          else if (item.action === 'delete') deleted = true;
          if (item.action !== 'delete') placed.add(item.target);
          const fromTop = item.action !== 'create' && item.oldParent === undefined;
          const toTop = item.action !== 'delete' && item.parent === undefined;
          if (fromTop || toTop) {
            topChanges++;
            topMove = item.action === 'move' && fromTop && toTop ? { id: item.target, from: item.oldIndex, to: item.index } : null;
          }
        }
      } else if (diff.type === 'map') {
        if (this.forgetNested(event)) continue;
        const id = nodeOfData(event.target);
        if (!id) continue;
        this.forgetSavedDetails(id);
        if ('type' in diff.updated) {
          const type = typeof diff.updated.type === 'string' && diff.updated.type !== '' ? diff.updated.type : 'block';
          if (index.typeOf(id) !== type) {
            const holds = index.holdsChildren(id);
            index.retype(id, type);
            if (holds !== index.holdsChildren(id)) touched.add(id);
          }
          const block = editor.blocks.peek(id);
          if (block && type !== block.type) {
            retyped.add(id);
            touched.add(index.parentOf(id) ?? TOP);
          }
        }
        if ('uid' in diff.updated) uidNodes.add(id);
        const listeners = this.#data.get(id);
        if (listeners) (told ??= []).push([listeners, Object.keys(diff.updated)]);
      }
    }
    if (deleted) editor.selection.scheduleRepair();
    // A block made before it came where it is now learns its place, under a parent made for it.
    // (A block whose parent object is made and right learns it as the parent's list is taken again.)
    for (const id of placed) {
      const block = editor.blocks.peek(id);
      const parentId = block && index.parentOf(id);
      if (!block || parentId === undefined) continue;
      const parent = parentId === TOP ? null : (editor.blocks.peek(parentId) ?? null);
      if ((parentId === TOP || parent) && block.parent === parent) continue;
      block.parent = (parentId === TOP ? null : (editor.blocks.get(parentId) ?? null)) as never;
      block.index = index.positionOf(id);
    }
    if (touched.size || retyped.size) this.structureVersion++;
    for (const parent of touched) editor.wordCounts.childrenChanged(parent);
    if (touched.has(TOP) || retyped.size) this.updateRoots(retyped, topChanges === 1 ? topMove : null);
    for (const id of touched) {
      if (id === TOP) continue;
      const block = editor.blocks.peek(id) as ContainerLike | undefined;
      if (block && typeof block.updateChildren === 'function' && index.has(id)) block.updateChildren(retyped);
    }
    // Retyped blocks in lists not otherwise touched: their parent takes the new object.
    for (const id of retyped) {
      const parent = index.parentOf(id);
      if (parent === undefined || parent === TOP || touched.has(parent)) continue;
      (editor.blocks.peek(parent) as ContainerLike | undefined)?.updateChildren?.(retyped);
    }
    if (told) for (const [listeners, keys] of told) for (const fn of [...listeners]) fn(keys);
    return uidNodes;
  }
}
