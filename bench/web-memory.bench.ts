// The memory of every web process of the application, by kind, beside its floors in the
// same run: the idle library with the pile drawn (motion on, the engine's warm-up done,
// five seconds of rest), and again 40 s later at rest; the 12,750-block manuscript
// (250,000 words, made through `book_create`) open after its first opening (no saved
// index; read once that opening wrote its index, its save replica's thread alive), and
// again once that thread ended after its rest; after a second opening in the same
// process (back to the library and opened again, from the index). The floors:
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
import { ensureWindowManager, removeTree, startApp } from '../tests/e2e/harness';
import { backToLibrary } from '../tests/e2e/books';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { crdtBuildOptions } from '../tools/crdt-build';
import { openBookThrough } from './heap-snapshot';
import { manuscriptWithJournal } from './manuscript';
import { addKinds, describeKindsOf, helpersOf, kindNames, kindsOf, processIn, type Kinds } from './memory-kinds';
import { miniBrowserDriver, serveFolder } from './pages';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
/** How long after the idle reading the library is read again, at rest (ms). */
const restMs = 40_000;
const words = 250_000;
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];
const idleOnly = process.env.VELNOR_BENCH_IDLE_ONLY === '1';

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
  `; PSS by kind: ${describeKindsOf(r.web, 'pss')}; RSS by kind: ${describeKindsOf(r.web, 'rss')}` +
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

/** The library's readings in one started process: idle, after the first opening, after the second. */
type LibraryReadings = { idle: Reading; idleRest: Reading } & Partial<{ first: Reading; firstRest: Reading; second: Reading }>;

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
    // The save replica's thread ends once no save came for its rest.
    await sleep(replicaRestMs + 5000);
    const firstRest = readHelpers(app.pid);
    await backToLibrary(app);
    await pageUntil(app, 'the library', `return !!document.querySelector('.row[data-id="${id}"]')`);
    await sleep(2000);
    await open();
    await sleep(3000);
    const second = readHelpers(app.pid);
    return { idle, idleRest, first, firstRest, second };
  } finally {
    await app.stop({ keepHome: true });
  }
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
        if (r.first) line(`${set.name}: the book open after its first opening`, r.first);
        if (r.firstRest) line(`${set.name}: the book open at rest, the save replica ended`, r.firstRest);
        if (r.second) line(`${set.name}: after a second opening`, r.second);
      }
    }
    console.log('--- medians');
    for (const [name, rs] of series) console.log(summary(name, rs));
    const med = (name: string, of: 'totalPss' | 'totalRss') => median((series.get(name) ?? []).map((r) => r.web[of]));
    const oneLine = (of: 'totalPss' | 'totalRss') => med('floor: MiniBrowser, one-line page', of);
    const engine = (of: 'totalPss' | 'totalRss') => med('floor: MiniBrowser, the engine and the book', of);
    for (const of of ['totalPss', 'totalRss'] as const) {
      const unit = of === 'totalPss' ? 'PSS' : 'RSS';
      for (const set of sets) {
        const ratio = (what: string, floor: number) => (med(`${set.name}: ${what}`, of) / floor).toFixed(2);
        console.log(
          `${set.name}, ${unit}: idle library ${ratio('idle library, the pile drawn', oneLine(of))}×, at rest ${ratio('idle library at rest', oneLine(of))}× the one-line page (goal 1.5×)` +
            (idleOnly
              ? ''
              : `; book open after the first opening ${ratio('the book open after its first opening', engine(of))}×, at rest ${ratio('the book open at rest, the save replica ended', engine(of))}×, after a second ${ratio('after a second opening', engine(of))}× the engine's floor (goal 1.25×)`),
        );
      }
    }
  } finally {
    for (const home of homes) removeTree(home);
    await site.close();
  }
}, 90 * 60_000);
