// An editor configured as a book's is: the full preset with the book's own region
// types (the novel template), stable ids and the region types bound to it, over its
// own loro document. Built from the notation of the regions' test trees.
import { LoroDoc } from 'loro-crdt';
import { type EditorBlock, type Editor, type EditorOptions, createEditor, fullPreset, regionsExtension, countWordsInText } from '../../editor';
import { build, textBlocks } from '../../editor/testing';
import { bindRegionTypes } from '../bound-types';
import { RegionTypes } from '../region-types.svelte';

export { build, outline, tidy } from '../../editor/testing';

/** A book editor, empty or over a book's document or a snapshot of it (with `saved`, the index written with it). */
export function bookEditor(snapshot?: Uint8Array | LoroDoc, saved?: EditorOptions['saved']): Editor {
  const types = RegionTypes.fromTemplate();
  const editor = createEditor({
    preset: fullPreset.filter((e) => e.name !== 'region'),
    extensions: [regionsExtension({ types: types.forKelto })],
    stableIds: true,
    countWords: countWordsInText,
    ...(snapshot instanceof LoroDoc ? { doc: snapshot } : { snapshot }),
    saved,
  });
  bindRegionTypes(editor, types);
  return editor;
}

/** A book editor holding the tree written in `spec`. */
export async function bookOf(spec: string): Promise<Editor> {
  const editor = bookEditor();
  if (spec.trim() !== '') {
    await build(editor, spec);
    return editor;
  }
  // A document without a single block, as a new book's is before its view opens.
  for (const node of editor.tree.roots()) editor.tree.delete(node.id);
  editor.doc.commit({ origin: 'kelto:silent:setup' });
  return editor;
}

/** The block whose text (a region's title) is `text`. */
export function blockWithText(editor: Editor, text: string): EditorBlock {
  const found = textBlocks(editor).find((b) => b.textBehaviour!.string === text);
  if (!found) throw new Error(`no block with the text ${JSON.stringify(text)}`);
  return found;
}
