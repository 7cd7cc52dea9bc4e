// The core process's resident memory while the page saves a 5 MiB book over and over,
// as autosaves of a long book do through a day: VmRSS of the application process (the
// core, not the web process) at the start and after 10, 100 and 300 `book_save`s of the
// same book. The body is made once in the page and sent by the page's own bridge, so
// nothing but the saves runs. A core that keeps what it was sent grows by the body's
// size with every save; one that does not stays flat.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/request-memory.bench.ts
// VELNOR_BENCH_SAVES, the save counts read (default "10,100,300"); VELNOR_BENCH_BOOK_MIB,
// the book's size (default 5). Prints figures; asserts nothing.
import { readFileSync } from 'node:fs';
import { test } from 'vitest';
import { startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';

const counts = (process.env.VELNOR_BENCH_SAVES ?? '10,100,300').split(',').map(Number);
const mib = Number(process.env.VELNOR_BENCH_BOOK_MIB ?? 5);
const id = '5b0c2d1e-7f3a-4b6c-9d8e-1a2b3c4d5e6f';

const vmRssMiB = (pid: number) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) / 1024;

test(`the core while a ${mib} MiB book is saved ${counts.at(-1)} times`, async () => {
  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 30 * 60_000 });
    const manifest = { format: 1, schema: 3, id, title: 'La Longue Journée', words: 900_000, createdAt: '2026-01-01T00:00:00.000Z' };
    // The book framing (manifest with its length, then the snapshot), random bytes as the
    // snapshot: the core stores a snapshot as it comes.
    const made = await app.driver.executeAsyncScript<string>(
      `const [manifest, size, done] = arguments;
       (async () => {
         const m = new TextEncoder().encode(JSON.stringify(manifest));
         const body = new Uint8Array(4 + m.length + size);
         new DataView(body.buffer).setUint32(0, m.length, true);
         body.set(m, 4);
         for (let at = 4 + m.length; at < body.length; at += 65536) crypto.getRandomValues(body.subarray(at, Math.min(body.length, at + 65536)));
         window.__benchBody = body;
         await window.__VELNOR__.invoke('book_create', body);
         done('');
       })().catch((e) => done(String(e)));`,
      manifest,
      mib * 1024 * 1024,
    );
    if (made) throw new Error(`the book was not created: ${made}`);
    await sleep(2000);
    const start = vmRssMiB(app.pid);
    console.log(`core VmRSS with the book created: ${start.toFixed(0)} MiB`);
    let saved = 0;
    const figures: string[] = [];
    for (const count of counts) {
      const outcome = await app.driver.executeAsyncScript<{ ms: number } | string>(
        `const [n, done] = arguments;
         (async () => {
           const t = performance.now();
           for (let i = 0; i < n; i++) await window.__VELNOR__.invoke('book_save', window.__benchBody);
           done({ ms: performance.now() - t });
         })().catch((e) => done(String(e)));`,
        count - saved,
      );
      if (typeof outcome === 'string') throw new Error(`a save failed: ${outcome}`);
      const step = count - saved;
      saved = count;
      await sleep(1000);
      const rss = vmRssMiB(app.pid);
      figures.push(`${count}: ${rss.toFixed(0)} MiB`);
      console.log(`core VmRSS after ${count} saves: ${rss.toFixed(0)} MiB (${(rss - start).toFixed(0)} MiB over the start; these ${step} saves took ${(outcome.ms / step).toFixed(0)} ms each)`);
    }
    console.log(`core VmRSS, ${mib} MiB book: start ${start.toFixed(0)} MiB; ${figures.join(', ')}`);
  } finally {
    await app.stop();
  }
}, 60 * 60_000);
