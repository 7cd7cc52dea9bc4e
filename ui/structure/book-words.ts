// The book's word count, as the editor counts it: its kept counts, or the sum of
// its top-level blocks' counts for an editor without them.

import { editorWordCount, type Editor } from '../editor';

export interface CountedEditor {
  readonly children?: readonly { readonly wordCount?: number }[];
  /** A book editor's kept counts: its total costs no walk of the blocks. */
  readonly wordCounts?: { readonly total: number };
}

export function bookWordCount(editor: CountedEditor): number {
  if (editor.wordCounts) return editor.wordCounts.total;
  return editorWordCount({ children: editor.children ?? [] } as unknown as Editor);
}
