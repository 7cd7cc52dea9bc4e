// Saving a book that holds 100 MB of pictures, in the real application: the
// save that sends them, the saves after it (the snapshot alone, the pictures
// carried by the core), and an autosave of the open book in the window after a
// typed key. Prints the figures; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/book-pictures.bench.ts
import { spawnSync } from 'node:child_process';
import { LoroDoc, LoroText } from 'loro-crdt';
import { By } from 'selenium-webdriver';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { startApp } from '../tests/e2e/harness';
import { median } from './processes';

const PICTURES = 50;
const SIZE = 2 * 1024 * 1024;

function snapshot(): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  for (let i = 0; i < 200; i++) {
    const node = tree.createNode();
    node.data.set('type', 'paragraph');
    node.data.set('uid', `u:${node.id}`);
    node.data.setContainer('text', new LoroText()).insert(0, `Paragraphe ${i} de la nuit et du vent.`);
  }
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

test(`saving a book with ${PICTURES} pictures of ${SIZE / 1024 / 1024} MB`, async () => {
  const first = await startApp();
  const home = first.home;
  let app = first;
  try {
    const id = '7a1e2b3c-4d5e-4f60-8a9b-0c1d2e3f4a5b';
    const manifest = { format: 1, schema: 3, id, title: 'Les Images', createdAt: '2026-01-01T00:00:00.000Z' };
    const snap = snapshot();
    const entry = await app.invoke<{ path: string }>('book_create', frameBook(manifest, snap));
    // The pictures are made in the page, as a book's pictures wait there for a save.
    const timing = await app.driver.executeAsyncScript<{ first: number; again: number[] }>(
      `const [manifest, count, size, snapBase64, done] = arguments;
       (async () => {
         const enc = new TextEncoder();
         const u32 = (n) => { const b = new Uint8Array(4); new DataView(b.buffer).setUint32(0, n, true); return b; };
         const frame = (parts) => { const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0)); let at = 0; for (const p of parts) { out.set(p, at); at += p.length; } return out; };
         const sized = (b) => [u32(b.length), b];
         const raw = atob(snapBase64);
         const snap = new Uint8Array(raw.length);
         for (let i = 0; i < raw.length; i++) snap[i] = raw.charCodeAt(i);
         const entries = [];
         for (let i = 0; i < count; i++) {
           const bytes = new Uint8Array(size);
           for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
           const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
           const name = 'assets/sha256-' + [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
           entries.push(...sized(enc.encode(name)), ...sized(bytes));
         }
         const m = enc.encode(JSON.stringify(manifest));
         const withPictures = frame([...sized(m), ...sized(snap), u32(count), ...entries]);
         const alone = frame([...sized(m), snap]);
         let t = performance.now();
         await window.__VELNOR__.invoke('book_save_with_entries', withPictures);
         const first = performance.now() - t;
         const again = [];
         for (let i = 0; i < 5; i++) {
           t = performance.now();
           await window.__VELNOR__.invoke('book_save', alone);
           again.push(performance.now() - t);
         }
         done({ first, again });
       })().catch((e) => done({ first: -1, again: [String(e)] }));`,
      manifest,
      PICTURES,
      SIZE,
      Buffer.from(snap).toString('base64'),
    );
    const listed = spawnSync('unzip', ['-l', entry.path], { encoding: 'utf8' }).stdout.split('\n').filter((l) => l.includes('assets/sha256-')).length;
    console.log(`first save, sending ${PICTURES} pictures (${(PICTURES * SIZE / 1e6).toFixed(0)} MB): ${timing.first.toFixed(0)} ms`);
    console.log(`saves after it, the pictures carried (${listed} in the file): ${timing.again.map((t) => (typeof t === 'number' ? t.toFixed(0) : t) + ' ms').join(', ')}; median ${median(timing.again as number[]).toFixed(0)} ms`);

    // The open book in the window: a typed key, then its autosave, which sends no picture.
    await app.stop({ keepHome: true });
    app = await startApp({ home });
    for (let i = 0; i < 50 && !(await app.driver.findElements(By.css('.manuscript [data-kelto-root]'))).length; i++) {
      await app.script(`[...document.querySelectorAll('.row')].find((r) => r.querySelector('.title')?.textContent === 'Les Images')?.click()`);
      await new Promise((r) => setTimeout(r, 300));
    }
    if (!(await app.driver.findElements(By.css('.manuscript [data-kelto-root]'))).length) {
      throw new Error(`the book did not open: ${await app.script('return JSON.stringify({ rows: [...document.querySelectorAll(".row .title")].map((r) => r.textContent), text: document.body.textContent.slice(0, 300) })')}`);
    }
    const autosave = await app.driver.executeAsyncScript<number>(
      `const done = arguments[0];
       const status = document.querySelector('.status');
       let start = 0;
       new MutationObserver(() => {
         if (status.dataset.status === 'saving' && !start) start = performance.now();
         if (status.dataset.status === 'saved' && start) done(performance.now() - start);
       }).observe(status, { attributes: true });
       const root = document.querySelector('.manuscript [data-kelto-root]');
       root.focus();
       document.execCommand('insertText', false, 'x');`,
    );
    console.log(`autosave of the open book after a typed key (snapshot only): ${autosave.toFixed(0)} ms`);
  } finally {
    await app.stop({ keepHome: true });
    first.cleanup();
  }
});
