// The program's own start, before any window: `velnor --version` from exec to exit, which
// is the dynamic loader loading and binding every library the executable names, then a
// line printed. VELNOR_BENCH_RUNS runs (default 30); VELNOR_BENCH_AGAINST names a second
// binary (an earlier build) that takes turns with this one, the order swapped each run.
// Also, for each binary, the libraries loaded and the loader's own count of relocations
// and its time (LD_DEBUG=statistics, median of 9). Prints the figures; asserts nothing.
//   npx vitest run --config bench/vitest.config.ts bench/program-start.bench.ts
import { spawnSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { binary } from '../tests/e2e/harness';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 30);
const binaries = [binary, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];

function versionOnce(program: string): number {
  const start = performance.now();
  const run = spawnSync(program, ['--version'], { stdio: ['ignore', 'ignore', 'ignore'] });
  const took = performance.now() - start;
  if (run.status !== 0) throw new Error(`${program} --version exited with ${run.status}`);
  return took;
}

/** The loader's own figures: objects loaded, relocations, and its time in cycles. */
function loaderFigures(program: string): { objects: number; relocations: number; cycles: number } {
  const traced = spawnSync(program, ['--version'], { env: { ...process.env, LD_TRACE_LOADED_OBJECTS: '1' }, encoding: 'utf8' });
  const objects = traced.stdout.split('\n').filter((l) => l.includes('=>') || l.includes('ld-linux')).length;
  let relocations = 0;
  const cycles: number[] = [];
  for (let i = 0; i < 9; i++) {
    const run = spawnSync(program, ['--version'], { env: { ...process.env, LD_DEBUG: 'statistics' }, encoding: 'utf8' });
    const text = run.stderr;
    cycles.push(Number(/total startup time in dynamic loader: (\d+) cycles/.exec(text)?.[1] ?? NaN));
    relocations = Number(/final number of relocations: (\d+)/.exec(text)?.[1] ?? NaN);
  }
  return { objects, relocations, cycles: median(cycles) };
}

test('velnor --version, exec to exit', () => {
  const times = new Map<string, number[]>(binaries.map((b) => [b, []]));
  const loads: string[] = [];
  for (let i = 0; i < runs; i++) {
    if (i % 10 === 0) loads.push(loadavg()[0].toFixed(1));
    for (const b of i % 2 === 0 ? binaries : [...binaries].reverse()) times.get(b)!.push(versionOnce(b));
  }
  console.log(`load average (1 min) every 10 runs: ${loads.join(', ')}`);
  for (const b of binaries) {
    const t = times.get(b)!;
    const sorted = [...t].sort((x, y) => x - y);
    const { objects, relocations, cycles } = loaderFigures(b);
    console.log(
      `${b === binary ? 'this build' : b}: median ${median(t).toFixed(1)} ms ` +
        `(quartiles ${sorted[Math.floor(t.length / 4)].toFixed(1)}–${sorted[Math.floor((3 * t.length) / 4)].toFixed(1)}; ` +
        `fastest ${list(sorted.slice(0, 5))}); ${objects} objects loaded, ${relocations} relocations, ` +
        `${(cycles / 1e6).toFixed(1)} M cycles in the loader`,
    );
  }
});
