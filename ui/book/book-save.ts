// One save of the open book: its files, the take of the document, the book file's write
// through the core, then the journal's trim.

import type { Editor } from '../editor';

export function dropLegacyEntries(editor: Editor, retired: string[]): void {
  const legacy = editor.doc.getMap('assets');
  void editor.commitSilently(() => {
    for (const key of retired) legacy.delete(key);
  }, 'kelto:silent:files');
}
