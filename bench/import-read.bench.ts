// Reading and analysing a 100,000-word manuscript in each format in the application's
// web view: the core's answer (import_read) is fetched once, then the reader and the
// structure analysis are timed in the page. Prints the figures; asserts nothing about speed.
import { join } from 'node:path';
import { test } from 'vitest';
import { importBundle } from '../ui/import/testing/bundle';
import { removeTree, startApp } from '../tests/e2e/harness';
import { benchManuscripts } from './manuscript';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 7);

test('read and analyse 100,000 words', async () => {
  const dir = benchManuscripts('velnor-bench-import-');
  const app = await startApp();
  try {
    await app.script(await importBundle());
    for (const file of ['bench.docx', 'bench.odt', 'bench.md', 'bench.txt']) {
      const figures = await app.driver.executeAsyncScript<{ core: number; read: number[]; analyse: number[]; items: number }>(
        `const [path, runs, done] = arguments;
         const started = performance.now();
         window.__VELNOR__.invoke('import_read', { path }).then((answer) => {
           const core = performance.now() - started;
           const read = [], analyse = [];
           let items = 0;
           for (let i = 0; i < runs; i++) {
             const t0 = performance.now();
             const manuscript = window.__velnorImport.readSource(answer);
             const t1 = performance.now();
             items = window.__velnorImport.analyseStructure(manuscript).content.length;
             read.push(t1 - t0);
             analyse.push(performance.now() - t1);
           }
           done({ core, read, analyse, items });
         }, (e) => done({ core: -1, read: [], analyse: [], items: String(e) }));`,
        join(dir, file),
        runs,
      );
            const total = figures.read.map((r, i) => r + figures.analyse[i]);
      console.log(
        `${file}: import_read ${figures.core.toFixed(0)} ms (first call, with the page's transfer); ` +
          `reader ${median(figures.read).toFixed(0)} ms, analysis ${median(figures.analyse).toFixed(0)} ms, ` +
          `reader plus analysis ${median(total).toFixed(0)} ms (median of ${runs}); ${figures.items} content items`,
      );
    }
  } finally {
    await app.stop();
    removeTree(dir);
  }
}, 300_000);
