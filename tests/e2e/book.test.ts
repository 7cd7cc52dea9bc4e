// The main road of a writer in the real application: a book made in the library
// window, written, saved, killed before the autosave and opened again with the
// crash journal; and the library window's rename, duplicate, trash and restore,
// each checked on disk.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { LoroDoc } from 'loro-crdt';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { By, Key, type WebElement } from 'selenium-webdriver';
import { startApp, type VelnorApp } from './harness';
import { backToLibrary, journalSettled, manuscriptText, openByClick, rowOf, statusOf, treeOf, typeInManuscript, until, zipEntry, type Entry } from './books';
import { soon } from './wait';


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
    await journalSettled(app, entry.id);
    await soon(() => statusOf(app!)).toBe('pending');
    await app.kill();

    const killed = app;
    app = await startApp({ home: killed.home });
    // The second sentence never reached a save: it can only come from the crash journal.
    const [unsaved] = await app.invoke<Entry[]>('library_list');
    expect(unsaved.manifest.words).toBe(5);
    await openByClick(app, 'Le Grand Hiver');
    await until('the reopened text', async () => (await manuscriptText(app!)).includes('Marthe attendait.'));
    await soon(() => manuscriptText(app!)).toContain('Il pleuvait sur la ville. Marthe attendait.');
    await until('the save of the replayed journal', async () => (await statusOf(app!)) === 'saved');
    const [saved] = await app.invoke<Entry[]>('library_list');
    expect(saved.manifest.words).toBe(7);

    // Closing the book saves it and leads back to the library.
    await typeInManuscript(app, ' Fin.');
    await backToLibrary(app);
    await rowOf(app, 'Le Grand Hiver');
    const [closed] = await app.invoke<Entry[]>('library_list');
    expect(closed.manifest.words).toBe(8);
    await app.stop();
    app = undefined;
    killed.cleanup();
  });

  it('renames, duplicates, trashes and restores books from the window, the files following on disk', async () => {
    await app?.stop();
    app = await startApp();
    const a = app;
    const press = async (...keys: string[]) => (await a.driver.switchTo().activeElement()).sendKeys(...keys);
    const field = await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0]);
    await field.sendKeys('Les Vagues', Key.RETURN);
    await rowOf(a, 'Les Vagues');
    const [made] = await a.invoke<Entry[]>('library_list');
    expect(bookFiles(a)).toEqual(['Les Vagues.velnor']);

    // F2 on the selected row renames it; the file follows the title.
    await until('the stage focus', () => a.script<boolean>(`return document.activeElement?.classList.contains('library')`));
    await press(Key.F2);
    const rename = await until('the rename field', async () => (await a.driver.findElements(By.css('input.rename-field')))[0]);
    // The field opens with its text selected: typing replaces it.
    await rename.sendKeys('La Mer', Key.RETURN);
    await rowOf(a, 'La Mer');
    await until('the renamed file', async () => bookFiles(a).join() === 'La Mer.velnor');

    // The actions menu duplicates it.
    await (await rowOf(a, 'La Mer')).findElement(By.css('button.actions')).click();
    const duplicate = await until('the menu', async () =>
      (await a.driver.findElements(By.xpath(`//div[@role='menu']//button[normalize-space(.)='Duplicate']`)))[0],
    );
    await duplicate.click();
    await rowOf(a, 'La Mer (copy)');
    await until('the copy on disk', async () => bookFiles(a).join() === 'La Mer (copy).velnor,La Mer.velnor');
    const copy = (await a.invoke<Entry[]>('library_list')).find((e) => e.manifest.title === 'La Mer (copy)')!;
    expect(copy.id).not.toBe(made.id);

    // Delete trashes the selected copy, with an undo toast.
    await until('the copy selected', () => a.script<boolean>(`return document.querySelector('.row.selected .title')?.textContent === 'La Mer (copy)'`));
    await a.script(`document.querySelector('.library').focus()`);
    await press(Key.DELETE);
    await until('the toast', async () => (await a.driver.findElements(By.css('.toast'))).length > 0);
    await until('the copy in the trash', async () => bookFiles(a).join() === 'La Mer.velnor');
    expect(existsSync(join(a.dataFolder, 'trash', `${copy.id}.velnor`))).toBe(true);

    // The trash view restores it to where it was.
    await (await a.driver.findElement(By.css('button.trash-link'))).click();
    const restore = await until('the restore button', async () => (await a.driver.findElements(By.css('.row button.restore')))[0]);
    await restore.click();
    await until('the restored copy', async () => bookFiles(a).join() === 'La Mer (copy).velnor,La Mer.velnor');
    expect(existsSync(join(a.dataFolder, 'trash', `${copy.id}.velnor`))).toBe(false);
    expect((await a.invoke<Entry[]>('library_list')).map((e) => e.manifest.title).sort()).toEqual(['La Mer', 'La Mer (copy)']);
  });

  it('is structured by the gestures, gets dialogue and new faces (Alt+3, then Alt+1 and Alt+2 at once), finds all on reopening, and is offered a choice of region on ":::"', async () => {
    await app?.stop();
    app = await startApp();
    const a = app;
    const press = async (...keys: string[]) => (await a.driver.switchTo().activeElement()).sendKeys(...keys);
    const field = await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0]);
    await field.sendKeys('La Maison', Key.RETURN);
    await rowOf(a, 'La Maison');
    await openByClick(a, 'La Maison');
    await typeInManuscript(a, 'Le soir tombait.');
    // Mod-Enter after text starts a scene; in the new, empty scene it makes a chapter.
    await press(Key.CONTROL, Key.RETURN, Key.NULL);
    await until('a scene', () => a.script<boolean>(`return document.querySelectorAll('.kelto-region[data-region-type="scene"]').length === 2`));
    await press(Key.CONTROL, Key.RETURN, Key.NULL);
    await until('a chapter', () => a.script<boolean>(`return !!document.querySelector('.kelto-region[data-region-type="chapter"]')`));
    await press('Un', Key.RETURN, '— Entre donc', Key.RETURN, Key.RETURN, 'Elle entra.');
    await until('the dialogue', () => a.script<boolean>(`return document.querySelector('.kelto-dialogue')?.textContent === 'Entre donc'`));
    // Typing hides the corner buttons.
    await soon(() => a.script<boolean>(`return document.querySelector('.stage').classList.contains('typing')`)).toBe(true);
    const shownFont = () => a.script<string>(`return getComputedStyle(document.querySelector('.column')).getPropertyValue('--text-font')`);
    const swapsDone = () => a.script<boolean>(`return document.querySelector('.manuscript').getAnimations().length === 0`);
    await press(Key.ALT, '3', Key.NULL);
    await until('the slab face', async () => (await shownFont()).includes('Bitter') && (await swapsDone()));
    // Alt+1 then Alt+2 at once ends on the second face. Alt stays held for both digits: a
    // second Alt after a release comes through WebDriver without its modifier.
    await press(Key.ALT, '1', '2', Key.NULL);
    await until('the sans face, its swap over', async () => (await shownFont()).includes('Inter') && (await swapsDone()));
    await soon(() => shownFont()).toContain('Inter');
    await soon(() => a.script<string>(`return getComputedStyle(document.querySelector('.manuscript')).opacity`)).toBe('1');
    // Alt+digit types nothing.
    await soon(() => a.script<string>(`return [...document.querySelectorAll('.manuscript :is(.kelto-paragraph, .kelto-dialogue, .kelto-region-title)')].map((e) => e.textContent.trim()).join('|')`)).toBe(
      '|Le soir tombait.|Un|Entre donc|Elle entra.',
    );
    const [entry] = await a.invoke<Entry[]>('library_list');
    await backToLibrary(a);
    await rowOf(a, 'La Maison');

    const doc = new LoroDoc();
    doc.import(zipEntry(entry.path, 'book.loro')!);
    expect(treeOf(doc)).toEqual([
      { 'region scene': ['paragraph Le soir tombait.'] },
      { 'region chapter Un': ['dialogue Entre donc', 'paragraph Elle entra.'] },
    ]);
    expect((doc.getMap('velnor').get('typography') as Record<string, unknown>).face).toBe('sans');
    const identity = await a.invoke<{ id: string }>('identity_get');
    const journal = new LoroDoc();
    journal.import(zipEntry(entry.path, `journals/${identity.id}.loro`)!);
    const stretches = (journal.getList('records').toJSON() as { k: string; ms: number; written: number }[]).filter((r) => r.k === 'stretch');
    expect(stretches.length).toBeGreaterThan(0);
    expect(stretches.some((r) => r.ms > 0 && r.written > 0)).toBe(true);

    await openByClick(a, 'La Maison');
    await until('the reopened structure', () =>
      a.script<boolean>(`return document.querySelectorAll('.kelto-region').length === 2 && document.querySelector('.kelto-dialogue')?.textContent === 'Entre donc'`),
    );
    await soon(() => shownFont()).toContain('Inter');
    await soon(() => a.script<string | null>(`return document.querySelector('.kelto-region[data-region-type="chapter"] .kelto-region-label')?.textContent ?? null`)).toMatch(/^(Chapter|Chapitre) 1$/);

    // A break line under the caret ("* * *" typed would start a list) shows its hint with the
    // return key's picture.
    await typeInManuscript(a, Key.RETURN + '⁂');
    await until('the scene-break hint with its picture', () =>
      a.script<boolean>(
        `const p = document.querySelector('.manuscript [data-scene-break]'); return !!p && getComputedStyle(p, '::after').backgroundImage.startsWith('url("data:image/svg+xml')`,
      ),
    );
    await press(Key.BACK_SPACE);

    // ":::" and a space on a new line shows the choice of a new region under it; Escape takes it away.
    await typeInManuscript(a, Key.RETURN + '::: ');
    await until('the choice list', () => a.script<boolean>(`const l = document.querySelector('.manuscript .kelto-choices'); return !!l && l.getBoundingClientRect().height > 0`));
    await soon(() => a.script<number>(`return document.querySelectorAll('.manuscript .kelto-choice').length`)).toBeGreaterThan(1);
    await press(Key.ESCAPE);
    await until('no choice list', () => a.script<boolean>(`return !document.querySelector('.manuscript .kelto-choices')`));
  });

  it('keeps the stretch of writing under way when the window closes, in the book and its writing days', async () => {
    await app?.stop();
    app = await startApp();
    const a = app;
    await (await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0])).sendKeys('Le Phare', Key.RETURN);
    await rowOf(a, 'Le Phare');
    await openByClick(a, 'Le Phare');
    await typeInManuscript(a, 'La lampe tournait encore.');
    // The autosave takes the writing journal while the stretch is still open.
    await until('the save', async () => (await statusOf(a)) === 'saved' && (await manuscriptText(a)).includes('encore'));
    const identity = await a.invoke<{ id: string }>('identity_get');
    const [entry] = await a.invoke<Entry[]>('library_list');
    expect(await a.closeFromWindowManager()).toBe(true);
    await a.waitForExit(30_000);

    const journal = zipEntry(entry.path, `journals/${identity.id}.loro`);
    expect(journal, 'the writing journal in the book').not.toBeNull();
    const doc = new LoroDoc();
    doc.import(journal!);
    const stretches = (doc.getList('records').toJSON() as { k: string; written: number }[]).filter((r) => r.k === 'stretch');
    expect(stretches.map((r) => r.written)).toEqual([4]);
    app = await startApp({ home: a.home });
    const [reopened] = await app.invoke<Entry[]>('library_list');
    expect(reopened.manifest).toMatchObject({ words: 4, writingDays: 1, sessions: 1 });
    await app.stop();
    app = undefined;
    // The first application ended by itself: its driver and session bus still run.
    await a.stop();
  });

  it('opens a book whose crash journal holds a record that cannot be read, and keeps a copy of that journal', async () => {
    await app?.stop();
    app = await startApp();
    const a = app;
    const field = await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0]);
    await field.sendKeys('La Digue', Key.RETURN);
    await rowOf(a, 'La Digue');
    await openByClick(a, 'La Digue');
    await typeInManuscript(a, 'La digue tenait.');
    await until('the save', async () => (await statusOf(a)) === 'saved' && (await manuscriptText(a)).includes('tenait'));
    const [entry] = await a.invoke<Entry[]>('library_list');
    // A torn record, as a crash in the middle of an append leaves one, then a good one.
    await a.invoke('journal_append', new Uint8Array([0x6c, 0x6f, 0x72, 0x6f, 1, 2, 3]), { 'book-id': entry.id });
    await typeInManuscript(a, ' La mer montait.');
    await until('the change', async () => (await statusOf(a)) === 'pending');
    await journalSettled(a, entry.id);
    await soon(() => statusOf(a)).toBe('pending');
    await a.kill();

    app = await startApp({ home: a.home });
    const b = app;
    await openByClick(b, 'La Digue');
    await until('the text', async () => (await manuscriptText(b)).includes('La mer montait.'));
    await soon(() => b.script<string>(`return document.querySelector('.notice')?.textContent ?? ''`)).toMatch(/copy of them is kept aside/);
    await until('the save', async () => (await statusOf(b)) === 'saved');
    // The journal was copied aside, whole, before the save's trim emptied it.
    const dir = join(b.dataFolder, 'journal');
    const kept = readdirSync(dir).filter((n) => n.startsWith(`${entry.id}.kept-`));
    expect(kept).toHaveLength(1);
    expect(readFileSync(join(dir, kept[0])).includes(Buffer.from([0x6c, 0x6f, 0x72, 0x6f, 1, 2, 3]))).toBe(true);
    await until('the trim', async () => (await b.invoke<Buffer>('journal_read', { id: entry.id })).readUInt32LE(0) === 0);
    await b.stop();
    app = undefined;
    a.cleanup();
  });
});
