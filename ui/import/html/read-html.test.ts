// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { ReadParagraph } from '../read/model';
import { inOneGo } from '../../lib/slices';
import { readHtml, readHtmlInSlices } from './read-html';
import { htmlStyleProps } from './style-props';

const texts = (ps: ReadParagraph[]) => ps.map((p) => p.runs.map((r) => (r.note !== undefined ? `[${r.note}]` : r.text)).join(''));

test.each([
  ['<p class="MsoNormal">x</p>', 'word'],
  ['<meta name="Generator" content="Microsoft Word 15"><p>x</p>', 'word'],
  ['<b id="docs-internal-guid-12"><p class="MsoNormal">x</p></b>', 'google'],
  ['<meta name="generator" content="LibreOffice 7.5"><p>x</p>', 'libreoffice'],
  ['<style>p.p1 {margin: 0}</style><p class="p1">x</p>', 'cocoa'],
  ['<p>x</p>', 'web'],
])('%s comes from %s', (html, source) => {
  expect(readHtml(html).source).toBe(source);
});

test('style declarations', () => {
  expect(htmlStyleProps('font-weight: 700 !important; font-style:Italic')).toEqual({ bold: true, italic: true });
  expect(htmlStyleProps('font-weight:500;text-decoration:none;text-align:-webkit-center')).toEqual({ bold: false, underline: false, align: 'center' });
  expect(htmlStyleProps('mso-tab-count:0; white-space: pre-wrap; display:none')).toEqual({ tabCount: 1, pre: true, hidden: true });
  expect(htmlStyleProps('font: italic bold 12px serif; break-before: page')).toEqual({ italic: true, bold: true, pageBreak: true });
});

describe('reading', () => {
  test('only the fragment is read, with the style sheet of the whole document', () => {
    const html = '<html><head><style><!-- .fort { font-weight: bold } --></style></head><body><p>avant</p><!--StartFragment--><p class="fort">dedans</p><!--EndFragment--><p>après</p></body></html>';
    expect(readHtml(html).paragraphs).toEqual([{ runs: [{ text: 'dedans', bold: true }] }]);
  });

  test('bold from styles, elements and classes, headings without class bold', () => {
    const html =
      '<style>h2 { font-weight: bold } .x, p.y { font-style: italic }</style>' +
      '<p><span style="font-weight:700">gras</span> <span style="font-weight:500">maigre</span> <b style="font-weight:normal">normal</b></p>' +
      '<h2>Titre</h2><h2 style="font-weight:bold">Gras</h2><p class="y">penché</p>';
    const doc = readHtml(html);
    expect(doc.paragraphs[0].runs).toEqual([{ text: 'gras', bold: true }, { text: ' maigre normal' }]);
    expect(doc.paragraphs[1]).toEqual({ runs: [{ text: 'Titre' }], heading: 2 });
    expect(doc.paragraphs[2]).toEqual({ runs: [{ text: 'Gras', bold: true }], heading: 2 });
    expect(doc.paragraphs[3].runs).toEqual([{ text: 'penché', italic: true }]);
  });

  test('line breaks: one at the end is dropped, one inside is a line break, two end the paragraph', () => {
    expect(texts(readHtml('<p>un<br></p><p>deux<br>lignes</p><p>trois<br><br>quatre</p>').paragraphs)).toEqual(['un', 'deux\nlignes', 'trois', '', 'quatre']);
  });

  test("Word's list labels, in a conditional comment or a span marked to be ignored", () => {
    const html =
      '<p class="MsoListParagraph"><!--[if !supportLists]--><span>1.<span>&nbsp;&nbsp;</span></span><!--[endif]-->Premier</p>' +
      '<p class="MsoListParagraph"><span style="mso-list:Ignore">2.&nbsp;</span>Second</p>';
    expect(readHtml(html).paragraphs).toEqual([
      { runs: [{ text: 'Premier' }], listText: '1.' },
      { runs: [{ text: 'Second' }], listText: '2.' },
    ]);
  });

  test('a footnote reference brings its note; the note list and comments give no text', () => {
    const html =
      '<p class="MsoNormal">Texte<a style="mso-footnote-id:ftn1" href="#_ftn1"><span class="MsoFootnoteReference">[1]</span></a> suite' +
      '<span class="MsoCommentReference"><a>[A1]</a></span></p>' +
      '<div style="mso-element:footnote-list"><div style="mso-element:footnote" id="ftn1"><p class="MsoFootnoteText">' +
      '<a style="mso-footnote-id:ftn1" href="#_ftnref1">[1]</a> La   note.</p></div></div>' +
      '<div style="mso-element:comment-list"><div style="mso-element:comment"><p>avis</p></div></div>';
    const doc = readHtml(html);
    expect(doc.paragraphs).toEqual([{ runs: [{ text: 'Texte' }, { text: '', note: 'La note.' }, { text: ' suite' }] }]);
    expect(doc.counts).toMatchObject({ footnotes: 1, comments: 1 });
  });

  test('tables, rules, pictures and deletions', () => {
    const html = '<table><tr><td>case</td><td>autre</td></tr></table><hr><p><img src="x.png"></p><p>gardé <del>ôté</del>fin</p><p style="page-break-before:always">page</p>';
    const doc = readHtml(html);
    expect(doc.paragraphs).toEqual([
      { runs: [{ text: 'case' }], flags: ['table'] },
      { runs: [{ text: 'autre' }], flags: ['table'] },
      { runs: [], ornament: true },
      { runs: [], ornament: true },
      { runs: [{ text: 'gardé fin' }] },
      { runs: [{ text: 'page' }], pageBreakBefore: true },
    ]);
    expect(doc.counts).toMatchObject({ tables: 1, trackedChanges: true });
  });

  test('hidden and preformatted text, tabs from Word', () => {
    const html = '<p>vu<span style="display:none">caché</span></p><pre>  deux\n  lignes</pre><p>a<span style="mso-tab-count:2">  </span>b</p>';
    expect(texts(readHtml(html).paragraphs)).toEqual(['vu', '  deux\n  lignes', 'a\t\tb']);
  });

  test.each([
    ['a fragment and the style sheet outside it', '<html><head><style>.fort { font-weight: bold }</style></head><body><p>avant</p><!--StartFragment--><p class="fort">dedans</p><h2>Titre</h2><p>suite</p><!--EndFragment--><p>après</p></body></html>'],
    ["Word's list labels and a note whose text sits in a later piece", '<p class="MsoListParagraph"><!--[if !supportLists]--><span>1.</span><!--[endif]-->Premier</p><p>Texte<a style="mso-footnote-id:ftn1"><span class="MsoFootnoteReference">[1]</span></a></p><p>milieu</p><div style="mso-element:footnote-list"><div style="mso-element:footnote" id="ftn1"><p>La note.</p></div></div>'],
    ['line breaks, tables, rules and page breaks', '<p>trois<br><br>quatre</p><table><tr><td>case</td></tr></table><hr><div><p>dans</p></div><p style="page-break-before:always">page</p>'],
  ])('%s read in pieces give what the whole document gives', async (_, html) => {
    const whole = readHtml(html);
    expect(await readHtmlInSlices(html, inOneGo, { pieceChars: 1 })).toEqual(whole);
    expect(whole.paragraphs.length).toBeGreaterThan(1);
  });

  test('parsed HTML never runs its scripts nor enters the page', () => {
    const before = document.body.innerHTML;
    readHtml('<p>texte</p><script>window.__ran = true</script><img src="x" onerror="window.__ran = true">');
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
    expect(document.body.innerHTML).toBe(before);
  });
});
