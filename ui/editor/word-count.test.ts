import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { countWordsInText, editorWordCount, lastSentenceOf } from './word-count';
import { makeEditor } from './editor';
import { plainParagraph } from './blocks/basic-paragraph';
import type { TextBlock } from './blocks/plain-text';

describe('countWordsInText', () => {
  // Unspaced scripts are counted by the engine's segmenter and differ between engines: not pinned here.
  it.each([
    ['Il a dit : « Viens ici » — puis il est parti.', 'fr', 9],
    ['Elle répondit : « Jamais » — et sortit.', 'fr', 5],
    ["aujourd'hui c'est peut-être 3,5 fois mieux", 'fr', 6],
    ["Don't stop-and-go, it's 2.5 km.", 'en', 5],
    ['   \n\t ', 'en', 0],
    ['— … * * * !', 'en', 0],
    ['Здравствуй, мир', 'ru', 2],
    ['', undefined, 0],
  ])('%j counts %i', (text, lang, n) => expect(countWordsInText(text, lang)).toBe(n));

  it('counts every spaced text as the pieces between white space that hold a letter or a number', () => {
    const piecewise = (text: string) => text.split(/\s+/u).filter((p) => /[\p{L}\p{N}]/u.test(p)).length;
    const chars = fc.constantFrom('a', 'é', 'Ж', '7', '٣', '-', '’', '—', '…', '.', ' ', '\n', '\t', '\u00a0', '\u2009', '\u3000', '😀', '\u0301');
    fc.assert(fc.property(fc.array(chars, { maxLength: 40 }).map((xs) => xs.join('')), (text) => countWordsInText(text, 'fr') === piecewise(text)));
  });

  it('sends a piece with a dense script to the segmenter', () => {
    expect(countWordsInText('日本語')).toBeGreaterThanOrEqual(1);
    expect(countWordsInText('abc日本')).toBeGreaterThanOrEqual(1);
  });

  it('counts a whole editor through its blocks', () => {
    const ed = makeEditor({ extensions: [plainParagraph], countWords: countWordsInText });
    for (const t of ['one two', '', 'three — four.']) (ed.edits.insertPending('paragraph') as TextBlock).text.insert(0, t);
    ed.doc.commit();
    expect(editorWordCount(ed)).toBe(4);
    expect(editorWordCount(makeEditor())).toBe(0);
  });
});

describe('lastSentenceOf', () => {
  it.each([
    ['First line.\n\nIt rained. Then it stopped.  \n\n', 'Then it stopped.'],
    ['Only one', 'Only one'],
    ['', ''],
    ['a\n   \n', 'a'],
    // A closing guillemet after a space, and an incise in lower case, stay in their sentence.
    ['Il pleuvait. « Viens ! » murmura-t-il ; personne ne vint…', '« Viens ! » murmura-t-il ; personne ne vint…'],
    ['Il pleuvait. « Viens ! » Elle partit.', 'Elle partit.'],
    ['Il pleuvait. « Viens ! »', '« Viens ! »'],
    ['Il pleuvait. « Quoi ? » ', '« Quoi ? »'],
    ['It rained. “Stop!” he said.', '“Stop!” he said.'],
  ])('%j gives %j', (text, sentence) => expect(lastSentenceOf(text)).toBe(sentence));

  it('cuts a long sentence to 239 characters and an ellipsis', () => {
    const s = lastSentenceOf('word '.repeat(60));
    expect(s.length).toBeLessThanOrEqual(240);
    expect(s.endsWith('word…')).toBe(true);
  });

  it('never cuts inside a surrogate pair', () => {
    for (const pad of [237, 238, 239]) {
      const s = lastSentenceOf('a'.repeat(pad) + '😀'.repeat(20));
      expect(s.length).toBeLessThanOrEqual(240);
      expect(s.endsWith('…')).toBe(true);
      expect(() => encodeURIComponent(s)).not.toThrow();
    }
  });
});

describe('word counts kept per block', () => {
  it('counts again only the block whose text changed', async () => {
    const { createEditor, fullPreset } = await import('./presets');
    const counted: string[] = [];
    const ed = createEditor({
      preset: fullPreset,
      countWords: (text: string, lang?: string) => {
        counted.push(text);
        return countWordsInText(text, lang);
      },
    });
    for (const n of ed.tree.roots()) ed.tree.delete(n.id);
    const blocks = ['one two', 'three four five', 'six'].map((t) => {
      const b = ed.edits.insertPending('paragraph') as unknown as { text: { insert(at: number, s: string): void } };
      b.text.insert(0, t);
      return b;
    });
    await ed.commit();
    expect(editorWordCount(ed)).toBe(6);
    counted.length = 0;
    expect(editorWordCount(ed)).toBe(6);
    expect(counted).toEqual([]);
    blocks[1].text.insert(0, 'zero ');
    await ed.commit();
    expect(editorWordCount(ed)).toBe(7);
    expect(counted).toEqual(['zero three four five']);
    ed.destroy();
  });
});
