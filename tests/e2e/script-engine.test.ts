// The web process's script engine compiles WebAssembly on four threads (each thread's
// share of the compiler's allocations stays in the process), unless the user chose a
// number: checked in the environment the web process was started with.
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { startApp } from './harness';

const setting = 'JSC_numberOfWasmCompilerThreads';

test.each<{ what: string; env: Record<string, string>; expected: string }>([
  { what: 'by default', env: {}, expected: '4' },
  { what: 'with the user’s own number', env: { [setting]: '5' }, expected: '5' },
])('the web process compiles WebAssembly on the set number of threads, $what', async ({ env, expected }) => {
  const app = await startApp({ env });
  try {
    const pid = app.pagePid;
    expect(pid, 'the web process').toBeDefined();
    const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    expect(environment.filter((v) => v.startsWith(`${setting}=`))).toEqual([`${setting}=${expected}`]);
  } finally {
    await app.stop();
  }
});
