// The autosave of a long book as the writer feels it, at 250,000 and 1,000,000 words (the
// bench manuscript of 250 and 1,000 chapters), in the real application: each book opened
// from the library and its first index written, then a key typed through the X server and
// its save left alone (each part of it on the page's thread as the open book measures it,
// `velnor:save:<part>`, and its longest unbroken stretch, `velnor:save:longest`), then a
// key typed again and, once its save is under way, keys typed through the X server every
// 100 ms: from each key's keydown to the frame that shows it, for the keys whose keydown
// came while the save ran, beside the keys typed after it (the same book, no save: the
// anchor of the same run). VELNOR_BENCH_RUNS (default 3); VELNOR_BENCH_AGAINST names a
// second binary (an earlier build) that takes turns with this one in each run;
// VELNOR_BENCH_SIZES the chapters of each book (default "250,1000"). Prints figures;
// asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/save-slices.bench.ts
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { activateWindow } from '../tests/e2e/writer';
import { caretInTheMiddle } from './caret';
import { manuscriptWithJournal } from './manuscript';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const sizes = (process.env.VELNOR_BENCH_SIZES ?? '250,1000').split(',').map(Number);
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const stats = (xs: number[]) => (xs.length ? `p50 ${quantile(xs, 0.5).toFixed(0)} ms, p95 ${quantile(xs, 0.95).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms (${xs.length} keys)` : 'no keys');

// In the page: per key, from its keydown to the frame after its input, with the save's
// status at the keydown.
const WATCH_KEYS = `${caretInTheMiddle}
  const keys = [];
  let down = null;
  window.addEventListener('keydown', () => (down = performance.now()), true);
  root.addEventListener('beforeinput', () => {
    const at = down;
    if (at === null) return;
    down = null;
    requestAnimationFrame(() => keys.push({ at, ms: performance.now() - at }));
  });
  window.__keys = keys;
  // Each save's start: the status it shows from then (a key during it shows another).
  const starts = [];
  const status = document.querySelector('.status[data-status]');
  new MutationObserver(() => status.dataset.status === 'saving' && starts.push(performance.now())).observe(status, { attributes: true, attributeFilter: ['data-status'] });
  window.__saveStarts = starts;
`;

const SAVES = `return performance.getEntriesByName('velnor:save:page').length`;
const PARTS = `const parts = {}; for (const m of performance.getEntriesByType('measure')) if (m.name.startsWith('velnor:save:')) (parts[m.name.slice(12)] ??= []).push(m.duration); return parts;`;

interface Figures {
  longest: number[];
  parts: Map<string, number[]>;
  during: number[];
  after: number[];
}

const figures = (): Figures => ({ longest: [], parts: new Map(), during: [], after: [] });

/** Keys through the X server where the window's focus is, `gapMs` apart. */
const typeKeys = (count: number, gapMs: number) => spawnSync('xdotool', ['type', '--delay', String(gapMs), 'e '.repeat(count).slice(0, count)], { stdio: 'ignore', timeout: 60_000 });

async function measure(app: VelnorApp, id: string, into: Figures, label: string): Promise<void> {
  const title = `document.querySelector('.row[data-id="${id}"] .title')`;
  const editable = `!!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]')`;
  await pageUntil(app, 'the book’s row', `return !!${title}`);
  await pageUntil(app, 'an editable manuscript', `if (!(${editable})) ${title}?.click(); return ${editable}`, 120_000);
  // The opening's own writing of the index (the book came without one) is done.
  await pageUntil(app, 'the index written', `return performance.getEntriesByName('velnor:open:index-written').length > 0 || performance.getEntriesByName('velnor:save:send').length > 0`, 120_000);
  await sleep(3000);
  await app.script(WATCH_KEYS);
  activateWindow(app);
  await sleep(300);
  // A save left alone.
  let saves = await app.script<number>(SAVES);
  typeKeys(1, 0);
  await pageUntil(app, 'the save', `return (${SAVES.slice(7)}) > ${saves}`, 60_000);
  await sleep(500);
  const parts = await app.script<Record<string, number[]>>(PARTS);
  const last = Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, v.at(-1)!]));
  into.longest.push(last.longest);
  for (const [k, v] of Object.entries(last)) into.parts.set(k, [...(into.parts.get(k) ?? []), v]);
  // Keys typed while a save runs.
  saves = await app.script<number>(SAVES);
  typeKeys(1, 0);
  const started = await app.script<number>(`return window.__saveStarts.length`);
  await pageUntil(app, 'the save under way', `return window.__saveStarts.length > ${started}`, 60_000, 1);
  typeKeys(20, 100);
  await pageUntil(app, 'the saves', `return (${SAVES.slice(7)}) > ${saves} && document.querySelector('.status[data-status]')?.dataset.status !== 'saving'`, 60_000);
  // The anchor: keys typed in the same book, no save under way.
  typeKeys(15, 100);
  await sleep(2500);
  // A save runs from its start to the core's answer (`velnor:save:done`), or in a build without
  // that mark to the end of its sending.
  const { keys, runs } = await app.script<{ keys: { at: number; ms: number }[]; runs: [number, number][] }>(`
    const done = performance.getEntriesByName('velnor:save:done').map((m) => m.startTime);
    const sent = performance.getEntriesByName('velnor:save:send').map((m) => m.startTime + m.duration);
    const ends = done.length ? done : sent;
    const runs = window.__saveStarts.map((at) => [at, ends.find((t) => t >= at) ?? at]);
    return { keys: window.__keys, runs };`);
  const saving = (at: number) => runs.some(([from, to]) => at >= from && at <= to);
  const during = keys.filter((k) => saving(k.at)).map((k) => k.ms);
  const after = keys.slice(-15).filter((k) => !saving(k.at)).map((k) => k.ms);
  into.during.push(...during);
  into.after.push(...after);
  const described = Object.entries(last).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
  console.log(`${label}: a save's parts on the page (ms): ${described}; keys during a save ${stats(during)}; keys with no save ${stats(after)} (load ${loadavg()[0].toFixed(1)})`);
}

test('the autosave of a long book, and keys typed during it', async () => {
  const books = new Map(sizes.map((chapters) => [chapters, manuscriptWithJournal(0, chapters).snapshot]));
  const setup = await startApp();
  const home = setup.home;
  await setup.stop({ keepHome: true });
  const sets = binaries.map((binary) => ({ binary, name: binary ?? 'this build', bySize: new Map(sizes.map((s) => [s, figures()])) }));
  try {
    for (let run = 1; run <= runs; run++) {
      for (const chapters of sizes) {
        for (const set of sets) {
          const id = randomUUID();
          const maker = await startApp({ home, binary: set.binary });
          try {
            const manifest = { format: 1, schema: 3, id, title: `Le Long Hiver ${id.slice(0, 4)}`, words: chapters * 1000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2099-01-01T00:00:00.000Z' };
            await maker.invoke('book_create', frameBook(manifest, books.get(chapters)!));
          } finally {
            await maker.stop({ keepHome: true });
          }
          const app = await startApp({ home, binary: set.binary });
          try {
            await measure(app, id, set.bySize.get(chapters)!, `run ${run}, ${set.name}, ${chapters * 1000} words`);
          } finally {
            await app.stop({ keepHome: true });
          }
        }
      }
    }
    for (const chapters of sizes) {
      for (const set of sets) {
        const f = set.bySize.get(chapters)!;
        console.log(`${set.name}, ${chapters * 1000} words: a save's longest stretch on the page median ${median(f.longest).toFixed(1)} ms (runs: ${list(f.longest)}); keys during a save ${stats(f.during)}; keys with no save ${stats(f.after)}`);
        console.log(`  each part's median (ms): ${[...f.parts].map(([k, v]) => `${k} ${median(v).toFixed(1)}`).join(', ')}`);
      }
    }
  } finally {
    setup.cleanup();
  }
}, 120 * 60_000);
