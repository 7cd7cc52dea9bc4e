// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { formatListNumber } from './list-number';
import { ParagraphBuilder, applySizeRatios, type BuilderProps, type RunFormat } from './paragraph-builder';
import { parseXmlPart } from './xml';

const props: BuilderProps = { align: 'left', pageBreakBefore: false, bottomBorder: false };
const plain: RunFormat = { italic: false, bold: false, underline: false, caps: false, size: 24 };
const italic: RunFormat = { ...plain, italic: true };

describe('XML parts', () => {
  test('a parser error names the part and the first line of the error', () => {
    expect(() => parseXmlPart('<a><b></a>', 'word/document.xml')).toThrow(/^The part "word\/document.xml" is not valid XML: \S/);
  });

  test('a document type is refused before the parser can expand its entities', () => {
    const laughs = '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;">]><a>&lol2;</a>';
    expect(() => parseXmlPart(laughs, 'styles')).toThrow('The part "styles" is not valid XML: it declares a document type');
  });

  test('nesting past 256 elements is refused, 256 is read', () => {
    const nested = (depth: number) => '<a>'.repeat(depth) + '</a>'.repeat(depth);
    expect(parseXmlPart(nested(256), 'x').documentElement.localName).toBe('a');
    expect(() => parseXmlPart(nested(257), 'x')).toThrow('it nests deeper than 256 elements');
    // Wide documents are not deep: ten thousand siblings pass.
    expect(parseXmlPart(`<a>${'<b/>'.repeat(10_000)}</a>`, 'x').documentElement.childElementCount).toBe(10_000);
  });
});

test.each([
  [14, 'upperRoman', 'XIV'],
  [1994, 'lowerRoman', 'mcmxciv'],
  [0, 'upperRoman', ''],
  [5000, 'upperRoman', '5000'],
  [1, 'upperLetter', 'A'],
  [26, 'upperLetter', 'Z'],
  [27, 'upperLetter', 'AA'],
  [28, 'lowerLetter', 'ab'],
  [0, 'lowerLetter', ''],
  [7, 'decimalZero', '07'],
  [12, 'decimalZero', '12'],
  [3, 'ordinalText', '3'],
])('list number %i in %s is %j', (value, format, text) => {
  expect(formatListNumber(value, format)).toBe(text);
});

describe('the paragraph builder', () => {
  test('merges text of the same marks and splits it at a note', () => {
    const b = new ParagraphBuilder(props);
    b.addText('Il ', italic);
    b.addText('pleuvait', italic);
    b.addNote('Une note.');
    b.addText(' encore', italic);
    b.addNote('');
    expect(b.toParagraph().runs).toEqual([{ text: 'Il pleuvait', italic: true }, { text: '', note: 'Une note.' }, { text: ' encore', italic: true }]);
  });

  test('sees capitals, symbols and pictures', () => {
    const caps = new ParagraphBuilder(props);
    caps.addText('TITRE', { ...plain, caps: true });
    expect(caps.toParagraph().caps).toBe(true);

    const dingbats = new ParagraphBuilder(props);
    dingbats.addSymbol('❦❦❦', plain);
    expect(dingbats.toParagraph()).toMatchObject({ runs: [], ornament: true, flags: ['symbol'] });

    const mixed = new ParagraphBuilder(props);
    mixed.addText('Fin ', plain);
    mixed.addSymbol('❦', plain);
    expect(mixed.toParagraph().ornament).toBeUndefined();

    const small = new ParagraphBuilder(props);
    small.addPicture(false);
    expect(small.toParagraph().ornament).toBe(true);
    const large = new ParagraphBuilder(props);
    large.addPicture(true);
    expect(large.toParagraph().ornament).toBeUndefined();

    const rule = new ParagraphBuilder({ ...props, bottomBorder: true });
    expect(rule.toParagraph().ornament).toBe(true);
  });

  test('turns list labels into list texts or bullets', () => {
    const label = (bullet: boolean, text: string) => new ParagraphBuilder(props).toParagraph({ bullet, text });
    expect(label(true, '–').listText).toBe('–');
    expect(label(true, '•')).toMatchObject({ flags: ['bullet'] });
    expect(label(true, '•').listText).toBeUndefined();
    expect(label(false, '2.1.').listText).toBe('2.1.');
    expect(label(false, '').listText).toBeUndefined();
  });

  test('a continuation keeps the flags, not the page break', () => {
    const b = new ParagraphBuilder({ ...props, pageBreakBefore: true }, ['table']);
    const next = b.continuation();
    expect(next.split).toBe(true);
    expect(next.toParagraph()).toMatchObject({ flags: ['table'] });
    expect(next.toParagraph().pageBreakBefore).toBeUndefined();
  });

  test('the dominant size is the one with most characters, the first on a tie', () => {
    const b = new ParagraphBuilder(props);
    b.addText('abc', { ...plain, size: 28 });
    b.addText('def', plain);
    expect(b.size()).toBe(28);
    b.addText('g', plain);
    expect(b.size()).toBe(24);
  });
});

test('size ratios compare each paragraph with the document size', () => {
  const paragraphs = [{ runs: [{ text: 'Titre' }] }, { runs: [{ text: 'Texte' }] }, { runs: [] }];
  applySizeRatios(paragraphs, [28, 24, undefined], new Map([[28, 5], [24, 500]]), 20);
  expect(paragraphs.map((p) => (p as { sizeRatio?: number }).sizeRatio)).toEqual([1.17, 1, undefined]);
});

describe('what the page can hold', () => {
  test('a part with more markup than the page can hold is refused as too large', async () => {
    const { maxMarkupTags } = await import('./limits');
    expect(() => parseXmlPart(`<a>${'<b/>'.repeat(maxMarkupTags)}</a>`, 'word/document.xml')).toThrow('The part "word/document.xml" is too large to read (import:tooLarge)');
  });

  test('a text with more lines than the page can hold is refused as too large', async () => {
    const { maxTextLines } = await import('./limits');
    const { readText } = await import('../text/read-text');
    const { readMarkdown } = await import('../text/read-markdown');
    expect(readText('a\n'.repeat(maxTextLines - 1)).paragraphs).toHaveLength(maxTextLines - 1);
    expect(() => readText('a\n'.repeat(maxTextLines + 1))).toThrow('(import:tooLarge)');
    expect(() => readMarkdown('\r'.repeat(maxTextLines + 1))).toThrow('(import:tooLarge)');
  }, 60_000);
});
