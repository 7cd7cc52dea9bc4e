// The end of a book's text, where the last sentence kept in its manifest is found. Apart
// from the word counter: the library paints with that counter, and this reads blocks.
import type { Editor } from './core/editor';
import type { EditorBlock } from './core/block';
import { plainText } from './text/clipboard';

/**
 * The plain text of the last block, in reading order, holding a line that is not
 * blank: the end of the book's text serialization, where `lastSentenceOf` finds the
 * last sentence, read without making the blocks before it.
 */
export function lastTextOf(editor: Editor): string {
  const tail = (blocks: readonly EditorBlock[]): string => {
    for (let i = blocks.length - 1; i >= 0; i--) {
      const block = blocks[i];
      const kids = (block as EditorBlock & { children?: readonly EditorBlock[] }).children;
      if (kids?.length) {
        const inner = tail(kids);
        if (inner) return inner;
        const own = block.textBehaviour?.string ?? '';
        if (own.trim() !== '') return own;
        continue;
      }
      const json = block.serialize('json');
      const text = json === null || json === undefined || json === '' ? '' : plainText([json]);
      if (text.trim() !== '') return text;
    }
    return '';
  };
  return tail(editor.children);
}
