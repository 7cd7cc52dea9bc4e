// Ways of bringing the 12,750-block manuscript's snapshot and a crash journal of 2,000
// records into the CRDT engine inside WebKitGTK (MiniBrowser), each in a fresh web
// process: the time to bring them in and the first read of the tree's top level after.
// Ways (VELNOR_BENCH_WAYS, comma-separated page queries): `detailed` as the application's
// opening (the snapshot, then the records in one batch reporting each record), `batch`
// (no report per record), `together` (snapshot and records in one batch), `snapshot`
// alone; `again` (the records a second time, all known: handing them over and decoding
// them) and `merged` (the same changes as one update): the engine's cost per record apart.
// `&warm=` how the engine's code is warmed first: `page` (the application's small warm-up
// book, on the page; the default), `worker` (the application's warm-up on its thread),
// `workerfull` (then the whole book and journal on a thread), `full` (the whole book and
// journal on the page), `none`. VELNOR_BENCH_RUNS (default 3) processes for each way.
// Prints each run and the medians; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/journal-import.bench.ts
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { test } from 'vitest';
import { crdtBuildOptions } from '../tools/crdt-build';
import { manuscriptWithJournal } from './manuscript';
import { miniBrowserDriver, serveFolder } from './pages';
import { median } from './processes';
import { sleep } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const ways = (process.env.VELNOR_BENCH_WAYS ?? 'detailed,batch,together,snapshot,again,merged,detailed&warm=worker,detailed&warm=full').split(',');

test('bringing the manuscript and its journal into the engine, in WebKit', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-journal-bench-'));
  const root = join(import.meta.dirname, 'open');
  await build({ configFile: false, root, base: './', logLevel: 'error', ...crdtBuildOptions, build: { outDir: dir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: { journal: join(root, 'journal.html') } } } });
  const { snapshot, journal } = manuscriptWithJournal(2000);
  writeFileSync(join(dir, 'book.loro'), snapshot);
  const count = Buffer.alloc(4);
  count.writeUInt32LE(journal.length);
  writeFileSync(join(dir, 'journal.bin'), Buffer.concat([count, ...journal.flatMap((u) => [Buffer.from(new Uint32Array([u.length]).buffer), Buffer.from(u)])]));
  const site = await serveFolder(dir);
  const figures = new Map<string, Record<string, number>[]>();
  try {
    for (let i = 0; i < runs; i++) {
      for (const way of ways) {
        const mini = await miniBrowserDriver();
        try {
          const driver = await mini.connect();
          try {
            await driver.get(`${site.origin}/journal.html?way=${way}`);
            let got: Record<string, number> | null = null;
            for (let n = 0; n < 600 && !got; n++) {
              got = await driver.executeScript<Record<string, number> | null>('return document.body.dataset.done === "true" ? window.openFigures : null');
              if (!got) await sleep(100);
            }
            if (!got) throw new Error(`the journal page did not finish (${way})`);
            figures.set(way, [...(figures.get(way) ?? []), got]);
            console.log(`run ${i + 1}, ${way}: ${Object.entries(got).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')} (load ${loadavg()[0].toFixed(1)})`);
          } finally {
            await driver.quit().catch(() => {});
          }
        } finally {
          mini.stop();
        }
      }
    }
  } finally {
    await site.close();
  }
  for (const [way, rows] of figures) console.log(`${way}: medians ${Object.keys(rows[0]).map((k) => `${k} ${median(rows.map((r) => r[k])).toFixed(1)}`).join(', ')}`);
}, 30 * 60_000);
