// Long and hostile pastes in Chromium: read and inserted in slices, the page answering
// a posted message (a key, a click) within the bound while they run, and landing whole,
// in order, as one undo step.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../testing/engine';
import { freezeBoundMs, startWatchdog, stopWatchdog } from '../testing/watchdog';

let h: Harness;
let page: Page;

const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as any).keltoPreset[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, '../testing/preset'));
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

/** Makes HTML in the page with `make` (its source): the test's work, done before any watch begins. */
async function made(make: string): Promise<void> {
  await page.evaluate(([source]) => {
    (window as unknown as { __html: string }).__html = (0, eval)(source as string)() as string;
  }, [make] as const);
}

/** Fires a paste at the caret of what the page holds as `__html` (HTML) or `__text` (plain text). */
function firePaste(held: '__html' | '__text'): Promise<void> {
  return page.evaluate((name) => {
    const data = new DataTransfer();
    data.setData(name === '__html' ? 'text/html' : 'text/plain', (window as unknown as Record<string, string>)[name]);
    const target = document.getSelection()?.anchorNode?.parentElement ?? document.querySelector('[data-kelto-root]')!;
    target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, held);
}

/** Pastes the HTML made, and waits until the editor's last block reads `last`. */
async function pasteMade(last: string): Promise<void> {
  await firePaste('__html');
  await page.waitForFunction((text) => ((window as any).editor.children.at(-1)?.textBehaviour?.string ?? '') === text, last, { timeout: 300_000, polling: 100 });
}

const paragraphs = (n: number) => `() => Array.from({ length: ${n} }, (_, i) => '<p>Paragraphe ' + i + ' <b>gras</b></p>').join('')`;

describe('a long paste', () => {
  it('lands whole and in order between the head and the tail of the paragraph, and one undo takes it all back', async () => {
    await call('setup', ['HEADtail']);
    await call('select', 0, 4);
    await made(paragraphs(1500));
    await pasteMade('Paragraphe 1499 grastail');
    const outline = await call<{ paragraph: string }[]>('outline');
    expect(outline).toHaveLength(1500);
    expect(outline[0]).toEqual({ paragraph: 'HEADParagraphe 0 gras' });
    expect(outline.slice(1, -1).every((b, i) => b.paragraph === `Paragraphe ${i + 1} gras`)).toBe(true);
    await call('undo');
    await page.waitForFunction(() => (window as any).editor.children.length === 1, null, { timeout: 60_000 });
    expect(await call('outline')).toEqual([{ paragraph: 'HEADtail' }]);
  });
});

describe('a long paste far below the view', () => {
  // The paste is long against what stands near the caret: the list draws whole runs of
  // blocks, whose lengths follow the blocks' random ids, so the bound is a third of it.
  const count = 1_200;
  it('leaves the paragraphs far from the view off the page while it lands, the caret after it', async () => {
    await call('setup', ['HEADtail']);
    await call('select', 0, 4);
    // Paragraphs of some 400 words: a slice of the paste holds a dozen of them.
    await made(`() => Array.from({ length: ${count} }, (_, i) => '<p>Paragraphe ' + i + ' ' + 'la pluie tombait encore sur les toits du port. '.repeat(45) + '</p>').join('')`);
    // The most blocks drawn in the editor at any frame of the paste.
    await page.evaluate(() => {
      const w = window as unknown as { __most: number; __frames: number };
      w.__most = 0;
      const frame = () => {
        w.__most = Math.max(w.__most, document.querySelectorAll('[data-kelto-root] [data-block-id]').length);
        w.__frames = requestAnimationFrame(frame);
      };
      frame();
    });
    await firePaste('__html');
    // Landed, the caret in the last paragraph, which holds what followed the caret.
    const last = (count: number) => {
      const editor = (window as any).editor;
      const block = document.getSelection()?.focusNode?.parentElement?.closest('[data-block-id]');
      return editor.children.length === count && !!block && block.getAttribute('data-block-id') === editor.children.at(-1).id;
    };
    await page.waitForFunction(last, count, { timeout: 300_000, polling: 100 });
    const most = await page.evaluate(() => {
      const w = window as unknown as { __most: number; __frames: number };
      cancelAnimationFrame(w.__frames);
      return w.__most;
    });
    expect(most).toBeLessThan(count / 3);
    const outline = await call<{ paragraph: string }[]>('outline');
    expect(outline.map((b) => b.paragraph.split(' ').slice(0, 2).join(' '))).toEqual(['HEADParagraphe 0', ...Array.from({ length: count - 1 }, (_, i) => `Paragraphe ${i + 1}`)]);
    expect(outline[count - 1].paragraph.endsWith('port.tail')).toBe(true);
  }, 300_000);
});

describe('pastes that froze the window', () => {
  it.each([
    ['HTML nested 100,000 deep around a bold word', `() => '<div>'.repeat(100000) + '<b>word</b>' + '</div>'.repeat(100000)`, 'word'],
    ['2 MB of HTML, 13,000 paragraphs', `() => Array.from({ length: 13000 }, (_, i) => '<p style="margin:0">the wind turned over the moor and <b>Martha</b> watched the sea ' + i + ' rise under grey clouds.</p>').join('\\n')`, 'the wind turned over the moor and Martha watched the sea 12999 rise under grey clouds.'],
  ])('%s: the page answers within the bound throughout', async (_, make, last) => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await made(make);
    await startWatchdog(page);
    await pasteMade(last);
    const watched = await stopWatchdog(page);
    expect(watched.longest).toBeLessThan(freezeBoundMs);
  });
});

describe('a paste of one paragraph of a million characters, as HTML', () => {
  it('is drawn a few paragraphs a frame, lands whole, and one undo takes it all back', async () => {
    await call('setup', ['AVANT|APRÈS']);
    await call('select', 0, 6);
    await made(`() => '<p>' + Array.from({ length: 16000 }, (_, i) => 'Il pleuvait ' + (i % 10 ? '' : '<i>encore</i> ') + 'sur la ville ' + i + '. ').join('') + 'Fin</p>'`);
    // The blocks the editor holds at each frame.
    await page.evaluate(() => {
      const counts: number[] = [];
      const frame = () => {
        counts.push((window as any).editor.children.length);
        (window as unknown as { __frames: number }).__frames = requestAnimationFrame(frame);
      };
      (window as unknown as { __counts: number[] }).__counts = counts;
      frame();
    });
    await firePaste('__html');
    await page.waitForFunction(() => ((window as any).editor.children.at(-1)?.textBehaviour?.string ?? '').endsWith('FinAPRÈS'), null, { timeout: 300_000, polling: 100 });
    const counts = await page.evaluate(() => {
      cancelAnimationFrame((window as unknown as { __frames: number }).__frames);
      return (window as unknown as { __counts: number[] }).__counts;
    });
    const texts = (await call<{ paragraph: string }[]>('outline')).map((b) => b.paragraph);
    expect(texts.length).toBeGreaterThan(100);
    const growth = Math.max(...counts.slice(1).map((n, i) => n - counts[i]));
    expect(growth).toBeLessThanOrEqual(20);
    const html = await page.evaluate(() => (window as unknown as { __html: string }).__html);
    const line = html.slice(3, -4).replace(/<\/?i>/g, '');
    expect(texts.join(' ')).toBe(`AVANT|${line}APRÈS`);
    await call('undo');
    await page.waitForFunction(() => (window as any).editor.children.length === 1, null, { timeout: 60_000 });
    expect(await call('outline')).toEqual([{ paragraph: 'AVANT|APRÈS' }]);
  }, 300_000);
});

describe('a paste of one huge line', () => {
  it('lands as paragraphs of at most 4,000 characters holding the whole line, the page answering within the bound', async () => {
    await call('setup', ['AVANT|APRÈS']);
    await call('select', 0, 6);
    await page.evaluate(() => {
      (window as unknown as { __text: string }).__text = 'Il pleuvait sur la ville depuis le matin. '.repeat(75_000) + 'Fin';
    });
    await startWatchdog(page);
    await firePaste('__text');
    await page.waitForFunction(() => ((window as any).editor.children.at(-1)?.textBehaviour?.string ?? '').endsWith('matin. FinAPRÈS'), null, { timeout: 300_000, polling: 100 });
    expect((await stopWatchdog(page)).longest).toBeLessThan(freezeBoundMs);
    const texts = (await call<{ paragraph: string }[]>('outline')).map((b) => b.paragraph);
    expect(texts.length).toBeGreaterThan(750);
    expect(Math.max(...texts.slice(1, -1).map((t) => t.length))).toBeLessThanOrEqual(4000);
    const line = await page.evaluate(() => (window as unknown as { __text: string }).__text);
    expect(texts.join(' ')).toBe(`AVANT|${line}APRÈS`);
  }, 300_000);
});
