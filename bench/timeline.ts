// WebKit's own work around an action in the page, from the inspector's Timeline records
// (through the one inspector client, heap-snapshot.ts): style recalculations, layouts
// with their root, paints with their area, composites, and the scripts and frame
// callbacks among them. Times of records are seconds on the inspector's clock; the
// figures here are milliseconds.
import type { Inspector } from './heap-snapshot';

export interface TimelineRecord {
  type: string;
  startTime: number;
  endTime?: number;
  data?: Record<string, unknown>;
  children?: TimelineRecord[];
}

/** One sample of the script profiler: its time and its stack, innermost frame first. */
export interface ScriptSample {
  timestamp: number;
  stackFrames: { name: string; url: string; line: number; column: number }[];
}

export interface Recording<T> {
  value: T;
  records: TimelineRecord[];
  samples: ScriptSample[];
}

/**
 * Records the Timeline while `expression` (a script whose promise settles once the
 * action's frame is drawn) runs in the page; with `sampling`, the script profiler's
 * samples too (about one a millisecond), on the same clock.
 */
export async function recordTimeline<T>(inspector: Inspector, expression: string, sampling = false, timeout = 120_000): Promise<Recording<T>> {
  const records: TimelineRecord[] = [];
  const samples: ScriptSample[] = [];
  const offs = [
    inspector.on('Timeline.eventRecorded', (p) => records.push(p.record as TimelineRecord)),
    inspector.on('ScriptProfiler.trackingComplete', (p) => samples.push(...(((p.samples as { stackTraces?: ScriptSample[] } | undefined)?.stackTraces) ?? []))),
  ];
  const complete = sampling ? new Promise<void>((resolve) => offs.push(inspector.on('ScriptProfiler.trackingComplete', () => resolve()))) : Promise.resolve();
  // The inspector's clock runs from the Page domain's enabling; records are stamped 0 before it.
  await inspector.call('Page.enable').catch(() => undefined);
  await inspector.call('Timeline.enable').catch(() => undefined);
  await inspector.call('Timeline.setInstruments', { instruments: ['Timeline'] }).catch(() => undefined);
  await inspector.call('Timeline.start', { maxCallStackDepth: 0 });
  if (sampling) await inspector.call('ScriptProfiler.startTracking', { includeSamples: true });
  let value: T;
  try {
    value = await inspector.evaluate<T>(expression, true, timeout);
    // The records of the last frame arrive after the script's answer.
    await new Promise((r) => setTimeout(r, 300));
  } finally {
    await inspector.call('Timeline.stop');
    if (sampling) await inspector.call('ScriptProfiler.stopTracking');
    await Promise.race([complete, new Promise((r) => setTimeout(r, 5000))]);
    for (const off of offs) off();
  }
  return { value, records, samples };
}

/** The start of the last TimeStamp record (a performance mark) of that name, or null. */
export function markTime(records: TimelineRecord[], name: string): number | null {
  let at: number | null = null;
  for (const { record } of flatten(records)) if (record.type === 'TimeStamp' && record.data?.message === name) at = record.startTime;
  return at;
}

/**
 * The functions that held the script thread longest between `from` and `to` (seconds on
 * the inspector's clock): milliseconds as the innermost frame (self) and anywhere on the
 * stack (total), from the gaps between samples.
 */
export function describeSamples(samples: ScriptSample[], from = -Infinity, to = Infinity, top = 25): string {
  const inside = samples.filter((s) => s.timestamp >= from && s.timestamp <= to).sort((a, b) => a.timestamp - b.timestamp);
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  let sum = 0;
  for (let i = 0; i < inside.length; i++) {
    const gap = Math.min(i + 1 < inside.length ? inside[i + 1].timestamp - inside[i].timestamp : 0.001, 0.002) * 1000;
    sum += gap;
    const names = inside[i].stackFrames.map((f) => `${f.name || '(anonymous)'} ${(f.url ?? '').split('/').pop()}:${f.line}:${f.column}`);
    if (names[0]) self.set(names[0], (self.get(names[0]) ?? 0) + gap);
    for (const n of new Set(names)) total.set(n, (total.get(n) ?? 0) + gap);
  }
  const list = (m: Map<string, number>) =>
    [...m].sort((a, b) => b[1] - a[1]).slice(0, top).map(([n, t]) => `      ${t.toFixed(1)} ms ${n}`).join('\n');
  return `${inside.length} samples, ${sum.toFixed(1)} ms of script\n    self:\n${list(self)}\n    total:\n${list(total)}`;
}

const ms = (r: TimelineRecord) => ((r.endTime ?? r.startTime) - r.startTime) * 1000;

/** A quad of 8 numbers as its bounding box, "w×h at x,y". */
function area(quad: unknown): string {
  if (!Array.isArray(quad) || quad.length < 8) return '';
  const xs = [quad[0], quad[2], quad[4], quad[6]] as number[];
  const ys = [quad[1], quad[3], quad[5], quad[7]] as number[];
  const [x, y] = [Math.min(...xs), Math.min(...ys)];
  return `${Math.round(Math.max(...xs) - x)}×${Math.round(Math.max(...ys) - y)} at ${Math.round(x)},${Math.round(y)}`;
}

function detail(r: TimelineRecord): string {
  const d = r.data ?? {};
  if (r.type === 'Layout') return [d.type, area(d.root)].filter(Boolean).join(' ');
  if (r.type === 'Paint') return area(d.clip);
  if (r.type === 'EventDispatch') return String(d.type ?? '');
  if (r.type === 'FunctionCall' || r.type === 'EvaluateScript') return String(d.scriptName ?? '').split('/').pop() ?? '';
  if (r.type === 'Composite' || r.type === 'RecalculateStyles') return '';
  return '';
}

/** Every record, children included, in the order they began, with its depth. */
export function flatten(records: TimelineRecord[]): { record: TimelineRecord; depth: number }[] {
  const out: { record: TimelineRecord; depth: number }[] = [];
  const walk = (r: TimelineRecord, depth: number) => {
    out.push({ record: r, depth });
    for (const c of r.children ?? []) walk(c, depth + 1);
  };
  for (const r of [...records].sort((a, b) => a.startTime - b.startTime)) walk(r, 0);
  return out;
}

/** Total milliseconds by record type over the records and their children (a child's time is also its parent's). */
export function totals(records: TimelineRecord[]): Map<string, { ms: number; count: number }> {
  const byType = new Map<string, { ms: number; count: number }>();
  for (const { record } of flatten(records)) {
    const t = byType.get(record.type) ?? { ms: 0, count: 0 };
    t.ms += ms(record);
    t.count++;
    byType.set(record.type, t);
  }
  return byType;
}

/** One line per record of at least `min` ms (rendering records always), indented by depth, times from the first record. */
export function describeTimeline(records: TimelineRecord[], min = 0.3): string {
  const flat = flatten(records);
  if (!flat.length) return '(no records)';
  const t0 = flat[0].record.startTime;
  const rendering = new Set(['RecalculateStyles', 'Layout', 'Paint', 'Composite', 'RenderingFrame', 'FireAnimationFrame', 'InvalidateLayout', 'ScheduleStyleRecalculation']);
  return flat
    .filter(({ record }) => ms(record) >= min || (rendering.has(record.type) && record.type !== 'ScheduleStyleRecalculation' && record.type !== 'InvalidateLayout'))
    .map(({ record, depth }) => `${'  '.repeat(depth)}${((record.startTime - t0) * 1000).toFixed(1)} +${ms(record).toFixed(2)} ${record.type} ${detail(record)}`.trimEnd())
    .join('\n');
}

export const describeTotals = (records: TimelineRecord[]) =>
  [...totals(records)]
    .filter(([type]) => !['ScheduleStyleRecalculation', 'InvalidateLayout', 'TimerInstall', 'TimerRemove', 'RequestAnimationFrame'].includes(type))
    .sort((a, b) => b[1].ms - a[1].ms)
    .map(([type, t]) => `${type} ${t.ms.toFixed(1)} ms/${t.count}`)
    .join(', ');
