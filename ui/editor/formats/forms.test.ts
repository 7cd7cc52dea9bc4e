// @vitest-environment happy-dom
// The Markdown and HTML forms of every text block type: written from a
// document, read back by the type's rules, one table per type.
import { describe, expect, it } from 'vitest';
import { createEditor, fullPreset } from '../presets';
import type { ClipboardBlock } from '../text/clipboard';
import { readHtmlBlocks } from './html-reader';
import { readMarkdownBlocks } from './markdown-reader';

interface Case {
  name: string;
  blocks: ClipboardBlock[];
  md: string;
  html: string;
  /** What reading the HTML gives, when it is not `blocks`. */
  fromHtml?: ClipboardBlock[];
  /** Markdown that reads as `blocks` but is not what the writer writes. */
  alsoMd?: string[];
}

async function write(blocks: ClipboardBlock[]) {
  const editor = createEditor({ preset: fullPreset });
  await editor.io.importFragment({ blocks });
  const md = editor.io.serialize('markdown');
  const html = editor.children.map((b) => b.serialize('html')).join('');
  const json = editor.io.serialize('json');
  editor.destroy();
  return { md, html, json };
}

function classes() {
  const editor = createEditor({ preset: fullPreset });
  const list = [...editor.registries.blockTypes.values()];
  editor.destroy();
  return list;
}

/** Blocks as the readers and writers both know them: no partial flags, no empty props. */
function plain(blocks: ClipboardBlock[]): unknown[] {
  return blocks.map((b) => {
    const out: Record<string, unknown> = { type: b.type };
    if (b.props && Object.keys(b.props).length) out.props = b.props;
    if (b.delta?.length) out.delta = b.delta;
    if (b.children?.length) out.children = plain(b.children);
    return out;
  });
}

const readMd = (md: string) => plain(readMarkdownBlocks(md, classes()));
const readHtml = (html: string) => plain(readHtmlBlocks(new DOMParser().parseFromString(html, 'text/html').body, classes()));

function table(type: string, cases: Case[]) {
  describe(`${type}: Markdown and HTML`, () => {
    for (const c of cases) {
      it(c.name, async () => {
        const out = await write(c.blocks);
        expect(out.md).toBe(c.md);
        expect(out.html).toBe(c.html);
        expect(readMd(c.md)).toEqual(plain(c.blocks));
        for (const md of c.alsoMd ?? []) expect(readMd(md)).toEqual(plain(c.blocks));
        expect(readHtml(c.html)).toEqual(plain(c.fromHtml ?? c.blocks));
        // Round trips: what is read back writes the same Markdown again, and so does the JSON form.
        expect((await write(readMarkdownBlocks(c.md, classes()))).md).toBe(c.md);
        const again = createEditor({ preset: fullPreset });
        await again.io.importJSON(JSON.stringify(out.json));
        expect(again.io.serialize('markdown')).toBe(c.md);
        again.destroy();
      });
    }
  });
}

const t = (insert: string, attributes?: Record<string, unknown>) => (attributes ? { insert, attributes } : { insert });

table('paragraph', [
  { name: 'marks inside a paragraph', blocks: [{ type: 'paragraph', delta: [t('Plain '), t('bold', { bold: true }), t(' and '), t('code', { code: true })] }], md: 'Plain **bold** and `code`', html: '<p>Plain <strong>bold</strong> and <code>code</code></p>' },
  { name: 'two paragraphs', blocks: [{ type: 'paragraph', delta: [t('One')] }, { type: 'paragraph', delta: [t('Two')] }], md: 'One\n\nTwo', html: '<p>One</p><p>Two</p>', alsoMd: ['One\n\n\nTwo'] },
  { name: 'a hard line break', blocks: [{ type: 'paragraph', delta: [t('a\nb')] }], md: 'a\\\nb', html: '<p>a<br>b</p>', alsoMd: ['a  \nb'] },
  { name: 'a line that would be a heading is escaped', blocks: [{ type: 'paragraph', delta: [t('# not a heading')] }], md: '\\# not a heading', html: '<p># not a heading</p>' },
]);

table('heading', [
  { name: 'level 2 with italic', blocks: [{ type: 'heading', props: { level: 2 }, delta: [t('The '), t('end', { italic: true })] }], md: '## The *end*', html: '<h2>The <em>end</em></h2>' },
  { name: 'level 1, also from a setext underline', blocks: [{ type: 'heading', props: { level: 1 }, delta: [t('Title')] }], md: '# Title', html: '<h1>Title</h1>', alsoMd: ['Title\n====='] },
  { name: 'level 6', blocks: [{ type: 'heading', props: { level: 6 }, delta: [t('Small')] }], md: '###### Small', html: '<h6>Small</h6>' },
]);

describe('heading: Markdown edge', () => {
  it('seven # and text is a paragraph', () => {
    expect(readMd('####### Seven')).toEqual([{ type: 'paragraph', delta: [t('####### Seven')] }]);
  });
});

table('dialogue', [
  { name: 'a dialogue line', blocks: [{ type: 'dialogue', delta: [t('Who goes there?')] }], md: '-- Who goes there?', html: '<p>Who goes there?</p>', fromHtml: [{ type: 'paragraph', delta: [t('Who goes there?')] }] },
]);

table('blockquote', [
  { name: 'a quote with bold', blocks: [{ type: 'blockquote', delta: [t('To be, '), t('or not', { bold: true })] }], md: '> To be, **or not**', html: '<blockquote>To be, <strong>or not</strong></blockquote>' },
]);

table('divider', [
  { name: 'between paragraphs', blocks: [{ type: 'paragraph', delta: [t('a')] }, { type: 'divider' }, { type: 'paragraph', delta: [t('b')] }], md: 'a\n\n---\n\nb', html: '<p>a</p><hr><p>b</p>', alsoMd: ['a\n\n* * *\n\nb'] },
]);

table('code', [
  { name: 'with a language', blocks: [{ type: 'code', props: { language: 'js' }, delta: [t('let a = 1;\nlet b = 2;')] }], md: '```js\nlet a = 1;\nlet b = 2;\n```', html: '<pre><code class="language-js">let a = 1;\nlet b = 2;</code></pre>' },
  { name: 'a run of five backticks gets a fence of six', blocks: [{ type: 'code', delta: [t('a ````` b')] }], md: '``````\na ````` b\n``````', html: '<pre><code>a ````` b</code></pre>' },
  { name: 'markup stays text', blocks: [{ type: 'code', props: { language: 'html' }, delta: [t('<b>&amp;</b>')] }], md: '```html\n<b>&amp;</b>\n```', html: '<pre><code class="language-html">&lt;b&gt;&amp;amp;&lt;/b&gt;</code></pre>' },
]);

table('callout', [
  { name: 'a warning keeps its variant and line breaks', blocks: [{ type: 'callout', props: { variant: 'warning' }, delta: [t('Hot\nsurface')] }], md: '> [!WARNING]\n> Hot\n> surface', html: '<aside class="callout callout-warning" data-callout="warning">Hot<br>surface</aside>' },
  // Pasted HTML drops blocks left without text.
  { name: 'an empty note', blocks: [{ type: 'callout', props: { variant: 'note' } }], md: '> [!NOTE]', html: '<aside class="callout callout-note" data-callout="note"></aside>', fromHtml: [] },
]);

table('toggle', [
  {
    name: 'an open toggle with two children',
    blocks: [{ type: 'toggle', props: { collapsed: false }, delta: [t('More')], children: [{ type: 'paragraph', delta: [t('one')] }, { type: 'paragraph', delta: [t('two')] }] }],
    md: '<details open>\n<summary>More</summary>\n\none\n\ntwo\n\n</details>',
    html: '<details open><summary>More</summary><p>one</p><p>two</p></details>',
  },
  {
    name: 'a collapsed toggle whose code holds a </details> line',
    blocks: [{ type: 'toggle', props: { collapsed: true }, delta: [t('Code')], children: [{ type: 'code', delta: [t('</details>')] }] }],
    md: '<details>\n<summary>Code</summary>\n\n```\n</details>\n```\n\n</details>',
    html: '<details><summary>Code</summary><pre><code>&lt;/details&gt;</code></pre></details>',
  },
]);

const item = (text: string, extra: Partial<ClipboardBlock> = {}): ClipboardBlock => ({ type: 'list-item', delta: [t(text)], ...extra });

table('list', [
  { name: 'a bulleted list', blocks: [{ type: 'list', props: { listType: 'bullet' }, children: [item('one'), item('two')] }], md: '- one\n- two', html: '<ul><li>one</li><li>two</li></ul>', alsoMd: ['* one\n* two', '+ one\n+ two'] },
  { name: 'a numbered list from 3', blocks: [{ type: 'list', props: { listType: 'ordered', start: 3 }, children: [item('three'), item('four')] }], md: '3. three\n4. four', html: '<ol start="3"><li>three</li><li>four</li></ol>' },
  {
    name: 'a to-do list',
    blocks: [{ type: 'list', props: { listType: 'todo' }, children: [item('done', { props: { checked: true } }), item('open', { props: { checked: false } })] }],
    md: '- [x] done\n- [ ] open',
    html: '<ul class="contains-task-list"><li><input type="checkbox" disabled checked> done</li><li><input type="checkbox" disabled> open</li></ul>',
  },
  {
    name: 'nested lists',
    blocks: [{ type: 'list', props: { listType: 'ordered' }, children: [item('a', { children: [{ type: 'list', props: { listType: 'bullet' }, children: [item('a1'), item('a2')] }] }), item('b')] }],
    md: '1. a\n   - a1\n   - a2\n2. b',
    html: '<ol><li>a<ul><li>a1</li><li>a2</li></ul></li><li>b</li></ol>',
  },
  {
    name: 'a to-do list right after a bulleted one is written with stars',
    blocks: [{ type: 'list', props: { listType: 'bullet' }, children: [item('x')] }, { type: 'list', props: { listType: 'todo' }, children: [item('y', { props: { checked: false } })] }],
    md: '- x\n\n* [ ] y',
    html: '<ul><li>x</li></ul><ul class="contains-task-list"><li><input type="checkbox" disabled> y</li></ul>',
  },
]);

describe('list: Markdown edges', () => {
  it('a numbered item starting at 1 stores no start; at 0 it does', () => {
    expect(readMd('1. a')).toEqual([{ type: 'list', props: { listType: 'ordered' }, children: [{ type: 'list-item', delta: [t('a')] }] }]);
    expect(readMd('0. a')).toEqual([{ type: 'list', props: { listType: 'ordered', start: 0 }, children: [{ type: 'list-item', delta: [t('a')] }] }]);
  });
  it('two bulleted lists that become adjacent merge; a numbered one stays apart', async () => {
    const out = await write([
      { type: 'list', props: { listType: 'bullet' }, children: [item('x')] },
      { type: 'list', props: { listType: 'bullet' }, children: [item('y')] },
      { type: 'list', props: { listType: 'ordered' }, children: [item('z')] },
    ]);
    expect(out.md).toBe('- x\n- y\n\n1. z');
  });
  it('a thematic break ends a list', () => {
    expect(readMd('- a\n---').map((b) => (b as { type: string }).type)).toEqual(['list', 'divider']);
  });
});

describe('list: HTML from word processors', () => {
  const li = (text: string, children?: unknown[]) => (children ? { type: 'list-item', delta: [t(text)], children } : { type: 'list-item', delta: [t(text)] });
  it('Word paragraphs of levels 1, 2, 2, 1 become two items, the first with a sub-list of two', () => {
    const p = (level: number, marker: string, text: string) =>
      `<p class="MsoListParagraph" style="mso-list:l0 level${level} lfo1"><span style="mso-list:Ignore">${marker}<span>&nbsp;&nbsp;</span></span>${text}</p>`;
    const html = p(1, '1.', 'one') + p(2, 'a.', 'one-a') + p(2, 'b.', 'one-b') + p(1, '2.', 'two') + '<p>after</p>';
    expect(readHtml(html)).toEqual([
      { type: 'list', props: { listType: 'ordered' }, children: [li('one', [{ type: 'list', props: { listType: 'ordered' }, children: [li('one-a'), li('one-b')] }]), li('two')] },
      { type: 'paragraph', delta: [t('after')] },
    ]);
  });
  it('flat items with aria-level nest, and a following list continues them', () => {
    const html = '<ul><li aria-level="1">a</li><li aria-level="2">b</li></ul><ul><li aria-level="2">c</li></ul>';
    expect(readHtml(html)).toEqual([{ type: 'list', props: { listType: 'bullet' }, children: [li('a', [{ type: 'list', props: { listType: 'bullet' }, children: [li('b'), li('c')] }])] }]);
  });
  it('a checkbox makes a to-do item', () => {
    expect(readHtml('<ul><li><input type="checkbox" checked> done</li></ul>')).toEqual([{ type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', delta: [t('done')], props: { checked: true } }] }]);
  });
});

describe('minimal preset', () => {
  it('reads HTML into paragraphs, quotes too', async () => {
    const { minimalPreset } = await import('../presets');
    const editor = createEditor({ preset: minimalPreset });
    const sources = [...editor.registries.blockTypes.values()];
    expect(editor.tabDefault).toBe('focus');
    editor.destroy();
    const body = new DOMParser().parseFromString('<h2>Title</h2><blockquote>Said</blockquote><p>Plain</p>', 'text/html').body;
    expect(plain(readHtmlBlocks(body, sources))).toEqual([
      { type: 'paragraph', delta: [t('Title')] },
      { type: 'paragraph', delta: [t('Said')] },
      { type: 'paragraph', delta: [t('Plain')] },
    ]);
  });
});
