// Pastes from another program that holds the desktop's clipboard, with Ctrl+V typed through
// the X server as a writer types it: a program that does not answer (an xclip stopped with
// SIGSTOP) never holds the window, and the keys typed after the paste land; a large HTML
// paste, from xclip and from a program that serves every reader as browsers do, lands whole,
// word for word, in the book that is saved; a middle click that pastes another program's
// primary selection is read by the shell the same way, however deep its HTML nests.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { LoroDoc } from 'loro-crdt';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { removeTree, startApp, binary, type VelnorApp } from './harness';
import { type Entry, statusOf, treeOf, zipEntry } from './books';
import { activateWindow, element, keys, newBook, offerClipboard, openByClick, pointer, screenAt, typeInManuscript } from './writer';
import { pastedBook } from './pasted-book';
import { pageUntil, soon, until } from './wait';

const clipboardOwner = join(dirname(binary), 'test-tools', 'clipboard_owner');
const folder = mkdtempSync(join(tmpdir(), 'velnor-clipboard-owners-'));
let app: VelnorApp | undefined;
const holders: ChildProcess[] = [];

afterEach(async () => {
  for (const p of holders.splice(0)) {
    p.kill('SIGCONT');
    p.kill();
  }
  await app?.stop();
  app = undefined;
});
afterAll(() => removeTree(folder));

/** The text the status line shows. */
const statusLine = (a: VelnorApp) => a.script<string>(`return document.querySelector('.status')?.textContent?.trim() ?? ''`);

/** An xclip that offers `html` as text/html and then stops answering, as a hung program does. */
async function stoppedOwner(): Promise<void> {
  await offerClipboard('text/html', '<p>Texte jamais lu</p>');
  const pid = spawnSync('pgrep', ['-n', '-f', 'xclip -selection clipboard -t text/html -i'], { encoding: 'utf8' }).stdout.trim();
  expect(pid).toMatch(/^\d+$/);
  process.kill(Number(pid), 'SIGSTOP');
  holders.push({ kill: (signal?: NodeJS.Signals) => process.kill(Number(pid), signal ?? 'SIGTERM') } as unknown as ChildProcess);
}

describe('a program that holds the clipboard and does not answer', () => {
  it('Ctrl+V in a book holds nothing: the keys typed after it land, and the line says nothing was pasted', async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(app, 'Silence');
    await openByClick(app, 'Silence');
    await typeInManuscript(app, 'Avant.');
    await stoppedOwner();
    activateWindow(app);
    keys('ctrl+v');
    keys('space', 'A', 'p', 'r', 'e', 's');
    const a = app;
    await until('the keys typed after the paste', async () => (await a.script<string>(`return document.querySelector('.manuscript [data-kelto-root]').innerText`)).includes('Avant. Apres'), 20_000);
    await soon(() => statusLine(a), undefined, 20_000).toMatch(/did not answer/);
    expect(await a.script<string>(`return document.querySelector('.manuscript [data-kelto-root]').innerText`)).not.toContain('jamais');
  }, 120_000);

  it('Ctrl+V in the library’s title field pastes another program’s text, and holds nothing when it does not answer', async () => {
    app = await startApp();
    const a = app;
    const value = () => a.script<string>(`return document.querySelector('input.title-field').value`);
    await (await element(a, 'input.title-field')).click();
    await offerClipboard('UTF8_STRING', 'Titre du terminal ');
    activateWindow(a);
    keys('ctrl+v');
    await until('the pasted title', async () => (await value()) === 'Titre du terminal ', 20_000);
    await stoppedOwner();
    keys('ctrl+v');
    keys('L', 'u', 'n', 'e');
    await until('the title typed after the paste', async () => (await value()) === 'Titre du terminal Lune', 20_000);
  }, 120_000);
});

describe('a middle click that pastes another program’s primary selection', () => {
  it('of HTML nested 100,000 deep pastes what it holds, and the keys typed after it land', async () => {
    app = await startApp();
    const a = app;
    await a.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(a, 'Milieu');
    await openByClick(a, 'Milieu');
    await typeInManuscript(a, 'Avant.');
    const holder = spawn('xclip', ['-selection', 'primary', '-t', 'text/html', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    holders.push(holder);
    holder.stdin!.end('<div>'.repeat(100_000) + '<b>Chapitre un</b>' + '</div>'.repeat(100_000));
    await until('the primary selection offering HTML', () =>
      spawnSync('xclip', ['-selection', 'primary', '-o', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 5_000 }).stdout.split('\n').includes('text/html'),
    );
    // Just after the paragraph's last letter.
    const at = await a.script<{ x: number; y: number }>(`
      const block = [...document.querySelectorAll('.manuscript [data-block-id]')].at(-1);
      const range = document.createRange();
      range.selectNodeContents(block);
      const rect = [...range.getClientRects()].at(-1);
      return { x: rect.right + 2, y: rect.top + rect.height / 2 };`);
    activateWindow(a);
    const [x, y] = await screenAt(a, at.x, at.y);
    pointer('mousemove', x, y, 'click', '2');
    const bold = () => a.script<string[]>(`return [...document.querySelectorAll('.manuscript .kelto-bold')].map((s) => s.textContent)`);
    await until('the bold words pasted', async () => (await bold()).includes('Chapitre un'), 20_000);
    keys('space', 'A', 'p', 'r', 'e', 's');
    const text = () => a.script<string>(`return document.querySelector('.manuscript [data-kelto-root]').innerText`);
    await until('the keys typed after the paste', async () => /Avant\.\s*Chapitre un\s*Apres/.test(await text()), 20_000);
  }, 120_000);
});

/** The words of the saved book, in order. */
function savedWords(entry: Entry): string[] {
  const doc = new LoroDoc();
  doc.import(zipEntry(entry.path, 'book.loro')!);
  return JSON.stringify(treeOf(doc))
    .replace(/"paragraph /g, ' ')
    .replace(/[[\]{}",:]/g, ' ')
    .split(/\s+/)
    .filter((w) => w && w !== 'paragraph');
}

/** A program of the tests' own that owns the clipboard with `html` and `text`, serving every reader. */
async function ownerOf(html: string, text: string): Promise<void> {
  const htmlFile = join(folder, 'paste.html');
  const textFile = join(folder, 'paste.txt');
  writeFileSync(htmlFile, html);
  writeFileSync(textFile, text);
  const owner = spawn(clipboardOwner, [htmlFile, textFile], { stdio: ['ignore', 'pipe', 'ignore'] });
  holders.push(owner);
  await new Promise<void>((resolve, reject) => {
    owner.stdout!.on('data', (chunk: Buffer) => chunk.toString().includes('owning') && resolve());
    owner.once('exit', (code) => reject(new Error(`the clipboard owner ended (${code})`)));
  });
}

describe('a large HTML paste from another program', () => {
  it.each([
    ['xclip', 'one paragraph of 5 MB', 1, 60_000],
    ['a program serving every reader', 'one paragraph of 5 MB', 1, 60_000],
    ['xclip', 'a book of 13 MB', 1_500, 100],
    ['a program serving every reader', 'a book of 13 MB', 1_500, 100],
  ] as const)('from %s, %s lands whole, word for word', async (source, _, paragraphs, sentences) => {
    const { html, text, last } = pastedBook(paragraphs, sentences);
    app = await startApp();
    const a = app;
    await a.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(a, 'Grand');
    await openByClick(a, 'Grand');
    await pageUntil(a, 'the manuscript', `return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]')`);
    if (source === 'xclip') await offerClipboard('text/html', html);
    else await ownerOf(html, text);
    await typeInManuscript(a, 'Début ');
    activateWindow(a);
    keys('ctrl+v');
    // Looked for in the page: the manuscript's whole text through the driver at every poll
    // is megabytes a loaded machine may fail to hand back.
    await until('the paste’s last sentence', () => a.script<boolean>(`return (document.querySelector('.manuscript [data-kelto-root]')?.innerText ?? '').includes(arguments[0])`, last), 240_000, 250);
    const [entry] = await a.invoke<Entry[]>('library_list');
    const words = ['Début', ...text.split(/\s+/)];
    const saved = await until('the paste saved', async () => (await statusOf(a)) === 'saved' && savedWords(entry).length >= words.length && savedWords(entry), 120_000, 1_000);
    expect(saved.length).toBe(words.length);
    expect(saved.join(' ') === words.join(' ')).toBe(true);
  }, 600_000);
});
