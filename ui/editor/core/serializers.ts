import { plainText, type ClipboardBlock } from '../text/clipboard';
import type { EditorSerializer } from './extension';
import type { Editor } from './editor';

function jsonBlocks(editor: Editor): unknown[] {
  return editor.children.map((b) => b.serialize('json')).filter((v) => v !== null && v !== undefined && v !== '');
}

export const builtInSerializers: Record<string, EditorSerializer> = {
  markdown: (editor: Editor) =>
    editor.children
      .map((b) => b.serialize('markdown'))
      .filter((v) => typeof v === 'string' && v !== '')
      .join('\n\n'),
  json: (editor: Editor) => {
    const out: Record<string, unknown> = { version: '1', blocks: jsonBlocks(editor) };
    const assets = editor.host.assets?.embedAssets(out.blocks as ClipboardBlock[]);
    if (assets && Object.keys(assets).length) out.assets = assets;
    return out;
  },
  text: (editor: Editor) => plainText(jsonBlocks(editor)),
};
