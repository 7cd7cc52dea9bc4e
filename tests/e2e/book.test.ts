// The main road of a writer in the real application: a book made in the library
// window, written, saved, killed before the autosave and opened again with the
// crash journal; and the library window's rename, duplicate, trash and restore,
// each checked on disk.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { By, Key, type WebElement } from 'selenium-webdriver';
import { startApp, type VelnorApp } from './harness';

interface Entry {
  id: string;
  path: string;
  manifest: Record<string, unknown>;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(what: string, probe: () => Promise<T | undefined | null | false>, timeoutMs = 15_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value as T;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const rowOf = async (app: VelnorApp, title: string): Promise<WebElement> => {
  const n = await until(`the row of ${title}`, () =>
    app.script<number | null>(
      `const row = [...document.querySelectorAll('.row')].find((r) => r.querySelector('.title')?.textContent === arguments[0]);
       return row ? Number(row.dataset.row) : null;`,
      title,
    ),
  );
  return app.driver.findElement(By.css(`.row[data-row="${n}"]`));
};

/** Clicks a book's row until its book screen shows: the first click selects, the next opens. */
async function openByClick(app: VelnorApp, title: string): Promise<void> {
  await until(`the book screen of ${title}`, async () => {
    if ((await app.driver.findElements(By.css('.book'))).length > 0) return true;
    try {
      await (await rowOf(app, title)).click();
    } catch {
      // the row was drawn again meanwhile: look it up anew
    }
    await sleep(300);
    return (await app.driver.findElements(By.css('.book'))).length > 0;
  });
}

const statusOf = (app: VelnorApp) => app.script<string | null>(`return document.querySelector('.status')?.dataset.status ?? null`);
const manuscriptText = (app: VelnorApp) => app.script<string>(`return document.querySelector('.manuscript')?.innerText ?? ''`);

async function typeInManuscript(app: VelnorApp, text: string): Promise<void> {
  const editable = await until('the manuscript', async () => (await app.driver.findElements(By.css('.manuscript[contenteditable="true"]')))[0]);
  // The caret goes to the end of the text before typing.
  await app.script(`
    const root = document.querySelector('.manuscript');
    const blocks = root.querySelectorAll('[data-block-id]');
    const last = blocks[blocks.length - 1];
    root.focus();
    const range = document.createRange();
    range.selectNodeContents(last);
    range.collapse(false);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);`);
  await editable.sendKeys(text);
}

const bookFiles = (app: VelnorApp) => readdirSync(app.libraryFolder).filter((n) => n.endsWith('.velnor')).sort();

describe('a book written in the window', () => {
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('is created, written, saved, killed before the autosave and opened again with everything typed', async () => {
    app = await startApp();
    const field: WebElement = await until('the title field', async () => (await app!.driver.findElements(By.css('input.title-field')))[0]);
    await field.sendKeys('Le Grand Hiver', Key.RETURN);
    await rowOf(app, 'Le Grand Hiver');
    expect(bookFiles(app)).toEqual(['Le Grand Hiver.velnor']);
    await openByClick(app, 'Le Grand Hiver');

    await typeInManuscript(app, 'Il pleuvait sur la ville.');
    await until('the save', async () => (await statusOf(app!)) === 'saved' && (await manuscriptText(app!)).includes('ville'));
    const [entry] = await app.invoke<Entry[]>('library_list');
    expect(entry.manifest).toMatchObject({ title: 'Le Grand Hiver', words: 5, lastSentence: 'Il pleuvait sur la ville.' });

    await typeInManuscript(app, ' Marthe attendait.');
    await until('the change', async () => (await statusOf(app!)) === 'pending');
    // Every change is in the crash journal at once, long before the autosave.
    await until('the journal', async () => {
      const dir = join(app!.dataFolder, 'journal');
      return existsSync(dir) && readdirSync(dir).some((n) => readFileSync(join(dir, n)).length > 0);
    }, 1500);
    await app.kill();

    const home = app.home;
    app = await startApp({ home });
    // The second sentence never reached a save: it can only come from the crash journal.
    const [unsaved] = await app.invoke<Entry[]>('library_list');
    expect(unsaved.manifest.words).toBe(5);
    await openByClick(app, 'Le Grand Hiver');
    await until('the reopened text', async () => (await manuscriptText(app!)).includes('Marthe attendait.'));
    expect(await manuscriptText(app)).toContain('Il pleuvait sur la ville. Marthe attendait.');
    await until('the save of the replayed journal', async () => (await statusOf(app!)) === 'saved');
    const [saved] = await app.invoke<Entry[]>('library_list');
    expect(saved.manifest.words).toBe(7);

    // Closing the book saves it and leads back to the library.
    await typeInManuscript(app, ' Fin.');
    await app.driver.findElement(By.css('.library-button')).click();
    await rowOf(app, 'Le Grand Hiver');
    const [closed] = await app.invoke<Entry[]>('library_list');
    expect(closed.manifest.words).toBe(8);
  });
});
