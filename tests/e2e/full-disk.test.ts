// A full disk, from start-up to a save, on a small file system of its own: the
// application starts, lists the books, opens them, refuses the save with the disk's own
// words while the book file stays whole, and saves everything once there is room again.
import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { manuscriptText, openByClick, statusOf, typeInManuscript, until, type Entry } from './books';
import { soon } from './wait';
import { activateWindow, keys } from './writer';

let mountPoint = '';
let mounted = false;
let app: VelnorApp | undefined;

beforeAll(() => {
  mountPoint = mkdtempSync(join(tmpdir(), 'velnor-full-'));
  mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=96m', 'tmpfs', mountPoint], { stdio: 'ignore' }).status === 0;
});

/** HOMEs whose library folder is a small file system of its own, unmounted at the end. */
const libraryMounts: string[] = [];

afterAll(async () => {
  await app?.stop();
  if (mounted) spawnSync('umount', ['-l', mountPoint], { stdio: 'ignore' });
  rmSync(mountPoint, { recursive: true, force: true });
  for (const home of libraryMounts) {
    spawnSync('umount', ['-l', join(home, 'Documents', 'Velnor')], { stdio: 'ignore' });
    rmSync(home, { recursive: true, force: true });
  }
});

/** Fills the file system to its last byte; returns the filler's path. */
function fill(folder: string): string {
  const filler = join(folder, 'filler');
  const fd = openSync(filler, 'w');
  for (const size of [1 << 20, 1 << 12, 1]) {
    const chunk = Buffer.alloc(size, 7);
    try {
      for (;;) writeSync(fd, chunk);
    } catch {
      // no room for another chunk of this size
    }
  }
  closeSync(fd);
  return filler;
}

test('a full disk fails the save with its own words, keeps the book whole, and the next save after room is made keeps everything', async (context) => {
  if (!mounted) context.skip(); // mounting needs rights this machine does not give; the core tests inject the failure
  const home = mountPoint;
  app = await startApp({ home });
  const first = app;
  const field = await until('the title field', async () => (await first.driver.findElements(By.css('input.title-field')))[0]);
  await field.sendKeys('Le Phare', Key.RETURN);
  await openByClick(first, 'Le Phare');
  await typeInManuscript(first, 'La lumière tournait.');
  await until('the save', async () => (await statusOf(first)) === 'saved' && (await manuscriptText(first)).includes('tournait'));
  const [book] = await first.invoke<Entry[]>('library_list');
  await first.stop({ keepHome: true });
  app = undefined;

  const filler = fill(home);
  const saved = readFileSync(book.path);

  // The start on a full disk: nothing it wants to write stops it.
  app = await startApp({ home });
  const second = app;
  expect((await second.invoke<Entry[]>('library_list')).map((e) => e.manifest.title)).toEqual(['Le Phare']);
  await openByClick(second, 'Le Phare');
  await until('the text', async () => (await manuscriptText(second)).includes('tournait'));
  await typeInManuscript(second, ' Le gardien dormait.');
  await until('the refused save', async () => (await statusOf(second)) === 'error', 20_000);
  expect(readFileSync(book.path).equals(saved)).toBe(true);
  await soon(() => second.script<string>(`return document.querySelector('.status')?.textContent ?? ''`)).toBe('Not saved');

  // Room again: the next change saves the whole text.
  rmSync(filler);
  await typeInManuscript(second, ' Fin.');
  await until('the save', async () => (await statusOf(second)) === 'saved', 20_000);
  const [after] = await second.invoke<Entry[]>('library_list');
  expect(after.manifest).toMatchObject({ title: 'Le Phare', words: 7 });
});

test('a close on text that neither the book nor its journal could take asks first with the words at stake; kept open, the text is saved by itself once there is room', async (context) => {
  if (!mounted) context.skip();
  await app?.stop();
  const home = join(mountPoint, 'closing');
  app = await startApp({ home });
  const a = app;
  const field = await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0]);
  await field.sendKeys('Le Phare', Key.RETURN);
  await openByClick(a, 'Le Phare');
  await typeInManuscript(a, 'La lumière tournait.');
  await until('the save', async () => (await statusOf(a)) === 'saved' && (await manuscriptText(a)).includes('tournait'));

  // The whole disk full: the book file and the crash journal both refuse what comes.
  const filler = fill(mountPoint);
  activateWindow(a);
  spawnSync('xdotool', ['type', '--delay', '40', ' Le gardien dormait sous la lampe.'], { stdio: 'ignore', timeout: 20_000 });
  await until('the typed text', async () => (await manuscriptText(a)).includes('la lampe.'));
  await until('the refused save', async () => (await statusOf(a)) === 'error', 20_000);

  expect(await a.closeFromWindowManager()).toBe(true);
  await until('the question', () => a.script<string>(`return document.querySelector('.close-question h2')?.textContent ?? ''`).then((t) => t === 'Close and lose 6 words?'));
  expect(a.running).toBe(true);
  await a.driver.findElement(By.css('.close-question button.keep')).click();
  await until('the question gone', () => a.script<boolean>(`return !document.querySelector('.close-question')`));
  expect(a.running).toBe(true);
  // Still there, and the writer can take it elsewhere.
  activateWindow(a);
  await a.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
  keys('ctrl+a', 'ctrl+c');
  await until('the copied text', () => {
    const copied = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5_000 }).stdout ?? '';
    return copied.includes('La lumière tournait. Le gardien dormait sous la lampe.');
  });

  // Room again, and no key pressed: the save is tried again by itself.
  rmSync(filler);
  await until('the save by itself', async () => (await statusOf(a)) === 'saved', 60_000);
  const [book] = await a.invoke<Entry[]>('library_list');
  expect(book.manifest).toMatchObject({ title: 'Le Phare', words: 9 });
  // Nothing is at stake any more: the window closes without a question.
  expect(await a.closeFromWindowManager()).toBe(true);
  await a.waitForExit(30_000);
  app = await startApp({ home });
  const b = app;
  await openByClick(b, 'Le Phare');
  await until('the text kept', async () => (await manuscriptText(b)).includes('Le gardien dormait sous la lampe.'));
});

test('with only the library folder full, a close asks nothing and loses nothing: the crash journal keeps the text', async (context) => {
  if (!mounted) context.skip();
  await app?.stop();
  app = undefined;
  const home = mkdtempSync(join(tmpdir(), 'velnor-library-full-'));
  libraryMounts.push(home);
  const library = join(home, 'Documents', 'Velnor');
  mkdirSync(library, { recursive: true });
  expect(spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=8m', 'tmpfs', library], { stdio: 'ignore' }).status).toBe(0);
  app = await startApp({ home });
  const a = app;
  const field = await until('the title field', async () => (await a.driver.findElements(By.css('input.title-field')))[0]);
  await field.sendKeys('Le Phare', Key.RETURN);
  await openByClick(a, 'Le Phare');
  await typeInManuscript(a, 'La lumière tournait.');
  await until('the save', async () => (await statusOf(a)) === 'saved' && (await manuscriptText(a)).includes('tournait'));

  fill(library);
  activateWindow(a);
  spawnSync('xdotool', ['type', '--delay', '40', ' Le gardien dormait.'], { stdio: 'ignore', timeout: 20_000 });
  await until('the refused save', async () => (await statusOf(a)) === 'error' && (await manuscriptText(a)).includes('dormait.'), 20_000);
  expect(await a.closeFromWindowManager()).toBe(true);
  await a.waitForExit(30_000);

  // Still full: the book opens from its file and its journal.
  app = await startApp({ home });
  const b = app;
  await openByClick(b, 'Le Phare');
  await until('the text kept', async () => (await manuscriptText(b)).includes('La lumière tournait. Le gardien dormait.'));
});
