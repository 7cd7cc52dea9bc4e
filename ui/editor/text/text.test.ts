import { describe, expect, it } from 'vitest';
import {
  compactDelta, deltaToHtml, deltaToMarkdown, degradeUnknownTypes, escapeHtml, graphemeAfter, graphemeBefore,
  keepKnownMarks, plainText, readExportedBlocks, readInlineMarkdown, safeAddress, sanitizeLinks,
  segmenterWordCount, textRunsOnly, wordRange, type Delta,
} from './index';

describe('safeAddress', () => {
  it.each([
    ['https://example.com/a', 'link', true],
    ['HTTPS://EXAMPLE.COM', 'link', true],
    ['chapter-2.html', 'link', true],
    ['mailto:a@b.c', 'link', true],
    ['javascript:alert(1)', 'link', false],
    ['JaVaScRiPt:alert(1)', 'link', false],
    [' \u0000java\tscript:alert(1)', 'link', false],
    ['java&#x9;script:alert(1)', 'link', false],
    ['java&Tab;script:alert(1)', 'link', false],
    ['javascript&colon;alert(1)', 'link', false],
    ['&#106;avascript:alert(1)', 'link', false],
    ['%6Aavascript:alert(1)', 'link', false],
    ['data:image/png;base64,iVBORw0KGgo=', 'link', false],
    ['data:image/png;base64,iVBORw0KGgo=', 'media', true],
    ['data:text/html,<script>', 'media', false],
    ['kelto-asset:abc', 'media', true],
    ['kelto-asset:abc', 'link', false],
    ['\u200b', 'link', false],
    ['100%zz', 'link', true],
  ] as const)('%s as %s: %s', (text, kind, ok) => {
    expect(safeAddress(text, kind)).toBe(ok ? text : null);
  });
  it('refuses non-strings', () => expect(safeAddress(42, 'link')).toBeNull());
});

describe('sanitizing clipboard blocks', () => {
  it('drops an unsafe link but keeps the text and its other marks', () => {
    const [b] = sanitizeLinks([
      { type: 'paragraph', delta: [{ insert: 'x', attributes: { link: 'javascript:1', bold: true } }], props: { src: 'javascript:1', href: 'https://a' } },
    ]);
    expect(b.delta).toEqual([{ insert: 'x', attributes: { bold: true } }]);
    expect(b.props).toEqual({ src: '', href: 'https://a' });
  });
  it('keeps only known marks, returning unchanged blocks as they were', () => {
    const same = { type: 'p', delta: [{ insert: 'a', attributes: { bold: true } }] };
    const out = keepKnownMarks([same, { type: 'p', delta: [{ insert: 'b', attributes: { color: 'red' } }] }], ['bold']);
    expect(out[0]).toBe(same);
    expect(out[1].delta).toEqual([{ insert: 'b' }]);
  });
  it('degrades unknown types, lifting their children', () => {
    const out = degradeUnknownTypes(
      [{ type: 'mystery', props: { a: 1 }, partial: 'both', children: [{ type: 'paragraph', delta: [{ insert: 'c' }] }] }],
      (t) => t === 'paragraph',
      'paragraph',
    );
    expect(out).toEqual([
      { type: 'paragraph', delta: [], partial: 'start' },
      { type: 'paragraph', delta: [{ insert: 'c' }] },
    ]);
  });
  it('reads exported blocks without ids or uids', () => {
    const blocks = readExportedBlocks([
      { id: '1@2', uid: 'u:1@2', type: 'heading', level: 2, content: [{ text: 'Hi', bold: true }, { x: 1 }], children: [] },
      { type: 'paragraph', content: 'plain', props: { uid: 'u:9@9' } },
      'junk',
      { content: 'no type' },
    ]);
    expect(blocks).toEqual([
      { type: 'heading', partial: false, props: { level: 2 }, delta: [{ insert: 'Hi', attributes: { bold: true } }] },
      { type: 'paragraph', partial: false, delta: [{ insert: 'plain' }] },
    ]);
  });
  it('writes plain text with list items on lines of their own', () => {
    const text = plainText({
      blocks: [
        { type: 'paragraph', content: 'One' },
        { type: 'list', children: [{ type: 'list-item', content: [{ text: 'a' }] }, { type: 'list-item', content: 'b' }] },
      ],
    });
    expect(text).toBe('One\n\na\nb');
  });
});

describe('delta helpers', () => {
  it('compacts neighbouring equal runs and drops false marks', () => {
    const d: Delta = [{ insert: 'a', attributes: { bold: true } }, { insert: 'b', attributes: { bold: true, italic: false } }, { insert: '' }];
    expect(compactDelta(d)).toEqual([{ insert: 'ab', attributes: { bold: true } }]);
    const compact: Delta = [{ insert: 'a' }];
    expect(compactDelta(compact)).toBe(compact);
  });
  it('reduces a foreign delta to its text runs', () => {
    expect(textRunsOnly([{ insert: 'a' }, { insert: { image: 1 } }, null, { insert: 'b', attributes: { bold: true } }])).toEqual([
      { insert: 'a' },
      { insert: 'b', attributes: { bold: true } },
    ]);
  });
});

describe('HTML writer', () => {
  it('escapes every special character', () => expect(escapeHtml(`<a href="x">'&'</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;'));
  it('nests marks and checks links', () => {
    expect(deltaToHtml([{ insert: 'a<b', attributes: { bold: true, code: true, link: 'https://x?a=1&b=2' } }])).toBe(
      '<a href="https://x?a=1&amp;b=2"><strong><code>a&lt;b</code></strong></a>',
    );
    expect(deltaToHtml([{ insert: 'x', attributes: { link: 'javascript:1' } }])).toBe('x');
  });
  it('writes soft line breaks as <br>', () => expect(deltaToHtml([{ insert: 'one\ntwo' }])).toBe('one<br>two'));
});

describe('Markdown writer', () => {
  it.each<[string, Delta, string]>([
    ['spaces leave the delimiters', [{ insert: ' bold ', attributes: { bold: true } }], ' **bold** '],
    ['italic nests inside bold', [{ insert: 'a', attributes: { bold: true } }, { insert: 'b', attributes: { bold: true, italic: true } }, { insert: 'c', attributes: { bold: true } }], '**a*b*c**'],
    ['ordered list mark', [{ insert: '1. Not a list' }], '1\\. Not a list'],
    ['heading mark', [{ insert: '# Not a heading' }], '\\# Not a heading'],
    ['code with a backtick', [{ insert: 'a`b', attributes: { code: true } }], '``a`b``'],
    ['code starting with a backtick', [{ insert: '`', attributes: { code: true } }], '`` ` ``'],
    ['escapes', [{ insert: 'a*b _c snake_case [x] \\' }], 'a\\*b \\_c snake_case \\[x\\] \\\\'],
    ['link', [{ insert: 'site', attributes: { link: 'https://a.b/(x)' } }], '[site](https://a.b/(x))'],
    ['link needing brackets', [{ insert: 'site', attributes: { link: 'a b' } }], '[site](<a b>)'],
    ['unsafe link is plain text', [{ insert: 'x', attributes: { link: 'javascript:1' } }], 'x'],
    ['every line start is protected', [{ insert: 'a\n- b\n# c\n---\n= d\n| e\n<!-- f\n2) g' }], 'a\\\n\\- b\\\n\\# c\\\n\\---\\\n\\= d\\\n\\| e\\\n\\<!-- f\\\n2\\) g'],
    ['raw breaks', [{ insert: 'a\n> b' }], 'a\n\\> b'],
    ['underline tag text', [{ insert: 'a <u> b' }], 'a \\<u> b'],
  ])('%s', (_, delta, md) => {
    const rawBreaks = _ === 'raw breaks';
    expect(deltaToMarkdown(delta, { rawBreaks })).toBe(md);
  });

  it.each<[string, Delta, string]>([
    ['a heading mark after a line end', [{ insert: 'a\n# b', attributes: { code: true } }], '`a # b`'],
    ['a list mark after text', [{ insert: 'x' }, { insert: 'a\n- b', attributes: { code: true } }], 'x`a - b`'],
    ['a quote mark after a soft break', [{ insert: 'p\n' }, { insert: 'c\n> d', attributes: { code: true } }], 'p\\\n`c > d`'],
  ])('code keeps its text whole: %s', (_, delta, md) => {
    expect(deltaToMarkdown(delta)).toBe(md);
    const code = readInlineMarkdown(md).filter((r) => r.attributes?.code);
    expect(code.map((r) => r.insert)).toEqual(delta.filter((r) => r.attributes?.code).map((r) => (r.insert as string).replace(/\n/g, ' ')));
  });

  it.each<[string, Delta]>([
    ['marks', [{ insert: 'plain ' }, { insert: 'bold', attributes: { bold: true } }, { insert: ' and ' }, { insert: 'both', attributes: { bold: true, italic: true } }]],
    ['strike and underline', [{ insert: 'x', attributes: { strikethrough: true } }, { insert: ' ' }, { insert: 'y', attributes: { underline: true } }]],
    ['code', [{ insert: 'a ' }, { insert: '``x`', attributes: { code: true } }, { insert: ' b' }]],
    ['link with marks', [{ insert: 'see ' }, { insert: 'the ', attributes: { link: 'https://x.y/a_b' } }, { insert: 'site', attributes: { link: 'https://x.y/a_b', bold: true } }]],
    ['special characters', [{ insert: '*not* _em_ ~~no~~ [x](y) <u>t</u> \\ ` # a' }]],
    ['soft breaks with block syntax', [{ insert: 'one\n- two\n# three\n1. four\n---\n===\n|a|b|\n<!-- c -->\n> q' }]],
    ['bold then italic', [{ insert: 'a', attributes: { bold: true } }, { insert: 'b', attributes: { italic: true } }]],
    ['mid-word underscores', [{ insert: 'snake_case_name and tilde~one' }]],
  ])('round trip: %s', (_, delta) => {
    expect(readInlineMarkdown(deltaToMarkdown(delta))).toEqual(compactDelta(delta));
  });
});

describe('word counting and boundaries', () => {
  it.each([
    ['', 'en', 0],
    ['   ', 'en', 0],
    ['naïve café', 'en', 2],
    ['Hello, world!', 'en', 2],
    ['😀', 'en', 0],
    ["l'été arrive — enfin", 'fr', 3],
    ['Grüße aus Köln', 'de', 3],
    ['Привет мир', 'ru', 2],
  ])('%j in %s counts %i', (text, lang, n) => expect(segmenterWordCount(text, lang)).toBe(n));

  it('deletes words backward and forward', () => {
    const text = 'hello brave world';
    expect(wordRange(text, 9, 'backward')).toEqual({ from: 6, to: 9 });
    expect(wordRange(text, 12, 'backward')).toEqual({ from: 6, to: 12 });
    expect(wordRange(text, 0, 'backward')).toBeNull();
    expect(wordRange(text, 6, 'forward', { platform: 'other' })).toEqual({ from: 6, to: 12 });
    expect(wordRange(text, 5, 'forward', { platform: 'mac' })).toEqual({ from: 5, to: 11 });
    expect(wordRange(text, text.length, 'forward')).toBeNull();
    expect(wordRange('a\nb', 2, 'backward')).toEqual({ from: 1, to: 2 });
  });

  it('measures character clusters', () => {
    const text = 'a😀e\u0301';
    expect(graphemeAfter(text, 1)).toBe(2);
    expect(graphemeBefore(text, 3)).toBe(2);
    expect(graphemeBefore(text, 5)).toBe(2);
    expect(graphemeAfter(text, 5)).toBe(0);
  });
});
