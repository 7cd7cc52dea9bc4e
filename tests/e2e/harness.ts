// End-to-end harness: starts the real velnor binary with its own empty HOME and its own
// D-Bus session bus (so parallel instances never hand over to each other), drives it
// through WebKitWebDriver, and calls commands from inside the page.
//
//   const app = await startApp();
//   const list = await app.invoke('identity_get');
//   await app.stop();
//
// Needs a display (each test file starts its own Xvfb: own-display.ts) and VELNOR_BIN, else
// build/velnor.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, mkdirSync, openSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, type WebDriver } from 'selenium-webdriver';
import { sleep, until } from './wait';

export const binary = resolve(process.env.VELNOR_BIN ?? fileURLToPath(new URL('../../build/velnor', import.meta.url)));
const driverBinary = process.env.VELNOR_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
/** The test tool that offers files for a drag, built beside the binary. */
export const dragSource = join(dirname(binary), 'test-tools', 'drag_source');
/** The test tool that closes a process's windows as a window manager does. */
export const closeWindowTool = join(dirname(binary), 'test-tools', 'close_window');

export type Args = Record<string, unknown> | Uint8Array | undefined;

export interface StartOptions {
  /** Extra process arguments after --automation (files to open). */
  args?: string[];
  /** Reuse a HOME (e.g. to check what survives a restart); a fresh one otherwise. */
  home?: string;
  /** Extra environment for the application. */
  env?: Record<string, string>;
  /** Wait for window.__velnorMounted as well as for the bridge (default true). */
  waitMounted?: boolean;
  /** Another program file to start (a copy of the binary); VELNOR_BIN's by default. */
  binary?: string;
  /**
   * The application's program when `binary` only launches it (as `gio open` does): its
   * process is looked for among all, since a launched program leaves the launcher's tree.
   */
  application?: string;
  /**
   * Let the interface animate (default false: the HOME's GTK settings ask for reduced
   * motion, as a desktop can). Under Xvfb every WebGL frame is drawn in software, and a
   * paper pile that breathes at 20 frames a second then slows the window's own events.
   */
  motion?: boolean;
  /** A file that receives what the driver and the application write on their standard output and error. */
  log?: string;
}

/** The failure of a command as the page saw it: the rejection's text. */
export class CommandFailure extends Error {
  constructor(
    readonly command: string,
    readonly text: string,
  ) {
    super(`${command} failed: ${text}`);
  }
}

type PageOutcome = { ok: true; value?: unknown; bytes?: string } | { ok: false; error: string };

// Runs inside the page: calls the bridge, returns bytes as base64.
const INVOKE_SCRIPT = `
const [command, args, headers, done] = arguments;
const fromB64 = (b) => { const s = atob(b); const out = new Uint8Array(s.length); for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i); return out; };
const toB64 = (u) => { let s = ''; const step = 0x8000; for (let i = 0; i < u.length; i += step) s += String.fromCharCode.apply(null, u.subarray(i, i + step)); return btoa(s); };
const body = args && typeof args === 'object' && '__velnorBytes' in args ? fromB64(args.__velnorBytes) : (args === null ? undefined : args);
window.__VELNOR__.invoke(command, body, headers ? { headers } : undefined).then(
  (v) => done(v instanceof Uint8Array ? { ok: true, bytes: toB64(v) } : { ok: true, value: v === undefined ? null : v }),
  (e) => done({ ok: false, error: typeof e === 'string' ? e : 'not a string: ' + String(e) }));
`;

export function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => ok(port));
    });
  });
}

/** The harness's waits: the one waiting helper, asked every 50 ms. */
const waitFor = <T>(what: string, probe: () => Promise<T | undefined> | T | undefined, timeoutMs: number): Promise<T> => until(what, probe, timeoutMs, 50);

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat); // a zombie has ended
  } catch {
    return false;
  }
}

/** Every process below `root`, found through /proc. */
export function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const list = children.get(ppid) ?? [];
      list.push(Number(name));
      children.set(ppid, list);
    } catch {
      // gone meanwhile
    }
  }
  const out: number[] = [];
  const queue = [root];
  while (queue.length) {
    for (const child of children.get(queue.shift()!) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

export function exeOf(pid: number): string | undefined {
  try {
    return realpathSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
}

// A session bus that starts no services of its own: no portals (which would mount a
// file system in the runtime folder), no accessibility bus. The application needs none.
let busConfig: string | undefined;
/**
 * The environment the application runs in: its own HOME and standard folders under it, no
 * session bus of the machine's (it gets a private one), and `extra` on top.
 */
export function appEnvironment(home: string, runtime: string, extra: Record<string, string> = {}): Record<string, string> {
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
    GTK_USE_PORTAL: '0',
    ...extra,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

export function privateBusConfig(): string {
  if (busConfig) return busConfig;
  const dir = mkdtempSync(join(tmpdir(), 'velnor-bus-'));
  busConfig = join(dir, 'session.conf');
  writeFileSync(
    busConfig,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  process.once('exit', () => rmSync(dir, { recursive: true, force: true }));
  return busConfig;
}

/** Removes a folder; a failure is reported, never thrown (cleanup must not fail a test). */
export function removeTree(path: string): void {
  try {
    rmSync(path, { recursive: true, force: true });
  } catch (e) {
    console.warn(`could not remove ${path}: ${(e as Error).message}`);
  }
}

let windowManager: ChildProcess | undefined;

/** Maximise and minimise need a window manager; one openbox per test process. */
export function ensureWindowManager(): void {
  if (windowManager || !process.env.DISPLAY) return;
  if (spawnSync('sh', ['-c', 'command -v openbox'], { stdio: 'ignore' }).status !== 0) return;
  const home = mkdtempSync(join(tmpdir(), 'velnor-wm-'));
  windowManager = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config') },
    stdio: 'ignore',
  });
  windowManager.on('exit', () => rmSync(home, { recursive: true, force: true }));
  process.once('exit', () => windowManager?.kill('SIGTERM'));
}

export class VelnorApp {
  private events = new Set<string>();

  private constructor(
    readonly driver: WebDriver,
    /** The temporary HOME: library, data folder and local storage live inside. */
    readonly home: string,
    private readonly session: ChildProcess,
    readonly pid: number,
    private readonly ownHome: boolean,
    /** Wall-clock ms when the session was asked to start the binary. */
    readonly launchedAt: number,
  ) {}

  /** The data folder of the application inside this HOME. */
  get dataFolder(): string {
    return join(this.home, '.local', 'share', 'app.velnor.Velnor');
  }

  /** The library folder inside this HOME. */
  get libraryFolder(): string {
    return join(this.home, 'Documents', 'Velnor');
  }

  static async start(options: StartOptions = {}): Promise<VelnorApp> {
    const program = options.binary ?? binary;
    if (!existsSync(program)) throw new Error(`no velnor binary at ${program} (set VELNOR_BIN)`);
    ensureWindowManager();
    const ownHome = !options.home;
    const home = options.home ?? mkdtempSync(join(tmpdir(), 'velnor-home-'));
    const gtkSettings = join(home, '.config', 'gtk-3.0', 'settings.ini');
    if (!options.motion && !existsSync(gtkSettings)) {
      mkdirSync(dirname(gtkSettings), { recursive: true });
      writeFileSync(gtkSettings, '[Settings]\ngtk-enable-animations=0\n');
    }
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const port = await freePort();
    const env = appEnvironment(home, runtime, options.env);
    // Benchmarks compare the application's settings (the web view's renderer among them):
    // a variable set to null is left out.
    for (const [k, v] of Object.entries(JSON.parse(process.env.VELNOR_APP_ENV ?? '{}') as Record<string, string | null>)) {
      if (v === null) delete env[k];
      else env[k] = v;
    }
    // The driver and everything it starts share a private session bus.
    const logged = options.log ? openSync(options.log, 'a') : null;
    const session = spawn('dbus-run-session', [`--config-file=${privateBusConfig()}`, '--', driverBinary, `--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: logged !== null ? ['ignore', logged, logged] : ['ignore', 'ignore', process.env.VELNOR_E2E_LOG ? 'inherit' : 'ignore'],
      detached: true,
    });
    if (logged !== null) closeSync(logged);
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor(
        'WebKitWebDriver',
        async () => {
          if (session.exitCode !== null) throw new Error('WebKitWebDriver ended at start');
          try {
            const r = await fetch(`${url}/status`);
            return r.ok ? true : undefined;
          } catch {
            return undefined;
          }
        },
        20_000,
      );
      const launchedAt = Date.now();
      const driver = await new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: 'velnor',
          'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...(options.args ?? [])] },
        })
        .build();
      const real = realpathSync(options.application ?? program);
      const candidates = () => (options.application ? readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number) : descendants(session.pid!));
      const pid = await waitFor('the velnor process', () => candidates().find((p) => exeOf(p) === real), 10_000);
      const app = new VelnorApp(driver, home, session, pid, ownHome, launchedAt);
      await app.waitForPage(options.waitMounted ?? true);
      return app;
    } catch (e) {
      killGroup(session, 'SIGKILL');
      if (ownHome) removeTree(home);
      throw e;
    }
  }

  /** Waits until the bridge exists and the page has loaded (and mounted). */
  async waitForPage(mounted = true, timeoutMs = 20_000): Promise<void> {
    await this.driver.wait(
      async () =>
        this.driver.executeScript<boolean>(
          `return document.readyState === 'complete' && typeof window.__VELNOR__ === 'object'` +
            (mounted ? ` && window.__velnorMounted === true` : ''),
        ),
      timeoutMs,
      'the page did not load',
    );
  }

  /**
   * Loads the page again and waits for the new one. A reload asked from a script lets
   * that script return before the old page goes: a look right after may still find the
   * old page loaded, or have its script cut short by the unload. The old page is marked,
   * and the wait is over once a page without the mark has loaded (and mounted).
   */
  async reload(mounted = true, timeoutMs = 20_000): Promise<void> {
    await this.driver.executeScript(`window.__velnorLeaving = true; location.reload();`).catch((err: unknown) => {
      if (!cutByUnload(err)) throw err;
    });
    const loaded =
      `return !window.__velnorLeaving && document.readyState === 'complete' && typeof window.__VELNOR__ === 'object'` +
      (mounted ? ` && window.__velnorMounted === true` : '');
    await waitFor(
      'the page loaded again',
      async () => {
        try {
          return (await this.driver.executeScript<boolean>(loaded)) || undefined;
        } catch (err) {
          // A script the old page's unload cut short: the new page is asked next time.
          if (cutByUnload(err)) return undefined;
          throw err;
        }
      },
      timeoutMs,
    );
  }

  /** The raw outcome of a call from the page. */
  async call(command: string, args?: Args, headers?: Record<string, string>): Promise<PageOutcome> {
    const wire = args instanceof Uint8Array ? { __velnorBytes: Buffer.from(args).toString('base64') } : (args ?? null);
    return this.driver.executeAsyncScript<PageOutcome>(INVOKE_SCRIPT, command, wire, headers ?? null);
  }

  /** Calls a command from the page; resolves with its JSON value or its bytes (a Buffer),
   * rejects with CommandFailure carrying the page's rejection text. */
  async invoke<T = unknown>(command: string, args?: Args, headers?: Record<string, string>): Promise<T> {
    const outcome = await this.call(command, args, headers);
    if (!outcome.ok) throw new CommandFailure(command, outcome.error);
    if (outcome.bytes !== undefined) return Buffer.from(outcome.bytes, 'base64') as T;
    return outcome.value as T;
  }

  /** The rejection text of a call that must fail. */
  async failure(command: string, args?: Args, headers?: Record<string, string>): Promise<string> {
    const outcome = await this.call(command, args, headers);
    if (outcome.ok) throw new Error(`${command} succeeded but was expected to fail`);
    return outcome.error;
  }

  /** Starts recording an event in the page; events sent before this are lost. */
  async recordEvent(name: string): Promise<void> {
    if (this.events.has(name)) return;
    await this.driver.executeAsyncScript(
      `const [name, done] = arguments;
       window.__velnorE2E = window.__velnorE2E || {};
       window.__velnorE2E[name] = window.__velnorE2E[name] || [];
       window.__VELNOR__.listen(name, (e) => window.__velnorE2E[name].push(e.payload)).then(() => done(null));`,
      name,
    );
    this.events.add(name);
  }

  /** The payload of the next recorded `name` event (recording starts now if it had not). */
  async waitForEvent<T = unknown>(name: string, timeoutMs = 10_000): Promise<T> {
    await this.recordEvent(name);
    // The poll only peeks, and the event is dropped by a second call once its payload has
    // arrived: WebKit's driver now and then fails to hand a script's result back ("Could not
    // parse script result"), and a poll that had shifted the queue would lose the event.
    const got = await waitFor(
      `the event ${name}`,
      async () => {
        try {
          const got = await this.driver.executeScript<{ payload: T } | null>(
            `const q = (window.__velnorE2E || {})[arguments[0]] || [];
             return q.length ? { payload: q[0] } : null;`,
            name,
          );
          return got ?? undefined;
        } catch (err) {
          if (err instanceof Error && err.message.includes('Could not parse script result')) return undefined;
          throw err;
        }
      },
      timeoutMs,
    );
    await this.driver.executeScript(`window.__velnorE2E[arguments[0]].shift();`, name);
    return got.payload;
  }

  /** Runs a script in the page (WebDriver executeScript). */
  script<T>(source: string, ...args: unknown[]): Promise<T> {
    return this.driver.executeScript<T>(source, ...args);
  }

  /** Starts the program a second time in this instance's session (same bus, same HOME),
   * as a double-click on a file would; resolves with its exit status once it ended. An
   * argument given as bytes reaches the program byte for byte (a name that is not UTF-8). */
  async launchAgain(args: (string | Buffer)[], timeoutMs = 15_000): Promise<number | null> {
    const env = this.environment();
    // Node hands its arguments over as UTF-8: raw bytes go through the shell's printf.
    const octal = (b: Buffer) => [...b].map((x) => `\\${x.toString(8).padStart(3, '0')}`).join('');
    const script = `exec "$0" ${args.map((a) => (typeof a === 'string' ? `'${a.replace(/'/g, `'\\''`)}'` : `"$(printf '${octal(a)}')"`)).join(' ')}`;
    const second = spawn('/bin/sh', ['-c', script, binary], { env, stdio: 'ignore' });
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        second.kill('SIGKILL');
        fail(new Error('the second launch did not end'));
      }, timeoutMs);
      second.on('exit', (code) => {
        clearTimeout(timer);
        ok(code);
      });
    });
  }

  /** The application's environment (its HOME, its session bus, its search path). */
  environment(): Record<string, string> {
    const env: Record<string, string> = {};
    for (const pair of readFileSync(`/proc/${this.pid}/environ`, 'utf8').split('\0')) {
      const eq = pair.indexOf('=');
      if (eq > 0) env[pair.slice(0, eq)] = pair.slice(eq + 1);
    }
    return env;
  }

  /** Drops files on the window from a drag source at the right of the screen, with the
   * pointer moved by xdotool; needs the test tool built beside the binary. */
  async dropFiles(paths: string[], at = { x: 600, y: 400 }): Promise<void> {
    if (!existsSync(dragSource)) throw new Error(`no drag source at ${dragSource}`);
    await this.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    const source = spawn(dragSource, ['1600', '100', ...paths], { stdio: ['ignore', 'pipe', 'ignore'] });
    // The drag source says each step on its own line: wait on the steps, not on guessed times.
    const said: string[] = [];
    let rest = '';
    source.stdout!.on('data', (chunk: Buffer) => {
      const lines = (rest + chunk.toString()).split('\n');
      rest = lines.pop() ?? '';
      said.push(...lines);
    });
    const heard = (line: string) => waitFor(`the drag source to say "${line}"`, () => (said.includes(line) ? true : undefined), 15_000);
    try {
      await heard('ready');
      const pointer = (...args: string[]) => spawnSync('xdotool', args, { stdio: 'ignore' });
      const from = { x: 1700, y: 200 };
      pointer('mousemove', String(from.x), String(from.y));
      await sleep(100);
      pointer('mousedown', '1');
      await sleep(100);
      const steps = 20;
      for (let i = 1; i <= steps; i++) {
        const x = Math.round(from.x + ((at.x - from.x) * i) / steps);
        const y = Math.round(from.y + ((at.y - from.y) * i) / steps);
        pointer('mousemove', String(x), String(y));
        if (i === 1) await heard('drag began');
        await sleep(30);
      }
      await heard('drag accepted');
      pointer('mouseup', '1');
      await heard('drag ended');
    } finally {
      source.kill();
    }
  }

  get running(): boolean {
    return alive(this.pid);
  }

  /** The process of the page (WebKit's web process below the application). */
  get pagePid(): number | undefined {
    return descendants(this.pid).find((p) => (exeOf(p) ?? '').endsWith('/WebKitWebProcess'));
  }

  /** Closes the window as the window manager's close button does; true when a window was asked. */
  async closeFromWindowManager(timeoutMs = 10_000): Promise<boolean> {
    if (!existsSync(closeWindowTool)) throw new Error(`no close tool at ${closeWindowTool}`);
    // On a busy display the window manager may still be framing the window when the page is
    // ready, and for that moment the window is not found under its process: ask again.
    const asked = () => spawnSync(closeWindowTool, [String(this.pid)], { stdio: 'ignore' }).status === 0;
    return waitFor('a window of the application to ask', () => (asked() ? true : undefined), timeoutMs).then(
      () => true,
      () => false,
    );
  }

  /** Waits until the application process has ended. */
  async waitForExit(timeoutMs = 10_000): Promise<void> {
    await waitFor('the application to end', () => (alive(this.pid) ? undefined : true), timeoutMs);
  }

  /** Ends the session (the window closes, the application quits) and cleans up. */
  async stop(options: { keepHome?: boolean } = {}): Promise<void> {
    const kept = !this.ownHome || !!options.keepHome;
    // The web view's helpers outlive the application by a second or more: the network
    // process writes what the page stored (local storage) once the application is gone.
    // A HOME that is started again is left to them until they end, not cut short.
    const helpers = kept ? descendants(this.pid) : [];
    try {
      await this.driver.quit();
      await this.waitForExit(10_000).catch(() => process.kill(this.pid, 'SIGKILL'));
    } catch {
      if (alive(this.pid)) process.kill(this.pid, 'SIGKILL');
    } finally {
      if (helpers.length) {
        await waitFor('the web view helpers to end', () => (helpers.some(alive) ? undefined : true), 20_000).catch((e: Error) =>
          console.warn(`${e.message}: ended by force, what they had still to write is lost`),
        );
      }
      killGroup(this.session, 'SIGTERM');
      if (this.ownHome && !options.keepHome) removeTree(this.home);
    }
  }

  /** Ends the application at once (SIGKILL), as a crash would; HOME is kept. */
  async kill(): Promise<void> {
    // A process killed a moment ago can still look alive and be reaped before this signal.
    if (alive(this.pid)) signalUnlessGone(this.pid, 'SIGKILL');
    await this.waitForExit(5_000);
    killGroup(this.session, 'SIGKILL');
  }

  /** Removes the temporary HOME (after kill, or stop with keepHome). */
  cleanup(): void {
    if (this.ownHome) removeTree(this.home);
  }
}

/** Whether a script failed because the page it ran in was unloading. */
function cutByUnload(err: unknown): boolean {
  return err instanceof Error && (err.name === 'NoSuchFrameError' || err.message.includes('before the unload event'));
}

/** Sends `signal` to `pid`; a process already gone (ESRCH) is what was wanted. */
function signalUnlessGone(pid: number, signal: NodeJS.Signals) {
  try {
    process.kill(pid, signal);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ESRCH') throw error;
  }
}

function killGroup(child: ChildProcess, signal: NodeJS.Signals) {
  try {
    if (child.pid) process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

export const startApp = (options?: StartOptions) => VelnorApp.start(options);
