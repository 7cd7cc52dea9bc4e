// The page's process killed under the writer (as the engine crashing or the system's
// out-of-memory killer would): the window loads the page again, the book opens again from
// its file and crash journal with the caret where it was, one line says nothing was lost,
// and the keys typed next land in the book. A second kill within the minute shows a plain
// page saying why, the system's frame back around it, and the window still closes.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoroDoc } from 'loro-crdt';
import { afterAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { journalSettled, manuscriptText, openByClick, statusOf, until, zipEntry, type Entry } from './books';
import { activateWindow, newBook } from './writer';

const type = (text: string) => spawnSync('xdotool', ['type', '--delay', '40', text], { stdio: 'ignore', timeout: 10_000 });
const key = (name: string) => spawnSync('xdotool', ['key', name], { stdio: 'ignore', timeout: 10_000 });

/** The book's text as the disk holds it: the saved snapshot with the crash journal's records on top. */
function textOnDisk(app: VelnorApp, entry: Entry): string {
  const doc = new LoroDoc();
  doc.import(zipEntry(entry.path, 'book.loro')!);
  const file = join(app.dataFolder, 'journal', `${entry.id}.journal`);
  const bytes = existsSync(file) ? readFileSync(file) : Buffer.alloc(0);
  for (let at = 0; at + 4 <= bytes.length; ) {
    const n = bytes.readUInt32LE(at);
    if (at + 4 + n > bytes.length) break;
    doc.import(bytes.subarray(at + 4, at + 4 + n));
    at += 4 + n;
  }
  const texts: string[] = [];
  const walk = (nodes: { data: { get(k: string): unknown }; children(): unknown[] | undefined }[]) => {
    for (const n of nodes) {
      const text = (n.data.get('text') as { toString(): string } | undefined)?.toString();
      if (text) texts.push(text);
      walk((n.children() ?? []) as typeof nodes);
    }
  };
  walk(doc.getTree('blocks').roots() as never);
  return texts.join('\n');
}

/** Whether the window has the system's frame: the decorations of its Motif hints are not 0. */
function framed(app: VelnorApp): boolean {
  const windows = spawnSync('xdotool', ['search', '--pid', String(app.pid)], { encoding: 'utf8', timeout: 10_000 }).stdout.split(/\s+/).filter(Boolean);
  return windows.some((id) => {
    const said = spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE', '_MOTIF_WM_HINTS'], { encoding: 'utf8', timeout: 10_000 }).stdout;
    const hints = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\w+), (\w+), (\w+)/.exec(said);
    return said.includes('_NET_WM_WINDOW_TYPE_NORMAL') && hints !== null && (Number(hints[1]) & 2) !== 0 && Number(hints[3]) !== 0;
  });
}

function killPage(app: VelnorApp): number {
  const page = app.pagePid;
  expect(page, 'the page runs in a process of its own').toBeDefined();
  process.kill(page!, 'SIGKILL');
  return page!;
}

/** The page's process, once it is a new one. */
const newPage = (app: VelnorApp, old: number) => until('a new page process', () => (app.pagePid && app.pagePid !== old ? app.pagePid : undefined), 30_000);

/** The book's text in its saved snapshot alone: what a save of the page wrote. */
function savedText(entry: Entry): string {
  const doc = new LoroDoc();
  doc.import(zipEntry(entry.path, 'book.loro')!);
  return JSON.stringify(doc.getTree('blocks').toJSON());
}

// WebKit's driver ends its session with the page's process: once it is killed, the window
// is watched through what it writes on disk and on standard error, and typed to through
// the X server, as the writer does.
describe('a page whose process is killed', () => {
  let app: VelnorApp | undefined;
  const log = join(mkdtempSync(join(tmpdir(), 'velnor-stopped-')), 'log');
  const said = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  afterAll(async () => {
    await app?.stop();
  });

  it('comes back with the book, every acknowledged word and the caret; a second kill within the minute shows why', async () => {
    app = await startApp({ log });
    const a = app;
    await newBook(a, 'Conte');
    await openByClick(a, 'Conte');
    await until('the manuscript', () => a.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"]')`));
    activateWindow(a);
    type('Once upon a time.');
    await until('the save', async () => (await statusOf(a)) === 'saved' && (await manuscriptText(a)).includes('Once upon a time.'));
    const [entry] = await a.invoke<Entry[]>('library_list');
    // The caret moves away from the end after the save, which stored the caret at the end;
    // the kill comes while the words typed since wait in the crash journal alone.
    key('Home');
    type('Yes, ');
    for (let more = 0; ; more++) {
      await until('the words typed', async () => (await manuscriptText(a)).startsWith('Yes, Once'));
      await journalSettled(a, entry.id);
      if ((await statusOf(a)) === 'pending' || more === 5) break;
      type('y');
      key('BackSpace');
    }
    expect(await statusOf(a), 'words that only the journal holds').toBe('pending');
    const before = (await manuscriptText(a)).trim();
    const saved = savedText(entry);

    expect(framed(a), 'the page draws the window’s frame').toBe(false);
    const first = killPage(a);
    await until('the page loaded again', () => said().includes('the page is loaded again'));
    await newPage(a, first);
    // The reopened book saves what it replayed from the journal: it is open again.
    await until('the book open again and saved', () => savedText(entry) !== saved, 30_000);
    expect(textOnDisk(a, entry)).toBe(before);
    activateWindow(a);
    type('truly ');
    await until('the keys typed after it, where the caret was', () => textOnDisk(a, entry).replace(/\s+/g, ' ').startsWith('Yes, truly Once upon a time.'), 30_000);

    // Within the minute: no third page of the application's, a plain one that says why.
    const second = killPage(a);
    await until('the plain page', () => said().includes('the page ended twice within a minute; it is not loaded again'));
    await newPage(a, second);
    expect(said().match(/the page is loaded again/g)).toHaveLength(1);
    // The page drew the window's buttons: the system's frame takes them over.
    await until('the system frame back', () => framed(a));
    // Nothing on it holds the window, and nothing typed was lost.
    expect(await a.closeFromWindowManager()).toBe(true);
    await a.waitForExit(15_000);
    expect(textOnDisk(a, entry).replace(/\s+/g, ' ')).toMatch(/^Yes, truly Once upon a time\.$/);
  });
});
