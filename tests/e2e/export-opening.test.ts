// A long book in the export dialog: its opening's pages show first, while the whole
// book is laid out; then the whole book's layout takes their place, with its own page
// count. Every state the pages go through is recorded in the page as it happens.
import { Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerText, createBook, novelSnapshot, openFirstForTyping } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';
import { until } from './wait';

const sentence = 'the rain came down over the quiet town and she walked slowly toward the river where lights trembled';

/** Three chapters of 40 paragraphs of 180 words: 21,600 words, about 80 manuscript pages. */
function longBook(): Promise<Uint8Array> {
  const paragraph = Array.from({ length: 10 }, () => sentence).join(' ') + '.';
  const chapters = ['One', 'Two', 'Three'].map((title) => `#chapter ${title}\n${Array.from({ length: 40 }, () => `  p ${paragraph}`).join('\n')}`);
  return novelSnapshot(chapters.join('\n'));
}

describe('a long book in the export dialog', () => {
  let app: VelnorApp;
  let home: string | undefined;

  beforeAll(async () => {
    const env = { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', LANGUAGE: 'en' };
    const setup = await startApp({ env });
    const now = new Date().toISOString();
    await createBook(setup, { format: 1, schema: 3, id: '3c9d2e1f-7a6b-4c5d-8e9f-0a1b2c3d4e5f', title: 'Rain', words: 21_600, createdAt: now, updatedAt: now }, await longBook());
    await setup.stop({ keepHome: true });
    app = await startApp({ env, home: setup.home });
    home = setup.home;
  });

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('shows the opening’s pages while the whole book lays out, then the whole book’s', async () => {
    const a = app;
    await openFirstForTyping(a);
    // Each state of the pages: its preview id, its number of pages, whether a layout is under way.
    await a.script(`
      window.pageStates = [];
      const note = () => {
        const pages = document.querySelector('.export .pages');
        if (!pages) return;
        const state = [Number(pages.dataset.id), pages.querySelectorAll('[data-page]').length, pages.getAttribute('aria-busy')];
        if (JSON.stringify(state) !== JSON.stringify(window.pageStates.at(-1))) window.pageStates.push(state);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-id', 'aria-busy'] });`);
    await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);

    const summary = await until('the whole book laid out', () =>
      a.script<string | null>(`
        const pages = document.querySelector('.export .pages');
        return pages?.getAttribute('aria-busy') === 'false' && pages.querySelector('[data-page="0"] img') ? document.querySelector('.export .summary').textContent : null;`),
    );
    const states = await a.script<[number, number, string][]>(`return window.pageStates`);
    const [opening, whole] = [states[0], states.at(-1)!];
    // First the opening: a few pages of its own id, shown while the layout goes on.
    expect(opening[2]).toBe('true');
    expect(opening[1]).toBeGreaterThan(10);
    // Then the whole book, under a newer id, with every page and its real count.
    expect(whole[0]).toBeGreaterThan(opening[0]);
    expect(whole[1]).toBeGreaterThan(opening[1] + 30);
    expect(summary).toBe(`21,600 words · about ${whole[1]} pages`);
    expect(states.every(([id, , busy]) => id === whole[0] || busy === 'true')).toBe(true);
    // The whole book's pages are the ones asked for now; the opening's are out of date.
    expect((await answerText(a, 'export_page_svg', { id: whole[0], index: 0 })).slice(0, 6)).toBe('"<?xml');
    expect(await answerText(a, 'export_page_svg', { id: opening[0], index: 0 })).toBe(`failed: bad request: preview ${opening[0]} is out of date`);
  });
});
