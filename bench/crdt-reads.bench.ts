// Ways of reading the 12,750-block manuscript's tree out of the CRDT engine, in
// Chromium and in WebKitGTK (MiniBrowser through WebKitWebDriver, the engine the
// application runs in): a read per node against the engine's bulk reads, each on
// a freshly imported document and again once it is decoded. Prints the figures;
// asserts nothing about speed. Needs a display (xvfb-run -a).
//   npx vitest run --config bench/vitest.config.ts bench/crdt-reads.bench.ts
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { test } from 'vitest';
import type { LoroText } from 'loro-crdt';
import { manuscriptDoc } from './manuscript';
import { crdtBuildOptions } from '../tools/crdt-build';
import { miniBrowserDriver, serveFolder } from './pages';
import { sleep } from '../tests/e2e/wait';


async function serve() {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-reads-bench-'));
  const root = join(import.meta.dirname, 'open');
  await build({ configFile: false, root, base: './', logLevel: 'error', ...crdtBuildOptions, build: { outDir: dir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: { reads: join(root, 'reads.html') } } } });
  const doc = manuscriptDoc();
  writeFileSync(join(dir, 'book.loro'), doc.export({ mode: 'snapshot' }));
  writeFileSync(join(dir, 'first-ids.json'), JSON.stringify(doc.getTree('blocks').roots().slice(0, 60).map((n) => n.id)));
  // 2,000 records typed on the last paragraph, as a crash journal holds them (each after
  // its 4-byte length).
  const journal: Uint8Array[] = [];
  doc.subscribeLocalUpdates((u) => journal.push(u));
  const roots = doc.getTree('blocks').roots();
  const last = roots[roots.length - 1].data.get('text') as LoroText;
  for (let r = 0; r < 2000; r++) {
    last.insert(last.length, r % 5 === 4 ? ' ' : 'a');
    doc.commit();
  }
  const framed = Buffer.concat(journal.flatMap((u) => [Buffer.from(new Uint32Array([u.length]).buffer), Buffer.from(u)]));
  writeFileSync(join(dir, 'journal.bin'), framed);
  const site = await serveFolder(dir);
  return { url: `${site.origin}/reads.html`, close: site.close };
}

async function inChromium(url: string): Promise<Record<string, unknown>> {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--disable-gpu', '--no-first-run'] });
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.done === 'true', null, { timeout: 120_000 });
    return await page.evaluate(() => (window as unknown as { openFigures: Record<string, unknown> }).openFigures);
  } finally {
    await browser.close();
  }
}

async function inWebKit(url: string): Promise<Record<string, unknown>> {
  const mini = await miniBrowserDriver();
  try {
    const driver = await mini.connect();
    try {
      await driver.get(url);
      for (let i = 0; i < 1200; i++) {
        const figures = await driver.executeScript<Record<string, unknown> | null>('return document.body.dataset.done === "true" ? window.openFigures : null');
        if (figures) return figures;
        await sleep(100);
      }
      throw new Error('the reads page did not finish');
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
  }
}

test('reads of the manuscript tree, per node and in bulk, in Chromium and WebKit', async () => {
  const site = await serve();
  try {
    for (const [engine, figures] of [['chromium', await inChromium(site.url)], ['webkit', await inWebKit(site.url)]] as const) {
      for (const [k, v] of Object.entries(figures)) console.log(`${engine}: ${k} ${typeof v === 'number' ? v.toFixed(1) + ' ms' : v}`);
    }
  } finally {
    await site.close();
  }
}, 600_000);
