// The settings in the real window: opened with Ctrl+comma, the language and the writer's
// name set there, Escape, and both still there after a restart; a book then written
// names the writer in the header of this computer's journal inside the book file.
import { spawnSync } from 'node:child_process';
import { afterAll, describe, expect, it } from 'vitest';
import { By, Key } from 'selenium-webdriver';
import { WritingJournal } from '../../ui/structure/journal';
import { sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, backToLibrary, element, newBook, openByClick, press, statusOf, typeInManuscript, until } from './writer';
import { soon } from './wait';

describe('the settings in the window', () => {
  const home = sharedHome('settings');
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  const sheetOpen = async (a: VelnorApp) => (await a.driver.findElements(By.css('[data-settings]'))).length > 0;

  it('keeps the language and the name set in the sheet, and a book written then names its writer', async () => {
    app = await startApp({ home });
    await press(app, Key.chord(Key.CONTROL, ','));
    await until('the sheet', () => sheetOpen(app!));
    await (await element(app, '[data-language="fr"]')).click();
    await until('French texts', async () => (await app!.script<string>(`return document.querySelector('[data-section="general"]').textContent.trim()`)) === 'Général');
    const name = await element(app, '[data-settings] .name-field input');
    await name.click();
    await name.sendKeys('Élise Roy', Key.RETURN);
    await soon(async () => (await element(app!, '[data-settings] [data-surname]')).getAttribute('data-surname')).toBe('Roy');
    await press(app, Key.ESCAPE);
    await until('the sheet to close', async () => !(await sheetOpen(app!)));
    await app.stop({ keepHome: true });

    app = await startApp({ home });
    await soon(() => app!.script('return document.querySelector("main").lang')).toBe('fr');
    await press(app, Key.chord(Key.CONTROL, ','));
    await soon(async () => (await element(app!, '[data-settings] [data-surname]')).getAttribute('data-surname')).toBe('Roy');
    await press(app, Key.ESCAPE);

    await newBook(app, 'Neige');
    await openByClick(app, 'Neige');
    await typeInManuscript(app, 'Il neigeait.');
    await until('the save', async () => (await statusOf(app!)) === 'saved');
    // Closing the book closes the writing stretch and saves the journal with it.
    await backToLibrary(app);
    await element(app, '.library');
    const { id: installId } = await app.invoke<{ id: string }>('identity_get');
    const [book] = await app.invoke<{ id: string }[]>('library_list');
    await until('the journal in the book', async () =>
      (await app!.invoke<string[]>('book_entry_names', { id: book.id })).includes(`journals/${installId}.loro`),
    );
    const journal = await app.invoke<Buffer>('book_entry_read', { id: book.id, name: `journals/${installId}.loro` });
    expect(WritingJournal.fromBytes(installId, new Uint8Array(journal)).author()).toBe('Élise Roy');
  });

  it('shows the author name as it is typed on the keyboard, into the field or onto the name it shows', async () => {
    await app?.stop();
    app = await startApp();
    await press(app, Key.chord(Key.CONTROL, ','));
    await until('the sheet', () => sheetOpen(app!));
    const shown = () => app!.script<string>(`return document.querySelector('[data-settings] .name-field input')?.value ?? ''`);
    /** Letter by letter from the real keyboard: each one shows in the field before the next is typed. */
    async function typeShown(text: string, before: string): Promise<void> {
      let typed = before;
      for (const letter of text) {
        spawnSync('xdotool', ['type', letter], { stdio: 'ignore', timeout: 10_000 });
        typed += letter;
        await until(`“${typed}” in the field`, async () => (await shown()) === typed).catch(async (e) => {
          throw new Error(`${(e as Error).message}: it shows “${await shown()}”`);
        });
      }
    }
    await (await element(app, '[data-settings] .name-field input')).click();
    activateWindow(app);
    await typeShown('Ana Lima', '');
    spawnSync('xdotool', ['key', 'Return'], { stdio: 'ignore', timeout: 10_000 });
    await soon(async () => (await element(app!, '[data-settings] [data-surname]')).getAttribute('data-surname')).toBe('Lima');
    // The name now shows as its words; a click there, then letters, go on the name.
    const words = await app.script<{ x: number; y: number; sx: number; sy: number }>(
      `const b = document.querySelector('[data-settings] .name-field .words').getBoundingClientRect(); return { x: b.right - 8, y: b.top + b.height / 2, sx: window.screenX, sy: window.screenY }`,
    );
    spawnSync('xdotool', ['mousemove', String(Math.round(words.sx + words.x)), String(Math.round(words.sy + words.y)), 'click', '1'], { stdio: 'ignore', timeout: 10_000 });
    await typeShown(' Sousa', 'Ana Lima');
    spawnSync('xdotool', ['key', 'Return'], { stdio: 'ignore', timeout: 10_000 });
    await soon(async () => (await element(app!, '[data-settings] [data-surname]')).getAttribute('data-surname')).toBe('Sousa');
  });
});
