// The entry point's mode test, on the real binary.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, realpathSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it, test } from 'vitest';
import { binary, closeWindowTool, descendants, ensureWindowManager, exeOf, privateBusConfig, removeTree, startApp, type VelnorApp } from './harness';
import { until } from './wait';

test('velnor --mcp opens no window: it answers on standard output and ends with its input', () => {
  expect(existsSync(binary), `no binary at ${binary}`).toBe(true);
  const home = mkdtempSync(join(tmpdir(), 'velnor-mcp-'));
  try {
    const env: Record<string, string> = { PATH: process.env.PATH ?? '/usr/bin', HOME: home };
    // No display and no session bus: a toolkit start would fail instead of answering.
    const input = '{"jsonrpc":"2.0","id":1,"method":"ping"}\n';
    const run = spawnSync(binary, ['--mcp', 'extra'], { env, input, encoding: 'utf8', timeout: 10_000 });
    expect(run.status).toBe(0);
    expect(run.stdout).toBe('{"id":1,"jsonrpc":"2.0","result":{}}\n');
    expect(run.stderr).toBe('mcp bridge: Velnor is not reachable (no mcp.json)\n');
  } finally {
    removeTree(home);
  }
});

test('a library that cannot be opened shows the failure in the window, and the process ends with status 1 once it is closed', async () => {
  expect(process.env.DISPLAY, 'needs a display').toBeTruthy();
  ensureWindowManager();
  const home = mkdtempSync(join(tmpdir(), 'velnor-fatal-'));
  try {
    writeFileSync(join(home, 'Documents'), 'a file where the documents folder should be');
    const env: Record<string, string> = {
      PATH: process.env.PATH ?? '/usr/bin',
      HOME: home,
      DISPLAY: process.env.DISPLAY!,
      ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
      XDG_RUNTIME_DIR: home,
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      NO_AT_BRIDGE: '1',
      GTK_USE_PORTAL: '0',
    };
    const run = spawn('dbus-run-session', [`--config-file=${privateBusConfig()}`, '--', binary], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    run.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    let status: number | null | undefined;
    run.on('exit', (code) => (status = code));
    // The window stays until the writer closes it, as the window manager's button does: asked
    // again until the process ends, since a close asked before the window is mapped finds none.
    await until('the application ended by the close', () => {
      if (status !== undefined) return true;
      const velnor = descendants(run.pid!).find((p) => exeOf(p) === realpathSync(binary));
      if (velnor !== undefined) spawnSync(closeWindowTool, [String(velnor)], { stdio: 'ignore' });
      return false;
    }, 60_000, 500);
    expect(status).toBe(1);
    expect(stderr).toMatch(/^velnor: setup failed: disk: the library folder ".*\/Documents\/Velnor" cannot be opened: Not a directory$/m);
  } finally {
    removeTree(home);
  }
});

describe('a start that cannot open the library shows why and where in the window', () => {
  let app: VelnorApp | undefined;
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  const cases: [string, (at: string, home: string) => void | (() => void)][] = [
    ['a plain file', (at) => writeFileSync(at, 'not a folder')],
    ['a pipe', (at) => void spawnSync('mkfifo', [at])],
    ['a link to a pipe', (at, home) => {
      spawnSync('mkfifo', [join(home, 'pipe')]);
      symlinkSync(join(home, 'pipe'), at);
    }],
    ['a socket', (at) => {
      const server = createServer().listen(at);
      return () => server.close();
    }],
  ];
  it.each(cases)('the library folder is %s', async (_, make) => {
    const home = mkdtempSync(join(tmpdir(), 'velnor-home-'));
    const library = join(home, 'Documents', 'Velnor');
    mkdirSync(join(home, 'Documents'));
    const undo = make(library, home);
    await until('the odd file in place', () => existsSync(library) || lstatExists(library));
    try {
      app = await startApp({ home, waitMounted: false });
      const a = app;
      const detail = await until('the start-up notice', () =>
        a.script<string | null>(`const n = document.getElementById('start-failure'); return n && !n.hidden ? document.getElementById('start-failure-detail').textContent : null`),
      );
      expect(detail).toContain(`disk: the library folder "${library}" cannot be opened: Not a directory`);
      expect(await a.script<string>(`return document.getElementById('start-failure').innerText`)).toContain('Velnor could not start on this system.');
    } finally {
      if (typeof undo === 'function') undo();
    }
  });

  it('the desktop’s folders file is a pipe: the window still comes, the library in ~/Documents', async () => {
    const home = mkdtempSync(join(tmpdir(), 'velnor-home-'));
    mkdirSync(join(home, '.config'));
    spawnSync('mkfifo', [join(home, '.config', 'user-dirs.dirs')]);
    app = await startApp({ home });
    expect(await app.invoke<string>('library_folder')).toBe(join(home, 'Documents', 'Velnor'));
  });
});

/** Whether anything, a dangling link too, stands at `path`. */
function lstatExists(path: string): boolean {
  try {
    lstatSync(path);
    return true;
  } catch {
    return false;
  }
}
