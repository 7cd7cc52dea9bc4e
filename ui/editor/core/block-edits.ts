// Blocks made and removed in the editor's tree (`editor.edits`). Every node the editor
// makes is made here, so that it gets its uid; a block is made by the class registered
// for its type.
import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { BlockEditor, EditorBlock } from './block';

export interface BlockEdits {
  /** Makes a node of the tree (under `parentId`, at `index`), stamped with its uid. */
  createNode(parentId?: string, index?: number): LoroTreeNode;
  /** Makes a block of a registered type in the tree, left for the next commit; throws for a type not registered. */
  insertPending(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock;
  /** Makes a block as `insertPending` does and commits it. */
  insert(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock;
  /** Removes a block's node (and its children) from the tree; no commit. */
  delete(block: EditorBlock): void;
  /** Removes a node from the tree when it is there and not removed yet; no commit. */
  deleteNode(id: string): void;
}

export class TreeEdits implements BlockEdits {
  readonly #editor: BlockEditor;
  readonly #stamp: (node: LoroTreeNode) => void;

  /** `stamp` gives a node just made its uid. */
  constructor(editor: BlockEditor, stamp: (node: LoroTreeNode) => void) {
    this.#editor = editor;
    this.#stamp = stamp;
  }

  createNode(parentId?: string, index?: number): LoroTreeNode {
    const node = this.#editor.tree.createNode(parentId as TreeID | undefined, index);
    this.#stamp(node);
    return node;
  }

  insertPending(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock {
    const Class = this.#editor.registries.blockTypes.get(type);
    if (!Class) throw new Error(`Block type "${type}" not registered.`);
    return Class.create(this.#editor, type, props, parentId, index);
  }

  insert(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock {
    const block = this.insertPending(type, props, parentId, index);
    void this.#editor.commit();
    return block;
  }

  delete(block: EditorBlock): void {
    this.deleteNode(block.id);
  }

  deleteNode(id: string): void {
    const tree = this.#editor.tree;
    if (tree.has(id as TreeID) && !tree.isNodeDeleted(id as TreeID)) tree.delete(id as TreeID);
  }
}
