// The full-preset harness page built and served on 127.0.0.1, for the benchmarks that run in Chromium.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { build } from 'vite';
import { serveFolder } from './pages';

export async function servePresetPage() {
  const dir = mkdtempSync(join(tmpdir(), 'kelto-bench-'));
  await build({ configFile: false, root: join(import.meta.dirname, '../ui/editor/testing/preset'), base: './', logLevel: 'error', build: { outDir: dir, emptyOutDir: true, target: 'es2022', minify: process.env.KELTO_BENCH_MINIFY !== '0' } });
  const site = await serveFolder(dir);
  return { url: `${site.origin}/`, close: site.close };
}

/** The harness page open and ready in Debian's Chromium, 1200 × 900; `close` ends the browser and the server. */
export async function openPresetPage(): Promise<{ page: Page; close: () => Promise<void> }> {
  const site = await servePresetPage();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  const close = async () => {
    await browser.close();
    await site.close();
  };
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await page.goto(site.url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    return { page, close };
  } catch (e) {
    await close();
    throw e;
  }
}
