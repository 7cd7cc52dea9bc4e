// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { ReadParagraph } from '../read/model';
import { odtParts, type OdtFixture } from '../testing/fixtures';
import { xmlPieces } from '../read/xml';
import { readOdt } from './read-odt';

const read = (f: OdtFixture | string) => readOdt(odtParts(typeof f === 'string' ? { body: f } : f));
const texts = (ps: ReadParagraph[]) => ps.map((p) => p.runs.map((r) => (r.note !== undefined ? `[${r.note}]` : r.text)).join(''));

const styles =
  '<style:default-style style:family="paragraph"><style:text-properties fo:font-size="12pt"/></style:default-style>' +
  '<style:style style:name="Standard" style:family="paragraph"/>' +
  '<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1"/>' +
  '<style:style style:name="Page" style:family="paragraph" style:master-page-name="Left"/>' +
  '<style:style style:name="Big" style:family="text"><style:text-properties fo:font-size="150%" fo:font-style="italic"/></style:style>' +
  '<style:style style:name="Contents_20_1" style:display-name="Contents 1" style:family="paragraph"/>' +
  '<text:outline-style style:name="Outline"><text:outline-level-style text:level="1" style:num-format="1" style:num-prefix="Chapitre "/></text:outline-style>' +
  '<text:list-style style:name="L1"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>' +
  '<text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")" text:display-levels="2"/></text:list-style>' +
  '<text:list-style style:name="Dash"><text:list-level-style-bullet text:level="1" text:bullet-char="–"/><text:list-level-style-bullet text:level="2" text:bullet-char="•"/></text:list-style>';

describe('the document', () => {
  test.each([
    ['another kind of document', { mimetype: 'application/vnd.oasis.opendocument.spreadsheet', 'content.xml': '<x/>' }, 'Not an .odt text document (application/vnd.oasis.opendocument.spreadsheet)'],
    ['no content', { mimetype: 'application/vnd.oasis.opendocument.text' }, 'Not an .odt: content.xml is missing'],
    ['no text body', { 'content.xml': '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"/>' }, 'Not an .odt: content.xml has no text body'],
    ['damaged content', { 'content.xml': '<office:document-content' }, /^The part "content.xml" is not valid XML: /],
  ])('%s is refused', (_, parts, message) => {
    expect(() => readOdt(parts as Record<string, string>)).toThrow(message);
  });

  test('meta gives the title and the first creator', () => {
    expect(read({ body: '', meta: '<dc:title>Voyages</dc:title><dc:creator>B</dc:creator><meta:initial-creator>A</meta:initial-creator>' }).meta).toEqual({ title: 'Voyages', creator: 'A' });
  });
});

describe('headings and styles', () => {
  test('outline levels, outline numbering and style names', () => {
    const doc = read({
      styles,
      automatic: '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Heading_20_1"/>',
      body:
        '<text:h text:outline-level="1">La gare</text:h><text:h text:outline-level="1">Le train</text:h>' +
        '<text:h text:outline-level="2">Sous-titre</text:h><text:p text:style-name="P1">Style</text:p><text:p text:style-name="Standard">Corps</text:p>',
    });
    expect(doc.paragraphs.map((p) => p.heading)).toEqual([1, 1, 2, 1, undefined]);
    expect(doc.paragraphs.map((p) => p.listText)).toEqual(['Chapitre 1', 'Chapitre 2', undefined, undefined, undefined]);
    expect(doc.paragraphs.map((p) => p.styleName)).toEqual([undefined, undefined, undefined, 'Heading 1', undefined]);
  });

  test('a master page starts a new page, except for the first paragraph with content', () => {
    const doc = read({ styles, body: '<text:p text:style-name="Page">Un</text:p><text:p>Deux</text:p><text:p text:style-name="Page">Trois</text:p>' });
    expect(doc.paragraphs.map((p) => !!p.pageBreakBefore)).toEqual([false, false, true]);
  });

  test('an index disappears, and so do paragraphs in a contents style', () => {
    const doc = read({ styles, body: '<text:table-of-content><text:index-body><text:p>Chapitre 1</text:p></text:index-body></text:table-of-content><text:p text:style-name="Contents_20_1">Entrée</text:p><text:p>Texte</text:p>' });
    expect(texts(doc.paragraphs)).toEqual(['Texte']);
    expect(doc.counts.tocRemoved).toBe(true);
  });
});

describe('text', () => {
  test('white space collapses as OpenDocument says; text:s keeps its count', () => {
    const doc = read('<text:p>  Deux   espaces\n et <text:s text:c="3"/>trois<text:tab/>tab<text:line-break/>ligne</text:p>');
    expect(texts(doc.paragraphs)).toEqual(['Deux espaces et    trois\ttab\nligne']);
  });

  test('a span in a larger style is larger; the document size stays the body size', () => {
    const doc = read({ styles, body: '<text:p>Un texte assez long pour peser <text:span text:style-name="Big">gros</text:span></text:p>' });
    expect(doc.paragraphs[0].runs).toEqual([{ text: 'Un texte assez long pour peser ' }, { text: 'gros', italic: true }]);
    expect(doc.paragraphs[0].sizeRatio).toBe(1);
    const big = read({ styles, body: '<text:p>corps de texte ordinaire</text:p><text:p><text:span text:style-name="Big">Titre</text:span></text:p>' });
    expect(big.paragraphs[1].sizeRatio).toBe(1.5);
  });

  test('a note is read at its citation; a comment only counts', () => {
    const note = '<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>Une   note.</text:p><text:p>Suite</text:p></text:note-body></text:note>';
    const doc = read(`<text:p>Texte${note} fin<office:annotation><text:p>commentaire</text:p></office:annotation></text:p>`);
    expect(doc.paragraphs[0].runs).toEqual([{ text: 'Texte' }, { text: '', note: 'Une note. Suite' }, { text: ' fin' }]);
    expect(doc.counts).toMatchObject({ footnotes: 1, comments: 1 });
  });

  test('a small framed picture alone is an ornament; a text box follows its paragraph', () => {
    const doc = read(
      '<text:p><draw:frame svg:width="3cm"><draw:image/></draw:frame></text:p>' +
        '<text:p><draw:frame svg:width="15cm"><draw:image/></draw:frame></text:p>' +
        '<text:p>ancre<draw:frame><draw:text-box><text:p>boîte</text:p></draw:text-box></draw:frame></text:p>',
    );
    expect(doc.paragraphs.map((p) => !!p.ornament)).toEqual([true, false, false, false]);
    expect(texts(doc.paragraphs.slice(2))).toEqual(['ancre', 'boîte']);
    expect(doc.paragraphs[3].flags).toEqual(['textBox']);
  });
});

describe('lists and tracked changes', () => {
  test('list labels by level and bullets', () => {
    const doc = read({
      styles,
      body:
        '<text:list text:style-name="L1"><text:list-item><text:p>un</text:p><text:list><text:list-item><text:p>sous</text:p></text:list-item></text:list></text:list-item>' +
        '<text:list-item><text:p>deux</text:p><text:p>suite</text:p></text:list-item></text:list>' +
        '<text:list text:style-name="Dash"><text:list-item><text:p>tiret</text:p><text:list><text:list-item><text:p>rond</text:p></text:list-item></text:list></text:list-item></text:list>',
    });
    expect(doc.paragraphs.map((p) => p.listText ?? (p.flags?.includes('bullet') ? 'bullet' : '-'))).toEqual(['1.', '1.a)', '2.', '-', '–', 'bullet']);
  });

  test('a deletion joins paragraphs until it ends; one that never ends opens nothing', () => {
    const region = (id: string) => `<text:changed-region text:id="${id}"><text:deletion><text:p>supprimé</text:p></text:deletion></text:changed-region>`;
    const changes = `<text:tracked-changes>${region('c1')}${region('c2')}</text:tracked-changes>`;
    const doc = read(
      changes +
        '<text:p>Avant<text:change-start text:change-id="c1"/></text:p><text:p><text:change-end text:change-id="c1"/>après</text:p>' +
        '<text:p>Seul<text:change-start text:change-id="c2"/></text:p><text:p>Suivant</text:p>',
    );
    expect(texts(doc.paragraphs)).toEqual(['Avantaprès', 'Seul', 'Suivant']);
    expect(doc.counts.trackedChanges).toBe(true);
  });
});

describe('a long text', () => {
  test('read in pieces of its body gives what it gives read whole: lists, tracked changes and pages across the cuts', () => {
    const region = (id: string) => `<text:changed-region text:id="${id}"><text:deletion><text:p>supprimé</text:p></text:deletion></text:changed-region>`;
    const parts = odtParts({
      styles,
      body:
        `<text:tracked-changes>${region('c1')}</text:tracked-changes>` +
        '<text:h text:style-name="Heading_20_1" text:outline-level="1">Un</text:h>' +
        '<text:p>Avant<text:change-start text:change-id="c1"/></text:p><text:p>milieu</text:p><text:p><text:change-end text:change-id="c1"/>après</text:p>' +
        '<text:list text:style-name="L1"><text:list-item><text:p>un</text:p></text:list-item><text:list-item><text:p>deux</text:p></text:list-item></text:list>' +
        '<text:p text:style-name="Page">Nouvelle page</text:p><text:h text:style-name="Heading_20_1" text:outline-level="1">Deux</text:h>',
    });
    expect(xmlPieces(parts['content.xml'], 'office:text', 1)!.length).toBeGreaterThan(4);
    const whole = readOdt(parts);
    expect(readOdt(parts, { pieceChars: 1 })).toEqual(whole);
    expect(texts(whole.paragraphs)).toEqual(['Un', 'Avantmilieuaprès', 'un', 'deux', 'Nouvelle page', 'Deux']);
  });
});
