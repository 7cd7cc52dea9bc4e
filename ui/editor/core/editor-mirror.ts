// The block tree as the editor mirrors it, as blocks and features read it
// (`editor.mirror`): the top level's changes, the child lists of containers, the block
// objects by type, the saved details, and the listeners of one block's data or text.
// `TreeMirror` implements it; what it does inside (making blocks, following the tree's
// events) stays its own.
import type { EditorBlock } from './block';
import type { ListMove } from './lazy-list';

export interface EditorMirror {
  /** While the top level's new order is told: the one block that moved within it, when that is its whole change; else null. */
  readonly movedChild: ListMove | null;
  /** Counts the changes of the tree's structure followed (a cache of what depends on it compares it). */
  readonly structureVersion: number;
  /** The block objects made so far, by type. */
  readonly blocksByType: ReadonlyMap<string, ReadonlySet<EditorBlock>>;
  /** Counts a block object just made under its type. */
  registerByType(block: EditorBlock): void;
  /** The children of a container as blocks: from the index when it holds them, else as the tree has them now. */
  childListOf(owner: EditorBlock): EditorBlock[];
  /** A list of blocks again after a change; answers whether it now stands for other blocks than `before`. */
  settleList(next: EditorBlock[], before: readonly EditorBlock[], parent: EditorBlock | null, retyped: Set<string> | null): boolean;
  /** A node's value of a data key as the saved index held it, while its data has not changed since; else undefined. */
  savedDetail(key: string, id: string): string | undefined;
  /** Listens to changes of one block's data, told from the tree's own events; answers the way to stop. */
  listenToData(blockId: string, fn: (keys: string[]) => void): () => void;
  /**
   * Listens to the text of one block, told from the tree's own events: a book of thousands
   * of texts keeps one subscription to the CRDT. Answers the way to stop.
   */
  listenToText(blockId: string, fn: () => void): () => void;
  /**
   * Has the engine decode its tree now: the first look-up of a node decodes the whole
   * tree (in a long book 50-150 ms), and an editor opened from a saved index has made
   * none. A host calls it once the book is drawn, so that the writer's first edit does
   * not pay for it.
   */
  readTree(): void;
}
