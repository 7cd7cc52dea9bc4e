// The memory of every web process of the application, by kind, beside its floors in the
// same run: the idle library with the pile drawn (motion on, the engine's warm-up done,
// five seconds of rest), and again 40 s later at rest; the 12,750-block manuscript
// (250,000 words, made through `book_create`) open after its first opening (no saved
// index; read 3 s after that opening wrote its index), and again after the save
// replica's rest (a build that keeps the replica's thread between saves ended it by
// then); the library after the book, 35 s later;
// after a second opening in the same process (opened again, from the index, with a real
// click timed to a screenful), 3 s after it and 35 s later (WebKit's memory-pressure poll
// has come by then); then keys typed in the book, each timed from its keydown to the next
// frame (the web process may have thrown its compiled scripts away meanwhile). Each
// reading also gives the footprint WebKit's memory-pressure handler weighs, and the summary
// how many second openings were read in each of their two states. The floors:
// MiniBrowser's one-line page, and MiniBrowser holding the CRDT engine with the same
// document imported and its first screen on the page (bench/open/engine.html).
//
// How it counts (bench/memory-kinds.ts): each mapping of /proc/PID/smaps of each web
// process, its Rss and its Pss, under one kind: GL driver (Mesa's and LLVM's libraries,
// /dev/dri), code (other files mapped executable), file-backed (other files), shared
// memory, C heap ([heap] and the malloc arenas), JIT (anonymous executable), and JS heap /
// other anonymous (the rest of the anonymous memory: script heap, WebAssembly memories,
// stacks). "All the web processes" is their sum; the network process is reported apart.
// Pss divides a shared page among the processes that map it, so it is what two web
// processes cost together; Rss counts each process's shared libraries whole. Any other
// WebKit process on the machine (another run) lowers the Pss of the libraries: the
// floors are compared in Rss.
//
// Medians of VELNOR_BENCH_RUNS (default 5) runs, each run taking the floors and each
// binary in turn (VELNOR_BENCH_AGAINST names a second binary, an earlier build), with the
// load average. VELNOR_BENCH_IDLE_ONLY=1 reads the idle library alone (and the one-line
// floor), a quarter of the time. Prints figures; asserts nothing.
//   DISPLAY=:22 npx vitest run --config bench/vitest.config.ts bench/web-memory.bench.ts
import { randomUUID } from 'node:crypto';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'vitest';
import { build } from 'vite';
import { replicaRestMs } from '../ui/book/save-replica';
import { frameBook } from '../ui/lib/framing';
import { ensureWindowManager, removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { backToLibrary } from '../tests/e2e/books';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { activateWindow, keys } from '../tests/e2e/writer';
import { crdtBuildOptions } from '../tools/crdt-build';
import { openBookThrough } from './heap-snapshot';
import { manuscriptWithJournal } from './manuscript';
import { addKinds, describeKindsOf, helpersOf, kindNames, kindsOf, processIn, type Kinds } from './memory-kinds';
import { miniBrowserDriver, serveFolder } from './pages';
import { openDelayMs, pressOpening } from './press-opening';
import { median } from './processes';
import { caretInTheMiddle } from './caret';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
/** How long after the idle reading the library is read again, at rest (ms). */
const restMs = 40_000;
const words = 250_000;
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];
const idleOnly = process.env.VELNOR_BENCH_IDLE_ONLY === '1';

/**
 * How long the library is left after the book, and the second opening read again after its
 * first reading: WebKit's memory-pressure poll (every 30 s, src/platform/web_memory.cpp) has
 * come in between, and the collection it asked for ended.
 */
const secondRestMs = 35_000;
/** Keys typed after the second opening's rest, each timed from its keydown to the next frame. */
const typedKeys = 40;

/** One reading: the web processes summed, each one's total, and the network process. */
interface Reading {
  web: Kinds;
  each: { rss: number; pss: number }[];
  network: Kinds | null;
  load: number;
}

function readHelpers(root: number): Reading {
  const { web, network } = helpersOf(root);
  if (!web.length) throw new Error(`no web process below ${root}`);
  const each = web.map(kindsOf);
  return { web: addKinds(each), each: each.map((k) => ({ rss: k.totalRss, pss: k.totalPss })), network: network.length ? addKinds(network.map(kindsOf)) : null, load: loadavg()[0] };
}

const describe = (r: Reading) =>
  `${r.each.length} web process(es) ${r.web.totalPss.toFixed(0)} MB PSS / ${r.web.totalRss.toFixed(0)} MB RSS` +
  (r.each.length > 1 ? ` (each: ${r.each.map((e) => `${e.pss.toFixed(0)}/${e.rss.toFixed(0)}`).join(' + ')})` : '') +
  `; footprint ${r.web.footprint.toFixed(0)} MB; PSS by kind: ${describeKindsOf(r.web, 'pss')}; RSS by kind: ${describeKindsOf(r.web, 'rss')}` +
  (r.network ? `; network process ${r.network.totalPss.toFixed(0)} MB PSS / ${r.network.totalRss.toFixed(0)} MB RSS` : '') +
  `; load ${r.load.toFixed(1)}`;

/** A page in MiniBrowser, read once `ready` holds in it and five seconds more have passed. */
async function miniBrowserReading(url: (home: string) => string, ready: string): Promise<Reading> {
  const mini = await miniBrowserDriver();
  try {
    const driver = await mini.connect();
    try {
      await driver.get(url(mini.home));
      await driver.wait(async () => driver.executeScript<boolean>(`return ${ready}`), 60_000);
      await sleep(5000);
      const pid = processIn('MiniBrowser', mini.home);
      if (!pid) throw new Error('MiniBrowser not found');
      return readHelpers(pid);
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
  }
}

async function oneLinePage(): Promise<Reading> {
  return miniBrowserReading((home) => {
    const page = join(home, 'one-line.html');
    writeFileSync(page, '<!doctype html><p>One line.</p>');
    return `file://${page}`;
  }, 'document.readyState === "complete"');
}

// In the page: the caret in a paragraph in the middle of the book, and per key the time from
// its keydown to the next animation frame.
const watchKeys = `${caretInTheMiddle}
  const frames = [];
  let t0 = 0;
  window.addEventListener('keydown', () => (t0 = performance.now()), true);
  root.addEventListener('beforeinput', () => {
    const start = t0;
    requestAnimationFrame(() => frames.push(performance.now() - start));
  });
  window.__keyFrames = frames;
`;

/** Keys typed through the X server in the open book, each one's keydown to the next frame (ms). */
async function keyFrames(app: VelnorApp): Promise<number[]> {
  activateWindow(app);
  await app.script(watchKeys);
  for (let i = 0; i < typedKeys; i++) {
    keys(i % 6 === 5 ? 'space' : 'e');
    await sleep(60);
  }
  await sleep(500);
  return app.script<number[]>('return window.__keyFrames');
}

/** The idle library's readings, and (unless VELNOR_BENCH_IDLE_ONLY) the book's. */
interface LibraryReadings {
  idle: Reading;
  idleRest: Reading;
  book?: {
    first: Reading;
    firstRest: Reading;
    back: Reading;
    second: Reading;
    secondRest: Reading;
    /** The second opening, from the press to a screenful (less the pile's pause, ms). */
    opening: number;
    keys: number[];
  };
}

/** The library's readings in one started process: idle, after the first opening, after the second. */
async function libraryReadings(home: string, binary: string | undefined, id: string): Promise<LibraryReadings> {
  const app = await startApp({ home, motion: true, binary });
  try {
    const open = () => openBookThrough((s) => app.script(`return ${s}`), id);
    await pageUntil(app, 'the warm-up', `return performance.getEntriesByName('velnor:engine:warmed').length > 0`, 180_000);
    await sleep(5000);
    const idle = readHelpers(app.pid);
    // At rest: the script engine's helper threads ended and what the warm-up's thread freed settled.
    await sleep(restMs);
    const idleRest = readHelpers(app.pid);
    if (idleOnly) return { idle, idleRest };
    await open();
    await pageUntil(app, 'the index written', `return performance.getEntriesByName('velnor:open:index-written').length > 0 || (performance.getEntriesByName('velnor:save:send').length > 0 && document.querySelector('.status[data-status]')?.dataset.status === 'saved')`, 60_000);
    await sleep(3000);
    const first = readHelpers(app.pid);
    // Past the save replica's rest: no thread of it is left, whatever the build.
    await sleep(replicaRestMs + 5000);
    const firstRest = readHelpers(app.pid);
    await backToLibrary(app);
    await pageUntil(app, 'the library', `return !!document.querySelector('.row[data-id="${id}"]')`);
    await sleep(secondRestMs);
    const back = readHelpers(app.pid);
    // Timed as the writer feels it, after what the library's rest may have released.
    const press = await pressOpening(app, id);
    const opening = press.total - (press.pause > 0 ? openDelayMs : 0);
    await sleep(3000);
    const second = readHelpers(app.pid);
    await sleep(secondRestMs);
    const secondRest = readHelpers(app.pid);
    return { idle, idleRest, book: { first, firstRest, back, second, secondRest, opening, keys: await keyFrames(app) } };
  } finally {
    await app.stop({ keepHome: true });
  }
}

/**
 * A second opening read in the high state: the first book's script objects and engine data
 * still waiting for the collector, its footprint this much above the book's at rest (MB).
 * The two states lie about 90 MB apart.
 */
const uncollected = 40;

function describeKeys(ms: number[]): string {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))].toFixed(1);
  return s.length ? `median ${at(0.5)} ms, p95 ${at(0.95)}, max ${s.at(-1)!.toFixed(1)}; the first five ${ms.slice(0, 5).map((x) => x.toFixed(1)).join(', ')} (${s.length} keys)` : 'no key reached the page';
}

type Series = Map<string, Reading[]>;
const keep = (s: Series, name: string, r: Reading) => s.set(name, [...(s.get(name) ?? []), r]);

function summary(name: string, rs: Reading[]): string {
  const m = (f: (r: Reading) => number) => median(rs.map(f)).toFixed(0);
  const byKind = (of: 'rss' | 'pss') => kindNames.map((k) => `${k} ${m((r) => r.web[of][k])}`).join(', ');
  return (
    `${name}: web processes ${m((r) => r.web.totalPss)} MB PSS (runs ${rs.map((r) => r.web.totalPss.toFixed(0)).join(', ')}), ${m((r) => r.web.totalRss)} MB RSS (runs ${rs.map((r) => r.web.totalRss.toFixed(0)).join(', ')}); ` +
    `PSS by kind ${byKind('pss')}; RSS by kind ${byKind('rss')}; network process ${m((r) => r.network?.totalPss ?? 0)} PSS / ${m((r) => r.network?.totalRss ?? 0)} RSS; load ${rs.map((r) => r.load.toFixed(1)).join(', ')}`
  );
}

test('every web process by kind: idle library, the long book open, beside their floors', async () => {
  ensureWindowManager();
  const { snapshot } = manuscriptWithJournal(0);
  const dir = mkdtempSync(join(tmpdir(), 'velnor-web-memory-'));
  const root = join(import.meta.dirname, 'open');
  await build({ configFile: false, root, base: './', logLevel: 'error', ...crdtBuildOptions, build: { outDir: dir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: { engine: join(root, 'engine.html') } } } });
  writeFileSync(join(dir, 'book.loro'), snapshot);
  const site = await serveFolder(dir);
  const homes: string[] = [];
  const series: Series = new Map();
  const keyRuns = new Map<string, number[][]>();
  const openings = new Map<string, number[]>();
  const sets = binaries.map((b) => ({ binary: b, name: b ?? 'this build' }));
  try {
    for (let run = 1; run <= runs; run++) {
      const line = (name: string, r: Reading) => (keep(series, name, r), console.log(`run ${run}, ${name}: ${describe(r)}`));
      line('floor: MiniBrowser, one-line page', await oneLinePage());
      if (!idleOnly) line('floor: MiniBrowser, the engine and the book', await miniBrowserReading(() => `${site.origin}/engine.html`, 'document.body.dataset.done === "true"'));
      for (const set of sets) {
        const id = randomUUID();
        // A fresh HOME for each binary, its library holding only the book.
        const maker = await startApp({ motion: true, binary: set.binary });
        homes.push(maker.home);
        try {
          const manifest = { format: 1, schema: 3, id, title: 'Le Long Hiver', words, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2099-01-01T00:00:00.000Z' };
          await maker.invoke('book_create', frameBook(manifest, snapshot));
        } finally {
          await maker.stop({ keepHome: true });
        }
        const r = await libraryReadings(maker.home, set.binary, id);
        line(`${set.name}: idle library, the pile drawn`, r.idle);
        line(`${set.name}: idle library at rest`, r.idleRest);
        const book = r.book;
        if (!book) continue;
        line(`${set.name}: the book open after its first opening`, book.first);
        line(`${set.name}: the book open at rest, the save replica ended`, book.firstRest);
        line(`${set.name}: the library after the book`, book.back);
        line(`${set.name}: after a second opening`, book.second);
        line(`${set.name}: after a second opening, ${secondRestMs / 1000} s later`, book.secondRest);
        keyRuns.set(set.name, [...(keyRuns.get(set.name) ?? []), book.keys]);
        openings.set(set.name, [...(openings.get(set.name) ?? []), book.opening]);
        console.log(`run ${run}, ${set.name}: the second opening, after the library's rest, ${book.opening.toFixed(0)} ms from the press to a screenful, less the pause`);
        console.log(`run ${run}, ${set.name}: keys typed after the second opening's rest, keydown to frame: ${describeKeys(book.keys)}`);
      }
    }
    console.log('--- medians');
    for (const [name, rs] of series) console.log(summary(name, rs));
    for (const set of idleOnly ? [] : sets) {
      const rest = series.get(`${set.name}: the book open at rest, the save replica ended`) ?? [];
      for (const when of ['after a second opening', `after a second opening, ${secondRestMs / 1000} s later`]) {
        const high = (series.get(`${set.name}: ${when}`) ?? []).filter((r, i) => r.web.footprint - rest[i].web.footprint > uncollected).length;
        console.log(`${set.name}, ${when}: ${high} of ${rest.length} runs in the high state (the first book still uncollected), ${rest.length - high} in the low one`);
      }
      const times = openings.get(set.name) ?? [];
      console.log(`${set.name}: the second opening after the library's rest, median ${median(times).toFixed(0)} ms less the pause (runs ${times.map((t) => t.toFixed(0)).join(', ')})`);
      const all = keyRuns.get(set.name) ?? [];
      console.log(`${set.name}: keys after the second opening's rest, all runs: ${describeKeys(all.flat())}; the first key of each run ${all.map((k) => k[0]?.toFixed(1)).join(', ')}`);
    }
    const med = (name: string, of: 'totalPss' | 'totalRss') => median((series.get(name) ?? []).map((r) => r.web[of]));
    const oneLine = (of: 'totalPss' | 'totalRss') => med('floor: MiniBrowser, one-line page', of);
    const engine = (of: 'totalPss' | 'totalRss') => med('floor: MiniBrowser, the engine and the book', of);
    for (const of of ['totalPss', 'totalRss'] as const) {
      const unit = of === 'totalPss' ? 'PSS' : 'RSS';
      for (const set of sets) {
        const ratio = (what: string, floor: number) => (med(`${set.name}: ${what}`, of) / floor).toFixed(2);
        console.log(
          `${set.name}, ${unit}: idle library ${ratio('idle library, the pile drawn', oneLine(of))}×, at rest ${ratio('idle library at rest', oneLine(of))}× the one-line page (goal 1.5×)` +
            (idleOnly ? '' : `; book open after the first opening ${ratio('the book open after its first opening', engine(of))}×, at rest ${ratio('the book open at rest, the save replica ended', engine(of))}×, after a second ${ratio('after a second opening', engine(of))}×, ${secondRestMs / 1000} s later ${ratio(`after a second opening, ${secondRestMs / 1000} s later`, engine(of))}× the engine's floor (goal 1.25×)`),
        );
      }
    }
  } finally {
    for (const home of homes) removeTree(home);
    await site.close();
  }
}, 90 * 60_000);
