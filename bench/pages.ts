// What the page benchmarks share: a folder served over HTTP as the pages' origin,
// and WebKitGTK's MiniBrowser driven through WebKitWebDriver in a home of its own.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { Builder, type WebDriver } from 'selenium-webdriver';
import { privateBusConfig } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json' };
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

/** Serves `dir` on a free local port, uncached; `close` stops the server and removes the folder. */
export async function serveFolder(dir: string): Promise<{ origin: string; close: () => Promise<void> }> {
  const server = createServer((req, res) => {
    let path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir)) return void res.writeHead(403).end();
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      return void res.writeHead(404).end();
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' }).end(body);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const port = (server.address() as { port: number }).port;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((ok) => server.close(() => ok())).then(() => rmSync(dir, { recursive: true, force: true })),
  };
}

function freePort(): Promise<number> {
  return new Promise((ok) => {
    const s = createNetServer();
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ok(port));
    });
  });
}

export interface MiniBrowserDriver {
  /** The fresh home MiniBrowser runs in; pages may be written there. */
  readonly home: string;
  /** Launches MiniBrowser and answers its WebDriver session. */
  connect(): Promise<WebDriver>;
  /** Ends WebKitWebDriver and its session bus, and removes the home. */
  stop(): void;
}

/** WebKitWebDriver for MiniBrowser on a private session bus, ready to launch it. */
export async function miniBrowserDriver(): Promise<MiniBrowserDriver> {
  const home = mkdtempSync(join(tmpdir(), 'velnor-mini-'));
  mkdirSync(join(home, '.run'), { mode: 0o700 });
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, '.run'), XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: join(home, '.local/share'), WEBKIT_DISABLE_DMABUF_RENDERER: '1', NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0' } as Record<string, string>;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const session = spawn('dbus-run-session', [`--config-file=${privateBusConfig()}`, '--', '/usr/bin/WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore', detached: true });
  const stop = () => {
    try {
      process.kill(-session.pid!, 'SIGTERM');
    } catch {}
    rmSync(home, { recursive: true, force: true });
  };
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {
      await sleep(50);
    }
  }
  return {
    home,
    stop,
    connect: () =>
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } })
        .build(),
  };
}

/** Launch to the load event of a one-line page in MiniBrowser, through WebKitWebDriver as the application is. */
export async function miniBrowserStart(): Promise<number> {
  const mini = await miniBrowserDriver();
  try {
    const page = join(mini.home, 'one-line.html');
    writeFileSync(page, '<!doctype html><p>One line.</p>');
    const launchedAt = Date.now();
    const driver = await mini.connect();
    try {
      await driver.get(`file://${page}`);
      const loaded = await driver.executeScript<number>('return performance.timeOrigin + performance.timing.loadEventEnd - performance.timing.navigationStart');
      return loaded - launchedAt;
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
  }
}

/**
 * MiniBrowser idle on a one-line page: loaded, left `settleMs`, then `read` with the pid of its
 * web process (the one of its own HOME: other benchmarks may run a MiniBrowser of their own).
 */
export async function onOneLinePage<T>(settleMs: number, read: (pid: number) => T | Promise<T>): Promise<T> {
  const mini = await miniBrowserDriver();
  try {
    const page = join(mini.home, 'one-line.html');
    writeFileSync(page, '<!doctype html><p>One line.</p>');
    const driver = await mini.connect();
    try {
      await driver.get(`file://${page}`);
      await sleep(settleMs);
      const pid = miniBrowserPagePid(mini.home);
      if (pid === null) throw new Error('MiniBrowser has no web process');
      return await read(pid);
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
  }
}

/** The pid of the web process of a MiniBrowser started in `home`, or null. */
export function miniBrowserPagePid(home: string): number | null {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(entry);
    } catch {
      // A process gone meanwhile.
    }
  }
  return null;
}
