// Blocks as wholes in Chromium: moving the selected blocks by keyboard,
// dragging a selection inside the editor or dropping content from elsewhere,
// chunked rendering of long lists, and the caret kept in view.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../testing/engine';

let h: Harness;
let page: Page;

const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as any).keltoPreset[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
type Point = { x: number; y: number };

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, '../testing/preset'));
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

describe('moving blocks', () => {
  const list = (texts: string[]) => ({ type: 'list', props: { listType: 'bullet' }, children: texts.map((t) => ({ type: 'list-item', text: t })) });

  it('a selection over a paragraph and the next heading moves both past the block above, and back down', async () => {
    await call('setup', ['above', 'para', { type: 'heading', text: 'head', props: { level: 2 } }, 'below']);
    await call('select', 1, 1, 2, 2);
    await call('exec', 'block:move-up');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'para' }, { heading: 'head' }, { paragraph: 'above' }, { paragraph: 'below' }]);
    expect(await call('selection')).toEqual({ anchor: [0, 1], focus: [1, 2] });
    await call('exec', 'block:move-down');
    await call('exec', 'block:move-down');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'above' }, { paragraph: 'below' }, { paragraph: 'para' }, { heading: 'head' }]);
    await call('exec', 'block:move-down');
    await settle();
    expect((await call<unknown[]>('outline')).at(-1)).toEqual({ heading: 'head' });
  });

  it('the first block of a list item\'s children does not move up; a selection into a nested item moves the top-level run', async () => {
    await call('setup', ['top', { type: 'list', props: { listType: 'bullet' }, children: [{ type: 'list-item', text: 'item', children: [list(['sub1', 'sub2'])] }] }, 'end']);
    const before = await call('outline');
    await call('select', 2, 0);
    await call('exec', 'block:move-up');
    await settle();
    expect(await call('outline')).toEqual(before);
    await call('select', 0, 1, 2, 1);
    await call('exec', 'block:move-down');
    await settle();
    expect(((await call<unknown[]>('outline'))[0] as Record<string, unknown>).paragraph).toBe('end');
  });
});

describe('dragging', () => {
  it('text dragged to a later point of its paragraph lands where the pointer was, measured after the removal', async () => {
    await call('setup', ['one two three four']);
    await call('select', 0, 4, 0, 8);
    const from = await call<Point>('pointOf', 0, 5);
    const to = await call<Point>('pointOf', 0, 14);
    const { started, target } = await call<{ started: boolean; target: unknown }>('drag', from, to);
    await settle();
    expect(started).toBe(true);
    expect(target).toEqual({ text: 'one two three four', offset: 14, side: 'inside', kind: 'move' });
    expect(await call('outline')).toEqual([{ paragraph: 'one three two four' }]);
    await call('undo');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'one two three four' }]);
  });

  it('onto a point inside itself shows no indicator and the drop does nothing', async () => {
    await call('setup', ['one two three']);
    await call('select', 0, 2, 0, 10);
    const from = await call<Point>('pointOf', 0, 4);
    const to = await call<Point>('pointOf', 0, 7);
    const { target, effect } = await call<{ target: unknown; effect: string }>('drag', from, to);
    await settle();
    expect(target).toBeNull();
    expect(effect).toBe('none');
    expect(await call('outline')).toEqual([{ paragraph: 'one two three' }]);
  });

  it('with Alt held copies instead of moving', async () => {
    await call('setup', ['abc', 'xyz']);
    await call('select', 0, 0, 0, 3);
    const from = await call<Point>('pointOf', 0, 1);
    const to = await call<Point>('pointOf', 1, 3);
    const { target } = await call<{ target: { kind: string } }>('drag', from, to, { alt: true });
    await settle();
    expect(target.kind).toBe('content');
    expect(await call('outline')).toEqual([{ paragraph: 'abc' }, { paragraph: 'xyzabc' }]);
  });

  it('a selected paragraph dropped two blocks lower moves there', async () => {
    await call('setup', ['first', 'second', 'third']);
    await call('select', 0, 0, 0, 5);
    const from = await call<Point>('pointOf', 0, 2);
    const to = await call<Point>('pointOf', 2, 5);
    await call('drag', from, to);
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: '' }, { paragraph: 'second' }, { paragraph: 'thirdfirst' }]);
  });

  it('files over an editor without file handlers show no indicator', async () => {
    await call('setup', ['text'], { preset: 'text' });
    expect(await page.evaluate(() => (window as any).editor.registries.pasteFileHandlers.length)).toBe(0);
    const to = await call<Point>('pointOf', 0, 2);
    const result = await page.evaluate((p) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([1])], 'a.bin'));
      const el = document.elementFromPoint(p.x, p.y)!;
      el.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true, clientX: p.x, clientY: p.y }));
      return { target: (window as any).keltoPreset.dropTarget(), effect: data.dropEffect };
    }, to);
    expect(result).toEqual({ target: null, effect: 'none' });
  });

  it('content from elsewhere drops at the pointer; a drop between blocks without text makes a paragraph there', async () => {
    await call('setup', ['abc', { type: 'divider' }]);
    const to = await call<Point>('pointOf', 0, 1);
    await call('drag', to, to, { data: { 'text/plain': 'X' } });
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'aXbc' }, 'divider']);
    const hr = await page.evaluate(() => {
      const r = document.querySelector('hr.kelto-divider')!.getBoundingClientRect();
      return { x: r.left + 10, y: r.bottom + 3 };
    });
    await call('drag', hr, hr, { data: { 'text/plain': 'after' } });
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'aXbc' }, 'divider', { paragraph: 'after' }]);
  });
});

describe('chunked rendering', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => `block ${i}`);

  it.each([
    [499, false],
    [500, true],
  ])('%i top-level blocks render chunked: %s', async (n, chunked) => {
    await call('setup', many(n));
    expect(await call('chunked')).toBe(chunked);
    expect((await call<number>('chunksIn', '[data-kelto-root]')) > 0).toBe(chunked);
  });

  it('once on, chunks stay down to 250 blocks and go below', async () => {
    await call('setup', many(520));
    await call('keepTop', 300);
    expect(await call('chunked')).toBe(true);
    await call('keepTop', 249);
    expect(await call('chunked')).toBe(false);
    expect(await call('chunksIn', '[data-kelto-root]')).toBe(0);
  });

  it.each([
    ['a region', (children: string[]) => ({ type: 'region', text: 'Part', children }), '.kelto-region-body'],
    ['a toggle', (children: string[]) => ({ type: 'toggle', text: 'T', children }), '.kelto-toggle-body'],
  ])('%s body of 500 blocks chunks like the top level, 499 do not, and it keeps its chunks down to 250', async (_, body, selector) => {
    // Chunk boundaries fall where a block's id hashes to one value in 64, and ids are
    // random: a body that chunks has at least one chunk, not always two.
    await call('setup', [body(many(500))]);
    expect(await call<number>('chunksIn', selector)).toBeGreaterThan(0);
    await page.evaluate(async () => {
      const editor = (window as any).editor;
      const owner = editor.children[0];
      for (const b of owner.children.slice(300)) editor.edits.delete(b);
      await editor.commit();
    });
    await settle();
    expect(await call<number>('chunksIn', selector)).toBeGreaterThan(0);
    await call('setup', [body(many(499))]);
    expect(await call('chunksIn', selector)).toBe(0);
  });
});

describe('the caret in view', () => {
  it('typing on the bottom line of a scrolled editor keeps the caret 8 px clear of the edge', async () => {
    await call('setup', Array.from({ length: 40 }, (_, i) => `line ${i}`));
    await page.evaluate(() => {
      const host = document.getElementById('editor')!;
      host.style.cssText = 'height: 200px; overflow-y: auto;';
      host.scrollTop = 0;
    });
    // The caret on a line just below the visible band: typing there scrolls it in.
    const index = await page.evaluate(() => {
      const host = document.getElementById('editor')!;
      const bottom = host.getBoundingClientRect().bottom;
      const blocks = [...document.querySelectorAll('[data-kelto-root] .kelto-paragraph')];
      return blocks.findIndex((b) => b.getBoundingClientRect().top >= bottom - 4);
    });
    await call('select', index, 0);
    await page.keyboard.type('x');
    await settle();
    await settle();
    const gap = await page.evaluate(() => {
      const host = document.getElementById('editor')!;
      const range = document.getSelection()!.getRangeAt(0).cloneRange();
      range.collapse(true);
      const caret = range.getBoundingClientRect();
      return host.getBoundingClientRect().bottom - caret.bottom;
    });
    expect(gap).toBeGreaterThanOrEqual(7.5);
    expect(gap).toBeLessThanOrEqual(9);
    await page.evaluate(() => (document.getElementById('editor')!.style.cssText = ''));
  });
});
