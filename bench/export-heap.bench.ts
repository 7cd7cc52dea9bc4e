// What the export dialog holds in the page's script heap, over a book of
// VELNOR_BENCH_WORDS words (default 250,000; the book of bench/export-memory.bench.ts):
// a heap snapshot through WebKitGTK's remote inspector (after its full collection) split
// by kind of object, with the largest objects and what holds them, the page's element
// count and its page images, and the web process's RSS before and after that
// collection, with the book open alone, with the dialog open (its whole
// preview shown, after a visit to its Markdown and e-reader tabs) and 70 s after it
// closed (its RSS read at 35 s too). The application runs without WebDriver, driven through the inspector. The
// snapshots are written to VELNOR_BENCH_HEAP_DIR when it is set. Prints figures; asserts
// nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-heap.bench.ts
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'vitest';
import { sleep } from '../tests/e2e/wait';
import { kindsOf } from './memory-kinds';
import { exportBook, exportBookHome } from './export-book';
import { describeHeap, largestHeld, openBookThrough, startInspected, until, type Inspector } from './heap-snapshot';

const words = Number(process.env.VELNOR_BENCH_WORDS ?? 250_000);

/** The RSS of the web processes running with HOME=`home` (MB). */
function webRss(home: string): number {
  let total = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0].endsWith('/WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) total += kindsOf(Number(entry)).totalRss;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

async function read(inspector: Inspector, name: string, home: string): Promise<void> {
  const before = webRss(home);
  const elements = await inspector.evaluate<number>('document.getElementsByTagName("*").length');
  const images = await inspector.evaluate<number>('document.querySelectorAll(".export .page img").length');
  const { split, raw } = await inspector.split();
  await sleep(3000);
  console.log(`${name}: the web process ${before.toFixed(0)} MB RSS, ${webRss(home).toFixed(0)} MB 3 s after a full collection`);
  console.log(`${name}: ${elements} elements, ${images} page images; script heap ${describeHeap(split, 20)}`);
  if (process.env.VELNOR_BENCH_HEAP_DIR) writeFileSync(join(process.env.VELNOR_BENCH_HEAP_DIR, `${name.replaceAll(' ', '-')}.heapsnapshot`), raw);
  console.log(`${name}, the largest objects:\n  ${largestHeld(raw, 512 * 1024).slice(0, 12).join('\n  ')}`);
}

test(`what the export dialog holds over a book of ${words} words`, async () => {
  const id = '5d1c7a2e-3b4f-4e8a-9c6d-2f1e0a9b8c7d';
  const setup = await exportBookHome(exportBook(words), words, id);
  const { inspector, stop } = await startInspected(setup.home);
  const page = (expression: string) => inspector.evaluate(expression);
  const shown = `(() => { const p = document.querySelector('.export .pages'); const img = p?.querySelector('[data-page="0"] img');
    return !!(p && p.getAttribute('aria-busy') === 'false' && img && img.complete && img.naturalWidth > 0); })()`;
  const tab = async (format: string, ready: string) => {
    await page(`document.querySelector('[data-format-button="${format}"]').click()`);
    await until(async () => (await page(ready)) === true, 120_000, `the ${format} tab`);
  };
  try {
    await openBookThrough(page, id);
    await sleep(5000);
    await read(inspector, 'the book open alone', setup.home);
    await page(`document.querySelector('.export-button').click()`);
    await until(async () => (await page(shown)) === true, 300_000, 'the whole preview');
    await tab('md', `(document.querySelector('.export pre.markdown')?.textContent.length ?? 0) > 1000`);
    await tab('epub', `!!document.querySelector('.export [data-reader-text] p')`);
    await tab('pdf', shown);
    await sleep(5000);
    await read(inspector, 'the dialog open', setup.home);
    await page(`document.querySelector('.export .back').click()`);
    await sleep(35_000);
    console.log(`35 s after closing: the web process ${webRss(setup.home).toFixed(0)} MB RSS`);
    // Later again: what time alone gives back, before the collection below.
    await sleep(35_000);
    await read(inspector, '70 s after closing', setup.home);
  } finally {
    await stop();
    setup.cleanup();
  }
}, 900_000);
