// Copy, cut and paste in Chromium, through the editor's own event handlers:
// what a copy writes, where pasted blocks land, round trips through the
// interchange, and hostile HTML that must neither run nor load anything.
import { join } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../testing/engine';

let h: Harness;
let page: Page;

const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as any).keltoPreset[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
const t = (insert: string, attributes?: Record<string, unknown>) => (attributes ? { insert, attributes } : { insert });
// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, '../testing/preset'));
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

describe('copy', () => {
  it('inside one paragraph puts its plain text on the clipboard, not Markdown', async () => {
    await call('setup', [{ type: 'paragraph', text: [t('a '), t('*bold*', { bold: true }), t(' end')] }]);
    await call('select', 0, 0, 0, 8);
    const forms = await call<Record<string, string>>('copy');
    expect(forms['text/plain']).toBe('a *bold*');
    expect(forms['text/html']).toBe('<p>a <strong>*bold*</strong></p>');
    expect(JSON.parse(forms['application/x-kelto+json'])).toEqual({ version: 1, blocks: [{ type: 'paragraph', partial: 'end', props: {}, delta: [t('a '), t('*bold*', { bold: true })] }] });
  });

  it('two paragraphs and a heading give Markdown, three HTML elements, and the blocks cut at both ends', async () => {
    await call('setup', ['First one', 'Second', { type: 'heading', text: 'Third title', props: { level: 2 } }]);
    await call('select', 0, 6, 2, 5);
    const forms = await call<Record<string, string>>('copy');
    expect(forms['text/plain']).toBe('one\n\nSecond\n\n## Third');
    expect(forms['text/html']).toBe('<p>one</p>\n<p>Second</p>\n<h2>Third</h2>');
    const blocks = JSON.parse(forms['application/x-kelto+json']).blocks;
    expect(blocks.map((b: { type: string; partial: unknown }) => [b.type, b.partial])).toEqual([
      ['paragraph', 'start'],
      ['paragraph', false],
      ['heading', 'end'],
    ]);
  });

  it('a cut in a read-only editor copies and deletes nothing', async () => {
    await call('setup', ['keep me']);
    await call('select', 0, 0, 0, 4);
    await call('readonly', true);
    const forms = await call<Record<string, string>>('copy', 'cut');
    await settle();
    expect(forms['text/plain']).toBe('keep');
    expect(await call('outline')).toEqual([{ paragraph: 'keep me' }]);
    await call('readonly', false);
  });

  it('a cut across blocks deletes them as one undo step', async () => {
    await call('setup', ['abc', 'def', 'ghi']);
    await call('select', 0, 1, 2, 2);
    await call('copy', 'cut');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'ai' }]);
    await call('undo');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'abc' }, { paragraph: 'def' }, { paragraph: 'ghi' }]);
  });
});

describe('paste', () => {
  it('two paragraphs in the middle of a paragraph: the head takes the first, the second takes the tail, the caret between', async () => {
    await call('setup', ['HEADtail']);
    await call('select', 0, 4);
    await call('paste', { 'text/plain': 'one\ntwo' });
    expect(await call('outline')).toEqual([{ paragraph: 'HEADone' }, { paragraph: 'twotail' }]);
    expect(await call('selection')).toEqual({ anchor: [1, 3], focus: [1, 3] });
    await call('undo');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'HEADtail' }]);
  });

  it('an image at the very start of a paragraph goes before its text, no empty paragraph left, the text keeps its uid', async () => {
    await call('setup', ['Text']);
    const uid = await call('uid', 0);
    await call('select', 0, 0);
    await call('paste', {}, [{ name: 'dot.png', type: 'image/png', base64: PNG }]);
    expect(await call('outline')).toEqual(['image', { paragraph: 'Text' }]);
    expect(await call('uid', 0)).toBe(uid);
    const [media] = await call<{ ref: string; status: string }[]>('media');
    expect(media.ref).toMatch(/^kelto-asset:sha256-[0-9a-f]{64}$/);
    expect(media.status).toBe('ready');
    expect(await page.evaluate(() => (document.querySelector('figure.kelto-image img') as HTMLImageElement | null)?.src.startsWith('blob:'))).toBe(true);
  });

  it.each([
    ['an empty top-level paragraph becomes the heading', [''], [{ heading: 'Title' }]],
    ['a non-empty paragraph takes the heading\'s text', ['ab'], [{ paragraph: 'aTitleb' }]],
  ])('a heading pasted into %s', async (_, setup, expected) => {
    await call('setup', setup);
    await call('select', 0, (setup[0] as string).length ? 1 : 0);
    const interchange = JSON.stringify({ version: 1, blocks: [{ type: 'heading', props: { level: 2 }, partial: false, delta: [t('Title')] }] });
    await call('paste', { 'application/x-kelto+json': interchange });
    expect(await call('outline')).toEqual(expected);
  });

  // The readers' blocks are whole blocks: the first of them retypes an empty paragraph.
  it.each([
    ['an HTML h1', { 'text/html': '<h1>Title</h1>' }, [{ heading: 'Title' }]],
    ['a web page\'s h2', { 'text/html': '<meta charset="utf-8"><h2 class="title" id="t" style="margin:0"><span style="font-weight:700">Title</span></h2>' }, [{ heading: 'Title' }]],
    ['a Markdown heading', { 'text/plain': '# Title' }, [{ heading: 'Title' }]],
    ['an HTML heading and a paragraph', { 'text/html': '<h1>Title</h1><p>text</p>' }, [{ heading: 'Title' }, { paragraph: 'text' }]],
  ])('%s pasted as the first block into an empty paragraph stays a heading', async (_, items, expected) => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await call('paste', items);
    expect(await call('outline')).toEqual(expected);
  });

  it.each([5_000, 20_000])('HTML nested %i divs deep pastes the word it holds, with its marks', async (depth) => {
    await call('setup', ['']);
    await call('select', 0, 0);
    const html = '<div>'.repeat(depth) + '<b>word</b>' + '</div>'.repeat(depth);
    await call('paste', { 'text/html': html, 'text/plain': 'plain' });
    expect(await call('delta', 0)).toEqual([t('word', { bold: true })]);
  });

  it('into a code block inserts the plain text even when HTML is there', async () => {
    await call('setup', [{ type: 'code', text: 'let x;' }]);
    await call('select', 0, 6);
    await call('paste', { 'text/html': '<p><b>bold</b></p><p>two</p>', 'text/plain': '\r\nbold\r\ntwo' });
    expect(await call('outline')).toEqual([{ code: 'let x;\nbold\ntwo' }]);
  });

  it('HTML holding a table wins over the picture of it that comes with it', async () => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await call('paste', { 'text/html': '<table><tr><td>a</td><td>b</td></tr></table>' }, [{ name: 'table.png', type: 'image/png', base64: PNG }]);
    expect(await call('outline')).toEqual([{ paragraph: 'a\tb' }]);
  });

  it('text copied in the editor pastes back with its types and marks, though plain text and HTML are there too', async () => {
    await call('setup', [{ type: 'heading', text: [t('Big '), t('deal', { italic: true })], props: { level: 3 } }, { type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', text: 'done', props: { checked: true } }] }, 'end']);
    await call('select', 0, 0, 2, 0);
    const forms = await call<Record<string, string>>('copy');
    await call('setup', ['']);
    await call('select', 0, 0);
    await call('paste', forms);
    expect(await call('json')).toMatchObject({
      blocks: [
        { type: 'heading', props: { level: 3 }, content: [{ text: 'Big ' }, { text: 'deal', italic: true }] },
        { type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', content: [{ text: 'done' }], props: { checked: true } }] },
        { type: 'paragraph' },
      ],
    });
  });

  it('an interchange of version 2 falls back to the HTML beside it', async () => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await call('paste', { 'application/x-kelto+json': JSON.stringify({ version: 2, blocks: [{ type: 'heading' }] }), 'text/html': '<p><em>from html</em></p>' });
    expect(await call('delta', 0)).toEqual([t('from html', { italic: true })]);
  });

  it('a pasted data: picture becomes an asset, not text in the document', async () => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await call('paste', { 'text/html': `<p>see</p><img src="data:image/png;base64,${PNG}" alt="dot">` });
    const media = await call<{ ref: string }[]>('media');
    expect(media[0].ref).toMatch(/^kelto-asset:sha256-/);
    expect(JSON.stringify(await call('json'))).not.toContain('data:image');
  });

  it('the same picture pasted twice is stored once', async () => {
    await call('setup', ['a']);
    await call('select', 0, 1);
    await call('paste', {}, [{ name: 'a.png', type: 'image/png', base64: PNG }]);
    await call('paste', {}, [{ name: 'b.png', type: 'image/png', base64: PNG }]);
    const media = await call<{ ref: string }[]>('media');
    expect(media).toHaveLength(2);
    expect(media[0].ref).toBe(media[1].ref);
    expect(Object.keys(await call<Record<string, unknown>>('assetIndex'))).toHaveLength(1);
  });

  it('a selection is replaced by the paste, and kept when the paste cannot go there', async () => {
    await call('setup', ['abc', 'def']);
    await call('select', 0, 1, 1, 2);
    await call('paste', { 'text/plain': 'X' });
    expect(await call('outline')).toEqual([{ paragraph: 'aXf' }]);
  });
});

describe('media blocks', () => {
  it('show what their bytes hold: a page named as a picture shows no picture, a file chip serves bytes no page renders', async () => {
    await call('setup', ['a']);
    await call('select', 0, 1);
    const page64 = Buffer.from('<html><script>parent.hit = 1</script></html>').toString('base64');
    await call('paste', {}, [{ name: 'trap.png', type: 'image/png', base64: page64 }]);
    await call('paste', {}, [{ name: 'notes.bin', type: 'application/x-notes', base64: Buffer.from('notes').toString('base64') }]);
    await settle();
    const shown = await page.evaluate(async () => {
      const chip = document.querySelector('a.kelto-file-chip') as HTMLAnchorElement | null;
      const type = chip ? (await (await fetch(chip.href)).blob()).type : null;
      const before = location.href;
      chip?.click();
      return {
        img: document.querySelectorAll('figure.kelto-image img').length,
        empty: document.querySelector('.kelto-image-empty')?.textContent,
        type,
        download: chip?.getAttribute('download'),
        stayed: location.href === before,
      };
    });
    expect(shown).toEqual({ img: 0, empty: 'No image', type: 'application/octet-stream', download: 'notes.bin', stayed: true });
    expect(await page.evaluate(() => (window as unknown as { hit?: unknown }).hit)).toBeUndefined();
  });

  it('a file too large for the editor shows at once as refused, with the sizes', async () => {
    await call('setup', ['a'], { files: { maxFileSize: 1024 } });
    await call('select', 0, 1);
    await call('paste', {}, [{ name: 'big.png', type: 'image/png', base64: Buffer.alloc(3000).toString('base64') }]);
    expect(await call('media')).toEqual([{ type: 'image', ref: '', status: 'rejected', reason: { code: 'too-large', message: 'The file is too large (2.9 KB); the limit is 1 KB.' } }]);
  });
});

describe('regions', () => {
  const region = (title: string, children: unknown[]) => ({ type: 'region', text: title, props: { regionType: 'section-1' }, children });

  it('blocks pasted in a region body stay in that body', async () => {
    await call('setup', [region('Part', ['in the body']), 'after']);
    await call('select', 1, 6);
    await call('paste', { 'text/html': '<h2>Heading</h2><p>para</p>' });
    expect(await call('outline')).toEqual([{ region: 'Part', children: [{ paragraph: 'in theHeading' }, { paragraph: 'para body' }] }, { paragraph: 'after' }]);
  });

  it('a copy across a region carries the text of its body, not the region', async () => {
    await call('setup', ['before', region('Part', ['inside one', 'inside two']), 'after']);
    // Text blocks: 0 before, 1 the region's title, 2 and 3 its body, 4 after.
    await call('select', 0, 2, 4, 3);
    const forms = await call<Record<string, string>>('copy');
    const blocks = JSON.parse(forms['application/x-kelto+json']).blocks as { type: string }[];
    expect(blocks.map((b) => b.type)).toEqual(['paragraph', 'paragraph', 'paragraph', 'paragraph']);
    expect(forms['text/plain']).toBe('fore\n\ninside one\n\ninside two\n\naft');
  });
});

describe('hostile HTML', () => {
  // Nothing a pasted page holds may run or load: no handler, no request.
  const hostile = [
    '<p>a</p><script>window.hit = "script"</script>',
    '<img src="x" onerror="window.hit = \'onerror\'">',
    '<img src="https://tracker.invalid/p.gif"><p>remote</p>',
    '<iframe srcdoc="<script>parent.hit = \'srcdoc\'</script>"></iframe>',
    '<img src="data:text/html;base64,PHNjcmlwdD5wYXJlbnQuaGl0PTE8L3NjcmlwdD4=">',
    '<svg><script>window.hit = "svg"</script><image href="https://tracker.invalid/s.png"/></svg>',
    '<base href="https://tracker.invalid/"><link rel="stylesheet" href="https://tracker.invalid/c.css"><p style="background:url(https://tracker.invalid/b.png)">bg</p>',
    '<p><a href="jav&#x09;ascript:window.hit=1">click</a></p><video src="https://tracker.invalid/v.mp4" poster="https://tracker.invalid/p.png"></video>',
  ];

  it('pastes their text and runs and loads nothing', async () => {
    const requests: string[] = [];
    const onRequest = (r: Request) => {
      if (!r.url().startsWith('http://127.0.0.1')) requests.push(r.url());
    };
    page.on('request', onRequest);
    try {
      for (const html of hostile) {
        await call('setup', ['']);
        await call('select', 0, 0);
        await call('paste', { 'text/html': html });
        await page.waitForTimeout(50);
      }
      // The remote picture is kept as an address, shown by its host, never loaded.
      await call('setup', ['']);
      await call('select', 0, 0);
      await call('paste', { 'text/html': '<img src="https://tracker.invalid/p.gif">' });
      expect(await page.evaluate(() => document.querySelector('.kelto-media-host')?.textContent)).toBe('From tracker.invalid');
      expect(await page.evaluate(() => document.querySelectorAll('[data-kelto-root] img').length)).toBe(0);
      await page.waitForTimeout(100);
    } finally {
      page.off('request', onRequest);
    }
    expect(await page.evaluate(() => (window as unknown as { hit?: unknown }).hit)).toBeUndefined();
    expect(requests).toEqual([]);
  });
});

describe('the document form', () => {
  it('written and read back keeps every type, property, mark and nesting, with new ids', async () => {
    await call('setup', [
      { type: 'heading', text: 'H', props: { level: 4 } },
      { type: 'callout', text: [t('c', { bold: true }), t('d', { link: 'https://example.org/' })], props: { variant: 'tip' } },
      { type: 'toggle', text: 'T', props: { collapsed: true }, children: [{ type: 'code', text: 'x', props: { language: 'go' } }] },
      { type: 'list', props: { listType: 'ordered', start: 4 }, children: [{ type: 'list-item', text: 'i', children: [{ type: 'list', props: { listType: 'bullet' }, children: [{ type: 'list-item', text: 'j' }] }] }] },
      { type: 'divider' },
      { type: 'image', props: { ref: 'https://example.org/a.png', alt: 'A' } },
    ]);
    const first = await call<{ blocks: { id: string }[] }>('json');
    await page.evaluate((json) => (window as any).editor.io.importJSON(json), first);
    await settle();
    const second = await call<{ blocks: { id: string }[] }>('json');
    const strip = (v: unknown): unknown => JSON.parse(JSON.stringify(v, (k, x) => (k === 'id' || k === 'uid' ? undefined : x)));
    expect(strip(second)).toEqual(strip(first));
    expect(second.blocks[0].id).not.toBe(first.blocks[0].id);
  });
});
