// The entry point's mode test, on the real binary.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { binary, privateBusConfig, removeTree } from './harness';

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

test('a library that cannot be opened ends the start with a message naming the failure', () => {
  expect(process.env.DISPLAY, 'needs a display').toBeTruthy();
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
    const run = spawnSync('dbus-run-session', [`--config-file=${privateBusConfig()}`, '--', binary], {
      env,
      encoding: 'utf8',
      timeout: 30_000,
    });
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(/^velnor: setup failed: disk: Not a directory$/m);
  } finally {
    removeTree(home);
  }
});
