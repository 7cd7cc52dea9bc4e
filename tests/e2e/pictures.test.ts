// The clipboard, pictures, drags and links in the real window: copies read by
// the desktop's clipboard, pastes from it, pictures pasted and dropped that
// survive a kill inside the book file, an older book whose pictures move into
// its file, selections dragged with the pointer, and links that never leave
// the page.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoroDoc, LoroMap } from 'loro-crdt';
import { By, Key } from 'selenium-webdriver';
import { createServer } from 'node:http';
import { afterAll, describe, expect, it } from 'vitest';
import { markCreated } from '../../ui/book/app-data';
import { createBook, sharedHome, statusOf, type Entry } from './books';
import { startApp, type VelnorApp } from './harness';
import { holds, sleep, soon, until } from './wait';
import { offerClipboard, png } from './writer';

const sha256 = (b: Buffer) => createHash('sha256').update(b).digest('hex');
const xdo = (...args: string[]) => spawnSync('xdotool', args, { stdio: 'ignore' });
const clipboardOut = (type: string) => spawnSync('xclip', ['-selection', 'clipboard', '-o', '-t', type], { encoding: 'utf8' }).stdout;
const texts = (app: VelnorApp) => app.script<string[]>(`return [...document.querySelectorAll('.manuscript [data-block-id]')].map((b) => b.textContent.replace(/\\n$/, ''))`);
const outline = (app: VelnorApp) => app.script<string[]>(`return [...document.querySelectorAll('.manuscript [data-block-type]')].map((b) => b.dataset.blockType)`);
const shownPictures = (app: VelnorApp) =>
  app.script<number>(`return [...document.querySelectorAll('.manuscript figure.kelto-image img')].filter((i) => i.complete && i.naturalWidth > 0).length`);
const assetEntries = (file: string) =>
  spawnSync('unzip', ['-l', file], { encoding: 'utf8' })
    .stdout.split('\n')
    .map((l) => /(assets\/sha256-[0-9a-f]{64})/.exec(l)?.[1])
    .filter((n): n is string => !!n)
    .sort();
const entryBytes = (file: string, name: string) => spawnSync('unzip', ['-p', file, name], { maxBuffer: 64 << 20 }).stdout as Buffer;

async function newBook(app: VelnorApp, title: string): Promise<void> {
  const field = await until('the title field', async () => {
    const found = (await app.driver.findElements(By.css('input.title-field')))[0];
    if (!found) await app.script(`document.querySelector('button.new-book')?.click()`);
    return found;
  });
  await field.sendKeys(title, Key.RETURN);
  await openBook(app, title);
}

async function openBook(app: VelnorApp, title: string): Promise<void> {
  await until(`the book ${title}`, async () => {
    if ((await app.driver.findElements(By.css('.manuscript [data-kelto-root]'))).length) return true;
    await app.script(`[...document.querySelectorAll('.row')].find((r) => r.querySelector('.title')?.textContent === arguments[0])?.click()`, title);
    await sleep(300);
    return false;
  });
}

async function backToLibrary(app: VelnorApp): Promise<void> {
  // The corner buttons fade while the writer types: a script's click reaches them all the same.
  await app.script(`document.querySelector('.library-button').click()`);
  await until('the library', async () => (await app.driver.findElements(By.css('button.new-book'))).length > 0);
}

/** The caret (or a selection) by text block index and offset, set from the page. */
async function select(app: VelnorApp, a: number, ao: number, f = a, fo = ao): Promise<void> {
  await app.script(
    `const [a, ao, f, fo] = arguments;
     const root = document.querySelector('.manuscript [data-kelto-root]');
     root.focus();
     const point = (i, o) => {
       const el = root.querySelectorAll('[data-block-id]')[i];
       const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
       let rest = o;
       for (let n = w.nextNode(); n; n = w.nextNode()) { if (rest <= n.length) return [n, rest]; rest -= n.length; }
       return [el, 0];
     };
     const [an, aoff] = point(a, ao);
     const [fn, foff] = point(f, fo);
     getSelection().setBaseAndExtent(an, aoff, fn, foff);`,
    a,
    ao,
    f,
    fo,
  );
  await sleep(100);
}

/** The window point of a text offset of a block. */
const pointOf = (app: VelnorApp, i: number, offset: number) =>
  app.script<{ x: number; y: number }>(
    `const [i, o] = arguments;
     const el = document.querySelectorAll('.manuscript [data-block-id]')[i];
     const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
     let rest = o, node = el, at = 0;
     for (let n = w.nextNode(); n; n = w.nextNode()) { if (rest <= n.length) { node = n; at = rest; break; } rest -= n.length; }
     const r = document.createRange(); r.setStart(node, at); r.collapse(true);
     const box = r.getBoundingClientRect();
     return { x: Math.round(box.left) + 1, y: Math.round(box.top + box.height / 2) };`,
    i,
    offset,
  );

/** A drag with the real pointer; `hold` is a key held once the drag has begun. */
async function pointerDrag(from: { x: number; y: number }, to: { x: number; y: number }, hold?: string): Promise<void> {
  xdo('mousemove', String(from.x), String(from.y));
  await sleep(150);
  xdo('mousedown', '1');
  await sleep(150);
  const steps = 15;
  for (let i = 1; i <= steps; i++) {
    if (hold && i === 4) xdo('keydown', hold);
    xdo('mousemove', String(Math.round(from.x + ((to.x - from.x) * i) / steps)), String(Math.round(from.y + ((to.y - from.y) * i) / steps)));
    await sleep(40);
  }
  await sleep(200);
  xdo('mouseup', '1');
  if (hold) xdo('keyup', hold);
  await sleep(700);
}

describe('the desktop clipboard', () => {
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('a copy gives the desktop HTML and plain text; HTML from elsewhere pastes; another book keeps the block types', async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(app, 'Un');
    const root = await app.driver.findElement(By.css('.manuscript [data-kelto-root]'));
    await root.sendKeys('## Titre', Key.RETURN, 'Le texte.');
    await until('the heading', async () => (await outline(app!)).join() === 'heading,paragraph');

    // HTML put on the clipboard by another program pastes with its marks.
    await offerClipboard('text/html', '<p>Collé <b>gras</b></p>');
    await select(app, 1, 9);
    xdo('key', 'ctrl+v');
    await until('the paste', async () => (await texts(app!)).join('|') === 'Titre|Le texte.Collé gras');
    await soon(() => app!.script(`return document.querySelector('.manuscript .kelto-bold')?.textContent`)).toBe('gras');

    await select(app, 0, 0, 1, 9);
    xdo('key', 'ctrl+c');
    const targets = await until('the copy on the desktop’s clipboard', () => {
      const offered = spawnSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 5_000 }).stdout.split('\n');
      return offered.includes('org.webkitgtk.WebKit.custom-pasteboard-data') ? offered : null;
    });
    expect(targets).toEqual(expect.arrayContaining(['text/html', 'text/plain']));
    // WebKit carries the editor's own type in a target of its own, readable by WebKit pages of the same origin.
    expect(targets).toContain('org.webkitgtk.WebKit.custom-pasteboard-data');
    // WebKit writes plain text with CR LF line ends.
    expect(clipboardOut('text/plain').replace(/\r\n/g, '\n')).toBe('## Titre\n\nLe texte.');
    expect(clipboardOut('text/html')).toMatch(/<h2[^>]*>Titre<\/h2>[\s\S]*Le texte\./);

    await backToLibrary(app);
    await newBook(app, 'Deux');
    await select(app, 0, 0);
    xdo('key', 'ctrl+v');
    await until('the pasted heading', async () => (await outline(app!)).join() === 'heading,paragraph');
    await soon(() => texts(app!)).toEqual(['Titre', 'Le texte.']);
  });
});

describe('pictures in the book file', () => {
  const home = sharedHome('pictures');
  const pasted = png(6, 4, [200, 30, 30]);
  const dropped = png(5, 5, [30, 30, 200]);
  const folder = mkdtempSync(join(tmpdir(), 'velnor-pictures-'));
  const droppedFile = join(folder, 'bleu.png');
  writeFileSync(droppedFile, dropped);

  it('a picture pasted and one dropped are saved in the book, survive a kill, and follow a duplicate', async () => {
    const a = await startApp({ home });
    try {
      await a.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
      await newBook(a, 'Images');
      const root = await a.driver.findElement(By.css('.manuscript [data-kelto-root]'));
      await root.sendKeys('Avant.');
      await offerClipboard('text/html', `<p>Rouge</p><img src="data:image/png;base64,${pasted.toString('base64')}" alt="rouge">`);
      await select(a, 0, 6);
      xdo('key', 'ctrl+v');
      await until('the pasted picture', async () => (await shownPictures(a)) === 1);
      const box = await a.script<{ x: number; y: number }>(`const r = document.querySelector('.manuscript [data-block-id]').getBoundingClientRect(); return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) }`);
      await a.dropFiles([droppedFile], box);
      await until('the dropped picture', async () => (await shownPictures(a)) === 2);
      expect(JSON.stringify(await a.script('return document.querySelector(".manuscript").innerText'))).not.toContain('file://');
      await until('the save', async () => (await statusOf(a)) === 'saved');
      const [entry] = await a.invoke<Entry[]>('library_list');
      await until('both pictures in the file', async () => assetEntries(entry.path).length === 2);
      await a.kill();

      const b = await startApp({ home });
      try {
        await openBook(b, 'Images');
        await until('both pictures shown again', async () => (await shownPictures(b)) === 2);
        const names = assetEntries(entry.path);
        expect(names).toEqual([`assets/sha256-${sha256(pasted)}`, `assets/sha256-${sha256(dropped)}`].sort());
        for (const name of names) expect(sha256(entryBytes(entry.path, name))).toBe(name.slice('assets/sha256-'.length));
        const copy = await b.invoke<Entry>('book_duplicate', { id: entry.id, title: 'Images', now: new Date().toISOString() });
        expect(assetEntries(copy.path)).toEqual(names);
      } finally {
        await b.stop({ keepHome: true });
      }
    } finally {
      if (a.running) await a.stop({ keepHome: true });
    }
  });

  it('an older book keeping its picture inside the document, killed while it moves, loses none', async () => {
    const a = await startApp({ home });
    let entry: Entry;
    try {
      const bytes = png(4, 4, [20, 160, 20]);
      const doc = new LoroDoc();
      const node = doc.getTree('blocks').createNode();
      node.data.set('type', 'image');
      node.data.set('ref', 'kelto-asset:vert');
      node.data.set('alt', 'vert');
      node.data.set('status', 'ready');
      const older = doc.getMap('assets').setContainer('vert', new LoroMap());
      older.set('data', bytes);
      older.set('type', 'image/png');
      older.set('name', 'vert.png');
      doc.commit();
      markCreated(doc, '0.3.2');
      const id = '1f6c2a90-7d3b-4e5a-8c9d-0a1b2c3d4e5f';
      entry = await createBook(a, { format: 1, id, title: 'Ancien', schema: 3 }, doc.export({ mode: 'snapshot' }));
      await a.reload();
      await openBook(a, 'Ancien');
      // The moment the move reaches the crash journal, the application dies.
      const journal = join(a.dataFolder, 'journal', `${id}.journal`);
      await until('the journal', async () => existsSync(journal) && readFileSync(journal).length > 0, 20_000);
      await a.kill();
      const b = await startApp({ home });
      try {
        await openBook(b, 'Ancien');
        await until('the picture', async () => (await shownPictures(b)) === 1);
        await until('the picture in the file', async () => assetEntries(entry.path).join() === `assets/sha256-${sha256(bytes)}`);
        expect(sha256(entryBytes(entry.path, `assets/sha256-${sha256(bytes)}`))).toBe(sha256(bytes));
      } finally {
        await b.stop({ keepHome: true });
      }
    } finally {
      if (a.running) await a.stop({ keepHome: true });
    }
  });
});

describe('the pointer and links', () => {
  let app: VelnorApp | undefined;
  const bin = mkdtempSync(join(tmpdir(), 'velnor-open-'));
  const record = join(bin, 'opened.txt');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${record}'; done\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  afterAll(async () => {
    await app?.stop();
  });

  it('drags a paragraph two blocks lower, copies with Alt held, drops nothing onto itself; links stay in the page; a remote picture comes in only when asked', async () => {
    app = await startApp({ env: { PATH: `${bin}:${process.env.PATH}` } });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(app, 'Gestes');
    const root = await app.driver.findElement(By.css('.manuscript [data-kelto-root]'));
    await root.sendKeys('premier', Key.RETURN, 'second', Key.RETURN, 'troisième');
    await until('three paragraphs', async () => (await texts(app!)).length === 3);

    // The first paragraph with its break, dropped at the start of the third.
    await select(app, 0, 0, 1, 0);
    await pointerDrag(await pointOf(app, 0, 3), await pointOf(app, 2, 0));
    await until('the move', async () => (await texts(app!)).join('|') === 'second|premier|troisième');

    // Onto itself: nothing changes.
    await select(app, 2, 0, 2, 9);
    await pointerDrag(await pointOf(app, 2, 2), await pointOf(app, 2, 6));
    await holds('the text as it was after a drop onto itself', async () => (await texts(app!)).join('|') === 'second|premier|troisième', 1000);

    // With Alt held the text is copied.
    await select(app, 0, 0, 0, 6);
    await pointerDrag(await pointOf(app, 0, 2), await pointOf(app, 1, 7), 'alt');
    await until('the copy', async () => (await texts(app!)).join('|') === 'second|premiersecond|troisième').catch(async (e) => {
      throw new Error(`${e.message}: ${(await texts(app!)).join('|')}`);
    });

    // A link: a click places the caret and the page stays where it is; with Ctrl it opens outside.
    await offerClipboard('text/html', '<p>Voir <a href="https://example.org/page">le site</a></p>');
    await select(app, 2, 9);
    xdo('key', 'ctrl+v');
    await until('the link', async () => (await app!.driver.findElements(By.css('.manuscript a.kelto-link'))).length === 1);
    const before = await app.script<string>('return location.href');
    const link = await app.script<{ x: number; y: number }>(`const r = document.querySelector('.manuscript a.kelto-link').getBoundingClientRect(); return { x: Math.round(r.left + 8), y: Math.round(r.top + r.height / 2) }`);
    xdo('mousemove', String(link.x), String(link.y));
    xdo('click', '1');
    await holds('the page stays where it is', async () => (await app!.script<string>('return location.href')) === before, 500);
    await soon(() => app!.script<boolean>(`return !!getSelection().anchorNode?.parentElement?.closest('a.kelto-link')`)).toBe(true);
    expect(existsSync(record)).toBe(false);
    xdo('keydown', 'ctrl');
    xdo('click', '1');
    xdo('keyup', 'ctrl');
    await until('the link opened outside', async () => existsSync(record) && readFileSync(record, 'utf8') === 'https://example.org/page\n', 10_000);
    await soon(() => app!.script<string>('return location.href')).toBe(before);

    // A remote picture is not fetched when pasted: its host shows, and a button copies it into the book.
    const picture = png(3, 3, [250, 200, 0]);
    let hits = 0;
    const server = createServer((_req, res) => {
      hits++;
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(picture);
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    try {
      const port = (server.address() as { port: number }).port;
      await offerClipboard('text/html', `<img src="http://127.0.0.1:${port}/jaune.png">`);
      await select(app, 0, 6);
      xdo('key', 'ctrl+v');
      const host = await until('the remote picture', () => app!.script<string | null>(`return document.querySelector('.manuscript .kelto-media-host')?.textContent ?? null`));
      expect(host).toContain(`127.0.0.1:${port}`);
      await holds('nothing fetched before the writer asks', () => hits === 0, 500);
      await app.script(`document.querySelector('.manuscript .kelto-media-fetch').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))`);
      await until('the copied picture', async () => (await shownPictures(app!)) === 1);
      expect(hits).toBe(1);
      const [entry] = (await app.invoke<Entry[]>('library_list')).filter((e) => e.manifest.title === 'Gestes');
      await until('the picture in the book file', async () => assetEntries(entry.path).join() === `assets/sha256-${sha256(picture)}`);
    } finally {
      server.close();
    }
  });
});
