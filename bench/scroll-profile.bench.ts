// What the long frames of a scroll through the 250,000-word book are made of: the same
// book and scroll as book-window.bench.ts, with WebKit's own timeline recorded through
// the remote inspector and a beat on the page's thread. A frame's records are those
// between its animation frame callback and the next one; their own times (style,
// layout, paint, composite, script) come on the inspector's clock, lined up with the
// page's by those callbacks, and what no record covers is the thread idle or held
// outside the page's work. The collections are placed by their order among the
// records, and the beat (a timer chain, each beat stamped on the timeline) shows the
// stretches the thread was held. For every frame over 33 ms: the thread's busy time and longest stretch, the
// layout left for the callback, our velnor:* measures within it (the view's long turns,
// the save's steps), the records it holds (style, layout, paint, script, observers) and
// those of its longest stretch, the collections told within it, and what each thread of
// the application, its web process and the display server ran and waited for a CPU
// within it; the same for the other frames as medians.
//
// The application runs without WebDriver (its session does not start beside the
// inspector's server). A face change (Alt+2) a second before the scroll stores the
// typography, so an autosave lands within it, as in book-window. Environment:
// VELNOR_BENCH_RUNS (default 2); VELNOR_BENCH_SAVE=0 scrolls with no save due;
// VELNOR_BENCH_SETTLE, the wait after the opening (ms, default 15000: the opening's
// work done, as when book-window scrolls); VELNOR_BENCH_RECORDS=1 prints the records of
// each long frame's longest stretch; VELNOR_BENCH_DUMP=<path> writes each run's records.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/scroll-profile.bench.ts
import { test } from 'vitest';
import { execSync } from 'node:child_process';
import { cpSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { describeMoves, describeTurn, LONG_TURNS, makeBook, SCROLL_STEPS, type LongTurn, type Scroll } from './book-scroll';
import { openBookThrough, startInspected, until, type Inspector } from './heap-snapshot';
import { median, webProcessesOf } from './processes';
import { describeThreadTimes, mainThread, processNamed, processOfHome, sampleThreads, type WatchedProcess } from './threads';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 2);
const withSave = process.env.VELNOR_BENCH_SAVE !== '0';
const bookId = '5a2b7c9d-1e3f-4a6b-8c0d-2e4f6a8b0c1d';

/** A timeline record as WebKit sends it (seconds on the inspector's clock, which runs once the Page domain is enabled). */
interface TimelineRecord {
  type: string;
  startTime?: number;
  endTime?: number;
  data?: Record<string, unknown>;
  children?: TimelineRecord[];
}

const TIMED: Record<string, string> = { RecalculateStyles: 'style', Layout: 'layout', Paint: 'paint', Composite: 'composite', RenderingFrame: 'other' };
const SCRIPTED = new Set(['FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'ObserverCallback', 'EvaluateScript']);

/**
 * Each record's own time (its time less its children's) as [kind, start, end] on the
 * page's clock, the two clocks lined up by the scroll's animation frame callbacks.
 */
function ownTimes(records: TimelineRecord[], scroll: Scroll): [string, number, number][] {
  const fired = new Map<number, number>();
  const find = (r: TimelineRecord) => {
    if (r.type === 'FireAnimationFrame' && typeof r.data?.id === 'number' && r.startTime && !fired.has(r.data.id)) fired.set(r.data.id, r.startTime);
    for (const c of r.children ?? []) find(c);
  };
  records.forEach(find);
  const offsets = scroll.ids.flatMap((id, i) => (fired.has(id) && scroll.starts[i] !== undefined ? [scroll.starts[i] - fired.get(id)! * 1000] : []));
  if (!offsets.length) return [];
  const offset = median(offsets);
  const out: [string, number, number][] = [];
  const own = (r: TimelineRecord) => {
    if (!r.startTime || r.endTime === undefined) return;
    const kind = SCRIPTED.has(r.type) ? 'script' : (TIMED[r.type] ?? r.type);
    let at = r.startTime * 1000 + offset;
    for (const c of [...(r.children ?? [])].filter((c) => c.startTime && c.endTime !== undefined).sort((a, b) => a.startTime! - b.startTime!)) {
      const from = c.startTime! * 1000 + offset;
      if (from > at) out.push([kind, at, from]);
      own(c);
      at = Math.max(at, c.endTime! * 1000 + offset);
    }
    const end = r.endTime * 1000 + offset;
    if (end > at) out.push([kind, at, end]);
  };
  records.forEach(own);
  return out;
}

/** The time of each kind within [from, to), and the time no record covers (the thread idle or held outside the page's work). */
function timedIn(times: [string, number, number][], from: number, to: number): string {
  const by = new Map<string, number>();
  for (const [kind, start, end] of times) {
    const ms = Math.min(end, to) - Math.max(start, from);
    if (ms > 0) by.set(kind, (by.get(kind) ?? 0) + ms);
  }
  const recorded = [...by.values()].reduce((a, b) => a + b, 0);
  return `${[...by].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(', ')}; in no record ${Math.max(0, to - from - recorded).toFixed(1)}`;
}

/** What a record names: its type, and for script records what ran. */
function label(r: TimelineRecord): string | null {
  const d = r.data ?? {};
  switch (r.type) {
    case 'RecalculateStyles':
      return 'style';
    case 'Layout':
      return 'layout';
    case 'Paint':
      return 'paint';
    case 'Composite':
      return 'composite';
    case 'EventDispatch':
      return `event ${d.type ?? ''}`;
    case 'ObserverCallback':
      return `observer ${d.type ?? ''}`;
    case 'TimerFire':
      return 'timer';
    case 'FireAnimationFrame':
      return 'animation frame';
    case 'FunctionCall':
      return `script ${String(d.scriptName ?? '').replace(/^.*\//, '') || '(page)'}:${d.scriptLine ?? ''}`;
    default:
      return null;
  }
}

/** How many of each kind of record the top-level records `from` to `to` hold, at any depth. */
function counts(records: TimelineRecord[], from: number, to: number): Map<string, number> {
  const out = new Map<string, number>();
  const walk = (r: TimelineRecord) => {
    const name = label(r);
    if (name) out.set(name, (out.get(name) ?? 0) + 1);
    for (const c of r.children ?? []) walk(c);
  };
  for (let i = from; i < to; i++) walk(records[i]);
  return out;
}

const describeCounts = (m: Map<string, number>, per = 1) =>
  [...m].sort((a, b) => b[1] - a[1]).map(([k, n]) => `${k} ×${per === 1 ? n : (n / per).toFixed(2)}`).join(', ');

/** The top-level record holding the animation frame callback of each request id. */
function framesAt(records: TimelineRecord[]): Map<number, number> {
  const at = new Map<number, number>();
  const find = (r: TimelineRecord, i: number) => {
    if (r.type === 'FireAnimationFrame' && typeof r.data?.id === 'number' && !at.has(r.data.id)) at.set(r.data.id, i);
    for (const c of r.children ?? []) find(c, i);
  };
  records.forEach(find);
  return at;
}

/**
 * A beat on the page's thread: a timer chain (4 ms apart once nested, as WebKit clamps
 * them), each beat's time kept; a gap much longer than that is the thread held.
 */
const BEAT = `window.__beats = (() => {
  const beats = [];
  let on = true;
  (function beat() { beats.push(performance.now()); console.timeStamp('beat'); if (on) setTimeout(beat, 0); })();
  return { stop: () => ((on = false), beats) };
})(), true`;
const BEAT_SLACK = 6;

interface Measure {
  name: string;
  startTime: number;
  duration: number;
}

/** Our measures overlapping [from, to), by name: total ms and count. */
function ours(measures: Measure[], from: number, to: number): string {
  const by = new Map<string, { ms: number; n: number }>();
  for (const m of measures) {
    const ms = Math.min(m.startTime + m.duration, to) - Math.max(m.startTime, from);
    if (ms < 0 || (ms === 0 && m.duration > 0)) continue;
    const e = by.get(m.name) ?? { ms: 0, n: 0 };
    e.ms += Math.max(0, ms);
    e.n++;
    by.set(m.name, e);
  }
  return [...by].sort((a, b) => b[1].ms - a[1].ms).map(([k, e]) => `${k.replace(/^velnor:/, '')} ${e.ms.toFixed(1)}${e.n > 1 ? `/${e.n}` : ''}`).join(', ');
}

async function homeWithBook(): Promise<string> {
  const { bytes } = makeBook();
  const setup = await startApp();
  const manifest = { format: 1, schema: 3, id: bookId, title: 'Le Long Été', words: 250_000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
  await setup.invoke('book_create', frameBook(manifest, bytes));
  await setup.stop({ keepHome: true });
  return setup.home;
}

async function oneRun(source: string, run: number): Promise<{ over: number; longest: number }> {
  const home = mkdtempSync(join(tmpdir(), 'velnor-scroll-'));
  cpSync(source, home, { recursive: true });
  const { inspector, stop } = await startInspected(home);
  try {
    await openBookThrough((s) => inspector.evaluate(s), bookId);
    // The opening's own save and first layouts pass, as in book-window.
    await sleep(Number(process.env.VELNOR_BENCH_SETTLE ?? 15_000));
    if (withSave) {
      await inspector.evaluate(`window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Digit2', key: '2', altKey: true, bubbles: true })), true`);
      await sleep(1000);
    }
    const { records, gcs } = await record(inspector);
    await inspector.call('Timeline.start', { maxCallStackDepth: 1 });
    await inspector.evaluate(BEAT);
    const ui = processOfHome('velnor', home);
    const watched: WatchedProcess[] = ui ? [{ name: 'ui', pid: ui }, ...webProcessesOf('velnor', home).map((pid) => ({ name: 'web', pid }))] : [];
    const display = processNamed('Xvfb', process.env.DISPLAY);
    if (display) watched.push({ name: 'display', pid: display });
    const stopSampling = sampleThreads(watched);
    await inspector.evaluate(`(function () { window.__scroll = null; ${SCROLL_STEPS} }).call(null, (r) => (window.__scroll = r)), true`);
    await until(async () => (await inspector.evaluate<boolean>('window.__scroll !== null')) === true, 300_000, 'the scroll');
    const { samples, names } = await stopSampling();
    await inspector.call('Timeline.stop');
    await sleep(500);
    const scroll = await inspector.evaluate<Scroll>('window.__scroll');
    const measures = await inspector.evaluate<Measure[]>(
      `performance.getEntriesByType('measure').filter((m) => m.name.startsWith('velnor:')).map((m) => ({ name: m.name, startTime: m.startTime, duration: m.duration }))`,
    );
    const longTurns = await inspector.evaluate<LongTurn[]>(LONG_TURNS(scroll.starts[0]));
    if (process.env.VELNOR_BENCH_DUMP) writeFileSync(`${process.env.VELNOR_BENCH_DUMP}-${run}.json`, JSON.stringify({ records, gcs, measures, scroll }));
    const at = framesAt(records);
    const times = ownTimes(records, scroll);
    // The top-level record of each beat, in order.
    const beatAt: number[] = [];
    records.forEach((r, i) => {
      const stack = [r];
      while (stack.length) {
        const x = stack.pop()!;
        if (x.type === 'TimeStamp' && x.data?.message === 'beat') {
          beatAt.push(i);
          return;
        }
        stack.push(...(x.children ?? []));
      }
    });
    const long: number[] = [];
    scroll.frames.forEach((f, i) => f > 33 && long.push(i));
    console.log(`run ${run} (load ${execSync('cut -d" " -f1-3 /proc/loadavg').toString().trim()}): ${scroll.frames.length} frames, median ${median(scroll.frames).toFixed(1)} ms, ${long.length} over 33 ms; ${records.length} timeline records, ${gcs.length} collections${gcs.length ? ` (${gcs.map((g) => `${g.type} ${g.ms.toFixed(1)} ms`).join(', ')})` : ''}; the text at the view's top moved other than by the scroll: ${describeMoves(scroll)}`);
    // The page's thread busy within a frame: the gaps of the beat beyond its own period.
    const beats = await inspector.evaluate<number[]>('window.__beats.stop()');
    const busy = (from: number, to: number) => {
      let ms = 0;
      let longest = 0;
      for (let k = 1; k < beats.length; k++) {
        const gap = Math.min(beats[k], to) - Math.max(beats[k - 1], from);
        if (beats[k] - beats[k - 1] <= BEAT_SLACK || gap <= 0) continue;
        ms += gap;
        longest = Math.max(longest, gap);
      }
      return { ms, longest };
    };
    const split = (i: number) => {
      const layout = scroll.laid[i] - scroll.starts[i];
      const { ms, longest } = busy(scroll.starts[i], scroll.starts[i + 1]);
      return { layout, busy: ms, longest };
    };
    const recordsOf = (i: number) => {
      const from = at.get(scroll.ids[i]);
      const to = at.get(scroll.ids[i + 1]);
      return from === undefined || to === undefined ? null : { from, to };
    };
    const gcIn = (i: number) => {
      const r = recordsOf(i);
      return r ? gcs.filter((g) => g.at > r.from && g.at <= r.to + 1).map((g) => `${g.type} ${g.ms.toFixed(1)} ms`) : [];
    };
    for (const i of long) {
      const from = scroll.starts[i];
      const to = scroll.starts[i + 1];
      const saved = scroll.saves.some((t) => t >= from && t < to);
      const { layout, busy: held, longest } = split(i);
      const r = recordsOf(i);
      const collected = gcIn(i);
      console.log(`  #${i + 1} ${scroll.frames[i].toFixed(0)} ms${saved ? ' (a save of the book)' : ''}: thread busy ${held.toFixed(0)} (longest stretch ${longest.toFixed(0)}), layout in the callback ${layout.toFixed(0)}${collected.length ? `; collections: ${collected.join(', ')}` : ''}`);
      if (times.length) console.log(`     WebKit's records (ms): ${timedIn(times, from, to)}`);
      console.log(`     ours: ${ours(measures, from, to) || 'none'}`);
      const turnsIn = longTurns.filter((t) => t.at < to && t.at + t.ms > from);
      if (turnsIn.length) console.log(`     the view's long turns: ${turnsIn.map(describeTurn).join('; ')}`);
      console.log(`     threads' run/wait ms: ${describeThreadTimes(samples, names, from + scroll.clock, to + scroll.clock, watched.map(mainThread))}`);
      if (r) console.log(`     records: ${describeCounts(counts(records, r.from, r.to))}`);
      // What ran in the frame's longest gap between two beats.
      let gap = -1;
      for (let k = 1; k < beats.length; k++) {
        if (beats[k] <= from || beats[k - 1] >= to) continue;
        if (gap < 0 || beats[k] - beats[k - 1] > beats[gap] - beats[gap - 1]) gap = k;
      }
      const a = gap > 0 ? beatAt[gap - 1] : undefined;
      const b = gap > 0 ? beatAt[gap] : undefined;
      if (a !== undefined && b !== undefined) console.log(`     in its longest gap (${(beats[gap] - beats[gap - 1]).toFixed(0)} ms): ${describeCounts(counts(records, a + 1, b))}${process.env.VELNOR_BENCH_RECORDS ? `\n       ${records.slice(a + 1, b).map((x) => JSON.stringify(x)).join('\n       ').slice(0, 6000)}` : ''}`);
    }
    // The frames under 33 ms, for comparison: the same split and records per frame.
    const short = scroll.frames.map((_, i) => i).filter((i) => scroll.frames[i] <= 33 && i + 1 < scroll.starts.length);
    const mid = (f: (i: number) => number) => median(short.map(f));
    console.log(`  the other ${short.length} frames, medians: thread busy ${mid((i) => split(i).busy).toFixed(0)} (longest stretch ${mid((i) => split(i).longest).toFixed(0)}), layout in the callback ${mid((i) => split(i).layout).toFixed(0)}`);
    const all = new Map<string, number>();
    let seen = 0;
    for (const i of short) {
      const r = recordsOf(i);
      if (!r) continue;
      seen++;
      for (const [k, n] of counts(records, r.from, r.to)) all.set(k, (all.get(k) ?? 0) + n);
    }
    console.log(`     records per frame: ${describeCounts(all, Math.max(1, seen))}`);
    if (times.length) {
      const per = new Map<string, number>();
      for (const i of short) {
        for (const [kind, start, end] of times) {
          const ms = Math.min(end, scroll.starts[i + 1]) - Math.max(start, scroll.starts[i]);
          if (ms > 0) per.set(kind, (per.get(kind) ?? 0) + ms / short.length);
        }
      }
      console.log(`     WebKit's records per frame (ms, means): ${[...per].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(', ')}`);
    }
    const turns = measures.filter((m) => m.name === 'velnor:view:long-turn' && m.startTime >= scroll.starts[0]).map((m) => m.duration);
    console.log(`  the view's turns of 10 ms or more during the scroll: ${turns.length}${turns.length ? `, longest ${Math.max(...turns).toFixed(0)} ms` : ''}`);
    return { over: long.length, longest: Math.max(...scroll.frames) };
  } finally {
    await stop();
    removeTree(home);
  }
}

/** Starts collecting the timeline's records and the collector's pauses. */
async function record(inspector: Inspector): Promise<{ records: TimelineRecord[]; gcs: { type: string; at: number; ms: number }[] }> {
  const records: TimelineRecord[] = [];
  const gcs: { type: string; at: number; ms: number }[] = [];
  inspector.on('Timeline.eventRecorded', (p) => records.push(p.record as TimelineRecord));
  // A collection is told after it ran, between the records around it, with its pause (s).
  inspector.on('Heap.garbageCollected', (p) => {
    const c = p.collection as { type: string; startTime?: number; endTime?: number };
    gcs.push({ type: c.type, at: records.length, ms: ((c.endTime ?? 0) - (c.startTime ?? 0)) * 1000 });
  });
  // The inspector's clock runs from the Page domain's enabling (records are stamped 0 before it).
  await inspector.call('Page.enable').catch(() => undefined);
  await inspector.call('Heap.enable');
  await inspector.call('Timeline.enable').catch(() => {});
  await inspector.call('Timeline.setInstruments', { instruments: ['Timeline'] }).catch(() => {});
  return { records, gcs };
}

test('what the long frames of a scroll through the long book are made of', async () => {
  const source = await homeWithBook();
  const results = [];
  try {
    for (let i = 0; i < runs; i++) results.push(await oneRun(source, i + 1));
  } finally {
    removeTree(source);
  }
  console.log(`frames over 33 ms, run by run: ${results.map((r) => r.over).join(', ')}; longest: ${results.map((r) => r.longest.toFixed(0)).join(', ')} ms`);
}, 30 * 60_000);
