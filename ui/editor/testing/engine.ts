// Node side of engine tests: builds the harness page with Vite, serves it on
// 127.0.0.1 and opens it in Debian's Chromium through playwright-core.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type PluginOption } from 'vite';

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

export interface Harness {
  page: Page;
  /**
   * Lets the page's work run: with the page clock, two frames of it (timers and frames
   * run only then); else one real frame and a turn of the event loop.
   */
  settle(): Promise<void>;
  close(): Promise<void>;
}

export interface HarnessOptions {
  /**
   * The page's clock stands still from the start, for tests whose outcome must not
   * depend on how fast the machine is: time moves only as `settle` and
   * `page.clock` move it. Off for measurements, which need the real clock.
   */
  clock?: boolean;
  /** Vite plugins a page above the framework needs (the component compiler for its models). */
  plugins?: PluginOption[];
}

/** The page clock's start: a fixed moment, the same on every run. */
export const PAGE_CLOCK_START = Date.UTC(2026, 0, 5, 9, 0, 0);

/**
 * Stops the page's clock at `at`. The clock installed runs on from the moment given it
 * until the pause, and a pause in its past is refused: it is installed an hour before
 * `at`, so however long a busy machine takes between the two calls, it stops at `at`.
 */
export async function clockStoppedAt(page: Page, at: number | Date): Promise<void> {
  const time = typeof at === 'number' ? at : at.getTime();
  await page.clock.install({ time: time - 3_600_000 });
  await page.clock.pauseAt(time);
}

/** `root`: the folder of the harness page (default: this folder's `index.html`). */
export async function openHarness(root: string = import.meta.dirname, options: HarnessOptions = {}): Promise<Harness> {
  const dir = mkdtempSync(join(tmpdir(), 'kelto-harness-'));
  await build({
    configFile: false,
    root,
    base: './',
    logLevel: 'error',
    plugins: options.plugins ?? [],
    build: { outDir: dir, emptyOutDir: true, minify: false, target: 'es2022' },
  });
  const server: Server = createServer((req, res) => {
    let path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path === '/') path = '/index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  const browser: Browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  const page = await browser.newPage();
  if (options.clock) {
    await clockStoppedAt(page, PAGE_CLOCK_START);
  }
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20_000 }).catch((e) => {
    throw new Error(`harness did not start: ${errors.join('; ') || e}`);
  });
  return {
    page,
    async settle() {
      if (options.clock) await page.clock.runFor(34);
      else await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    },
    async close() {
      await browser.close();
      await new Promise<void>((ok) => server.close(() => ok()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
