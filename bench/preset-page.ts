// The full-preset harness page built and served on 127.0.0.1, for the benchmarks that run in Chromium.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { build } from 'vite';

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

export async function servePresetPage() {
  const dir = mkdtempSync(join(tmpdir(), 'kelto-bench-'));
  await build({ configFile: false, root: join(import.meta.dirname, '../ui/editor/testing/preset'), base: './', logLevel: 'error', build: { outDir: dir, emptyOutDir: true, target: 'es2022', minify: process.env.KELTO_BENCH_MINIFY !== '0' } });
  const server = createServer((req, res) => {
    let path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path === '/') path = '/index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir)) return void res.writeHead(403).end();
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      return void res.writeHead(404).end();
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const port = (server.address() as { port: number }).port;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise<void>((ok) => server.close(() => ok())).then(() => rmSync(dir, { recursive: true, force: true })) };
}

