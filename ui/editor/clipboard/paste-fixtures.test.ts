// @vitest-environment happy-dom
// What the paste interpreters read from what other programs put on the
// clipboard: word processors, spreadsheets, web pages, hostile HTML, pipe
// tables, and the editor's own interchange. One table per interpreter.
import MarkdownIt from 'markdown-it';
import { describe, expect, it } from 'vitest';
import { createEditor, fullPreset, minimalPreset } from '../presets';
import type { ClipboardBlock } from '../text/clipboard';
import { deltaToMarkdown } from '../text/markdown';
import { readPastedHtml } from '../formats/html-reader';
import { readMarkdownBlocks } from '../formats/markdown-reader';
import { pasteData } from './clipboard';
import { INTERCHANGE_LIMITS, readInterchange, readPlainText } from './interpreters';

const editor = createEditor({ preset: fullPreset });
const sources = [...editor.registries.blockTypes.values()];
const t = (insert: string, attributes?: Record<string, unknown>) => (attributes ? { insert, attributes } : { insert });

/** Blocks without the flags that do not matter to a reader's result. */
function shape(blocks: ClipboardBlock[] | null): unknown[] | null {
  if (!blocks) return null;
  return blocks.map((b) => {
    const out: Record<string, unknown> = { type: b.type };
    if (b.props && Object.keys(b.props).length) out.props = b.props;
    if (b.delta?.length) out.delta = b.delta;
    if (b.children?.length) out.children = shape(b.children);
    return out;
  });
}
const html = (source: string) => shape(readPastedHtml(source, sources));
const md = (source: string) => shape(readMarkdownBlocks(source, sources, { joinLines: false }));
const p = (...delta: ReturnType<typeof t>[]) => ({ type: 'paragraph', delta });

const word = (level: number, marker: string, text: string) =>
  `<p class="MsoListParagraphCxSpMiddle" style="margin-left:${level * 36}pt;mso-list:l0 level${level} lfo1"><![if !supportLists]><span style="font-family:Symbol;mso-fareast-font-family:Symbol"><span style="mso-list:Ignore">${marker}<span style="font:7.0pt &quot;Times New Roman&quot;">&nbsp;&nbsp;&nbsp;</span></span></span><![endif]>${text}<o:p></o:p></p>`;

describe('HTML from other programs', () => {
  it.each<[string, string, unknown[] | null]>([
    [
      'a word-processor list nests by level and loses its marker spans',
      word(1, '·', 'Apples') + word(2, 'o', 'Green') + word(1, '·', 'Pears'),
      [{ type: 'list', props: { listType: 'bullet' }, children: [{ type: 'list-item', delta: [t('Apples')], children: [{ type: 'list', props: { listType: 'bullet' }, children: [{ type: 'list-item', delta: [t('Green')] }] }] }, { type: 'list-item', delta: [t('Pears')] }] }],
    ],
    [
      'an online document wraps everything in a bold of normal weight',
      '<meta charset="utf-8"><b style="font-weight:normal;" id="docs-internal-guid-1"><p dir="ltr"><span style="font-weight:400">Plain </span><span style="font-weight:700">strong</span></p><p dir="ltr"><span style="font-style:italic">slanted</span></p></b>',
      [p(t('Plain '), t('strong', { bold: true })), p(t('slanted', { italic: true }))],
    ],
    [
      'a cell spanning 80 columns counts 50: 49 more tabs',
      '<table><tr><td colspan="80">wide</td><td>end</td></tr></table>',
      [p(t('wide' + '\t'.repeat(50) + 'end'))],
    ],
    [
      'a table inside a cell gives its text to the cell, spaced',
      '<table><tr><td>outer <table><tr><td>in1</td><td>in2</td></tr></table></td><td>b</td></tr></table>',
      [p(t('outer in1 in2\tb'))],
    ],
    ['a table whose rows are all empty gives nothing', '<table><tr><td> </td><td></td></tr><tr><td>&nbsp;</td></tr></table>', null],
    [
      'a caption comes first; a cell keeps its own bold style; a nested row is not a row',
      '<table><caption>Prices</caption><tr><th style="font-weight:bold">Item</th><td>Cost</td></tr><tr><td>Tea</td><td>2</td></tr></table>',
      [p(t('Prices')), p(t('Item', { bold: true }), t('\tCost')), p(t('Tea\t2'))],
    ],
    [
      'pictures inside a paragraph are lifted out of it',
      '<p>before <img src="data:image/png;base64,iVBORw0KGgo=" alt="dot"> after</p>',
      [p(t('before')), { type: 'image', props: { ref: 'data:image/png;base64,iVBORw0KGgo=', alt: 'dot' } }, p(t('after'))],
    ],
    [
      'white space settles as a browser lays it out',
      '<p>  one \n\t two&nbsp;&nbsp;three<br>   four&nbsp;</p><div>five<div>six</div></div>',
      [p(t('one two  three\nfour')), p(t('five')), p(t('six'))],
    ],
    [
      'a search engine redirect link gives its target; a script link loses its link',
      '<p><a href="https://www.google.com/url?q=https://example.org/page&sa=D">target</a> <a href="javascript:alert(1)">bad</a></p>',
      [p(t('target', { link: 'https://example.org/page' }), t(' bad'))],
    ],
  ])('%s', (_, source, expected) => {
    expect(html(source)).toEqual(expected);
  });

  it('one bold span pastes as bold text that joins the current paragraph', () => {
    const blocks = readPastedHtml('<span style="font-weight:bold"> bold words </span>', sources)!;
    expect(blocks).toEqual([{ type: 'paragraph', partial: 'both', delta: [t(' bold words ', { bold: true })] }]);
  });

  it('an all-inline paste keeps every run, around skipped elements too', () => {
    expect(shape(readPastedHtml('<span>one</span><script>x()</script><em>two</em><style>p{}</style> three', sources))).toEqual([p(t('one'), t('two', { italic: true }), t(' three'))]);
  });
});

describe('hostile HTML', () => {
  // Whatever a hostile page puts on the clipboard, only its text can arrive.
  it.each<[string, string, unknown[] | null]>([
    ['a script', '<p>a</p><script>window.hit = 1</script><p>b</p>', [p(t('a')), p(t('b'))]],
    ['an encoded script link', '<p><a href="jav&#x09;ascript:alert(1)">x</a><a href="%6A%61vascript:1">y</a></p>', [p(t('xy'))]],
    ['an error handler on a picture that does not load', '<p>a<img src="x" onerror="window.hit=1">b</p>', [p(t('a')), { type: 'image', props: { ref: 'x', alt: '' } }, p(t('b'))]],
    ['a frame with its own document', '<p>a</p><iframe srcdoc="<script>parent.hit=1</script>"></iframe>', [p(t('a'))]],
    ['an HTML document as a picture', '<img src="data:text/html;base64,PHNjcmlwdD4="><p>b</p>', [p(t('b'))]],
    ['a drawing with a script', '<p>a</p><svg onload="window.hit=1"><script>window.hit=1</script><text>s</text></svg>', [p(t('a'))]],
    ['a base address', '<base href="https://evil.example/"><p><a href="/x">rel</a></p>', [p(t('rel', { link: '/x' }))]],
    ['a remote picture is kept as an address, never loaded here', '<img src="https://tracker.example/p.gif">', [{ type: 'image', props: { ref: 'https://tracker.example/p.gif', alt: '' } }]],
  ])('%s', (_, source, expected) => {
    expect(html(source)).toEqual(expected);
  });
});

describe('Markdown and plain text', () => {
  it.each<[string, string, unknown[]]>([
    ['a pipe table becomes one paragraph per row', '| a | b | c |\n|---|:-:|--:|\n| 1 | 2 |\n| x | y | z | w |', [p(t('a\tb\tc')), p(t('1\t2\t')), p(t('x\ty\tz'))]],
    ['a delimiter row of another width is no table', 'a | b\n--|--|--', [p(t('a | b')), p(t('--|--|--'))]],
    ['links by reference; the definition is not text', 'See [the site][s] and [s].\n\n[s]: <https://example.org/a b> "Title"', [p(t('See '), t('the site', { link: 'https://example.org/a b' }), t(' and '), t('s', { link: 'https://example.org/a b' }), t('.'))]],
    ['autolinks and bare addresses', 'Mail <me@example.org>, see www.example.org/x). or https://a.b/c?d.', [p(t('Mail '), t('me@example.org', { link: 'mailto:me@example.org' }), t(', see '), t('www.example.org/x', { link: 'http://www.example.org/x' }), t('). or '), t('https://a.b/c?d', { link: 'https://a.b/c?d' }), t('.'))]],
    ['an unclosed strong stays literal', '**a and more', [p(t('**a and more'))]],
    ['a picture in a line splits it', 'Look ![a cat](https://example.org/c.png) here', [p(t('Look')), { type: 'image', props: { ref: 'https://example.org/c.png', alt: 'a cat' } }, p(t('here'))]],
  ])('%s', (_, source, expected) => {
    expect(md(source)).toEqual(expected);
  });

  it('plain text gives one paragraph per line, the first and last joining the caret\'s text', () => {
    expect(readPlainText('one\r\n\r\n  \ntwo\rthree')!.blocks).toEqual([
      { type: 'paragraph', delta: [t('one')], partial: 'start' },
      { type: 'paragraph', delta: [t('two')], partial: false },
      { type: 'paragraph', delta: [t('three')], partial: 'end' },
    ]);
    expect(readPlainText(' \n\t')).toBeNull();
  });

  it.each(['a|b\n-|-', 'x | y\n:--|--:', 'one|two\n---|---'])('%j written to Markdown reads back as one paragraph, and is no table elsewhere', (text) => {
    const written = deltaToMarkdown([t(text)]);
    expect(shape(readMarkdownBlocks(written, sources))).toEqual([p(t(text))]);
    expect(new MarkdownIt().render(written)).not.toContain('<table');
  });
});

describe('the interchange', () => {
  const read = (value: unknown) => readInterchange(typeof value === 'string' ? value : JSON.stringify(value), editor);
  it('reads version 1 and leaves out any request to fetch remote media', () => {
    const blocks = [{ type: 'paragraph', partial: 'both', delta: [t('hi', { bold: true })] }];
    expect(read({ version: 1, blocks, external: true })).toEqual({ blocks });
    expect(read({ blocks })).toEqual({ blocks });
    expect(read({ version: '1', blocks, assets: { k: { mime: 'image/png', name: 'a', size: 1, data: 'AA==' } } })?.assets).toBeDefined();
  });
  it.each<[string, unknown]>([
    ['not JSON', '{"version":1,'],
    ['no blocks', { version: 1, blocks: [] }],
    ['version 2', { version: 2, blocks: [{ type: 'paragraph' }] }],
    ['a type that is not a string', { version: 1, blocks: [{ type: 7 }] }],
    ['an insert that is not a string', { version: 1, blocks: [{ type: 'paragraph', delta: [{ insert: { image: 'x' } }] }] }],
    ['an unknown partial', { version: 1, blocks: [{ type: 'paragraph', partial: 'middle' }] }],
    ['assets that are not a table', { version: 1, blocks: [{ type: 'paragraph' }], assets: [1] }],
    ['nesting too deep', { version: 1, blocks: [JSON.parse('{"type":"toggle","children":['.repeat(70) + '{"type":"paragraph"}' + ']}'.repeat(70))] }],
  ])('answers null for %s', (_, value) => {
    expect(read(value)).toBeNull();
  });
});

describe('a preset without a Markdown reader', () => {
  it('reads three lines separated by blank lines as three paragraphs, first and last partial', async () => {
    const minimal = createEditor({ preset: minimalPreset });
    const text = minimal.registries.pasteInterpreters.find((i) => i.format === 'text/plain')!;
    expect((text.interpret('a\n\nb\n\nc', { editor: minimal }) as { blocks: ClipboardBlock[] }).blocks.map((b) => b.partial)).toEqual(['start', false, 'end']);
    minimal.destroy();
  });
});

describe('a paste too large', () => {
  it.each([
    ['longer than the interchange may be', { bytes: 10, blocks: INTERCHANGE_LIMITS.blocks }, 'twelve chars', { size: 12, limit: 10, unit: 'characters' }],
    ['reading into more blocks than it may hold', { bytes: INTERCHANGE_LIMITS.bytes, blocks: 2 }, 'one\ntwo\nthree', { size: 3, limit: 2, unit: 'blocks' }],
  ])('%s is refused, the document left as it was, and the bus told', async (_, limits, text, refusal) => {
    const kept = { ...INTERCHANGE_LIMITS };
    Object.assign(INTERCHANGE_LIMITS, limits);
    const target = createEditor({ preset: fullPreset });
    try {
      target.selection.sync();
      const told: unknown[] = [];
      target.pulse.on('paste:refused', (e) => void told.push(e.data));
      const before = JSON.stringify(target.io.serialize('json'));
      expect(await pasteData(target, { types: ['text/plain'], getData: () => text })).toBe(false);
      expect(JSON.stringify(target.io.serialize('json'))).toBe(before);
      expect(told).toEqual([refusal]);
    } finally {
      Object.assign(INTERCHANGE_LIMITS, kept);
      target.destroy();
    }
  });
});
