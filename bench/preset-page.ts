// The full-preset harness page built and served on 127.0.0.1, for the benchmarks that run in Chromium.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { serveFolder } from './pages';

export async function servePresetPage() {
  const dir = mkdtempSync(join(tmpdir(), 'kelto-bench-'));
  await build({ configFile: false, root: join(import.meta.dirname, '../ui/editor/testing/preset'), base: './', logLevel: 'error', build: { outDir: dir, emptyOutDir: true, target: 'es2022', minify: process.env.KELTO_BENCH_MINIFY !== '0' } });
  const site = await serveFolder(dir);
  return { url: `${site.origin}/`, close: site.close };
}
