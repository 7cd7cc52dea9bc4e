import { beforeAll, describe, expect, it } from 'vitest';
import { stableBlockId } from '../book/book-editor';
import { countWordsInText } from '../editor';
import type { ReadableBook } from '../reading/readable-book';
import { readPlace } from './read-place';
import { longParagraph, longParagraphs, placeNamed, readableBook } from './testing/book';
import { ToolError } from './tool-result';

let book: ReadableBook;
beforeAll(async () => {
  book = await readableBook();
});

const idOf = (name: string, b = book) => stableBlockId(placeNamed(b, name).block);
const footer = (answer: string) => /\n\n\[(.*)\]$/.exec(answer)![1];
const body = (answer: string) => answer.replace(/\n\n\[.*\]$/, '');

function refusal(b: ReadableBook, place: string, from?: number): string {
  try {
    readPlace(b, place, from);
  } catch (e) {
    expect(e).toBeInstanceOf(ToolError);
    return (e as Error).message;
  }
  throw new Error('read_place answered');
}

describe('reading a place', () => {
  it('pages a 20,000-word chapter by about 8000 words, each paragraph once, to its end', () => {
    const pages: string[] = [];
    let from: number | null = 0;
    while (from !== null) {
      const answer = readPlace(book, idOf('Les peupliers'), from);
      pages.push(answer);
      const next = /call read_place again with from=(\d+)\.\]$/.exec(answer);
      from = next ? Number(next[1]) : null;
    }
    expect(pages.map(footer)).toEqual([
      'Paragraphs 0 to 16 of 41. The place continues: call read_place again with from=17.',
      'Paragraphs 17 to 32 of 41. The place continues: call read_place again with from=33.',
      'Paragraphs 33 to 40 of 41. End of the place.',
    ]);
    expect(pages.map((p) => countWordsInText(body(p)))).toEqual([8000 + 4, 8000, 4000]);
    const text = pages.map(body).join('\n\n');
    expect(text.startsWith('### Chapter 1 · Les peupliers\n\nmarque1 mot')).toBe(true);
    for (let n = 1; n <= longParagraphs; n++) expect(text.split(`marque${n} `).length - 1, `paragraph ${n}`).toBe(1);
  });

  it('gives the Markdown of a place with its scene break and dialogue dash', () => {
    expect(readPlace(book, idOf('Chapter 2'))).toBe(
      [
        '### Chapter 2',
        '— Bonjour, dit-elle.',
        'L’été arrivait… Elles sont là, les filles, dit-il.',
        '* * *',
        'BONJOUR à toi, « Jeanne » ; les autres…',
        '[Paragraphs 0 to 4 of 5. End of the place.]',
      ].join('\n\n'),
    );
    // An untitled scene has no heading: its index 0 is its first paragraph.
    const scene = book.editor.regions.list.find((r) => r.type === 'scene')!;
    expect(readPlace(book, stableBlockId(scene.block), 1)).toBe(
      'L’été arrivait… Elles sont là, les filles, dit-il.\n\n[Paragraphs 1 to 1 of 2. End of the place.]',
    );
  });

  it('always gives the first item, however long', async () => {
    const long = await readableBook(`
      #chapter Long
        p ${Array.from({ length: 9000 }, () => 'mot').join(' ')}
        p Fin.
    `);
    const answer = readPlace(long, idOf('Long', long), 1);
    expect(countWordsInText(body(answer))).toBe(9000);
    expect(footer(answer)).toBe('Paragraphs 1 to 1 of 3. The place continues: call read_place again with from=2.');
  });

  it('refuses what it cannot read with the valid range', async () => {
    const empty = await readableBook(`
      #chapter Five
        p un
        p deux
        p trois
        p quatre
      #lieu
    `);
    const emptyPlace = stableBlockId(empty.editor.regions.list[1].block);
    // A simple place without title gives its heading: it is empty only without one.
    expect(readPlace(empty, emptyPlace)).toBe('### Simple place\n\n[Paragraphs 0 to 0 of 1. End of the place.]');
    expect(refusal(empty, idOf('Five', empty), 5)).toBe('"from" is past the end: this place has 5 paragraphs, so from must be between 0 and 4.');
    expect(refusal(empty, 'u:0@0')).toBe('No such place in this book. Call get_outline to see the places and their ids.');
    const scene = await readableBook(`
      #chapter Un
        #scene
    `);
    const untitled = stableBlockId(scene.editor.regions.list[1].block);
    expect(readPlace(scene, untitled)).toBe('[This place is empty.]');
    expect(refusal(scene, untitled, 1)).toBe('[This place is empty.] Nothing to read from paragraph 1.');
  });

  it('reads a part with everything in it', () => {
    const answer = readPlace(book, idOf('La ville'), 41);
    expect(answer).toBe(
      [
        longParagraph(40),
        '### Chapter 2',
        '— Bonjour, dit-elle.',
        'L’été arrivait… Elles sont là, les filles, dit-il.',
        '* * *',
        'BONJOUR à toi, « Jeanne » ; les autres…',
        '[Paragraphs 41 to 46 of 47. End of the place.]',
      ].join('\n\n'),
    );
  });
});
