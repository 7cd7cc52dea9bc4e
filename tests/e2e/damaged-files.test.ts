// Damaged, unusual and hostile files in the library and data folders, met by the real
// application as a writer starts it: it starts, shows every book and every word it can,
// says what it could not read, keeps what it could not read byte for byte, and changes
// nothing outside its folders.
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterEach, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { backToLibrary, journalSettled, manuscriptText, openByClick, rowOf, statusOf, typeInManuscript, until, type Entry } from './books';
import { soon } from './wait';

let app: VelnorApp | undefined;
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

const noticeText = (a: VelnorApp) => a.script<string>(`return document.querySelector('.book .notice')?.textContent ?? ''`);

async function backToTheRow(a: VelnorApp, title: string): Promise<void> {
  await backToLibrary(a);
  await rowOf(a, title);
}

/** Every file under a folder with its bytes (links and folders by kind). */
function contents(root: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const st = lstatSync(path);
      if (st.isDirectory()) walk(path);
      else out[path] = st.isFile() ? readFileSync(path).toString('base64') : 'other';
    }
  };
  walk(root);
  return out;
}

test('a damaged library and data folder: the application starts, shows every word it can and loses none', async () => {
  const first = await startApp();
  app = first;
  const titleField = async () =>
    until('the title field', async () => (await first.driver.findElements(By.css('input.title-field')))[0]);
  await (await titleField()).sendKeys('Le Jour', Key.RETURN);
  await rowOf(first, 'Le Jour');
  await first.driver.findElement(By.css('button.new-book')).click();
  await (await titleField()).sendKeys('Le Café', Key.RETURN);
  await rowOf(first, 'Le Café');
  await first.driver.findElement(By.css('button.new-book')).click();
  await (await titleField()).sendKeys('La Nuit', Key.RETURN);
  await openByClick(first, 'La Nuit');
  await typeInManuscript(first, 'Il pleuvait.');
  await until('the save', async () => (await statusOf(first)) === 'saved' && (await manuscriptText(first)).includes('pleuvait'));
  const night = (await first.invoke<Entry[]>('library_list')).find((e) => e.manifest.title === 'La Nuit')!;
  const cafe = (await first.invoke<Entry[]>('library_list')).find((e) => e.manifest.title === 'Le Café')!;
  await typeInManuscript(first, ' Marthe attendait.');
  await typeInManuscript(first, ' La mer montait.');
  await until('the change', async () => (await statusOf(first)) === 'pending');
  await journalSettled(first, night.id);
  await app.kill();
  app = undefined;

  const home = first.home;
  const data = first.dataFolder;
  const library = first.libraryFolder;
  const journal = join(data, 'journal', `${night.id}.journal`);
  const elsewhere = join(home, 'elsewhere');
  mkdirSync(elsewhere, { recursive: true });
  writeFileSync(join(elsewhere, 'system.conf'), 'not the application’s');

  // One damaged length in the middle of the crash journal.
  const records = readFileSync(journal);
  expect(records.length).toBeGreaterThan(8);
  const damaged = Buffer.from(records);
  const firstLength = damaged.readUInt32LE(0);
  damaged.writeUInt32LE(0x7fffffff, 4 + firstLength);
  writeFileSync(journal, damaged);
  // A folder where library.json belongs, a book file renamed to a Latin-1 name, a save
  // killed midway, and a trashed book whose record's time does not parse.
  const index = join(data, 'library.json');
  rmSync(index);
  mkdirSync(index);
  writeFileSync(join(index, 'inside.txt'), 'kept');
  const latin = Buffer.concat([Buffer.from(`${library}/caf`), Buffer.from([0xe9]), Buffer.from('.velnor')]);
  const cafeBytes = readFileSync(cafe.path);
  renameSync(cafe.path, latin);
  const stale = join(library, '.La Nuit.velnor.writing');
  writeFileSync(stale, Buffer.alloc(4096, 1));
  utimesSync(stale, new Date(Date.now() - 3_600_000), new Date(Date.now() - 3_600_000));
  const trashDir = join(data, 'trash');
  mkdirSync(trashDir, { recursive: true });
  const lostId = '2c4e6a8b-0d1f-4a3b-8c5d-7e9f1a2b3c4d';
  writeFileSync(join(trashDir, `${lostId}.velnor`), readFileSync(night.path));
  const record = JSON.stringify({ id: lostId, title: 'La Perdue', originalPath: join(library, 'La Perdue.velnor'), trashedAt: '19/12/2026 10:00', manifest: { format: 1, id: lostId, title: 'La Perdue' } }, null, 2);
  writeFileSync(join(trashDir, `${lostId}.json`), record);
  // A book of the folder that the writer moved elsewhere and linked back.
  const shelf = join(home, 'shelf');
  mkdirSync(shelf);
  const day = join(library, 'Le Jour.velnor');
  const dayFile = join(shelf, 'Le Jour.velnor');
  writeFileSync(dayFile, readFileSync(day));
  rmSync(day);
  symlinkSync(dayFile, day);
  const outside = contents(elsewhere);

  app = await startApp({ home });
  const second = app;
  // The books of the folder are listed again; the one with the Latin-1 name is named
  // after its title again, its bytes unchanged.
  const listed = await second.invoke<Entry[]>('library_list');
  expect(listed.map((e) => e.manifest.title).sort()).toEqual(['La Nuit', 'Le Café', 'Le Jour']);
  expect(listed.every((e) => !e.missing)).toBe(true);
  expect(existsSync(latin)).toBe(false);
  expect(listed.find((e) => e.manifest.title === 'Le Café')!.path).toBe(cafe.path);
  expect(readFileSync(cafe.path).equals(cafeBytes)).toBe(true);
  expect(statSync(index).isFile()).toBe(true);
  expect(JSON.parse(readFileSync(index, 'utf8')).books).toHaveLength(3);
  const aside = readdirSync(data).filter((n) => n.startsWith('library.json.bad-'));
  expect(aside).toHaveLength(1);
  expect(readFileSync(join(data, aside[0], 'inside.txt'), 'utf8')).toBe('kept');
  expect(existsSync(stale)).toBe(false);
  // The trashed book whose time cannot be read stays, listed.
  const trashed = await second.invoke<{ id: string; trashedAt: string; daysLeft: number }[]>('trash_list');
  expect(trashed).toEqual([expect.objectContaining({ id: lostId, trashedAt: '19/12/2026 10:00', daysLeft: 30 })]);
  expect(readFileSync(join(trashDir, `${lostId}.json`), 'utf8')).toBe(record);

  // The book opens with what the journal could give and says a copy is kept; the copy
  // holds the whole damaged journal, byte for byte.
  await openByClick(second, 'La Nuit');
  await until('the text', async () => (await manuscriptText(second)).includes('Il pleuvait.'));
  await soon(() => noticeText(second)).toMatch(/a copy of them is kept aside/);
  const kept = readdirSync(join(data, 'journal')).filter((n) => n.startsWith(`${night.id}.kept-`));
  expect(kept).toHaveLength(1);
  expect(readFileSync(join(data, 'journal', kept[0])).equals(damaged)).toBe(true);
  await until('the save', async () => (await statusOf(second)) === 'saved');
  await backToTheRow(second, 'La Nuit');

  // A journal that cannot be read at all: the book opens as last saved, and says so.
  rmSync(journal, { force: true });
  mkdirSync(journal);
  await openByClick(second, 'La Nuit');
  await until('the text', async () => (await manuscriptText(second)).includes('Il pleuvait.'));
  await soon(() => noticeText(second)).toMatch(/opens as it was last saved/);
  expect(statSync(journal).isDirectory()).toBe(true);
  await backToTheRow(second, 'La Nuit');

  // The linked book is saved into the file the link names; the link stays.
  await openByClick(second, 'Le Jour');
  await typeInManuscript(second, 'Le soleil.');
  await until('the save', async () => (await statusOf(second)) === 'saved' && (await manuscriptText(second)).includes('soleil'));
  expect(lstatSync(day).isSymbolicLink()).toBe(true);
  expect(lstatSync(dayFile).isFile()).toBe(true);
  expect((await second.invoke<Entry[]>('library_list')).find((e) => e.manifest.title === 'Le Jour')!.manifest.words).toBe(2);
  await backToTheRow(second, 'Le Jour');

  // Handed over from outside the library, a path that is not UTF-8 is refused, never listed.
  const outsideLatin = Buffer.concat([Buffer.from(`${shelf}/caf`), Buffer.from([0xe9]), Buffer.from('.velnor')]);
  writeFileSync(outsideLatin, cafeBytes);
  await second.script(`window.__warned = []; const warn = console.warn;
    console.warn = (...a) => { window.__warned.push(a.join(' ')); warn(...a); };`);
  expect(await second.launchAgain([outsideLatin])).toBe(0);
  await until('the refusal', () => second.script<boolean>(`return window.__warned.some((w) => w.includes('is not UTF-8'))`));
  expect((await second.invoke<Entry[]>('library_list')).map((e) => e.manifest.title).sort()).toEqual(['La Nuit', 'Le Café', 'Le Jour']);
  expect(existsSync(outsideLatin)).toBe(true);

  // The library folder deleted while the application runs: the books are listed as
  // missing, and a save makes the folder again with the book in it.
  await openByClick(second, 'La Nuit');
  await until('the text', async () => (await manuscriptText(second)).includes('Il pleuvait.'));
  rmSync(library, { recursive: true, force: true });
  expect((await second.invoke<Entry[]>('library_list')).every((e) => e.missing)).toBe(true);
  await typeInManuscript(second, ' Encore.');
  await until('the save', async () => (await statusOf(second)) === 'saved' && existsSync(night.path));
  expect((await second.invoke<Entry[]>('library_list')).find((e) => e.id === night.id)!.missing).toBe(false);
  await backToTheRow(second, 'La Nuit');

  expect(contents(elsewhere)).toEqual(outside);
});
