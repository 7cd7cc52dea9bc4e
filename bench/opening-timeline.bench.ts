// Inside the opening of the 12,750-block manuscript with a crash journal of 2,000 records,
// through WebKit's Timeline (the remote inspector): the book's first opening, without a
// saved index, and its next one, from the index that opening's save wrote, and the first
// opening of another copy without a journal, each the first opening of a fresh process,
// from the click to an editable manuscript. For each it prints
// the opening's steps (our marks), WebKit's totals, its records of at least 1 ms, and for
// the journal's import and for the step from the format steps' end to the editor (the
// editor step) the records and the script profiler's heaviest functions.
// The application runs without WebDriver (its session does not start beside the
// inspector's HTTP server); a WebDriver session of its own makes the book and refills the
// journal between the openings. VELNOR_BENCH_RUNS (default 2) copies of the book, each
// opened twice. Prints figures; asserts nothing.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/opening-timeline.bench.ts
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { startInspected, until } from './heap-snapshot';
import { manuscriptWithJournal } from './manuscript';
import { describeSamples, describeTimeline, describeTotals, flatten, markTime, recordTimeline, type TimelineRecord } from './timeline';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 2);
const load = () => `load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`;

/** The top-level records that end after `from` and begin before `to` (seconds on the inspector's clock). */
const between = (records: TimelineRecord[], from: number, to: number) => records.filter((r) => (r.endTime ?? r.startTime) > from && r.startTime < to);

test('the opening of the long manuscript, inside WebKit', async () => {
  const { snapshot, journal } = manuscriptWithJournal(2000);
  const setup = await startApp();
  const home = setup.home;
  await setup.stop({ keepHome: true });
  /** In a WebDriver session of its own: the book made (no index) when `make`, and its journal filled (or emptied). */
  const prepare = async (id: string, make: boolean, records = journal) => {
    const app = await startApp({ home });
    try {
      if (make) await app.invoke('book_create', frameBook({ format: 1, schema: 3, id, title: `Le Long Hiver ${id.slice(0, 4)}`, words: 250_000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, snapshot));
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      for (const record of records) await app.invoke('journal_append', record, { 'book-id': id });
    } finally {
      await app.stop({ keepHome: true });
    }
  };
  try {
    for (let i = 0; i < runs; i++) {
      const [id, plain] = [randomUUID(), randomUUID()];
      const openings = [
        { which: 'first opening, no saved index', book: id, make: true, records: journal },
        { which: 'next opening, from the saved index', book: id, make: false, records: journal },
        { which: 'first opening, no saved index, no journal', book: plain, make: true, records: [] },
      ];
      for (const { which, book, make, records } of openings) {
        await prepare(book, make, records);
        const { inspector: insp, stop } = await startInspected(home);
        try {
          const title = `document.querySelector('.row[data-id="${book}"] .title')`;
          await until(async () => (await insp.evaluate(`!!${title}`)) === true, 30_000, 'the book in the library');
          // The engine's warm-up on the library is done, as at a click some seconds after the start.
          await until(async () => (await insp.evaluate(`performance.getEntriesByName('velnor:engine:warmed').length > 0`)) === true, 30_000, 'the warm-up');
          // A click on the title of a row not selected only selects it: a second one follows
          // when no opening started. The time runs from the opening's start.
          const opening = await recordTimeline<number>(
            insp,
            `new Promise((done) => {
              const before = performance.getEntriesByName('velnor:open:start').length;
              const started = () => performance.getEntriesByName('velnor:open:start').length > before;
              const ready = () => !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]');
              const wait = () => (ready() ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - performance.getEntriesByName('velnor:open:start').at(-1).startTime))) : setTimeout(wait, 2));
              ${title}.click();
              setTimeout(() => started() || ${title}?.click(), 400);
              wait();
            })`,
            true,
          );
          const marks = flatten(opening.records)
            .filter(({ record }) => record.type === 'TimeStamp' && String(record.data?.message ?? '').startsWith('velnor:open:'))
            .map(({ record }) => record);
          const t0 = marks[0]?.startTime ?? 0;
          console.log(`copy ${i + 1}, ${which}: ${opening.value.toFixed(0)} ms to editable (${load()}); steps at ms: ${marks.map((m) => `${String(m.data!.message).slice(12)} ${((m.startTime - t0) * 1000).toFixed(0)}`).join(', ')}`);
          console.log(`  WebKit's totals: ${describeTotals(opening.records)}`);
          // The journal's import: from the snapshot in the engine to the journal's records in it.
          const [imported, journaled] = [markTime(opening.records, 'velnor:open:snapshot-imported'), markTime(opening.records, 'velnor:open:journal-imported')];
          if (imported !== null && journaled !== null && journaled > imported) {
            console.log(`  the journal's import, ${((journaled - imported) * 1000).toFixed(1)} ms on the inspector's clock; its records:\n${describeTimeline(between(opening.records, imported, journaled), 0.5).replace(/^/gm, '    ')}`);
            console.log(`  its script: ${describeSamples(opening.samples, imported, journaled, 12)}`);
          }
          const [from, to] = [markTime(opening.records, 'velnor:open:migrated'), markTime(opening.records, 'velnor:open:editor')];
          if (from !== null && to !== null) {
            console.log(`  the editor step, ${((to - from) * 1000).toFixed(1)} ms on the inspector's clock; its records:\n${describeTimeline(between(opening.records, from, to), 0.5).replace(/^/gm, '    ')}`);
            const stamps = opening.samples.map((x) => x.timestamp);
            console.log(`  its script: ${describeSamples(opening.samples, from, to, 12)} (of ${stamps.length} samples from ${Math.min(...stamps).toFixed(3)} to ${Math.max(...stamps).toFixed(3)} s; the step from ${from.toFixed(3)} to ${to.toFixed(3)} s)`);
          }
          if (process.env.VELNOR_BENCH_TIMELINE_ALL) console.log(`  every record of at least 1 ms:\n${describeTimeline(opening.records, 1).replace(/^/gm, '    ')}`);
          // The opening's save writes the index the next opening takes.
          await sleep(5000);
        } finally {
          await stop();
        }
      }
    }
  } finally {
    removeTree(home);
  }
}, 20 * 60_000);
