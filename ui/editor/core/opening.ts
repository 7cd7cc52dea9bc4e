// The opening of a document: from a saved index when one fits it (the tree, types, words
// and uids as an earlier editor knew them at a version, brought up to date with what
// changed since), else read as it is asked for (the top level's ids now, the rest later).
import type { LoroDoc, LoroEventBatch, VersionVector } from 'loro-crdt';
import { BlockIndex, TOP, dataOf, nodeOfData, typeIn, type BlockKinds } from './block-index';
import { treeChangesSince, type TreeChanges } from './history';
import { savedIndexFits, type SavedIndex } from './saved-index';
import { UidIndex } from './uids';
import type { WordCounts } from './word-counts';
import type { OutlineAt } from './tree-outline';

/** What an editor is told of the document it opens (a part of `EditorOptions`). */
export interface OpeningOptions {
  stableIds?: boolean;
  /**
   * With `stableIds`: the uid index of the document opened, from a caller that has just
   * checked that every live node holds a uid of its own (`soundUidIndex`). The
   * whole-document repair is then skipped, and the index is used as it is.
   */
  verifiedUids?: UidIndex;
  /**
   * What an earlier editor knew of this document's tree at the version the index names:
   * the editor takes its structure, types, words and uids from it instead of reading
   * every node, and follows what changed after that version from `since` (the events of
   * those changes, in order) or, without it, from the document's history (`version`: the
   * index's version as the document's version vector then, when the caller took it).
   * The editor takes the index's maps over: it is the caller's no more.
   */
  saved?: { index: SavedIndex; since?: readonly LoroEventBatch[]; version?: VersionVector };
  /**
   * Without a saved index that fits: the shape of the tree read on another thread from the
   * snapshot this document was opened from (`readTreeOutline`), at that snapshot's
   * version. While no change after it moved a node, the editor takes the order of the
   * nodes from it and leaves the tree undecoded until something needs it.
   */
  outline?: OutlineAt;
}

export interface Opening {
  index: BlockIndex;
  /** The saved index taken, when it fits the document. */
  saved: NonNullable<OpeningOptions['saved']> | null;
  /** The uids known at the opening (null: none kept, or none known until they are checked). */
  uids: UidIndex | null;
  /** Whether every uid is checked as the document is read (`finishLater`). */
  checkLater: boolean;
  /** Whether every uid is checked as soon as the tree is mirrored. */
  checkNow: boolean;
  /** Whether the order of the nodes was taken from the outline given. */
  outlined: boolean;
}

/** How a document opens: from the saved index `options.saved` when it fits, else read later. */
export function openTree(doc: LoroDoc, kinds: BlockKinds, options: OpeningOptions): Opening {
  const stableIds = options.stableIds === true;
  // Most documents are sound: the uids are read as the blocks load (each node's data is
  // read once), and the repair (with its look-ups of every holder) runs only for a
  // document that needs it.
  const unchecked = stableIds && !options.verifiedUids;
  const saved = options.saved && savedIndexFits(options.saved.index, doc, kinds) ? options.saved : null;
  if (saved) {
    // The tree as it was written down, brought up to date with what came in since (`catchUp`).
    const index = BlockIndex.fromSaved(doc, kinds, saved.index);
    if (unchecked && saved.index.sound) {
      const uids = new UidIndex(true);
      for (const [uid, id] of saved.index.uids) uids.add(uid, id);
      return { index, saved, uids, checkLater: false, checkNow: false, outlined: false };
    }
    return { index, saved, uids: null, checkLater: false, checkNow: unchecked, outlined: false };
  }
  // The ids of the top level now; the types (and the uids' check) as they are asked
  // for, by `finishLater`, or at once for a short document.
  const uids = stableIds ? (options.verifiedUids ?? new UidIndex(true)) : null;
  const outlined = options.outline !== undefined && outlineHolds(doc, options.outline);
  const index = outlined ? BlockIndex.outlined(doc, kinds, options.outline!.kids) : BlockIndex.later(doc, kinds);
  return { index, saved: null, uids, checkLater: unchecked, checkNow: false, outlined };
}

/**
 * Whether an outline stands for the tree of `doc` now: no change after its version
 * created, moved or deleted a node (the history says, without the tree), and its first
 * and last nodes are nodes of the document (a cheap look that it is this document's).
 */
function outlineHolds(doc: LoroDoc, { kids, version }: OutlineAt): boolean {
  if (treeChangesSince(doc, version).nodes.size > 0) return false;
  const top = kids.get(TOP) ?? [];
  let last: string | undefined = top[top.length - 1];
  for (let below = last === undefined ? undefined : kids.get(last); below?.length; below = kids.get(last)) last = below[below.length - 1];
  return [top[0], last].every((id) => id === undefined || dataOf(doc, id) !== undefined);
}

/** What a catch-up changes besides the index: the words kept, and the saved details that no longer hold. */
export interface CatchUpTarget {
  readonly doc: LoroDoc;
  readonly index: BlockIndex;
  readonly wordCounts: WordCounts;
  forgetSavedDetails(id: string): void;
  forgetNested(event: LoroEventBatch['events'][number]): boolean;
}

/**
 * Brings a saved index up to date, from the events of the changes after it when the
 * caller has them, else from what the document's history says changed. Answers the
 * nodes whose uids are to be checked.
 */
export function catchUp(target: CatchUpTarget, saved: NonNullable<OpeningOptions['saved']>): Set<string> {
  target.wordCounts.seed(saved.index.words);
  return saved.since ? catchUpWith(target, saved.since) : catchUpFrom(target, treeChangesSince(target.doc, saved.version ?? saved.index.at));
}

/**
 * From what the history says changed after the index: the tree's nodes first, then the
 * data maps (a type set), then the texts. Answers every node the tree's or its data's
 * changes named.
 */
function catchUpFrom(target: CatchUpTarget, changes: TreeChanges): Set<string> {
  const { index, wordCounts } = target;
  for (const parent of index.catchUp(changes.nodes)) wordCounts.childrenChanged(parent);
  for (const id of changes.data) {
    // A saved detail of a node whose data changed since the save no longer holds.
    target.forgetSavedDetails(id);
    if (index.parentOf(id) === undefined) continue;
    const type = typeIn(dataOf(target.doc, id));
    if (index.typeOf(id) === type) continue;
    index.retype(id, type);
    wordCounts.forget(id);
    wordCounts.childrenChanged(id);
  }
  for (const id of changes.texts) {
    wordCounts.forget(id);
    wordCounts.childrenChanged(id);
  }
  for (const id of changes.nested) target.forgetSavedDetails(id);
  return new Set([...changes.nodes, ...changes.data]);
}

/**
 * From the events of the changes that came in after the index: the tree's moves and the
 * types set, and the counts of the texts changed. Answers the nodes created, or given
 * another uid.
 */
function catchUpWith(target: CatchUpTarget, batches: readonly LoroEventBatch[]): Set<string> {
  const { index, wordCounts } = target;
  const uids = new Set<string>();
  for (const batch of batches) {
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') {
        const touched = index.applyTree(diff.diff);
        for (const parent of touched) wordCounts.childrenChanged(parent);
        for (const item of diff.diff) if (item.action === 'create') uids.add(item.target);
      } else if (diff.type === 'map') {
        if (target.forgetNested(event)) continue;
        const id = nodeOfData(event.target);
        if (!id) continue;
        target.forgetSavedDetails(id);
        if ('type' in diff.updated) {
          const type = typeof diff.updated.type === 'string' && diff.updated.type !== '' ? diff.updated.type : 'block';
          if (index.typeOf(id) !== type) index.retype(id, type);
          wordCounts.forget(id);
          wordCounts.childrenChanged(id);
        }
        if ('uid' in diff.updated) uids.add(id);
      } else if (diff.type === 'text' && event.path.length === 3 && event.path[2] === 'text') {
        const id = String(event.path[1]);
        wordCounts.forget(id);
        wordCounts.childrenChanged(id);
      }
    }
  }
  return uids;
}
