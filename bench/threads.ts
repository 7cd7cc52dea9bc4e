// What every thread of a few processes did over a stretch of time: their run time on a
// CPU and their wait for one (runnable, not running: the machine's load), sampled from
// /proc/<pid>/task/<tid>/schedstat by a worker thread every few milliseconds, each
// sample stamped on the wall clock (ms since the epoch, as the page's Date.now()).
// A frame of the page is then told by what ran within it: the page's thread, the
// application's main loop, the compositor, the display server.
import { Worker } from 'node:worker_threads';
import { readdirSync, readFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';

/** One sample: when it was read, and per thread its run and wait time so far (ns). */
export interface ThreadSample {
  at: number;
  threads: Record<string, [run: number, wait: number, faults?: number]>;
}

export interface WatchedProcess {
  /** A short name for the report ("ui", "web", "display"). */
  name: string;
  pid: number;
}

// The worker reads the files itself so that the benchmark's own event loop (its socket to
// the page) never delays a sample.
const SAMPLER = `
const { parentPort, workerData } = require('node:worker_threads');
const { readdirSync, readFileSync } = require('node:fs');
const { processes, every } = workerData;
const names = new Map();
const samples = [];
let on = true;
parentPort.on('message', () => { on = false; });
const shared = new Int32Array(new SharedArrayBuffer(4));
function sample() {
  const threads = {};
  for (const p of processes) {
    let tids;
    try { tids = readdirSync('/proc/' + p.pid + '/task'); } catch { continue; }
    for (const tid of tids) {
      const key = p.name + ':' + tid;
      try {
        if (!names.has(key)) names.set(key, readFileSync('/proc/' + p.pid + '/task/' + tid + '/comm', 'utf8').trim() + (tid === String(p.pid) ? ' (main)' : ''));
        const [run, wait] = readFileSync('/proc/' + p.pid + '/task/' + tid + '/schedstat', 'utf8').split(' ').map(Number);
        // A main thread's minor page faults too: pages it touched for the first time.
        if (tid === String(p.pid)) {
          const stat = readFileSync('/proc/' + p.pid + '/task/' + tid + '/stat', 'utf8');
          threads[key] = [run, wait, Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[7])];
        } else threads[key] = [run, wait];
      } catch {}
    }
  }
  samples.push({ at: performance.timeOrigin + performance.now(), threads });
}
(function loop() {
  while (on) {
    sample();
    Atomics.wait(shared, 0, 0, every);
    // Let the stop message in.
    if (samples.length % 50 === 0) return setImmediate(loop);
  }
  parentPort.postMessage({ samples, names: Object.fromEntries(names) });
})();
`;

/** Starts sampling the threads of `processes`; the returned function stops and answers the samples and each thread's name. */
export function sampleThreads(processes: WatchedProcess[], every = 3): () => Promise<{ samples: ThreadSample[]; names: Record<string, string> }> {
  const worker = new Worker(SAMPLER, { eval: true, workerData: { processes, every } });
  return () =>
    new Promise((resolve, reject) => {
      worker.once('message', (m) => {
        void worker.terminate();
        resolve(m);
      });
      worker.once('error', reject);
      worker.postMessage('stop');
    });
}

/** The newest process named `name` whose command line holds `arg` (the display server of this run, say). */
export function processNamed(name: string, arg?: string): number | undefined {
  let found: number | undefined;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').trim() !== name) continue;
      if (arg !== undefined && !readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(arg)) continue;
      if (found === undefined || Number(entry) > found) found = Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** Per thread, its run and wait time (ms) within [from, to), and a main thread's page faults, from the samples around it (linear within a sample's interval). */
export function threadTimes(samples: ThreadSample[], from: number, to: number): Map<string, { run: number; wait: number; faults?: number }> {
  const out = new Map<string, { run: number; wait: number; faults?: number }>();
  const at = (t: number, key: string, k: 0 | 1 | 2): number | undefined => {
    let i = samples.findIndex((s) => s.at >= t);
    if (i < 0) i = samples.length - 1;
    const b = samples[i];
    const a = samples[Math.max(0, i - 1)];
    const vb = b.threads[key]?.[k];
    const va = a.threads[key]?.[k] ?? vb;
    if (vb === undefined || va === undefined) return undefined;
    if (b.at === a.at) return vb;
    const f = Math.min(1, Math.max(0, (t - a.at) / (b.at - a.at)));
    return va + (vb - va) * f;
  };
  const keys = new Set<string>();
  for (const s of samples) if (s.at >= from - 20 && s.at <= to + 20) for (const k of Object.keys(s.threads)) keys.add(k);
  for (const key of keys) {
    const run0 = at(from, key, 0);
    const run1 = at(to, key, 0);
    const wait0 = at(from, key, 1);
    const wait1 = at(to, key, 1);
    if (run0 === undefined || run1 === undefined || wait0 === undefined || wait1 === undefined) continue;
    const faults0 = at(from, key, 2);
    const faults1 = at(to, key, 2);
    out.set(key, { run: (run1 - run0) / 1e6, wait: (wait1 - wait0) / 1e6, ...(faults0 !== undefined && faults1 !== undefined ? { faults: Math.round(faults1 - faults0) } : {}) });
  }
  return out;
}

/**
 * A line of what ran within [from, to): the named threads always (main threads), then
 * the others that ran at least `least` ms, busiest first, as "name run/wait".
 */
export function describeThreadTimes(samples: ThreadSample[], names: Record<string, string>, from: number, to: number, always: string[], least = 3): string {
  const times = threadTimes(samples, from, to);
  const label = (key: string) => `${key.split(':')[0]} ${names[key] ?? key}`;
  const show = (key: string) => {
    const t = times.get(key);
    return t ? `${label(key)} ${t.run.toFixed(0)}/${t.wait.toFixed(0)}${t.faults !== undefined ? ` (${t.faults} page faults)` : ''}` : `${label(key)} -`;
  };
  const others = [...times].filter(([k, t]) => !always.includes(k) && t.run >= least).sort((a, b) => b[1].run - a[1].run);
  return [...always.map(show), ...others.slice(0, 8).map(([k]) => show(k))].join(', ');
}

/** The key of a process's main thread in the samples. */
export const mainThread = (p: WatchedProcess) => `${p.name}:${p.pid}`;

/**
 * Samples the stacks of one thread with perf (when it is installed) until the returned
 * function is called; its times are on the monotonic clock, told apart from the wall
 * clock by `wallLessMonotonic` (ms) taken at the stop.
 */
export function recordStacks(tid: number, path: string): () => Promise<{ path: string; wallLessMonotonic: number }> {
  const perf = spawn('perf', ['record', '-q', '-F', '2000', '-g', '-k', 'CLOCK_MONOTONIC', '-t', String(tid), '-o', path], { stdio: 'ignore' });
  return async () => {
    const wallLessMonotonic = Date.now() - Number(process.hrtime.bigint() / 1000n) / 1000;
    perf.kill('SIGINT');
    await new Promise((r) => perf.once('exit', r));
    return { path, wallLessMonotonic };
  };
}

/** The stacks sampled within [from, to) (wall-clock ms): each sample's frames, innermost first, as "symbol (library)". */
export function stacksIn(recorded: { path: string; wallLessMonotonic: number }, spans: [number, number][]): string[][][] {
  const text = execFileSync('perf', ['script', '-i', recorded.path, '-F', 'time,ip,sym,dso'], { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const out: string[][][] = spans.map(() => []);
  for (const sample of text.split('\n\n')) {
    const lines = sample.trim().split('\n');
    const head = /^\s*(\d+\.\d+):/.exec(lines[0] ?? '');
    if (!head) continue;
    const at = Number(head[1]) * 1000 + recorded.wallLessMonotonic;
    const k = spans.findIndex(([a, b]) => at >= a && at < b);
    if (k < 0) continue;
    out[k].push(
      lines.slice(1).map((l) => {
        const m = /^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$/.exec(l);
        return m ? `${m[1].replace(/\+0x[0-9a-f]+$/, '')} (${m[2].replace(/^.*\//, '')})` : l.trim();
      }),
    );
  }
  return out;
}

/** The `top` frames that most samples pass through, with their share of the samples; and the innermost library of each sample, by share. */
export function describeStacks(stacks: string[][], top = 8): string {
  if (!stacks.length) return 'no samples';
  const through = new Map<string, number>();
  const leaf = new Map<string, number>();
  const own = new Map<string, number>();
  for (const s of stacks) {
    // The kernel's frames say what it did (a page fault); the first named frame of ours or the engine's, who asked.
    for (const f of new Set(s)) if (!/^\[unknown\]|kernel\.kallsyms/.test(f)) through.set(f, (through.get(f) ?? 0) + 1);
    const lib = /\(([^)]*)\)$/.exec(s[0] ?? '')?.[1] ?? '?';
    leaf.set(lib, (leaf.get(lib) ?? 0) + 1);
    const first = s.find((f) => !/^\[unknown\]/.test(f)) ?? s[0] ?? '?';
    own.set(first, (own.get(first) ?? 0) + 1);
  }
  const pct = (n: number) => `${Math.round((100 * n) / stacks.length)}%`;
  const sorted = (m: Map<string, number>, n: number) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n);
  return `${stacks.length} samples; innermost in ${sorted(leaf, 5).map(([k, n]) => `${k} ${pct(n)}`).join(', ')}; innermost named ${sorted(own, top).map(([k, n]) => `${k} ${pct(n)}`).join(', ')}; through ${sorted(through, top).map(([k, n]) => `${k} ${pct(n)}`).join(', ')}`;
}

/** The newest process named `name` running with HOME=`home` (an application started apart, say). */
export function processOfHome(name: string, home: string): number | undefined {
  let found: number | undefined;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').trim() !== name) continue;
      if (!readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
      if (found === undefined || Number(entry) > found) found = Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
