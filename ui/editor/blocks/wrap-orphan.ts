// A block whose type needs a parent of another type (a list item outside a list) is
// wrapped in a new parent of that type where it stands. Insertion and deletion call it
// after they move blocks, so that no block is left outside the parent it needs.
import type { TreeID } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';

/** Wraps a block that needs a parent of another type; answers the new parent. */
export function wrapOrphan(editor: Editor, block: EditorBlock): EditorBlock | undefined {
  const required = block.requiredParent;
  if (!required) return undefined;
  const parentNode = block.node.parent();
  const parentType = parentNode?.data.get('type');
  if (parentType === required.type) return undefined;
  const Class = editor.registries.blockTypes.get(required.type);
  if (!Class) {
    editor.warn(`wrapOrphan: block type "${required.type}" is not registered`);
    return undefined;
  }
  const index = block.node.index() ?? 0;
  const wrapper = Class.create(editor, required.type, required.props(block), parentNode?.id ?? null, index);
  editor.tree.move(block.id as TreeID, wrapper.id as TreeID, 0);
  return wrapper;
}
