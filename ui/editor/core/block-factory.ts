// How the editor makes the object of a node: the block classes, handed to the core from above.
import type { LoroTreeNode } from 'loro-crdt';
import type { BlockEditor, EditorBlock } from './block';

/** How block objects are made for the nodes of the tree. */
export interface BlockFactory {
  /** The block of a mirrored node from what the index knows (id, type, parent): nothing read of the node yet. */
  make(editor: BlockEditor, id: string, type: string, parent: EditorBlock | null): EditorBlock;
  /** The block of a tree node, read from the node. */
  load(editor: BlockEditor, node: LoroTreeNode, parent: EditorBlock | null, id: string): EditorBlock;
  /** Whether blocks of a registered class (or of no class) hold child blocks. */
  isContainer(Class: unknown): boolean;
}
