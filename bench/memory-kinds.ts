// A process's memory by kind, from its /proc/PID/smaps: each mapping's Rss and Pss
// (resident, and resident with each shared page divided among the processes that map it)
// counted under exactly one kind, by the first rule that fits it:
//   GL driver   any mapping of Mesa's and its LLVM's libraries (every part: code and data),
//               of /dev/dri, or of Mesa's shader cache
//   code        other files mapped executable: the program's, WebKit's and the other
//               libraries' code
//   file-backed other files mapped: the libraries' data and read-only parts, fonts, ICU's data
//   shared      shared memory (memfd, /dev/shm, SYSV): buffers handed between the processes
//   C heap      [heap], and the C library's malloc arenas: an anonymous read-write mapping at
//               a 64 MiB boundary that, with the inaccessible mapping right after it, fills
//               those 64 MiB (how glibc reserves each arena's heap)
//   JIT         anonymous executable mappings: the script engine's compiled code, both the
//               scripts' and WebAssembly's
//   JS heap / other anonymous
//               every other anonymous mapping: the script heap (JavaScriptCore's own
//               allocator), WebAssembly memories, thread stacks, large malloc blocks
//               (mmapped directly, so not in an arena)
// What the GL driver allocates with malloc counts as C heap: smaps cannot tell it apart.
import { readdirSync, readFileSync } from 'node:fs';

export const kindNames = ['GL driver', 'code', 'file-backed', 'shared', 'C heap', 'JIT', 'JS heap / other anonymous'] as const;
export type KindName = (typeof kindNames)[number];

/** MB by kind, and the whole. */
export interface Kinds {
  rss: Record<KindName, number>;
  pss: Record<KindName, number>;
  totalRss: number;
  totalPss: number;
  /**
   * The footprint WebKit's memory-pressure handler weighs (MB), counted as it counts it on
   * Linux: the Private_Dirty of the anonymous mappings, of [heap] and of the stacks, the
   * pages the process wrote and holds alone. No file, no shared memory.
   */
  footprint: number;
}

interface Mapping {
  start: number;
  end: number;
  perms: string;
  name: string;
  rss: number;
  pss: number;
  dirty: number;
}

const glDriver = /\/(libLLVM[^/]*|libgallium[^/]*|libglapi[^/]*|lib(EGL|GLX|GLESv2|GL)_mesa[^/]*|libgbm[^/]*|libdrm[^/]*|dri\/[^/]*)$|^\/dev\/dri\/|mesa_shader_cache/;
const arenaSpan = 64 * 1024 * 1024;

function mappingsOf(smaps: string): Mapping[] {
  const out: Mapping[] = [];
  let current: Mapping | null = null;
  for (const line of smaps.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = { start: parseInt(head[1], 16), end: parseInt(head[2], 16), perms: head[3], name: head[4], rss: 0, pss: 0, dirty: 0 };
      out.push(current);
      continue;
    }
    const field = /^(Rss|Pss|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (field && current) current[field[1] === 'Rss' ? 'rss' : field[1] === 'Pss' ? 'pss' : 'dirty'] = Number(field[2]) / 1024;
  }
  return out;
}

function kindOf(m: Mapping, next: Mapping | undefined): KindName {
  if (glDriver.test(m.name)) return 'GL driver';
  if (/^\/SYSV|^\/memfd:|^\/dev\/shm\//.test(m.name)) return 'shared';
  if (m.name.startsWith('/')) return m.perms.includes('x') ? 'code' : 'file-backed';
  if (m.name === '[heap]') return 'C heap';
  if (m.name === '') {
    if (m.perms.includes('x')) return 'JIT';
    const aligned = m.start % arenaSpan === 0 && m.perms.startsWith('rw');
    const filled = m.end - m.start === arenaSpan || (next?.name === '' && next.perms.startsWith('---') && next.start === m.end && next.end === m.start + arenaSpan);
    if (aligned && filled) return 'C heap';
  }
  return 'JS heap / other anonymous';
}

const anonymous = (m: Mapping) => m.name === '' || m.name === '[heap]' || m.name.startsWith('[stack');

const zero = () => Object.fromEntries(kindNames.map((k) => [k, 0])) as Record<KindName, number>;

/** Counts `smaps` (a /proc/PID/smaps text) by kind. */
export function countKinds(smaps: string): Kinds {
  const maps = mappingsOf(smaps);
  const out: Kinds = { rss: zero(), pss: zero(), totalRss: 0, totalPss: 0, footprint: 0 };
  maps.forEach((m, i) => {
    const kind = kindOf(m, maps[i + 1]);
    out.rss[kind] += m.rss;
    out.pss[kind] += m.pss;
    out.totalRss += m.rss;
    out.totalPss += m.pss;
    if (anonymous(m)) out.footprint += m.dirty;
  });
  return out;
}

export const kindsOf = (pid: number): Kinds => countKinds(readFileSync(`/proc/${pid}/smaps`, 'utf8'));

/** The sum of several processes' kinds (the library's web processes together). */
export function addKinds(all: Kinds[]): Kinds {
  const out: Kinds = { rss: zero(), pss: zero(), totalRss: 0, totalPss: 0, footprint: 0 };
  for (const k of all) {
    for (const name of kindNames) {
      out.rss[name] += k.rss[name];
      out.pss[name] += k.pss[name];
    }
    out.totalRss += k.totalRss;
    out.totalPss += k.totalPss;
    out.footprint += k.footprint;
  }
  return out;
}

export const describeKindsOf = (k: Kinds, of: 'rss' | 'pss') => kindNames.map((n) => `${n} ${k[of][n].toFixed(0)}`).join(', ');

/**
 * WebKit's helper processes below `root` (the application, or MiniBrowser): its web
 * processes and its network process, found through every level of children (a sandbox
 * may stand between).
 */
export function helpersOf(root: number): { web: number[]; network: number[] } {
  const children = new Map<number, number[]>();
  const exe = new Map<number, string>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
      exe.set(Number(entry), readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0]);
    } catch {
      // gone meanwhile
    }
  }
  const out = { web: [] as number[], network: [] as number[] };
  const queue = [root];
  while (queue.length) {
    for (const child of children.get(queue.shift()!) ?? []) {
      const name = exe.get(child) ?? '';
      if (name.endsWith('/WebKitWebProcess')) out.web.push(child);
      else if (name.endsWith('/WebKitNetworkProcess')) out.network.push(child);
      queue.push(child);
    }
  }
  return out;
}

/** The newest process running `program` (its command's first word ends so) with HOME=`home`. */
export function processIn(program: string, home: string): number | null {
  let found: number | null = null;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0].endsWith(program)) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) found = Math.max(found ?? 0, Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
