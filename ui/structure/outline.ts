// The outline of a book as a detached tree of its blocks: every reorganisation (indent,
// outdent, move, type change, dissolving, a new region) is computed on a copy, checked
// against the nesting rules and only then applied to the block tree as node moves in
// one commit. A refused operation changes nothing and answers false; no applied one
// ever drops or doubles a block.

import type { LoroTreeNode, TreeID } from 'loro-crdt';
import {
  type EditorBlock,
  type Editor,
  stayingItems,
  configOf,
  type RegionEntry,
  knownIndex,
  outlineIndex,
  type OutlineIndex,
  type OutlineNode,
  type OutlinePlace,
  isRegion,
  type RegionBlock,
  createDefaultBlock,
  createRegion,
  firstTextBlock,
  placeCursorAt,
} from '../editor';
import { messageOf, report } from '../lib/report';
import { hasOptionalTitle } from './bound-types';

export type { OutlineNode } from '../editor';

/** A changed copy of the outline and the containers the operation touched. */
export interface OutlineResult {
  tree: OutlineNode;
  scope: (string | null)[];
}

/** Container id (null: the top level) to its full new list of child ids. */
export type OutlineDiff = Map<string | null, string[]>;

/** Where a moved text run lands: at the start of a container, or right after a text block. */
export type TextDestination = { place: string | null } | { after: string };

/** A block or its tree id. */
export type BlockRef = EditorBlock | string;

/** An insertion spot of a new region: the block it starts at, null at the end of the book. */
export interface InsertionSpot {
  anchor: string | null;
}

/** The id standing for the paragraph a dissolved region's title becomes, until it exists. */
export const titlePlaceholderId = '~title';

type Kids = { children?: EditorBlock[] };
const childrenOf = (block: EditorBlock): EditorBlock[] => (block as EditorBlock & Kids).children ?? [];

// ---- the outline ------------------------------------------------------------------------

/**
 * The outline of the editor's document: a root whose children are the top-level blocks.
 * It is the editor's kept outline, which follows the tree's events: read it, never change it.
 */
export function outlineTree(editor: Editor): OutlineNode {
  return editor.regions.structure.outline;
}

/**
 * A changed copy of an outline that copies only what an operation changes: each container
 * it opens and the path above it get their own objects; every other branch stays the
 * original's, which is what lets the diff and the checks pass over unchanged branches.
 */
class Draft {
  readonly base: OutlineNode;
  readonly index: OutlineIndex;
  root: OutlineNode;
  #copies = new Map<string | null, OutlineNode>();

  constructor(base: OutlineNode) {
    this.base = base;
    this.index = outlineIndex(base);
    this.root = base;
  }

  /** The place of a node in the original, undefined when it holds none of that id. */
  find(id: string): OutlinePlace | undefined {
    return this.index.get(id);
  }

  /** The original's node of an id (null: the root). */
  nodeOf(id: string | null): OutlineNode | undefined {
    return id === null ? this.base : this.index.get(id)?.node;
  }

  /** Whether the node `inner` stands inside the branch of `outer`, in the original. */
  inside(inner: string | null, outer: string): boolean {
    for (let id = inner; id !== null; ) {
      const place = this.index.get(id);
      if (!place) return false;
      if (place.parent === outer) return true;
      id = place.parent;
    }
    return false;
  }

  /**
   * The copy of a node, made on first use with every container above it: open what an
   * operation changes before it moves anything out of it.
   */
  open(id: string | null): OutlineNode {
    const made = this.#copies.get(id);
    if (made) return made;
    if (id === null) {
      const root = copyNode(this.base);
      this.#copies.set(null, root);
      this.root = root;
      return root;
    }
    const place = this.index.get(id);
    if (!place) throw new Error(`the outline holds no block ${id}`);
    const parent = this.open(place.parent);
    const at = parent.children.indexOf(place.node);
    if (at < 0) throw new Error(`block ${id} was opened after it moved`);
    const copy = copyNode(place.node);
    parent.children[at] = copy;
    this.#copies.set(id, copy);
    return copy;
  }

  result(scope: (string | null)[]): OutlineResult {
    return { tree: this.root, scope };
  }
}

function copyNode(node: OutlineNode): OutlineNode {
  const out: OutlineNode = { id: node.id, kind: node.kind, level: node.level, children: [...node.children] };
  if (node.blank) out.blank = true;
  return out;
}

/** The nodes from the root down to the node with that id, or null. */
export function outlinePath(tree: OutlineNode, id: string | null): OutlineNode[] | null {
  if (id === null) return [tree];
  const index = knownIndex(tree);
  if (!index) return searchPath(tree, id);
  const path: OutlineNode[] = [];
  for (let at: string | null = id; at !== null; ) {
    const place = index.get(at);
    if (!place) return null;
    path.push(place.node);
    at = place.parent;
  }
  path.push(tree);
  return path.reverse();
}

/** The path to a node of an outline that has no index (a result just computed): a search. */
function searchPath(tree: OutlineNode, id: string): OutlineNode[] | null {
  const walk = (node: OutlineNode, path: OutlineNode[]): OutlineNode[] | null => {
    for (const child of node.children) {
      const next = [...path, child];
      if (child.id === id) return next;
      const found = walk(child, next);
      if (found) return found;
    }
    return null;
  };
  return walk(tree, [tree]);
}

/** The nesting faults among one container's children, as `inner:`, `late:` and `level:` keys. */
function faultsIn(container: OutlineNode, out: Set<string>): void {
  let afterRegion = false;
  for (const child of container.children) {
    if (child.kind === 'region') {
      afterRegion = true;
      if (container.level !== null && child.level !== null && child.level <= container.level) out.add(`level:${child.id}`);
      continue;
    }
    if (child.children.length > 0) out.add(`inner:${child.id}`);
    if (afterRegion && !child.blank) out.add(`late:${child.id}`);
  }
}

/** The nesting faults of an outline, as `inner:`, `late:` and `level:` keys. */
export function outlineViolations(tree: OutlineNode): Set<string> {
  const out = new Set<string>();
  const walk = (container: OutlineNode) => {
    faultsIn(container, out);
    for (const child of container.children) if (child.kind === 'region') walk(child);
  };
  walk(tree);
  return out;
}

/** Whether a node of `after` is the very node of `before` (a branch an operation left alone). */
const sharedWith = (index: OutlineIndex, node: OutlineNode): boolean => node.id !== null && index.get(node.id)?.node === node;

// ---- pure operations ------------------------------------------------------------------

/** Appends the node to its previous sibling, which must be a region. */
export function outlineIndent(tree: OutlineNode, id: string): OutlineResult | null {
  const draft = new Draft(tree);
  const at = draft.find(id);
  if (!at) return null;
  const siblings = draft.nodeOf(at.parent)!.children;
  const previous = siblings[siblings.indexOf(at.node) - 1];
  if (!previous || previous.kind !== 'region') return null;
  const parent = draft.open(at.parent);
  const into = draft.open(previous.id);
  parent.children.splice(parent.children.indexOf(at.node), 1);
  into.children.push(at.node);
  return draft.result([at.parent, previous.id]);
}

/** The node and its following siblings leave their parent and follow it. */
export function outlineOutdent(tree: OutlineNode, id: string): OutlineResult | null {
  const draft = new Draft(tree);
  const at = draft.find(id);
  if (!at || at.parent === null) return null;
  const up = draft.find(at.parent)!;
  const grand = draft.open(up.parent);
  const parent = draft.open(at.parent);
  const leaving = parent.children.splice(parent.children.indexOf(at.node));
  grand.children.splice(grand.children.indexOf(parent) + 1, 0, ...leaving);
  return draft.result([up.parent, at.parent]);
}

/** Swaps the region with the region `delta` steps away among its parent's regions. */
export function outlineSwap(tree: OutlineNode, id: string, delta: number): OutlineResult | null {
  const draft = new Draft(tree);
  const at = draft.find(id);
  if (!at || at.node.kind !== 'region' || delta === 0) return null;
  const regions = draft.nodeOf(at.parent)!.children.filter((c) => c.kind === 'region');
  const other = regions[regions.indexOf(at.node) + delta];
  if (!other) return null;
  const siblings = draft.open(at.parent).children;
  const [i, j] = [siblings.indexOf(at.node), siblings.indexOf(other)];
  siblings[i] = other;
  siblings[j] = at.node;
  return draft.result([at.parent]);
}

/**
 * Moves the node into a container, before the region child at `index` (counted as the
 * container's regions stand before the move), or after all its children.
 */
export function outlineMoveTo(tree: OutlineNode, id: string, parentId: string | null, index: number): OutlineResult | null {
  if (!Number.isInteger(index) || index < 0) return null;
  const draft = new Draft(tree);
  const at = draft.find(id);
  if (!at || !draft.nodeOf(parentId) || parentId === id || draft.inside(parentId, id)) return null;
  const from = draft.open(at.parent);
  const into = draft.open(parentId);
  const regions = () => into.children.filter((c) => c.kind === 'region');
  const position = regions().indexOf(at.node);
  const target = position >= 0 && position < index ? index - 1 : index;
  from.children.splice(from.children.indexOf(at.node), 1);
  const before = regions()[target];
  if (before) into.children.splice(into.children.indexOf(before), 0, at.node);
  else into.children.push(at.node);
  return draft.result([at.parent, parentId]);
}

/** Moves consecutive sibling text nodes, in order, to the start of a container or after a text node. */
export function outlineMoveText(tree: OutlineNode, ids: readonly string[], destination: TextDestination): OutlineResult | null {
  if (ids.length === 0) return null;
  const draft = new Draft(tree);
  const first = draft.find(ids[0]);
  if (!first) return null;
  const siblings = draft.nodeOf(first.parent)!.children;
  const start = siblings.indexOf(first.node);
  const moved: OutlineNode[] = [];
  for (let k = 0; k < ids.length; k++) {
    const at = draft.find(ids[k]);
    if (!at || at.parent !== first.parent || at.node.kind !== 'text' || siblings[start + k] !== at.node) return null;
    moved.push(at.node);
  }
  let containerId: string | null;
  let after: OutlineNode | null = null;
  if ('after' in destination) {
    if (ids.includes(destination.after)) return null;
    const target = draft.find(destination.after);
    if (!target || target.node.kind !== 'text') return null;
    containerId = target.parent;
    after = target.node;
  } else {
    const target = draft.nodeOf(destination.place);
    if (!target || target.kind === 'text') return null;
    containerId = destination.place;
  }
  const from = draft.open(first.parent);
  const into = draft.open(containerId);
  from.children.splice(from.children.indexOf(first.node), moved.length);
  const at = after ? into.children.indexOf(after) + 1 : 0;
  into.children.splice(at, 0, ...moved);
  return draft.result([first.parent, containerId]);
}

/** Sets a region's level; every region then climbs out of a parent at its own level or deeper. */
export function outlineSetLevel(tree: OutlineNode, id: string, level: number): OutlineResult | null {
  const draft = new Draft(tree);
  const ids = outlinePath(tree, id)?.map((node) => node.id);
  if (!ids) return null;
  // Every node of the path gets its own copy (the deepest opened first opens the others).
  draft.open(id);
  const path = ids.map((pathId) => draft.open(pathId));
  path[path.length - 1].level = level;
  const scope = new Set<string | null>();
  for (let k = path.length - 1; k >= 1; k--) {
    const node = path[k];
    const parent = path[k - 1];
    if (node.level === null) continue;
    const at = node.children.findIndex((c) => c.kind === 'region' && c.level !== null && c.level <= node.level!);
    if (at < 0) continue;
    const leaving = node.children.splice(at);
    parent.children.splice(parent.children.indexOf(node) + 1, 0, ...leaving);
    scope.add(node.id).add(parent.id);
  }
  return draft.result([...scope]);
}

/**
 * Empties a region: its text before its first sub-region (with a title placeholder
 * first when `withTitle`) joins the previous region or takes its place, and every
 * child from the first sub-region on (text included) follows as the tail.
 */
export function outlineUnwrap(tree: OutlineNode, id: string, withTitle: boolean): OutlineResult | null {
  const draft = new Draft(tree);
  const at = draft.find(id);
  if (!at || at.node.kind !== 'region') return null;
  const parent = draft.open(at.parent);
  const region = draft.open(id);
  const firstSub = region.children.findIndex((c) => c.kind === 'region');
  const run = firstSub < 0 ? region.children : region.children.slice(0, firstSub);
  const tail = firstSub < 0 ? [] : region.children.slice(firstSub);
  if (withTitle) run.unshift({ id: titlePlaceholderId, kind: 'text', level: null, children: [] });
  region.children = [];
  const i = parent.children.indexOf(region);
  const previous = parent.children[i - 1];
  const scope: (string | null)[] = [at.parent, id];
  if (previous?.kind === 'region') {
    const chain = [draft.open(previous.id)];
    for (;;) {
      const last = chain[chain.length - 1].children.at(-1);
      if (!last || last.kind !== 'region') break;
      chain.push(draft.open(last.id));
    }
    chain[chain.length - 1].children.push(...run);
    scope.push(chain[chain.length - 1].id);
    if (tail.length > 0) {
      const levels = tail.filter((c) => c.kind === 'region' && c.level !== null).map((c) => c.level!);
      const home = [...chain].reverse().find((c) => c.level !== null && levels.every((l) => c.level! < l));
      if (!home) return null;
      home.children.push(...tail);
      scope.push(home.id);
    }
  } else {
    parent.children.splice(i, 0, ...run);
    parent.children.splice(parent.children.indexOf(region) + 1, 0, ...tail);
  }
  return draft.result(scope);
}

/**
 * The containers whose child lists differ, each with its full new list, root first, depth
 * first. A branch of `after` that is the very object of `before` is passed over: its
 * lists are the same.
 */
export function outlineDiff(before: OutlineNode, after: OutlineNode): OutlineDiff {
  const index = outlineIndex(before);
  const diff: OutlineDiff = new Map();
  const walk = (node: OutlineNode) => {
    if (node.kind === 'text' || node === before || sharedWith(index, node)) return;
    const old = node.id === null ? before : index.get(node.id)?.node;
    const ids = node.children.map((c) => c.id!);
    if (!old || old.kind === 'text' || old.children.length !== ids.length || ids.some((id, i) => id !== old.children[i].id)) diff.set(node.id, ids);
    node.children.forEach(walk);
  };
  walk(after);
  return diff;
}

/**
 * A result that adds no nesting fault the outline did not have already. Only the
 * containers the operation made anew can hold a new fault; each is looked up in the
 * container that held the same block before.
 */
export function isValidOutline(before: OutlineNode, result: OutlineResult | null | undefined): result is OutlineResult {
  if (!result) return false;
  const index = outlineIndex(before);
  const found = new Set<string>();
  const walk = (container: OutlineNode) => {
    if (container === before || sharedWith(index, container)) return;
    faultsIn(container, found);
    for (const child of container.children) if (child.kind === 'region') walk(child);
  };
  walk(result.tree);
  const known = new Map<OutlineNode, Set<string>>();
  const knownIn = (container: OutlineNode) => {
    let keys = known.get(container);
    if (!keys) faultsIn(container, (keys = new Set()));
    known.set(container, keys);
    return keys;
  };
  for (const key of found) {
    const id = key.slice(key.indexOf(':') + 1);
    const place = index.get(id);
    const container = place ? (place.parent === null ? before : index.get(place.parent)?.node) : undefined;
    // A fault is known when the block had it in its container before, and that container was one the walk of faults reaches.
    if (!container || !reachedByFaults(index, before, container) || !knownIn(container).has(key)) return false;
  }
  return true;
}

/** Whether the walk of faults reaches a container: the root, or a region held by regions up to the root. */
function reachedByFaults(index: OutlineIndex, root: OutlineNode, container: OutlineNode): boolean {
  for (let node: OutlineNode | undefined = container; node && node !== root; ) {
    if (node.kind !== 'region') return false;
    const parent: string | null | undefined = index.get(node.id!)?.parent;
    node = parent === undefined ? undefined : parent === null ? root : index.get(parent)?.node;
    if (!node) return false;
  }
  return true;
}

export function isUsefulOutline(before: OutlineNode, result: OutlineResult | null | undefined): result is OutlineResult {
  return isValidOutline(before, result) && outlineDiff(before, result.tree).size > 0;
}

/**
 * Whether the result holds every block of the outline exactly once, and nothing else but
 * `extra`. Only the nodes the operation made anew are walked: each one's children are
 * counted against the same node's children before, so a block lost, doubled or come from
 * nowhere leaves a count that is not zero.
 */
export function holdsEachBlockOnce(before: OutlineNode, after: OutlineNode, extra: readonly string[] = []): boolean {
  const index = outlineIndex(before);
  const extras = new Set(extra.filter((id) => !index.has(id)));
  const counts = new Map<string, number>();
  const add = (id: string | null, n: number) => {
    if (id === null) return false;
    counts.set(id, (counts.get(id) ?? 0) + n);
    return true;
  };
  const seen = new Set<OutlineNode>();
  const visit = (node: OutlineNode, isRoot: boolean): boolean => {
    if (seen.has(node)) return false;
    seen.add(node);
    const old = isRoot ? before : index.get(node.id!)?.node;
    if (!isRoot && !old && !extras.has(node.id!)) return false;
    for (const child of node.children) if (!add(child.id, 1)) return false;
    for (const child of old?.children ?? []) add(child.id, -1);
    for (const child of node.children) if (!sharedWith(index, child) && !visit(child, false)) return false;
    return true;
  };
  if (after.id !== null || !visit(after, true)) return false;
  for (const [id, n] of counts) if (n !== 0 && !(n === 1 && extras.has(id))) return false;
  return true;
}

// ---- applying to the editor -----------------------------------------------------------

/** After an operation: the places whose content changed, with every place around them; null: any place may have. */
export type OutlineFollower = (touched: readonly RegionEntry[] | null) => void;

const followers = new WeakMap<object, Set<OutlineFollower>>();

/** Calls `fn` after every outline operation applied to this editor (goals settle then). */
export function onOutlineApplied(editor: object, fn: OutlineFollower): () => void {
  let set = followers.get(editor);
  if (!set) followers.set(editor, (set = new Set()));
  set.add(fn);
  return () => set!.delete(fn);
}

function applied(editor: Editor, touched: readonly RegionEntry[] | null = null): void {
  for (const fn of followers.get(editor) ?? []) {
    try {
      fn(touched);
    } catch (failure) {
      report('structure', `after a change of the outline: ${messageOf(failure)}`);
    }
  }
}

const idOf = (ref: BlockRef | null | undefined): string | null => (typeof ref === 'string' ? ref : (ref?.id ?? null));

function blockOf(editor: Editor, ref: BlockRef | null | undefined): EditorBlock | null {
  const id = idOf(ref);
  const block = id ? editor.blocks.get(id) : undefined;
  return block && !block.isDeleted ? block : null;
}

function nodeById(editor: Editor, id: string): LoroTreeNode | null {
  if (!editor.tree.has(id as TreeID)) return null;
  const node = editor.tree.getNodeByID(id as TreeID);
  return node && !node.isDeleted() ? node : null;
}

/**
 * Gives each changed container its new child list with as few node moves as there are
 * nodes out of place: the longest run already in order stays, every other node goes
 * right after the one before it in the list (the first one to the start). Where the
 * children stand is read from the kept structure, not from the document: a node an
 * earlier list of the diff took away leaves the others in their order, and a node it
 * brought, or one made in this transaction, counts as out of place. Only the nodes that
 * move are read from the document.
 */
function applyDiff(editor: Editor, diff: OutlineDiff): void {
  const structure = editor.regions.structure;
  for (const [parent, ids] of diff) {
    const current = structure.childIds(parent);
    // The children the list begins and ends with as they stand now stay: only the span
    // between them is weighed (a swap of two places in three hundred weighs two).
    let start = 0;
    while (start < ids.length && start < current.length && ids[start] === current[start]) start++;
    let end = 0;
    while (end < ids.length - start && end < current.length - start && ids[ids.length - 1 - end] === current[current.length - 1 - end]) end++;
    const span = ids.slice(start, ids.length - end);
    const at = new Map(current.slice(start, current.length - end).map((id, i) => [id, i]));
    const kept = stayingItems(span.map((id) => at.get(id) ?? -1));
    ids.forEach((id, i) => {
      if (i < start || i >= ids.length - end || kept.has(i - start)) return;
      const node = nodeById(editor, id);
      if (!node) throw new Error(`the outline names a block that is gone: ${id}`);
      const previous = i > 0 ? nodeById(editor, ids[i - 1]) : null;
      if (i > 0 && !previous) throw new Error(`the outline names a block that is gone: ${ids[i - 1]}`);
      if (previous) node.moveAfter(previous);
      else editor.tree.move(id as TreeID, (parent ?? undefined) as TreeID | undefined, 0);
    });
  }
}

/** The regions among these containers, each with the regions around it, once each. */
function touchedPlaces(editor: Editor, containers: Iterable<string | null>): RegionEntry[] {
  const out = new Set<RegionEntry>();
  for (const id of containers) {
    for (let entry = id === null ? null : editor.regions.of(id); entry && !out.has(entry); entry = entry.parent) out.add(entry);
  }
  return [...out];
}

/**
 * Applies a result computed on the current outline: refused (false, nothing
 * committed) when it is missing, adds a nesting fault, or does not hold each block
 * exactly once; `beforeCommit` runs just before the moves, in the same commit.
 */
export function applyOutline(editor: Editor, result: OutlineResult | null | undefined, beforeCommit?: () => void): Promise<boolean> {
  return applyTo(editor, outlineTree(editor), result, beforeCommit);
}

/** `applyOutline` against an outline of the editor built just now, in the same task. */
async function applyTo(editor: Editor, current: OutlineNode, result: OutlineResult | null | undefined, beforeCommit?: () => void): Promise<boolean> {
  if (!isValidOutline(current, result) || !holdsEachBlockOnce(current, result.tree)) return false;
  const diff = outlineDiff(current, result.tree);
  if (diff.size === 0 && !beforeCommit) return false;
  beforeCommit?.();
  applyDiff(editor, diff);
  await editor.commit();
  applied(editor, touchedPlaces(editor, diff.keys()));
  return true;
}

/** Applies a pure operation computed on the editor's outline as it stands. */
function operate(editor: Editor, op: (tree: OutlineNode) => OutlineResult | null, beforeCommit?: () => void): Promise<boolean> {
  const tree = outlineTree(editor);
  return applyTo(editor, tree, op(tree), beforeCommit);
}

/**
 * Makes the editor's kept outline and runs a move's checks and diff over it once, applying
 * nothing. The first reorganisation after an opening would otherwise build the outline of
 * the whole book (26 ms for 12,750 blocks in a web view) and run the checks cold.
 */
export function warmOutline(editor: Editor): void {
  const tree = outlineTree(editor);
  const first = tree.children.find((child) => child.kind === 'region');
  if (!first?.id) return;
  const result = outlineSwap(tree, first.id, 1);
  if (isValidOutline(tree, result) && holdsEachBlockOnce(tree, result.tree)) outlineDiff(tree, result.tree);
}

export function indentRegion(editor: Editor, ref: BlockRef): Promise<boolean> {
  const id = idOf(ref);
  return operate(editor, (tree) => (id ? outlineIndent(tree, id) : null));
}

export function outdentRegion(editor: Editor, ref: BlockRef): Promise<boolean> {
  const id = idOf(ref);
  return operate(editor, (tree) => (id ? outlineOutdent(tree, id) : null));
}

export function moveRegion(editor: Editor, ref: BlockRef, direction: 'up' | 'down'): Promise<boolean> {
  const id = idOf(ref);
  return operate(editor, (tree) => (id ? outlineSwap(tree, id, direction === 'up' ? -1 : 1) : null));
}

export function moveRegionTo(editor: Editor, ref: BlockRef, to: { parent: BlockRef | null; index: number }): Promise<boolean> {
  const id = idOf(ref);
  return operate(editor, (tree) => (id ? outlineMoveTo(tree, id, idOf(to.parent), to.index) : null));
}

export function moveBlocks(editor: Editor, refs: readonly BlockRef[], to: { after: BlockRef } | { place: BlockRef | null }): Promise<boolean> {
  const ids = refs.map(idOf).filter((id): id is string => id !== null);
  const destination: TextDestination | null =
    'after' in to ? (idOf(to.after) ? { after: idOf(to.after)! } : null) : { place: idOf(to.place) };
  return operate(editor, (tree) => (destination && ids.length === refs.length ? outlineMoveText(tree, ids, destination) : null));
}

/** Gives a region another type; the level change moves what it implies, in one commit with the type. */
export function changeRegionType(editor: Editor, ref: BlockRef, typeId: string): Promise<boolean> {
  const block = blockOf(editor, ref);
  const type = configOf(editor).types.get(typeId);
  if (!isRegion(block) || !type || block.regionType === typeId) return Promise.resolve(false);
  const region = block;
  return operate(editor, (tree) => outlineSetLevel(tree, region.id, type.level), () => {
    region.setRegionType(typeId, { commit: false });
  });
}

/**
 * Dissolves a region into its parent, keeping all its content; its title (or `words`)
 * becomes a paragraph where the region began. The emptied region goes only when
 * nothing is left in it.
 */
export async function unwrapRegion(editor: Editor, ref: BlockRef, options: { words?: string } = {}): Promise<boolean> {
  const block = blockOf(editor, ref);
  if (!isRegion(block)) return false;
  const text = options.words ?? block.title ?? '';
  const withTitle = text.trim() !== '';
  const current = outlineTree(editor);
  const result = outlineUnwrap(current, block.id, withTitle);
  if (!isValidOutline(current, result) || !holdsEachBlockOnce(current, result.tree, withTitle ? [titlePlaceholderId] : [])) return false;
  const diff = outlineDiff(current, result.tree);
  if (withTitle) {
    const path = outlinePath(result.tree, titlePlaceholderId)!;
    const container = path[path.length - 2];
    const paragraph = createDefaultBlock(editor, container.id, 0);
    paragraph.textBehaviour?.insert(0, text);
    const list = diff.get(container.id)!;
    list[list.indexOf(titlePlaceholderId)] = paragraph.id;
  }
  applyDiff(editor, diff);
  const emptied = nodeById(editor, block.id);
  if (emptied && (emptied.children()?.length ?? 0) === 0) editor.edits.deleteNode(block.id);
  await editor.commit();
  applied(editor);
  return true;
}

// ---- starting a new region ------------------------------------------------------------

function typeLevel(editor: Editor, typeId: string): number {
  const type = configOf(editor).types.get(typeId);
  if (!type) throw new Error(`no region type "${typeId}"`);
  return type.level;
}

const levelOfBlock = (editor: Editor, block: EditorBlock): number => (isRegion(block) ? block.level : configOf(editor).maxLevel);

/**
 * Where a new region of `level` would start for a block, or null when there is no spot
 * there: read from the kept structure, so that finding the spots of a long book reads
 * no block.
 */
function anchorOf(editor: Editor, id: string, level: number, typeId?: string): string | null {
  const structure = editor.regions.structure;
  let at = id;
  for (let up = structure.parentOf(at); up != null && structure.levelOf(up) >= level && structure.childAt(up, 0) === at; up = structure.parentOf(at)) at = up;
  if (structure.isRegion(at) && structure.levelOf(at) <= level) {
    const another = typeId !== undefined && structure.regionTypeOf(at) !== typeId && hasOptionalTitle(editor, typeId);
    return another ? at : null;
  }
  return at;
}

/** The spots where a region of this level and type can start, in reading order; the end of the book last. */
export function insertionSpots(editor: Editor, level: number, typeId: string): InsertionSpot[] {
  typeLevel(editor, typeId);
  const structure = editor.regions.structure;
  const spots: InsertionSpot[] = [];
  const listed = new Set<string>();
  const visit = (ids: readonly string[]) => {
    for (const id of ids) {
      if (structure.isRegion(id) && structure.childCount(id) > 0) {
        visit(structure.childIds(id));
        continue;
      }
      const anchor = anchorOf(editor, id, level, typeId);
      if (anchor && !listed.has(anchor)) {
        listed.add(anchor);
        spots.push({ anchor });
      }
    }
  };
  visit(structure.childIds(null));
  spots.push({ anchor: null });
  return spots;
}

/** Every block id mapped to its position in reading order. */
export function blockOrder(editor: Editor): Map<string, number> {
  const order = new Map<string, number>();
  editor.regions.structure.eachBlock((id) => order.set(id, order.size));
  return order;
}

/** The index of the spot nearest to a block: its own, else the first after it, else the end. */
export function nearestSpot(
  editor: Editor,
  spots: readonly InsertionSpot[],
  level: number,
  blockId: string | null | undefined,
  typeId: string,
  order: Map<string, number> = blockOrder(editor),
): number {
  typeLevel(editor, typeId);
  const structure = editor.regions.structure;
  const end = spots.length - 1;
  if (!blockId || !structure.has(blockId)) return end;
  if (!structure.isRegion(blockId)) {
    const anchor = anchorOf(editor, blockId, level, typeId);
    const own = anchor ? spots.findIndex((s) => s.anchor === anchor) : -1;
    if (own >= 0) return own;
  }
  const at = order.get(blockId) ?? -1;
  const next = spots.findIndex((s) => s.anchor !== null && (order.get(s.anchor) ?? -1) > at);
  return next >= 0 ? next : end;
}

/** One container of a split: the new region (type null) or an empty copy, and the blocks it takes. */
interface Layer {
  type: string | null;
  take: EditorBlock[];
}

interface SplitPlan {
  parentId: string | null;
  index: number;
  /** Outermost first: the new region, then the copies nested in it. */
  layers: Layer[];
}

function siblingsOf(editor: Editor, block: EditorBlock): readonly EditorBlock[] {
  return block.parent ? childrenOf(block.parent) : editor.children;
}

function followersOf(editor: Editor, block: EditorBlock, untilLevel?: number): EditorBlock[] {
  const siblings = siblingsOf(editor, block);
  const out: EditorBlock[] = [];
  for (let i = siblings.indexOf(block) + 1; i < siblings.length; i++) {
    const s = siblings[i];
    if (untilLevel !== undefined && isRegion(s) && s.level <= untilLevel) break;
    out.push(s);
  }
  return out;
}

/** What a new region of `level` takes at an anchor, and where it goes. */
function splitPlan(editor: Editor, anchor: EditorBlock, level: number): SplitPlan {
  const parentId = anchor.parent?.id ?? null;
  const index = siblingsOf(editor, anchor).indexOf(anchor);
  if (isRegion(anchor) && anchor.level <= level) return { parentId, index, layers: [{ type: null, take: [] }] };
  const chain: RegionBlock[] = [];
  for (let up = anchor.parent; isRegion(up) && up.level >= level; up = up.parent) chain.push(up);
  if (chain.length === 0) return { parentId, index, layers: [{ type: null, take: [anchor, ...followersOf(editor, anchor, level)] }] };
  const top = chain[chain.length - 1];
  const root: Layer = { type: null, take: [] };
  // Copies of the chain's regions deeper than the new level, nested outermost first.
  const copies = new Map<RegionBlock, Layer>();
  const layers: Layer[] = [root];
  for (let i = chain.length - 1; i >= 0; i--) {
    if (chain[i].level <= level) continue;
    const layer: Layer = { type: chain[i].regionType, take: [] };
    copies.set(chain[i], layer);
    layers.push(layer);
  }
  const layerOf = (i: number) => (i < chain.length ? (copies.get(chain[i]) ?? root) : root);
  layerOf(0).take.push(anchor, ...followersOf(editor, anchor));
  for (let i = 0; i < chain.length - 1; i++) layerOf(i + 1).take.push(...followersOf(editor, chain[i]));
  root.take.push(...followersOf(editor, top, level));
  return { parentId: top.parent?.id ?? null, index: siblingsOf(editor, top).indexOf(top) + 1, layers };
}

/** Where the end of the book puts a new region of `level`. */
function endPlan(editor: Editor, level: number): SplitPlan {
  let b: EditorBlock | undefined = editor.children.at(-1);
  if (!b) return { parentId: null, index: 0, layers: [{ type: null, take: [] }] };
  for (let last = childrenOf(b).at(-1); isRegion(last); last = childrenOf(b).at(-1)) b = last;
  while (b.parent && levelOfBlock(editor, b.parent) >= level) b = b.parent;
  if (isRegion(b) && b.level < level) return { parentId: b.id, index: b.children.length, layers: [{ type: null, take: [] }] };
  return { parentId: b.parent?.id ?? null, index: siblingsOf(editor, b).indexOf(b) + 1, layers: [{ type: null, take: [] }] };
}

function planOf(editor: Editor, typeId: string, spot: InsertionSpot): SplitPlan | null {
  const level = typeLevel(editor, typeId);
  if (spot.anchor === null) return endPlan(editor, level);
  const block = blockOf(editor, spot.anchor);
  return block ? splitPlan(editor, block, level) : null;
}

/** The blocks the new region would take at this spot (nothing at the end of the book). */
export function takenBlocks(editor: Editor, typeId: string, spot: InsertionSpot): string[] {
  const plan = planOf(editor, typeId, spot);
  // The innermost container's blocks come first in reading order.
  return plan ? [...plan.layers].reverse().flatMap((l) => l.take.map((b) => b.id)) : [];
}

/** Makes the plan's region and copies and moves what they take; uncommitted. */
function carryOut(editor: Editor, typeId: string, plan: SplitPlan): RegionBlock {
  const region = createRegion(editor, typeId, plan.parentId, plan.index);
  let container: RegionBlock = region;
  const containers: RegionBlock[] = [region];
  for (const layer of plan.layers.slice(1)) {
    container = createRegion(editor, layer.type!, container.id, 0);
    containers.push(container);
  }
  plan.layers.forEach((layer, k) => {
    for (const block of layer.take) editor.tree.move(block.id as TreeID, containers[k].id as TreeID);
  });
  if (plan.layers.every((l) => l.take.length === 0)) createDefaultBlock(editor, region.id, 0);
  return region;
}

/** Starts a region of the type at a spot, in one commit; the caret goes into it. */
export async function addRegionAt(editor: Editor, typeId: string, spot: InsertionSpot): Promise<boolean> {
  const plan = planOf(editor, typeId, spot);
  if (!plan) return false;
  const region = carryOut(editor, typeId, plan);
  await editor.commit();
  applied(editor);
  const made = editor.blocks.get(region.id);
  if (made && !made.isDeleted) {
    const target = hasOptionalTitle(editor, typeId) ? firstTextBlock(editor, childrenOf(made)) : firstTextBlock(editor, [made]);
    placeCursorAt(editor, target, 0);
  }
  return true;
}

/**
 * Starts a region of the type at a block (a line made a chapter); with `asTitle` the
 * line's text becomes the title and the line goes, unless it is all the region holds
 * (it stays, emptied) or it holds blocks of its own.
 */
export async function regionAtBlock(editor: Editor, typeId: string, ref: BlockRef, options: { asTitle?: boolean } = {}): Promise<boolean> {
  const level = typeLevel(editor, typeId);
  const block = blockOf(editor, ref);
  const anchorId = block ? anchorOf(editor, block.id, level, typeId) : null;
  const anchor = anchorId ? blockOf(editor, anchorId) : null;
  if (!block || !anchor) return false;
  const plan = splitPlan(editor, anchor, level);
  const region = carryOut(editor, typeId, plan);
  if (options.asTitle) {
    const text = block.textBehaviour?.string ?? '';
    region.setField('title', text, { commit: false });
    const alone = plan.layers.length === 1 && plan.layers[0].take.length === 1 && plan.layers[0].take[0] === block;
    const behaviour = block.textBehaviour;
    if (alone && behaviour) behaviour.delete(0, behaviour.length);
    else if (!alone && (nodeById(editor, block.id)?.children()?.length ?? 0) === 0) editor.edits.deleteNode(block.id);
  }
  await editor.commit();
  applied(editor);
  return true;
}
