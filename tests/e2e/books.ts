// What the end-to-end suites share about books and homes: the library entry the core
// answers, small framed bodies, a book made from the page or from the regions'
// notation, a HOME kept across starts, and the writer's gestures in the library window
// and the book screen.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { inflateRawSync } from 'node:zlib';
import type { LoroDoc } from 'loro-crdt';
import { join } from 'node:path';
import { By, type WebElement } from 'selenium-webdriver';
import { afterAll } from 'vitest';
import type { Editor } from '../../ui/editor';
import { build, regionEditor } from '../../ui/editor/testing';
import { frameBook } from '../../ui/lib/framing';
import { loadDictionary } from '../../ui/lib/i18n/dictionaries';
import { lookupIn } from '../../ui/lib/i18n/lookup';
import { regionTypeTemplates } from '../../ui/structure/region-template';
import type { VelnorApp } from './harness';
import { sleep, until } from './wait';
export { sleep, until } from './wait';

/** A book as the library commands answer it. */
export interface Entry {
  id: string;
  path: string;
  manifest: Record<string, unknown>;
  missing: boolean;
  tooNew: boolean;
}

export const bytes = (...values: number[]) => new Uint8Array(values);

/** A book made from the page, as the library window makes one. */
export const createBook = (app: VelnorApp, manifest: Record<string, unknown>, snapshot: Uint8Array) =>
  app.invoke<Entry>('book_create', frameBook(manifest, snapshot));

/**
 * The snapshot of a novel in the regions' notation, with the novel's types in `locale`,
 * as the book editor stores it; `touch` may change the text before it is taken.
 */
export async function novelSnapshot(spec: string, locale: 'en' | 'fr' = 'en', touch?: (editor: Editor) => void): Promise<Uint8Array> {
  // The region types' names in that language (a language other than English is loaded first).
  if (!(await loadDictionary(locale))) throw new Error(`the ${locale} texts could not be loaded`);
  const types = regionTypeTemplates.novel((key) => {
    const value = lookupIn(locale, key.split('.'));
    return typeof value === 'string' ? value : key;
  });
  const editor = regionEditor(types);
  await build(editor, spec);
  touch?.(editor);
  const data = editor.doc.getMap('velnor');
  data.set('regionTypes', types as never);
  for (const k of ['schema:2', 'schema:3']) data.set(k, { app: '0.3.3' });
  await editor.commit();
  const snapshot = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return snapshot;
}

/**
 * The answer as JSON text made in the page: WebDriver does not keep key order when it
 * hands values over. A refusal comes back as "failed: " and the reason.
 */
export const answerText = (app: VelnorApp, command: string, args: unknown) =>
  app.driver.executeAsyncScript<string>(
    `const [command, args, done] = arguments;
     window.__VELNOR__.invoke(command, args).then((v) => done(JSON.stringify(v)), (e) => done('failed: ' + String(e)));`,
    command,
    args,
  );

/** An export model as the page sends it: the book "Nuit" by Ana Lima, of `words` words, made of `content`. */
export const nightModel = (words: number, content: unknown[]) => ({
  format: 1,
  title: 'Nuit',
  author: 'Ana Lima',
  surname: 'Lima',
  language: 'fr-FR',
  words,
  settings: { style: 'book', titlePage: true, pageSize: 'a4', face: 'serif', paragraphs: 'french', spacing: 'normal' },
  content,
});

/** A HOME for several starts of the application within one describe block, removed after it. */
export function sharedHome(name: string): string {
  const home = mkdtempSync(join(tmpdir(), `velnor-${name}-e2e-`));
  afterAll(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

/** Where the application under `home` keeps its data, before it is started there. */
export const dataFolderIn = (home: string) => join(home, '.local', 'share', 'app.velnor.Velnor');

/** The number of a book's row in the library window as it stands, or null. */
const rowNumber = (app: VelnorApp, title: string) =>
  app.script<number | null>(
    `const row = [...document.querySelectorAll('.row')].find((r) => r.querySelector('.title')?.textContent === arguments[0]);
     return row ? Number(row.dataset.row) : null;`,
    title,
  );

/** The library window's row of a book, once it is drawn. */
export const rowOf = async (app: VelnorApp, title: string): Promise<WebElement> => {
  const n = await until(`the row of ${title}`, () => rowNumber(app, title));
  return app.driver.findElement(By.css(`.row[data-row="${n}"]`));
};

/** Clicks a book's row until its book screen shows: the first click selects, the next opens. */
export async function openByClick(app: VelnorApp, title: string): Promise<void> {
  await until(`the book screen of ${title}`, async () => {
    if ((await app.driver.findElements(By.css('.book'))).length > 0) return true;
    // The row is looked for, not waited for: once the click opens the book the library's
    // rows are gone, and the book screen comes a moment later.
    try {
      const n = await rowNumber(app, title);
      if (n) await app.driver.findElement(By.css(`.row[data-row="${n}"]`)).click();
    } catch {
      // the row was drawn again meanwhile: look it up anew
    }
    await sleep(300);
    return (await app.driver.findElements(By.css('.book'))).length > 0;
  });
}

/**
 * Opens the library's first book by its row (the first click selects it, the next opens it)
 * until its manuscript takes typing.
 */
export function openFirstForTyping(app: VelnorApp): Promise<boolean> {
  return until('the book screen', async () => {
    if ((await app.driver.findElements(By.css('.manuscript [data-kelto-root][contenteditable="true"]'))).length > 0) return true;
    await app.script(`document.querySelector('.row .title')?.click()`);
    await sleep(300);
    return false;
  }, 60_000);
}

/** The open book's save status as the book screen shows it. */
export const statusOf = (app: VelnorApp) => app.script<string | null>(`return document.querySelector('.status')?.dataset.status ?? null`);
/** The text of the open book's manuscript. */
export const manuscriptText = (app: VelnorApp) => app.script<string>(`return document.querySelector('.manuscript [data-kelto-root]')?.innerText ?? ''`);

/** Types at the end of the open book's manuscript. */
export async function typeInManuscript(app: VelnorApp, text: string): Promise<void> {
  const editable = await until('the manuscript', async () => (await app.driver.findElements(By.css('.manuscript [data-kelto-root][contenteditable="true"]')))[0]);
  // The caret goes to the end of the text before typing.
  await app.script(`
    const root = document.querySelector('.manuscript [data-kelto-root]');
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

/**
 * Waits until the book's crash journal has stopped growing. Appends leave the page at once
 * but reach the disk a little later; a kill before the last one lands loses it, as it should.
 */
export async function journalSettled(app: VelnorApp, id: string): Promise<void> {
  const file = join(app.dataFolder, 'journal', `${id}.journal`);
  let last = -1;
  let still = 0;
  await until('a settled journal', async () => {
    const size = existsSync(file) ? readFileSync(file).length : 0;
    still = size > 0 && size === last ? still + 1 : 0;
    last = size;
    return still >= 5;
  });
}

/** Back to the library: a mouse movement ends the typing state that hides the buttons, then the library button. */
export async function backToLibrary(app: VelnorApp): Promise<void> {
  const stage = await app.driver.findElement(By.css('.stage'));
  await until('the buttons back', async () => {
    await app.driver.actions().move({ origin: stage, x: 20, y: 20 }).move({ origin: stage, x: 80, y: 60 }).perform();
    return !(await app.script<boolean>(`return document.querySelector('.stage')?.classList.contains('typing') ?? false`));
  });
  await app.driver.findElement(By.css('.library-button')).click();
}

/** One entry of a zip archive, read from its central directory (stored or deflated). */
export function zipEntry(path: string, wanted: string): Buffer | null {
  const zip = readFileSync(path);
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  for (let i = 0; i < count; i++) {
    const method = zip.readUInt16LE(at + 10);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    if (name === wanted) {
      const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const data = zip.subarray(start, start + size);
      return method === 8 ? inflateRawSync(data) : Buffer.from(data);
    }
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return null;
}

/** The blocks of a book document as type and text, nested. */
export function treeOf(doc: LoroDoc): unknown[] {
  const walk = (nodes: { data: { get(k: string): unknown }; children(): unknown[] | undefined }[]): unknown[] =>
    nodes.map((n) => {
      const text = n.data.get('text') as { toString(): string } | undefined;
      const kids = (n.children() ?? []) as typeof nodes;
      const label = [n.data.get('type'), n.data.get('regionType'), text?.toString()].filter((v) => v !== undefined && v !== '').join(' ');
      return kids.length ? { [label]: walk(kids) } : label;
    });
  return walk(doc.getTree('blocks').roots() as never);
}
