// Opening a book of 250,000 words whose crash journal holds 2,000 records, in the real
// application: from the click that opens it in the library window to an editable
// manuscript with its blocks on the page. Prints the figures; asserts nothing about speed.
import { test } from 'vitest';
import { LoroDoc, LoroText } from 'loro-crdt';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const words = 250_000;
const perParagraph = 100;
const records = 2000;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const vocabulary = 'le vent tournait sur la lande et Marthe regardait la mer monter sous les nuages gris'.split(' ');

function paragraph(i: number): string {
  const out: string[] = [];
  for (let w = 0; w < perParagraph; w++) out.push(vocabulary[(i * 7 + w) % vocabulary.length]);
  return out.join(' ') + '.';
}

/** A current book document of `words` words, and `records` journal updates typed on top. */
function makeBook(): { snapshot: Uint8Array; journal: Uint8Array[] } {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const texts: LoroText[] = [];
  for (let i = 0; i < words / perParagraph; i++) {
    const node = tree.createNode();
    node.data.set('type', 'paragraph');
    node.data.set('uid', `u:${node.id}`);
    texts.push(node.data.setContainer('text', new LoroText()));
    texts[i].insert(0, paragraph(i));
  }
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  const snapshot = doc.export({ mode: 'snapshot' });
  const journal: Uint8Array[] = [];
  doc.subscribeLocalUpdates((u) => journal.push(u));
  const last = texts[texts.length - 1];
  for (let r = 0; r < records; r++) {
    last.insert(last.length, r % 5 === 4 ? ' ' : 'a');
    doc.commit();
  }
  return { snapshot, journal };
}

async function timeOpening(app: VelnorApp): Promise<{ total: number; blocks: number; steps: string }> {
  // The first click selects the row; the timed second one opens the book.
  await app.script(`document.querySelector('.row[data-row="1"] .title').click()`);
  return app.driver.executeAsyncScript<{ total: number; blocks: number; steps: string }>(`
    const done = arguments[0];
    const start = performance.now();
    const ready = () => {
      const root = document.querySelector('.manuscript [data-kelto-root][contenteditable="true"]');
      const n = root ? root.querySelectorAll('[data-block-id]').length : 0;
      return n > 0 ? n : 0;
    };
    const watch = new MutationObserver(() => {
      const n = ready();
      if (n) {
        watch.disconnect();
        // One frame more: the text is laid out and the caret can be placed.
        requestAnimationFrame(() => {
          const steps = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velnor:open:') && m.startTime >= start);
          done({ total: performance.now() - start, blocks: n, steps: steps.map((m) => m.name.slice(12) + ' ' + (m.startTime - start).toFixed(0)).join(', ') });
        });
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    document.querySelector('.row[data-row="1"] .title').click();
  `);
}

test('opening a book of 250,000 words with a journal of 2,000 records', async () => {
  const built = performance.now();
  const { snapshot, journal } = makeBook();
  console.log(
    `book: ${(snapshot.length / 1e6).toFixed(1)} MB snapshot, ${journal.length} records (${journal.reduce((n, r) => n + r.length, 0)} bytes), built in ${(performance.now() - built).toFixed(0)} ms`,
  );
  const setup = await startApp();
  const home = setup.home;
  const id = '3d1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d';
  const manifest = { format: 1, schema: 3, id, title: 'Le Long Hiver', words, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
  await setup.invoke('book_create', frameBook(manifest, snapshot));
  await setup.stop({ keepHome: true });

  const totals: number[] = [];
  for (let i = 0; i < runs; i++) {
    // Each run starts with the same journal: the opening's own save trims it.
    const app = await startApp({ home });
    try {
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      for (const record of journal) await app.invoke('journal_append', record, { 'book-id': id });
      const { total, blocks, steps } = await timeOpening(app);
      totals.push(total);
      console.log(`run ${i + 1}: ${total.toFixed(0)} ms to an editable manuscript of ${blocks} blocks (steps at ms: ${steps})`);
    } finally {
      await app.stop({ keepHome: true });
    }
  }
  console.log(`click to editable: median ${median(totals).toFixed(0)} ms over ${runs} runs`);
  setup.cleanup();
});
