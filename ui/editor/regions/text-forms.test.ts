// @vitest-environment happy-dom
// Regions written as Markdown and HTML and read back by their rules: a table of
// the forms, the repaired cases, and random trees.
import fc from 'fast-check';
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '../core/editor';
import { readHtmlBlocks } from '../formats/html-reader';
import { readMarkdownBlocks } from '../formats/markdown-reader';
import type { ClipboardBlock } from '../text/clipboard';
import type { RegionBlock } from './region-block';
import { encodeTypeId, parseMarker } from './text-forms';
import { build, novelTypes, outline, regionEditor, tidy } from '../testing/regions';

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((e) => e.destroy()));

const types = { ...novelTypes, 'lieu-été': { level: 2, numbering: 'none', fields: { note: 'richtext', mood: 'text' } } };

function make(): Editor {
  const e = regionEditor(types);
  editors.push(e);
  return e;
}
const sources = (e: Editor) => [...e.registries.blockTypes.values()];

async function readBack(blocks: ClipboardBlock[]): Promise<Editor> {
  const e = make();
  await e.io.importFragment({ blocks });
  return e;
}

async function roundTrip(doc: string) {
  const e = make();
  await build(e, doc);
  const md = String(e.io.serialize('markdown'));
  const html = e.children.map((b) => b.serialize('html')).join('');
  const fromMd = await readBack(readMarkdownBlocks(md, sources(e)));
  const fromHtml = await readBack(readHtmlBlocks(new DOMParser().parseFromString(html, 'text/html').body, sources(e)));
  return { e, md, html, fromMd, fromHtml };
}

describe('Markdown and HTML forms', () => {
  it.each([
    {
      name: 'a chapter followed by text closes; a chapter followed by a chapter does not',
      doc: `
        #chapter One
          p a
        #chapter Two
          p b
        p after`,
      md: '<!-- region:chapter {} -->\n## One\n\na\n\n<!-- region:chapter {} -->\n## Two\n\nb\n\n<!-- /region -->\n\nafter',
    },
    {
      name: 'scenes inside chapters: the last scene closes only when its chapter does',
      doc: `
        #chapter One
          #scene
            p a
          #scene
            p b
        #part
          #chapter Two
            p c`,
      md: '<!-- region:chapter {} -->\n## One\n\n<!-- region:scene {} -->\n\na\n\n<!-- region:scene {} -->\n\nb\n\n<!-- region:part {} -->\n\n<!-- region:chapter {} -->\n## Two\n\nc',
    },
    {
      name: 'a deeper region after text inside a region: the text stays before it',
      doc: `
        #chapter One
          #scene
            p a
          p loose
          #scene
            p b`,
      md: '<!-- region:chapter {} -->\n## One\n\n<!-- region:scene {} -->\n\na\n\n<!-- /region -->\n\nloose\n\n<!-- region:scene {} -->\n\nb',
    },
    {
      name: 'an untitled region whose first child is a heading writes a bare # run',
      doc: `
        #chapter
          h2 Not the title
          p text`,
      md: '<!-- region:chapter {} -->\n##\n\n## Not the title\n\ntext',
    },
    {
      name: 'a paragraph whose text is a marker stays a paragraph',
      doc: `
        p <!-- region:chapter {} -->
        p <!-- /region -->`,
      md: '\\<!-- region:chapter {} -->\n\n\\<!-- /region -->',
    },
  ])('$name', async ({ doc, md }) => {
    const out = await roundTrip(doc);
    expect(out.md).toBe(md);
    expect(outline(out.fromMd)).toBe(tidy(doc));
    expect(outline(out.fromHtml)).toBe(tidy(doc));
    expect(out.fromMd.io.serialize('markdown')).toBe(md);
  });

  it('writes fields sorted and escaped, with a percent-encoded type id, and reads them back', async () => {
    const e = make();
    await build(e, '#lieu-été Garden');
    const region = e.children[0] as RegionBlock;
    region.setField('mood', '<calm> & “still”\u2028');
    region.setField('note', [{ insert: 'in ' }, { insert: 'bloom', attributes: { italic: true } }]);
    region.setField('zeta', { b: 1, a: [{ y: 2, x: 1 }] });
    await e.commit();
    const md = String(e.io.serialize('markdown'));
    expect(md.split('\n')[0]).toBe(
      '<!-- region:lieu-%C3%A9t%C3%A9 {"mood":"\\u003ccalm\\u003e \\u0026 “still”\\u2028","note":"in *bloom*","zeta":{"a":[{"x":1,"y":2}],"b":1}} -->',
    );
    const html = region.serialize('html') as string;
    for (const back of [await readBack(readMarkdownBlocks(md, sources(e))), await readBack(readHtmlBlocks(new DOMParser().parseFromString(html, 'text/html').body, sources(e)))]) {
      const r = back.children[0] as RegionBlock;
      expect(r.regionType).toBe('lieu-été');
      expect(r.fields).toMatchObject({ title: 'Garden', mood: '<calm> & “still”\u2028', note: 'in bloom', zeta: { a: [{ x: 1, y: 2 }], b: 1 } });
      expect(r.exportFields.note).toEqual([{ insert: 'in ' }, { insert: 'bloom', attributes: { italic: true } }]);
    }
  });

  it.each([
    ['a JSON array', '<!-- region:chapter [] -->'],
    ['JSON null', '<!-- region:chapter null -->'],
    ['a type that cannot be percent-decoded', '<!-- region:ch%E0 {} -->'],
    ['broken JSON', '<!-- region:chapter {"a": } -->'],
  ])('a marker with %s is ordinary text', (_name, line) => {
    expect(parseMarker(line)).toBeNull();
    const e = make();
    expect(readMarkdownBlocks(line, sources(e))).toEqual([{ type: 'paragraph', delta: [{ insert: line }] }]);
  });

  it('an undeclared type’s body ends at the deepest level, then the region takes the default type', async () => {
    const e = make();
    const md = '<!-- region:interlude {"mood":"x"} -->\n### Rain\n\ninside\n\n<!-- region:scene {} -->\n\nnext scene\n\n<!-- region:chapter {} -->\n## Later';
    const back = await readBack(readMarkdownBlocks(md, sources(e)));
    expect(outline(back)).toBe(tidy(`
      #part Rain
        p inside
      #scene
        p next scene
      #chapter Later`));
  });

  it('HTML fields: a plain object only, __proto__ ignored; a missing heading gives no title', async () => {
    const e = make();
    const html = `<section data-kelto-region=" chapter " data-kelto-fields='{"__proto__":{"x":1},"goal":10}'><p>a</p></section><section data-kelto-region="nope" data-kelto-fields='[1]'><h1>T</h1></section>`;
    const blocks = readHtmlBlocks(new DOMParser().parseFromString(html, 'text/html').body, sources(e));
    expect(blocks.map((b) => [b.props?.regionType, b.props?.fields, b.delta])).toEqual([
      ['chapter', { goal: 10 }, []],
      ['part', {}, [{ insert: 'T' }]],
    ]);
    expect(Object.getPrototypeOf(blocks[0].props!.fields)).toBe(Object.prototype);
  });

  it('every type id comes back from its marker', () => {
    fc.assert(
      fc.property(fc.string({ minLength: 1, unit: 'grapheme' }), (id) => {
        expect(parseMarker(`<!-- region:${encodeTypeId(id)} {} -->`)?.id).toBe(id);
      }),
    );
  });
});

// ---- random trees ---------------------------------------------------------------------------------

const word = fc.constantFrom('rain', 'Marthe', 'la mer', '*star*', '# hash', '<!-- c -->', ':::', 'x_y');
const paragraph = word.map((w) => `p ${w}`);
const heading = word.map((w) => `h2 ${w}`);
const title = fc.oneof(fc.constant(''), word);

/** Trees as the normaliser keeps them: each region holds text, then deeper regions. */
function treeAt(level: number, depth: number): fc.Arbitrary<string[]> {
  const kinds = (['part', 'chapter', 'scene'] as const).filter((_, i) => i + 1 > level);
  const region = (kind: string, l: number): fc.Arbitrary<string[]> =>
    fc.tuple(title, depth > 0 ? treeAt(l, depth - 1) : fc.constant([] as string[]), fc.boolean()).map(([t, body, head]) => [
      `#${kind}${t ? ' ' + t : ''}`,
      ...(head ? ['  h2 Heading'] : []),
      ...body.map((line) => '  ' + line),
    ]);
  const item = kinds.length ? fc.oneof(paragraph.map((p) => [p]), heading.map((h) => [h]), ...kinds.map((k) => region(k, ['part', 'chapter', 'scene'].indexOf(k) + 1))) : paragraph.map((p) => [p]);
  return fc.array(item, { maxLength: 4 }).map((items) => items.flat());
}

describe('random trees', () => {
  it('read back from Markdown and from HTML as the same tree', async () => {
    await fc.assert(
      fc.asyncProperty(treeAt(0, 3), async (lines) => {
        const doc = lines.join('\n');
        if (!doc.trim()) return;
        const out = await roundTrip(doc);
        const want = outline(out.e);
        expect(outline(out.fromMd)).toBe(want);
        expect(outline(out.fromHtml)).toBe(want);
        editors.splice(0).forEach((e) => e.destroy());
      }),
      { numRuns: 60 },
    );
    // Sixty round trips take 1-2 s alone and over 5 s on a loaded machine.
  }, 30_000);
});
