// Node side of the engine tests that run the whole application page in Chromium: the
// page built as the application builds it, served on 127.0.0.1, with a stand-in for
// the desktop shell that answers the core's commands from a table the test fills, and
// the main thread's watchdog installed before the page's own scripts.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import { installWatchdog } from '../../editor/testing/watchdog';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/**
 * The shell's stand-in, run in the page before its scripts: `window.__VELNOR__` answers
 * each command from `window.__shell.answers` (a value, or a function of the arguments),
 * else from the defaults of an empty library; every call is kept in `calls`. Events are
 * sent to the page with `window.__shell.emit`.
 */
function fakeShell(): void {
  const listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  const defaults: Record<string, unknown> = {
    identity_get: { id: 'install-1', mine: ['install-1'], refused: [], names: {} },
    library_folder: '/home/writer/Documents/Velnor',
    library_list: [],
    trash_list: [],
    import_pending_list: [],
    import_take_opened: [],
    library_take_opened: [],
    import_pending_save: null,
    import_pending_drop: null,
    journal_append: null,
    journal_trim: null,
    mcp_info: null,
    'plugin:app|version': '0.0.0',
    'plugin:updater|check': null,
  };
  const shell = {
    answers: {} as Record<string, unknown>,
    calls: [] as { command: string; at: number }[],
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
  };
  (window as unknown as { __shell: typeof shell }).__shell = shell;
  const answer = (command: string, args: unknown) => {
    shell.calls.push({ command, at: performance.now() });
    const given = Object.hasOwn(shell.answers, command) ? shell.answers[command] : Object.hasOwn(defaults, command) ? defaults[command] : undefined;
    if (given === undefined) return Promise.reject(`the stand-in shell has no answer for ${command}`);
    return Promise.resolve(typeof given === 'function' ? (given as (a: unknown) => unknown)(args) : structuredClone(given));
  };
  Object.defineProperty(window, '__VELNOR__', {
    value: Object.freeze({
      os: 'linux',
      endpoints: {},
      invoke: (command: string, args?: unknown) => answer(command, args),
      listen: (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
        listeners.set(event, [...(listeners.get(event) ?? []), handler]);
        return Promise.resolve(() => listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler)));
      },
    }),
  });
}

export interface ShellPage {
  page: Page;
  /** Sets the answer of a command: a value given as JSON, or the source of a function of the arguments. */
  answer(command: string, value: unknown): Promise<void>;
  close(): Promise<void>;
}

export interface ShellPages {
  open(): Promise<ShellPage>;
  close(): Promise<void>;
}

/** Builds the application page once and serves it; `open` gives a fresh page of it, mounted. */
export async function shellPages(): Promise<ShellPages> {
  const dist = mkdtempSync(join(tmpdir(), 'velnor-shell-page-'));
  await build({ configFile: join(import.meta.dirname, '../../../vite.config.ts'), logLevel: 'error', build: { outDir: dist, emptyOutDir: true, minify: false } });
  const server: Server = createServer((req, res) => {
    let path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path === '/') path = '/index.html';
    const file = normalize(join(dist, path));
    if (!file.startsWith(dist)) return void res.writeHead(403).end();
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  const browser: Browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-3d-apis', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  return {
    async open() {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.addInitScript(fakeShell);
      await page.addInitScript(installWatchdog);
      await page.goto(origin + '/');
      await page.waitForFunction(() => window.__velnorMounted === true, null, { timeout: 30_000 }).catch((e) => {
        throw new Error(`the page did not mount: ${errors.join('; ') || e}`);
      });
      return {
        page,
        answer: (command, value) =>
          page.evaluate(([c, v]) => {
            (window as unknown as { __shell: { answers: Record<string, unknown> } }).__shell.answers[c as string] = v;
          }, [command, value] as const),
        close: () => page.close(),
      };
    },
    async close() {
      await browser.close();
      await new Promise((ok) => server.close(ok));
      rmSync(dist, { recursive: true, force: true });
    },
  };
}
