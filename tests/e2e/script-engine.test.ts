// The web process's script engine compiles WebAssembly on four threads (each thread's
// share of the compiler's allocations stays in the process), and its full-collection timer
// comes soon once the heap grew (a collection the web process asks for is not left
// waiting), unless the user set them: checked in the environment the web process was
// started with.
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { startApp } from './harness';

const threads = 'JSC_numberOfWasmCompilerThreads';
const share = 'JSC_percentCPUPerMBForFullTimer';

test.each<{ what: string; env: Record<string, string>; expected: Record<string, string> }>([
  { what: 'by default', env: {}, expected: { [threads]: '4', [share]: '0.01' } },
  { what: 'with the user’s own values', env: { [threads]: '5', [share]: '0.002' }, expected: { [threads]: '5', [share]: '0.002' } },
])('the web process’s script engine is set up, $what', async ({ env, expected }) => {
  const app = await startApp({ env });
  try {
    const pid = app.pagePid;
    expect(pid, 'the web process').toBeDefined();
    const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    for (const [name, value] of Object.entries(expected)) expect(environment.filter((v) => v.startsWith(`${name}=`))).toEqual([`${name}=${value}`]);
  } finally {
    await app.stop();
  }
});
