import { plainText, type ClipboardBlock } from '../text/clipboard';
import type { EditorFace } from './editor-face';

function jsonBlocks(editor: EditorFace): unknown[] {
  return editor.children.map((b) => b.serialize('json')).filter((v) => v !== null && v !== undefined && v !== '');
}

/** The document's own forms, each an extension's serializer of the whole editor. */
export const builtInSerializers: Record<string, (editor: EditorFace, options?: unknown) => unknown> = {
  markdown: (editor: EditorFace) =>
    editor.children
      .map((b) => b.serialize('markdown'))
      .filter((v) => typeof v === 'string' && v !== '')
      .join('\n\n'),
  json: (editor: EditorFace) => {
    const out: Record<string, unknown> = { version: '1', blocks: jsonBlocks(editor) };
    const assets = editor.host.assets?.embedAssets(out.blocks as ClipboardBlock[]);
    if (assets && Object.keys(assets).length) out.assets = assets;
    return out;
  },
  text: (editor: EditorFace) => plainText(jsonBlocks(editor)),
};
