// Clicks beside the text with the real pointer, then typing with the real keyboard: a
// click in the page's margins, below the last line or in the space between two blocks
// leaves the caret in the nearest text, and what is typed then is written there.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, openByClick, until } from './writer';

const manifest = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });
const wrapped = 'Marthe regardait la mer monter sous le ciel gris, et le phare au loin clignotait. '.repeat(3).trim();

/** Page code: the texts of the manuscript's paragraphs. */
const paragraphs = `return [...document.querySelectorAll('.manuscript .kelto-paragraph')].map((p) => p.textContent)`;

/** Where things stand in the view: each paragraph's box and the offset where its second line starts (-1: one line). */
interface Layout {
  paragraphs: { left: number; right: number; top: number; bottom: number; firstLineBottom: number; secondLine: number }[];
  screen: { x: number; y: number };
}
const layoutOf = (app: VelnorApp) =>
  app.script<Layout>(`
    const lines = (p) => {
      // The offset where the second line starts: the first letter drawn below the first one
      const text = p.querySelector('[data-kelto-text]')?.firstChild ?? p.firstChild;
      const range = document.createRange();
      // (a letter that starts a line also has an empty box at the end of the line before)
      const top = (i) => { range.setStart(text, i); range.setEnd(text, i + 1); const rects = range.getClientRects(); return rects[rects.length - 1].top; };
      const first = top(0);
      let second = -1;
      // (the blank where the line wraps is drawn on neither line)
      for (let i = 1; i < text.length; i++) if (text.data[i] !== ' ' && top(i) > first + 2) { second = i; break; }
      range.setStart(text, 0); range.setEnd(text, 1);
      return { firstLineBottom: range.getClientRects()[0].bottom, secondLine: second };
    };
    const paragraphs = [...document.querySelectorAll('.manuscript .kelto-paragraph')].map((p) => {
      const b = p.getBoundingClientRect();
      return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, ...lines(p) };
    });
    return { paragraphs, screen: { x: window.screenX, y: window.screenY } };`);

describe('a click beside the text, then typing', () => {
  const home = sharedHome('caret');
  let app: VelnorApp;
  beforeAll(async () => {
    // The library lists the books it finds when it starts.
    const setup = await startApp({ home });
    try {
      await createBook(
        setup,
        manifest('3d1f6b2a-8c4e-4f7a-9b2d-5e6f7a8b9c0d', 'Marges'),
        await novelSnapshot(`
          #chapter Un
            p Le vent tournait sur la lande.
            p ${wrapped}
            p Il pleuvait.
          #chapter Deux
            p La nuit tomba.`),
      );
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 1000 });
    await openByClick(app, 'Marges');
    await until('the manuscript', async () => (await app.script<string[]>(paragraphs)).length === 4);
    // The whole page in view, from the title down.
    await app.script(`document.querySelector('.sheet').scrollTop = 0`);
    await until('the text in view', async () => (await layoutOf(app)).paragraphs.every((p) => p.top > 100 && p.bottom < 880));
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** A click of the real pointer at a point of the page, then keys typed on the real keyboard. */
  async function clickAndType(x: number, y: number, text: string): Promise<void> {
    const { screen } = await layoutOf(app);
    activateWindow(app);
    spawnSync('xdotool', ['mousemove', String(Math.round(screen.x + x)), String(Math.round(screen.y + y)), 'click', '1'], { stdio: 'ignore', timeout: 10_000 });
    spawnSync('xdotool', ['type', '--delay', '40', text], { stdio: 'ignore', timeout: 10_000 });
  }

  type Case = [where: string, point: (l: Layout) => { x: number; y: number }, typed: string, expected: (before: string[], layout: Layout) => string[]];
  const cases: Case[] = [
    [
      'in the right margin, 40 px beside a line: at the line’s end',
      ({ paragraphs: [p] }) => ({ x: p.right + 40, y: (p.top + p.firstLineBottom) / 2 }),
      ' Vite.',
      ([a, ...rest]) => [a + ' Vite.', ...rest],
    ],
    [
      'in the left margin beside the second line of a paragraph: at that line’s start',
      ({ paragraphs: [, p] }) => ({ x: p.left - 30, y: p.firstLineBottom + (p.firstLineBottom - p.top) / 2 }),
      'Oui ',
      (before, { paragraphs: ps }) => before.map((t, i) => (i === 1 ? t.slice(0, ps[1].secondLine) + 'Oui ' + t.slice(ps[1].secondLine) : t)),
    ],
    [
      'below the last line: at the end of the text',
      ({ paragraphs: ps }) => ({ x: ps[3].left + 100, y: ps[3].bottom + 80 }),
      ' Fin.',
      (before) => before.map((t, i) => (i === 3 ? t + ' Fin.' : t)),
    ],
    [
      'between two chapters, nearer the text above: at that text’s end',
      ({ paragraphs: ps }) => ({ x: ps[2].left + 200, y: ps[2].bottom + 24 }),
      ' Encore.',
      (before) => before.map((t, i) => (i === 2 ? t + ' Encore.' : t)),
    ],
    [
      'in the right margin between two chapters: at the end of the text above',
      ({ paragraphs: ps }) => ({ x: ps[2].right + 40, y: ps[2].bottom + 24 }),
      '!',
      (before) => before.map((t, i) => (i === 2 ? t + '!' : t)),
    ],
  ];
  it.each(cases)('a click %s', async (_where, point, typed, expected) => {
    const layout = await layoutOf(app);
    expect(layout.paragraphs[1].secondLine).toBeGreaterThan(0);
    const before = await app.script<string[]>(paragraphs);
    const want = expected(before, layout);
    const { x, y } = point(layout);
    await clickAndType(x, y, typed);
    await until(`“${typed}” in the text`, async () => JSON.stringify(await app.script<string[]>(paragraphs)) === JSON.stringify(want)).catch(async (e) => {
      throw new Error(`${(e as Error).message}: the paragraphs read ${JSON.stringify(await app.script<string[]>(paragraphs))}`);
    });
    expect(await app.script<boolean>(`return document.activeElement?.matches('.manuscript [data-kelto-root]') ?? false`)).toBe(true);
  });
});
