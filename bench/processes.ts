// What the window benchmarks read of the processes: resident and proportional
// memory, from /proc.
import { readdirSync, readFileSync } from 'node:fs';

export interface Memory {
  /** Resident set, MB. */
  rss: number;
  /** Proportional set (shared pages divided among their users), MB. */
  pss: number;
}

export function memoryOf(pid: number): Memory {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? NaN);
  return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
}

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const list = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(', ');

/** Resident MB by kind of mapping, from /proc/PID/smaps. */
export interface Breakdown {
  /** The GL driver (Mesa, its LLVM). */
  gl: number;
  /** WebKit's and JavaScriptCore's libraries. */
  webkit: number;
  /** Every other file mapped: libraries, the executable, fonts. */
  files: number;
  /** Shared memory: the page's picture handed between the processes. */
  shared: number;
  /** The C library's main heap. */
  heap: number;
  /** Other anonymous memory in mappings of under 32 MB resident: arenas, stacks, the script heap's pages. */
  anonymous: number;
  /** Anonymous mappings of 32 MB resident or more, each (GL buffers, the script heap). */
  large: number[];
}

const glDriver = /\/(libLLVM[^/]*|libgallium[^/]*|libglapi[^/]*|lib(EGL|GLX)_mesa[^/]*|dri\/[^/]*)$/;

export function breakdownOf(pid: number): Breakdown {
  const out: Breakdown = { gl: 0, webkit: 0, files: 0, shared: 0, heap: 0, anonymous: 0, large: [] };
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1];
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (!rss) continue;
    const mb = Number(rss[1]) / 1024;
    if (glDriver.test(name)) out.gl += mb;
    else if (/libwebkit2gtk|libjavascriptcoregtk/.test(name)) out.webkit += mb;
    else if (/^\/SYSV|^\/memfd:|^\/dev\/shm\//.test(name)) out.shared += mb;
    else if (name.startsWith('/')) out.files += mb;
    else if (name === '[heap]') out.heap += mb;
    else if (mb >= 32) out.large.push(mb);
    else out.anonymous += mb;
  }
  return out;
}

export const describeKinds = (b: Breakdown) =>
  `GL driver ${b.gl.toFixed(0)}, WebKit libraries ${b.webkit.toFixed(0)}, other files ${b.files.toFixed(0)}, shared buffers ${b.shared.toFixed(0)}, heap ${b.heap.toFixed(0)}, anonymous ${b.anonymous.toFixed(0)}` +
  (b.large.length ? `, large anonymous ${b.large.map((x) => x.toFixed(0)).join(' + ')}` : '') +
  ' MB';

/** The web processes of the newest running process named `parent` (MiniBrowser's, say), of the given HOME when one is given. */
export function webProcessesOf(parent: string, home?: string): number[] {
  const procs: { pid: number; ppid: number; name: string }[] = [];
  // Other runs on the machine start the same browser: with a HOME given, only its own counts.
  const inHome = (pid: number) => {
    if (home === undefined) return true;
    try {
      return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
    } catch {
      return false;
    }
  };
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      procs.push({ pid: Number(entry), ppid, name });
    } catch {
      // gone meanwhile
    }
  }
  const newest = Math.max(...procs.filter((p) => p.name === parent && inHome(p.pid)).map((p) => p.pid));
  return procs.filter((p) => p.ppid === newest && p.name.startsWith('WebKitWebProces')).map((p) => p.pid);
}

/**
 * The script engine's helper threads running in the process: its collector's markers
 * (HeapHelper), its compilers' workers (JITWorker) and its worklists' helpers (the names
 * are cut to 15 characters: "…t Helper Thread"). Each ends by itself once it has had no
 * work for a while (about 10 s), and gives back what it held then.
 */
export function engineHelperThreads(pid: number): number {
  let count = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      if (/^(HeapHelper|JITWorker|.*Helper Thread)$/.test(readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim())) count++;
    } catch {
      // ended meanwhile
    }
  }
  return count;
}

/**
 * The process's threads by name (a trailing number dropped, so a pool counts as one name),
 * and what their stacks hold resident: the stacks are the anonymous 8 MB mappings each
 * thread gets; what a thread allocates goes to the C library's heap or arenas, counted
 * with the mappings.
 */
export function describeThreads(pid: number): string {
  const names = new Map<string, number>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim().replace(/\d+$/, '#');
      names.set(name, (names.get(name) ?? 0) + 1);
    } catch {
      // ended meanwhile
    }
  }
  let stacks = 0;
  let size = 0;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      size = head[3] ? 0 : parseInt(head[2], 16) - parseInt(head[1], 16);
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && size === 8 << 20) stacks += Number(rss[1]) / 1024;
  }
  const count = [...names.values()].reduce((a, b) => a + b, 0);
  const list = [...names].sort((a, b) => b[1] - a[1]).map(([name, n]) => (n > 1 ? `${name} ×${n}` : name));
  return `${count} threads (${list.join(', ')}), their stacks ${stacks.toFixed(1)} MB`;
}
