// A first, cold opening of the 12,750-block manuscript in Chromium: a fresh page
// that loads its scripts and the CRDT engine, fetches the book and draws its
// text. The editor beside the peer editor (the same manuscript as its JSON
// document) and a bare page of the paragraphs, interleaved in the same run.
// Prints the figures; asserts nothing about speed.
//   npx vitest run --config bench/vitest.config.ts bench/editor-open.bench.ts
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { test } from 'vitest';
import { manuscriptBlocks, manuscriptDoc } from './manuscript';
import { crdtBuildOptions } from '../tools/crdt-build';
import { serveFolder } from './pages';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const PAGES = ['kelto', 'prosemirror', 'bare'] as const;

async function serve() {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-open-bench-'));
  const root = join(import.meta.dirname, 'open');
  await build({
    configFile: false,
    root,
    base: './',
    logLevel: 'error',
    ...crdtBuildOptions,
    build: { outDir: dir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: Object.fromEntries(PAGES.map((p) => [p, join(root, `${p}.html`)])) } },
  });
  const doc = manuscriptDoc();
  writeFileSync(join(dir, 'book.loro'), doc.export({ mode: 'snapshot' }));
  writeFileSync(join(dir, 'book.json'), JSON.stringify(manuscriptBlocks()));
  const site = await serveFolder(dir);
  return { url: `${site.origin}/`, close: site.close };
}

test('first opening of the 12,750-block manuscript, beside the peer editor and a bare page', async () => {
  const site = await serve();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  try {
    const figures = new Map<string, Record<string, number | string>[]>(PAGES.map((p) => [p, []]));
    for (let i = 0; i < runs; i++) {
      for (const name of PAGES) {
        // A context of its own: nothing cached from an earlier opening.
        const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
        const page = await context.newPage();
        await page.goto(`${site.url}${name}.html`);
        await page.waitForFunction(() => document.body.dataset.done === 'true', null, { timeout: 60_000 });
        figures.get(name)!.push(await page.evaluate(() => (window as unknown as { openFigures: Record<string, number | string> }).openFigures));
        await context.close();
      }
    }
    const show = (xs: Record<string, number | string>[], key: string) => `${median(xs.map((x) => Number(x[key]))).toFixed(0)}`;
    for (const name of PAGES) {
      const xs = figures.get(name)!;
      const frames = xs.map((x) => Number(x.firstTextFrame).toFixed(0)).join(', ');
      let line = `${name}: load to first text frame median ${show(xs, 'firstTextFrame')} ms (${frames}); script ready ${show(xs, 'scripted')} ms, book fetched ${show(xs, 'fetched')} ms, build ${show(xs, 'build')} ms, mount ${show(xs, 'mount')} ms`;
      if (name === 'kelto') line += `, engine loading ${show(xs, 'engine')} ms, warm build ${show(xs, 'warmBuild')} ms; ${xs[0].blocks} blocks, first text "${xs[0].text}"`;
      console.log(line);
    }
    const k = median(figures.get('kelto')!.map((x) => Number(x.firstTextFrame)));
    const p = median(figures.get('prosemirror')!.map((x) => Number(x.firstTextFrame)));
    console.log(`editor / peer: ${(k / p).toFixed(2)}×`);
  } finally {
    await browser.close();
    await site.close();
  }
});
