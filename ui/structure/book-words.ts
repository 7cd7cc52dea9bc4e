// The book's word count, as the editor counts it: what it reads of an editor is its
// top-level blocks.

import { editorWordCount } from '../editor/word-count';
import type { Editor } from '../editor/core/editor';

export interface CountedEditor {
  readonly children?: readonly { readonly wordCount?: number }[];
}

export function bookWordCount(editor: CountedEditor): number {
  return editorWordCount({ children: editor.children ?? [] } as unknown as Editor);
}
