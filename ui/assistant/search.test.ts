import fc from 'fast-check';
import { beforeAll, describe, expect, it } from 'vitest';
import { stableBlockId } from '../book/book-editor';
import type { ReadableBook } from '../reading/readable-book';
import { bookOutline } from './book-answers';
import { readPlace } from './read-place';
import { search, searchAnswer, type Passage } from './search';
import { findOccurrences, foldForSearch, searchNormalize, snippetAround } from './search-text';
import { placeNamed, readableBook } from './testing/book';
import { ToolError } from './tool-result';

let book: ReadableBook;
beforeAll(async () => {
  book = await readableBook();
});

const found = (query: string, wholeWord = false) =>
  search(book, query, wholeWord).passages.map((p) => `${p.path ?? '-'} #${p.paragraph}${p.kind ? ' title' : ''}: ${p.snippet}`);

describe('the normal form of search', () => {
  it('folds case, accents, quotes, ellipses and white space, keeping the offsets in the NFC text', () => {
    const source = 'E\u0301te\u0301\u00a0\u00a0 «\u202fOui\u202f» l’a…';
    const normal = searchNormalize(source);
    expect(normal.text).toBe('ete " oui " l\'a...');
    const nfc = source.normalize('NFC');
    expect(nfc.length).toBe(source.length - 2);
    // "ete": É at 0, t at 1, é at 2; the three spaces are one space ending after the last.
    expect([normal.starts[0], normal.ends[2]]).toEqual([0, 3]);
    expect([normal.starts[3], normal.ends[3]]).toEqual([3, 6]);
    // The three full stops all come from the one ellipsis.
    expect(normal.starts.slice(-3)).toEqual([nfc.length - 1, nfc.length - 1, nfc.length - 1]);
    expect(normal.ends.at(-1)).toBe(nfc.length);
  });

  it('is the same whether folded at once or character by character', () => {
    // Plain, Latin, Greek and other scripts' letters and marks, quotes and every kind of space.
    const pieces = fc.constantFrom('a', 'Q', 'É', 'e\u0301', 'Σ', 'ς', 'İ', 'ß', '’', '`', '«', '»', '„', '…', ' ', '\u00a0', '\u202f', '\u3000', '\t', '\n', '\u0308', '😀', 'ﬁ', 'Å', 'ǅ', 'क्ष', '\u05b0', '\u20dd', 'Ω');
    fc.assert(
      fc.property(fc.array(pieces, { maxLength: 24 }), (parts) => {
        const text = parts.join('');
        expect(foldForSearch(text)).toBe(searchNormalize(text).text);
      }),
    );
  });

  it.each<[string, string, string, boolean, number[]]>([
    ['a substring', 'elles les', 'les', false, [2, 6]],
    ['whole words only', 'elles les, lesbos', 'les', true, [6]],
    ['next to digits', 'les2 2les les', 'les', true, [10]],
    ['without overlapping', 'aaaa', 'aa', false, [0, 2]],
    ['a dropped one still moves the search on', 'lesles les', 'les', true, [7]],
  ])('finds occurrences: %s', (_case, text, query, wholeWord, positions) => {
    expect(findOccurrences(text, query, wholeWord)).toEqual(positions);
  });

  it.each<[string, string, string, string]>([
    ['short text whole', 'Bonjour, dit-elle.', 'dit', 'Bonjour, dit-elle.'],
    ['cut on words on both sides', `${'avant '.repeat(20)}MILIEU${' après'.repeat(20)}`, 'MILIEU', `…${'avant '.repeat(10)}MILIEU${' après'.repeat(10)}…`],
    ['a long word is kept out rather than cut', `${'x'.repeat(70)} vu ${'y'.repeat(70)}`, 'vu', '…vu…'],
    ['white space folded', 'un\n\n   deux\u00a0\u00a0trois', 'deux', 'un deux trois'],
    ['no second ellipsis after one', `${'mot '.repeat(30)}clé… ${'z'.repeat(80)}`, 'clé', `…${'mot '.repeat(15)}clé…`],
  ])('cuts a snippet: %s', (_case, text, word, snippet) => {
    const start = text.indexOf(word);
    expect(snippetAround(text, start, start + word.length)).toBe(snippet);
  });
});

describe('searching a book', () => {
  it('ignores a dialogue dash, case and accents, quotes and ellipses in the query', () => {
    expect(found('— bonjour')).toEqual([
      'Part I · La ville › Chapter 2 › Scene 1 #0: — Bonjour, dit-elle.',
      'Part I · La ville › Chapter 2 › Scene 2 #0: BONJOUR à toi, « Jeanne » ; les autres…',
    ]);
    expect(found("l'ete")).toEqual(['Part I · La ville › Chapter 2 › Scene 1 #1: L’été arrivait… Elles sont là, les filles, dit-il.']);
    expect(found('...').map((p) => p.split(':')[0])).toEqual(['Part I · La ville › Chapter 2 › Scene 1 #1', 'Part I · La ville › Chapter 2 › Scene 2 #0']);
    expect(found('“ Jeanne ”')).toHaveLength(1);
    expect(search(book, '« Jeanne »').matches).toBe(1);
  });

  it('matches whole words when asked', () => {
    // "Elles", "les" and "filles" in one paragraph.
    expect(search(book, 'les').passages.map((p) => p.occurrences)).toEqual([1, 3, 1]);
    expect(found('les', true)).toEqual([
      'Part I · La ville › Chapter 1 · Les peupliers #0 title: Chapter 1 · Les peupliers',
      'Part I · La ville › Chapter 2 › Scene 1 #1: L’été arrivait… Elles sont là, les filles, dit-il.',
      'Part I · La ville › Chapter 2 › Scene 2 #0: BONJOUR à toi, « Jeanne » ; les autres…',
    ]);
  });

  it('finds titles as headings, and text before the first place without a place', () => {
    const [title] = search(book, 'peupliers').passages;
    expect(title).toEqual({
      placeId: stableBlockId(placeNamed(book, 'Les peupliers').block),
      path: 'Part I · La ville › Chapter 1 · Les peupliers',
      paragraph: 0,
      occurrences: 1,
      snippet: 'Chapter 1 · Les peupliers',
      kind: 'title',
    });
    expect(search(book, 'avant tout').passages).toEqual([
      { placeId: null, path: null, paragraph: 0, occurrences: 1, snippet: 'Une note avant tout.' },
    ]);
    expect(found('Paris')).toEqual(['Paris #0 title: Paris']);
  });

  it('gives the paragraph that read_place starts from', () => {
    const [passage] = search(book, 'marque23').passages;
    expect(passage.paragraph).toBe(23);
    const read = readPlace(book, passage.placeId!, passage.paragraph);
    expect(read.startsWith('marque23 mot')).toBe(true);
    expect(passage.snippet.startsWith('marque23 mot')).toBe(true);
    expect(passage.snippet.endsWith('mot…')).toBe(true);
  });

  it('counts every occurrence and pages the passages by 20', () => {
    const answer = search(book, 'mot', false, 20);
    expect(answer).toMatchObject({ query: 'mot', matches: 40 * 499, paragraphs: 40, offset: 20, shown: 20 });
    expect(answer.passages[0].paragraph).toBe(21);
    expect(answer.next).toBeUndefined();
    expect(search(book, 'mot', false, 40)).toMatchObject({ shown: 0, passages: [] });
  });

  it.each([' a ', '— a', 'é', '  ', '— '])('refuses the query %j as too short', (query) => {
    expect(() => search(book, query)).toThrow(ToolError);
    expect(() => search(book, query)).toThrow('The query is too short (at least 2 characters).');
  });

  it('finds text in a book without places, whose outline lists none', async () => {
    const plain = await readableBook(`
      p Le vent se lève.
      d Il faut tenter de vivre.
    `);
    expect(bookOutline(plain, true)).toEqual({ book: 'Nuit', words: 9, goal: null, places: [] });
    expect(search(plain, 'VIVRE').passages).toEqual([
      { placeId: null, path: null, paragraph: 1, occurrences: 1, snippet: '— Il faut tenter de vivre.' },
    ]);
  });
});

describe('a page of passages', () => {
  const passages = Array.from({ length: 45 }, (_, i): Passage => ({ placeId: 'p', path: 'P', paragraph: i, occurrences: 2, snippet: '' }));
  it.each<[number, number, string | undefined]>([
    [0, 20, '25 more paragraphs: call search again with the same query and wholeWord, and offset=20.'],
    [20, 20, '5 more paragraphs: call search again with the same query and wholeWord, and offset=40.'],
    [40, 5, undefined],
    [60, 0, undefined],
  ])('from offset %i shows %i', (offset, shown, next) => {
    const answer = searchAnswer('mer', passages, offset);
    expect(answer).toMatchObject({ query: 'mer', matches: 90, paragraphs: 45, offset, shown });
    expect(answer.passages.map((p) => p.paragraph)).toEqual(Array.from({ length: shown }, (_, i) => offset + i));
    expect(answer.next).toBe(next);
    expect(Object.keys(answer)).toEqual(['query', 'matches', 'paragraphs', 'offset', 'shown', 'passages', ...(next ? ['next'] : [])]);
  });
});
