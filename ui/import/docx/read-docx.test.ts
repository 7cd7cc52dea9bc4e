// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { ReadParagraph } from '../read/model';
import { docxParts, style, wp, wr, type DocxFixture } from '../testing/fixtures';
import { xmlPieces } from '../read/xml';
import { readDocx } from './read-docx';

const read = (f: DocxFixture | string) => readDocx(docxParts(typeof f === 'string' ? { body: f } : f));
const texts = (ps: ReadParagraph[]) => ps.map((p) => p.runs.map((r) => (r.note !== undefined ? `[${r.note}]` : r.text)).join(''));

const headingStyles =
  style('Normal', 'Normal', '', 'paragraph', ' w:default="1"') +
  style('Heading1', 'heading 1', '<w:basedOn w:val="Normal"/>') +
  style('Heading2', 'heading 2', '<w:basedOn w:val="Normal"/>') +
  style('Odd', 'Heading 1', '<w:pPr><w:outlineLvl w:val="9"/></w:pPr>') +
  style('Quote', 'Quote', '<w:rPr><w:i/></w:rPr>') +
  style('QuoteChild', 'Quote child', '<w:basedOn w:val="Quote"/>') +
  style('Emph', 'Emphasis', '<w:rPr><w:i/></w:rPr>', 'character');

describe('the package', () => {
  test.each([
    ['no package relationships', {}, 'Not a .docx: the package has no _rels/.rels'],
    ['no main document relation', { '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>' }, 'Not a .docx: no main document relationship in _rels/.rels'],
    ['a missing main part', { '_rels/.rels': docxParts({ body: '' })['_rels/.rels'] }, 'Not a .docx: the main document part "word/document.xml" is missing'],
    ['a document without body', { ...docxParts({ body: '' }), 'word/document.xml': '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>' }, 'Not a .docx: "word/document.xml" has no body'],
    ['damaged styles', { ...docxParts({ body: '', styles: '' }), 'word/styles.xml': '<w:styles' }, /^The part "styles" is not valid XML: /],
  ])('%s is refused', (_, parts, message) => {
    expect(() => readDocx(parts as Record<string, string>)).toThrow(message);
  });

  test('a relation is resolved against its part, absolute targets against the root', () => {
    const parts = docxParts({ body: wp(wr('x')) });
    parts['_rels/.rels'] = parts['_rels/.rels'].replace('Target="word/document.xml"', 'Target="/word/./sub/../document.xml"');
    expect(texts(readDocx(parts).paragraphs)).toEqual(['x']);
  });

  test('core properties give title and creator', () => {
    const doc = read({ body: wp(wr('x')), core: '<dc:title> Le Titre </dc:title><dc:creator>Jeanne Martin</dc:creator>' });
    expect(doc.meta).toEqual({ title: 'Le Titre', creator: 'Jeanne Martin' });
  });
});

describe('paragraph properties', () => {
  test('headings come from outline levels, else from heading style names', () => {
    const doc = read({
      styles: headingStyles,
      body:
        wp(wr('Deux'), '<w:pStyle w:val="Heading2"/>') +
        wp(wr('Neuf'), '<w:pStyle w:val="Odd"/>') +
        wp(wr('Trois'), '<w:outlineLvl w:val="2"/>') +
        wp(wr('Corps'), '<w:pStyle w:val="Unknown"/>'),
    });
    expect(doc.paragraphs.map((p) => p.heading)).toEqual([2, undefined, 3, undefined]);
    expect(doc.paragraphs.map((p) => p.styleName)).toEqual(['heading 2', 'Heading 1', undefined, undefined]);
  });

  test('italic toggles through the style chains and the run', () => {
    const doc = read({
      styles: headingStyles,
      body: wp(wr('hérité') + wr('annulé', '<w:rStyle w:val="Emph"/>') + wr('éteint', '<w:i w:val="0"/>'), '<w:pStyle w:val="QuoteChild"/>'),
    });
    expect(doc.paragraphs[0].runs).toEqual([{ text: 'hérité', italic: true }, { text: 'annulé' + 'éteint' }]);
  });

  test('each paragraph style and run style gets its own formatting, however their runs follow each other', () => {
    // [paragraph style, the run's own properties, italic, bold]
    const rows: [string, string, boolean, boolean][] = [
      ['QuoteChild', '', true, false],
      ['QuoteChild', '<w:rStyle w:val="Emph"/>', false, false],
      ['Normal', '', false, false],
      ['Normal', '<w:rStyle w:val="Emph"/>', true, false],
      ['QuoteChild', '<w:rStyle w:val="Emph"/><w:b/>', false, true],
      ['', '<w:rStyle w:val="Emph"/>', true, false],
      ['', '', false, false],
      ['QuoteChild', '<w:i w:val="0"/>', false, false],
      ['QuoteChild', '', true, false],
      ['Heading1', '<w:rStyle w:val="Missing"/>', false, false],
      ['Normal', '<w:b/><w:rStyle w:val="Emph"/>', true, true],
      ['Normal', '<w:rStyle/>', false, false],
    ];
    const body = rows.map(([pStyle, rPr], i) => wp(wr(`run ${i}`, rPr), pStyle ? `<w:pStyle w:val="${pStyle}"/>` : '')).join('');
    const runs = read({ styles: headingStyles, body }).paragraphs.map((p) => p.runs[0] as { italic?: true; bold?: true });
    expect(runs.map((r) => [!!r.italic, !!r.bold])).toEqual(rows.map(([, , italic, bold]) => [italic, bold]));
  });

  test('alignment, capitals, a bottom border and a page break before', () => {
    const doc = read(
      wp(wr('CENTRE', '<w:caps/>'), '<w:jc w:val="center"/><w:pageBreakBefore/>') +
        wp('', '<w:pBdr><w:bottom w:val="single"/></w:pBdr>') +
        wp(wr('x'), '<w:jc w:val="both"/>'),
    );
    expect(doc.paragraphs[0]).toMatchObject({ align: 'center', caps: true, pageBreakBefore: true });
    expect(doc.paragraphs[1]).toMatchObject({ runs: [], ornament: true });
    expect(doc.paragraphs[2].align).toBe('justify');
  });
});

describe('fields', () => {
  const field = (instr: string, result: string) =>
    `<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>${instr}</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>${wr(result)}<w:r><w:fldChar w:fldCharType="end"/></w:r>`;

  test('a table of contents goes whole; a page number leaves the text around it', () => {
    const doc = read(wp(field(' TOC \\o ', 'Chapitre 1\t3')) + wp(wr('Page ') + field('PAGE', '7') + wr(' sur dix')) + wp(wr('lien ') + field('HYPERLINK "x"', 'gardé')));
    expect(texts(doc.paragraphs)).toEqual(['Page  sur dix', 'lien gardé']);
    expect(doc.counts.tocRemoved).toBe(true);
  });

  test('a table of contents content control goes whole', () => {
    const sdt = `<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val="table of contents"/></w:docPartObj></w:sdtPr><w:sdtContent>${wp(wr('Chapitre 1'))}</w:sdtContent></w:sdt>`;
    const doc = read(sdt + wp(wr('Texte')));
    expect(texts(doc.paragraphs)).toEqual(['Texte']);
    expect(doc.counts.tocRemoved).toBe(true);
  });

  test('a field never ended, or ended in deleted text, hides nothing after it', () => {
    const begin = '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>';
    expect(texts(read(wp(begin + wr('visible')) + wp(wr('aussi'))).paragraphs)).toEqual(['visible', 'aussi']);
    const endDeleted = `${begin}<w:r><w:fldChar w:fldCharType="separate"/></w:r>${wr('3')}<w:del w:id="1"><w:r><w:fldChar w:fldCharType="end"/></w:r></w:del>`;
    expect(texts(read(wp(endDeleted + wr('après'))).paragraphs)).toEqual(['après']);
    const stray = '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>';
    expect(texts(read(wp(stray + wr('reste'))).paragraphs)).toEqual(['reste']);
  });
});

describe('page breaks and tracked changes', () => {
  const pageBreak = '<w:r><w:br w:type="page"/></w:r>';

  test('a page break inside a paragraph cuts it; at its start it only breaks the page', () => {
    const doc = read(wp(wr('avant') + pageBreak + wr('après')) + wp(pageBreak + wr('nouvelle page')));
    expect(texts(doc.paragraphs)).toEqual(['avant', 'après', 'nouvelle page']);
    expect(doc.paragraphs.map((p) => !!p.pageBreakBefore)).toEqual([false, true, true]);
  });

  test('a deleted mark joins paragraphs; deleted text is not read, inserted text is', () => {
    const deletedMark = '<w:rPr><w:del w:id="1"/></w:rPr>';
    const doc = read(
      wp(wr('Un ') + '<w:del w:id="2"><w:r><w:delText>jamais </w:delText></w:r></w:del><w:ins w:id="3">' + wr('toujours') + '</w:ins>', deletedMark) +
        wp(wr(' suite'), deletedMark) +
        wp(wr(' fin')) +
        wp(wr('seul')),
    );
    expect(texts(doc.paragraphs)).toEqual(['Un toujours suite fin', 'seul']);
    expect(doc.paragraphs[0].flags).toEqual(['trackedChanges']);
    expect(doc.counts.trackedChanges).toBe(true);
  });

  test('a paragraph still waiting at the end of the body is kept', () => {
    const doc = read(wp(wr('dernier'), '<w:rPr><w:del w:id="1"/></w:rPr>'));
    expect(texts(doc.paragraphs)).toEqual(['dernier']);
  });
});

describe('lists', () => {
  const numbering =
    '<w:abstractNum w:abstractNumId="0">' +
    '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>' +
    '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/></w:lvl></w:abstractNum>' +
    '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="–"/></w:lvl>' +
    '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl></w:abstractNum>' +
    '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="0"/></w:num>' +
    '<w:num w:numId="3"><w:abstractNumId w:val="1"/></w:num>';
  const item = (numId: number, ilvl: number, text: string) => wp(wr(text), `<w:numPr><w:ilvl w:val="${ilvl}"/><w:numId w:val="${numId}"/></w:numPr>`);

  test('counters run across the document per instance and per level', () => {
    const doc = read({
      numbering,
      body: item(1, 0, 'a') + item(1, 0, 'b') + wp(wr('texte')) + item(1, 1, 'b1') + item(2, 0, 'autre') + item(1, 0, 'c') + item(3, 0, 'tiret') + item(3, 1, 'rond'),
    });
    expect(doc.paragraphs.map((p) => p.listText ?? (p.flags?.includes('bullet') ? 'bullet' : '-'))).toEqual(['1.', '2.', '-', '2.1.', '1.', '3.', '–', 'bullet']);
  });
});

describe('notes, boxes, pictures and symbols', () => {
  test('a footnote of two paragraphs is one note run at its reference', () => {
    const doc = read({
      footnotes:
        '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>' +
        `<w:footnote w:id="1"><w:p>${wr('Première  partie')}</w:p><w:p><w:r><w:tab/></w:r>${wr('seconde.')}</w:p></w:footnote>`,
      body: wp(wr('Texte') + '<w:r><w:footnoteReference w:id="1"/></w:r>' + wr(' suite') + '<w:r><w:footnoteReference w:id="9"/></w:r>'),
      comments: '<w:comment w:id="0"/><w:comment w:id="1"/>',
    });
    expect(doc.paragraphs[0].runs).toEqual([{ text: 'Texte' }, { text: '', note: 'Première partie seconde.' }, { text: ' suite' }]);
    expect(doc.counts).toMatchObject({ footnotes: 1, comments: 2 });
  });

  test('a text box is read after the paragraph that anchors it', () => {
    const box = `<w:r><w:drawing><w:txbxContent>${wp(wr('dans la boîte'))}</w:txbxContent></w:drawing></w:r>`;
    const doc = read(wp(wr('ancre') + box + wr(' fin')) + wp(wr('après')));
    expect(texts(doc.paragraphs)).toEqual(['ancre fin', 'dans la boîte', 'après']);
    expect(doc.paragraphs[1].flags).toEqual(['textBox']);
    expect(doc.counts.textBoxes).toBe(1);
  });

  test('a small picture alone is an ornament, a wide one is not', () => {
    const picture = (cx: number) => `<w:r><w:drawing><wp:inline><wp:extent cx="${cx}" cy="100"/></wp:inline></w:drawing></w:r>`;
    const doc = read(wp(picture(1_080_000)) + wp(picture(5_400_000)));
    expect(doc.paragraphs.map((p) => !!p.ornament)).toEqual([true, false]);
  });

  test('symbol-font characters are symbols, never stored as replacement characters', () => {
    const sym = (char: string) => `<w:r><w:sym w:font="Wingdings" w:char="${char}"/></w:r>`;
    const doc = read(wp(sym('F076') + sym('f076') + sym('F076')) + wp(wr('Fin ') + sym('F0A7') + wr('.')) + wp(wr('tiret ') + sym('2014')));
    expect(doc.paragraphs[0]).toMatchObject({ runs: [], ornament: true, flags: ['symbol'] });
    expect(texts(doc.paragraphs.slice(1))).toEqual(['Fin .', 'tiret —']);
    expect(JSON.stringify(doc)).not.toContain('\uFFFD');
    expect(doc.paragraphs[1].flags).toEqual(['symbol']);
  });

  test('tables are counted and their paragraphs flagged', () => {
    const doc = read(`<w:tbl><w:tr><w:tc>${wp(wr('case'))}</w:tc></w:tr></w:tbl>`);
    expect(doc.paragraphs[0].flags).toEqual(['table']);
    expect(doc.counts.tables).toBe(1);
  });
});

test('a larger title over a body gets its size ratio', () => {
  const doc = read(wp(wr('Titre', '<w:sz w:val="28"/>')) + wp(wr('Un corps de texte plus long', '<w:sz w:val="24"/>')));
  expect(doc.paragraphs.map((p) => p.sizeRatio)).toEqual([1.17, 1]);
});

describe('a long document', () => {
  test('read in pieces of its body gives what it gives read whole: fields, sections and held paragraphs across the cuts', () => {
    const begin = '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> TOC </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>';
    const end = '<w:r><w:fldChar w:fldCharType="end"/></w:r>';
    const body =
      wp(wr('Avant')) +
      wp(begin + wr('Sommaire 1')) +
      wp(wr('Sommaire 2') + end) +
      wp(wr('Premier'), '<w:sectPr><w:type w:val="nextPage"/></w:sectPr>') +
      wp(wr('Mark gone'), '<w:rPr><w:del w:id="1"/></w:rPr>') +
      wp(wr('joined')) +
      '<w:tbl><w:tr><w:tc>' + wp(wr('case')) + '</w:tc></w:tr></w:tbl>' +
      wp(wr('Après')) +
      '<w:sectPr><w:type w:val="nextPage"/></w:sectPr>';
    const parts = docxParts({ body });
    expect(xmlPieces(parts['word/document.xml'], 'w:body', 1)!.length).toBeGreaterThan(5);
    const whole = readDocx(parts);
    expect(readDocx(parts, { pieceChars: 1 })).toEqual(whole);
    expect(texts(whole.paragraphs)).toEqual(['Avant', 'Premier', 'Mark gonejoined', 'case', 'Après']);
    expect(whole.paragraphs[2].pageBreakBefore).toBe(true);
  });
});
