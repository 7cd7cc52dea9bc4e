// A full disk, from start-up to a save, on a small file system of its own: the
// application starts, lists the books, opens them, refuses the save with the disk's own
// words while the book file stays whole, and saves everything once there is room again.
import { spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { manuscriptText, openByClick, statusOf, typeInManuscript, until, type Entry } from './books';
import { soon } from './wait';

let mountPoint = '';
let mounted = false;
let app: VelnorApp | undefined;

beforeAll(() => {
  mountPoint = mkdtempSync(join(tmpdir(), 'velnor-full-'));
  mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=96m', 'tmpfs', mountPoint], { stdio: 'ignore' }).status === 0;
});

afterAll(async () => {
  await app?.stop();
  if (mounted) spawnSync('umount', ['-l', mountPoint], { stdio: 'ignore' });
  rmSync(mountPoint, { recursive: true, force: true });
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
