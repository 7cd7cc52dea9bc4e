// What the window benchmarks read of the processes: resident and proportional
// memory, from /proc.
import { readFileSync } from 'node:fs';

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
