// How a stored reference names a block: its stable uid ("u:…"), or a tree id written by
// older versions.
import type { Editor } from '../core/editor';
import type { EditorBlock } from '../core/block';
import { UID_PREFIX } from '../core/uids';

/** The block's stable uid when it has one, else its tree id. */
export function stableBlockId(block: EditorBlock): string {
  const uid = block.uid;
  return uid !== undefined && uid.startsWith(UID_PREFIX) ? uid : block.id;
}

/** The live block a stored reference names: a uid, or a tree id written by older versions. */
export function blockByRef(editor: Editor, ref: string): EditorBlock | undefined {
  if (ref.startsWith(UID_PREFIX)) return editor.uids.blockByUid(ref) ?? undefined;
  return editor.blocks.get(ref) ?? undefined;
}
