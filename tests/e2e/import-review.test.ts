// The import review in the real window: a French manuscript dropped on the library,
// checked in its preview (a question card opens room above its chapter), left for
// later, found again after a crash, resumed as it was left and made a book, which opens
// from the index of its manuscript written with it.
// The manuscript was written with the corpus script's DOCX writer: a title and three
// "Chapitre n" lines in body style, each before 720 words of prose, which the analysis
// reads as likely chapters.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, describe, expect, it } from 'vitest';
import { removeTree, startApp, type VelnorApp } from './harness';
import { press, typeInManuscript } from './writer';
import { until } from './wait';
import { soon } from './wait';

const manuscript = join(import.meta.dirname, '../fixtures/import-review/chapitres.docx');
const questions = (app: VelnorApp) => app.script<string[]>(`return [...document.querySelectorAll('[data-question]')].map((q) => q.dataset.question)`);
const click = (app: VelnorApp, selector: string) => app.driver.findElement(By.css(selector)).click();
const lastParagraph = `const ps = document.querySelectorAll('.manuscript .kelto-paragraph'); return ps[ps.length - 1].textContent`;

interface PendingMeta {
  id: string;
  title: string;
  words: number;
  drawer: string | null;
  answered: string[];
  edited: boolean;
}

describe('reviewing an import', () => {
  let app: VelnorApp | null = null;
  let home = '';
  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('drops a manuscript and shows its preview with the plan and its questions', async () => {
    app = await startApp();
    home = app.home;
    await app.dropFiles([manuscript]);
    await until('the summary', () => app!.script<boolean>(`return document.querySelector('.new-row')?.dataset.import === 'ready'`));
    await soon(() => app!.script<string>(`return document.querySelector('.new-row .summary').textContent`)).toBe('Three chapters.');
    await soon(() => app!.script<string>(`return document.querySelector('input.title-field').value`)).toBe('Le Grand Hiver');
    await app.script(`document.querySelector('input.title-field').focus()`);
    await press(app, Key.RETURN);
    await until('the review', () => app!.script<boolean>(`return !!document.querySelector('[data-review] [data-review-pill]')`));
    await soon(() => app!.script<string>(`return document.querySelector('[data-review-pill] b').textContent`)).toBe('chapitres.docx');
    await soon(() => app!.script<string>(`return document.querySelector('.plan [data-review-title]').textContent`)).toBe('Le Grand Hiver');
    await soon(() => app!.script<number>(`return document.querySelectorAll('.plan .row.place').length`)).toBe(3);
    await until('three questions', async () => (await questions(app!)).length === 3);
    await soon(() => questions(app!)).toEqual(['chapter:0', 'chapter:7', 'chapter:14']);
  });

  it('opens room above each questioned chapter: its card height plus 20, less the margin already there', async () => {
    const a = app!;
    const rooms = () =>
      a.script<{ key: string; h: number; m: number; padding: number; below: number }[]>(
        `return [...document.querySelectorAll('.manuscript .kelto-region')].map((region, i) => {
           const card = document.querySelectorAll('[data-question]')[i];
           const seam = region.querySelector(':scope > .kelto-region-seam');
           const h = Math.ceil(card.getBoundingClientRect().height);
           return { key: card.dataset.question, h, m: parseFloat(getComputedStyle(seam).marginTop) || 0,
                    padding: parseFloat(getComputedStyle(region).paddingTop) || 0,
                    below: Math.round(seam.getBoundingClientRect().top - card.getBoundingClientRect().bottom) };
         });`,
      );
    const shown = await until('the room laid out', async () => {
      const r = await rooms();
      return r[0]?.padding > 0 ? r : null;
    });
    for (const room of shown) {
      expect(room.padding, room.key).toBe(Math.max(0, room.h + 20 - room.m));
      expect(Math.abs(room.below - 10), room.key).toBeLessThanOrEqual(1);
    }
    await click(a, '[data-question="chapter:0"] [data-act="yes"]');
    await until('the question answered', async () => (await questions(a)).length === 2);
    const first = () =>
      a.script<{ gap: boolean; padding: number }>(
        `const region = document.querySelector('.manuscript .kelto-region');
         return { gap: region.hasAttribute('data-review-gap'), padding: parseFloat(getComputedStyle(region).paddingTop) || 0 };`,
      );
    await until('the room gone', async () => !(await first()).gap);
    await soon(() => first()).toEqual({ gap: false, padding: 0 });
  });

  it('is left for later, survives a crash and comes back as it was left', async () => {
    let a = app!;
    await click(a, '[data-drawer="aside"]');
    await until('the drawer', () => a.script<boolean>(`return !!document.querySelector('[data-drawer-open="aside"]')`));
    // An edit of the text: the last paragraph gets a sentence more.
    await typeInManuscript(a, ' Fin.');
    await until('the edit', () => a.script<boolean>(`${lastParagraph}.endsWith(' Fin.')`));
    // Escape out of the text: the drawer closes first, then the leave card shows.
    await press(a, Key.ESCAPE);
    await until('the drawer closed', () => a.script<boolean>(`return !document.querySelector('[data-drawer-open]')`));
    await press(a, Key.ESCAPE);
    await until('the leave card', () => a.script<boolean>(`return !!document.querySelector('[data-card="leave"]')`));
    await click(a, '[data-act="later"]');
    await until('the library again', () => a.script<boolean>(`return !document.querySelector('[data-review]') && !!document.querySelector('.row.waiting')`));
    const [stored] = await a.invoke<PendingMeta[]>('import_pending_list');
    expect(stored).toMatchObject({ title: 'Le Grand Hiver', drawer: null, answered: ['chapter:0'], edited: true });
    expect(stored.words).toBeGreaterThan(2000);

    await a.kill();
    a = app = await startApp({ home });
    const card = await until('the pending card', () =>
      a.script<{ title: string; row: number } | null>(
        `const row = [...document.querySelectorAll('.row')].find((r) => r.classList.contains('waiting'));
         return row ? { title: row.querySelector('.title').textContent, row: Number(row.dataset.row) } : null;`,
      ),
    );
    expect(card.title).toBe('Le Grand Hiver');
    const [again] = await a.invoke<PendingMeta[]>('import_pending_list');
    expect(again.words).toBe(stored.words);
    await click(a, `.row[data-row="${card.row}"]`);
    await until('the card selected', () => a.script<boolean>(`return !!document.querySelector('.row.selected.waiting')`));
    await press(a, Key.RETURN);
    await until('the review resumed', () => a.script<boolean>(`return !!document.querySelector('[data-review]')`));
    await until('two questions', async () => (await questions(a)).length === 2);
    await soon(() => questions(a)).toEqual(['chapter:7', 'chapter:14']);
    await soon(() => a.script<boolean>(`${lastParagraph}.endsWith(' Fin.')`)).toBe(true);
  });

  it('creates the book with its chapters; the pending import is gone', async () => {
    const a = app!;
    await click(a, '[data-act="create"]');
    await until('the create card', () => a.script<boolean>(`return !!document.querySelector('[data-card="create"]')`));
    await soon(() => a.script<number>(`return document.querySelectorAll('[data-card="create"] .point').length`)).toBe(2);
    await click(a, '[data-act="anyway"]');
    await until('the new book open', () =>
      a.script<boolean>(`const stage = document.querySelector('.stage.book'); return !!stage && stage.dataset.bookId !== 'preview' && !document.querySelector('[data-review]')`),
    );
    const seams = `[...document.querySelectorAll('.manuscript .kelto-region-seam')].map((s) => s.textContent.trim())`;
    await soon(() => a.script<string[]>(`return ${seams}`)).toContain('Chapter 1');
    // The last chapter starts thousands of pixels below the first screen: it is drawn as the view nears it.
    await soon(() => a.script<string[]>(`document.querySelector('.sheet').scrollTop = 1e9; return ${seams}`)).toContain('Chapter 3');
    // Its first opening took the tree from the index written with the book.
    await soon(() => a.script<number>(`return performance.getEntriesByName('velnor:open:indexed').length`)).toBe(1);
    const books = readdirSync(a.libraryFolder).filter((f) => f.endsWith('.velnor'));
    expect(books).toEqual(['Le Grand Hiver.velnor']);
    const pending = join(a.dataFolder, 'pending-imports');
    await until('the pending import dropped', async () => !existsSync(pending) || readdirSync(pending).length === 0);
    expect(await a.invoke<unknown[]>('import_pending_list')).toEqual([]);
  });
});
