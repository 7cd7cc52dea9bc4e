import { describe, expect, test } from 'vitest';
import { manuscript } from './testing';
import { buildUnits, cleanRuns } from './units';

const units = (...ps: Parameters<typeof manuscript>[0]) => buildUnits(manuscript(ps).paragraphs);

describe('units', () => {
  test('a paragraph gives one unit per non-empty line, empty lines count as blank', () => {
    const [one, two] = units('line one\n\nline two');
    expect([one.text, one.gapBefore, two.text, two.gapBefore]).toEqual(['line one', 0, 'line two', 1]);
    expect(two.source).toBe(0);
  });

  test('blank paragraphs count, one with a page break carries it instead', () => {
    const list = units('', '', { pageBreakBefore: true }, 'Texte');
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ source: 3, gapBefore: 2, pageBreakBefore: true });
  });

  test('a heading of two lines is one unit', () => {
    const [u] = units({ text: 'Chapitre 3\nLe retour', heading: 1 });
    expect(u).toMatchObject({ text: 'Chapitre 3 Le retour', original: 'Chapitre 3\nLe retour', lines: ['Chapitre 3', 'Le retour'], heading: 1 });
  });

  test('a form feed starts a line after a page break', () => {
    const list = units('avant\fapres');
    expect(list.map((u) => [u.text, u.pageBreakBefore])).toEqual([['avant', false], ['apres', true]]);
  });

  test('an empty paragraph is kept as an ornament, or as a heading whose list label is a label', () => {
    const list = units({ ornament: true }, { heading: 1, listText: 'Chapitre 4' }, { heading: 1, listText: '•' });
    expect(list.map((u) => [u.ornament ?? false, u.heading ?? 0, u.listText])).toEqual([[true, 0, undefined], [false, 1, 'Chapitre 4']]);
  });

  test('only the first unit takes the list label; paragraph looks are copied', () => {
    const list = units({ text: 'a\nb', listText: '1.', align: 'center', caps: true, sizeRatio: 1.2, styleName: 'Quote', flags: ['table'] });
    expect(list.map((u) => u.listText)).toEqual(['1.', undefined]);
    expect(list[1]).toMatchObject({ align: 'center', caps: true, sizeRatio: 1.2, styleName: 'Quote', flags: ['table'] });
  });
});

test('cleaning a line', () => {
  expect(cleanRuns([{ text: '\u00A0 un\u200B\tmot  ' }, { text: '  suite\u00AD ', italic: true }, { text: ' \u00A0' }])).toEqual([
    { text: 'un mot ' },
    { text: 'suite', italic: true },
  ]);
  expect(cleanRuns([{ text: 'a', bold: true }, { text: '', bold: true }, { text: 'b', bold: true }])).toEqual([{ text: 'ab', bold: true }]);
  expect(cleanRuns([{ text: '\uFEFF \uFFFC' }])).toEqual([]);
});

test.each([
  ['a\u200Bb', 'ab'],
  ['a\uFEFFb', 'ab'],
  ['a\u00ADb', 'ab'],
  ['a\uFFFCb', 'ab'],
  ['a\tb', 'a b'],
  ['a  b', 'a b'],
  ['a   b', 'a b'],
  ['a \u200B b', 'a b'],
  ['a b\u00A0c', 'a b\u00A0c'],
])('a line cleaned of one thing alone: %j', (text, clean) => {
  expect(cleanRuns([{ text }])).toEqual([{ text: clean }]);
});
