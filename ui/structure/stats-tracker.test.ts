import { describe, expect, it } from 'vitest';
import { makeMark, makeStretch, type JournalRecord, type StretchRecord } from './journal';
import { writingStats } from './stats';
import { StatsTracker } from './stats-tracker';

const MIN = 60_000;
const H = 60 * MIN;
const START = Date.UTC(2026, 2, 1, 8);

/** A small fast generator, so a failing history can be replayed from its seed. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

/**
 * A writer's history as the open book sees it: stretches closed on this computer, the
 * stretch still open, cuts and resumes (some made in the same millisecond), records of
 * other computers arriving late, some of them from a clock that runs ahead, copies of
 * records already known, journals read again, and time that goes on in jumps.
 */
function* history(seed: number, steps: number) {
  const r = random(seed);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
  const minutes = (n: number) => Math.floor(r() * n) * MIN;
  const offset = () => pick([0, 60, -300, 330]);
  const lists: JournalRecord[][] = [[], [], []];
  const legacy = { '2026-02-27': 400, '2026-02-28': 250 };
  const tracker = new StatsTracker();
  tracker.reset(lists, legacy);
  let now = START;
  let open: StretchRecord | undefined;
  let madeAt = START;
  const stretch = (from: number, to: number) =>
    makeStretch({ from, to, offset: offset(), written: Math.floor(r() * 300), pasted: Math.floor(r() * 3) * 40, removed: Math.floor(r() * 20), ms: to - from, ...(r() < 0.5 ? { before: Math.floor(r() * 5000) } : {}) });
  const add = (record: JournalRecord, list: number) => {
    lists[list].push(record);
    tracker.add(record, list);
  };
  for (let step = 0; step < steps; step++) {
    const roll = r();
    if (roll < 0.3) {
      // The open stretch goes on, or a new one begins.
      const from = open && r() < 0.7 ? open.from : now + minutes(5);
      open = stretch(from, Math.max(from, now) + minutes(10));
      now = open.to + minutes(3);
    } else if (roll < 0.5) {
      // The open stretch closes into this computer's journal.
      if (open) add(open, 0);
      open = undefined;
      now += pick([minutes(30), 2 * H + minutes(120), 5 * H, 26 * H]);
    } else if (roll < 0.58) {
      madeAt = Math.max(now, madeAt + (r() < 0.3 ? 0 : 1));
      add(makeMark('cut', now, madeAt), 0);
    } else if (roll < 0.66) {
      // A resume at a moment already past, as the offer gives it.
      madeAt = Math.max(now, madeAt + (r() < 0.3 ? 0 : 1));
      add(makeMark('resume', now - minutes(6 * 60), madeAt), 0);
    } else if (roll < 0.8) {
      // Another computer's record, read late; some from a clock hours ahead.
      const from = now - minutes(3 * 24 * 60) + (r() < 0.25 ? 80 * H : 0);
      add(r() < 0.85 ? stretch(from, from + minutes(90)) : makeMark(pick(['cut', 'resume'] as const), from, from + minutes(60)), 1 + Math.floor(r() * 2));
    } else if (roll < 0.86) {
      // A copy of a record already known, in another journal; a stretch's copy may say
      // another `before` (not part of what makes two records one).
      const known = lists.flat();
      if (known.length) {
        const copy = pick(known);
        add(copy.k === 'stretch' && r() < 0.5 ? { ...copy, before: Math.floor(r() * 5000) } : copy, Math.floor(r() * 3));
      }
    } else if (roll < 0.92) {
      tracker.reset(lists, legacy);
    } else {
      now += minutes(r() < 0.5 ? 20 : 48 * 60);
    }
    yield { step, tracker, lists, legacy, open, now };
  }
}

describe('writing statistics kept up to date', () => {
  it.each([1, 2, 3, 42, 2026])('equal the statistics drawn from every record, through history %i', (seed) => {
    for (const { step, tracker, lists, legacy, open, now } of history(seed, 600)) {
      const offset = 60;
      const whole = writingStats({ journals: open ? [...lists, [open]] : lists, legacy, now, offset });
      expect(tracker.stats(open, now, offset), `seed ${seed}, step ${step}`).toEqual(whole);
    }
  });

  const at = (from: number, minutes: number, written = 10) =>
    makeStretch({ from, to: from + minutes * MIN, offset: 0, written, pasted: 0, removed: 0, ms: 0 });
  it.each<[string, JournalRecord[][], StretchRecord, number]>([
    ['only a clock ahead wrote, and a stretch is open now', [[], [at(START + 30 * H, 20), at(START + 40 * H, 20)]], at(START, 5), START + 6 * MIN],
    ['a cut between the open stretch and a clock ahead', [[at(START - 20 * MIN, 10), makeMark('cut', START + 2 * MIN, START + 2 * MIN)], [at(START + 30 * H, 20)]], at(START, 1), START + 6 * MIN],
    ['the open stretch begins before one walked (a clock set back)', [[at(START + 2 * H, 10)]], at(START, 5), START + 3 * H],
  ])('%s', (_, lists, open, now) => {
    const tracker = new StatsTracker();
    tracker.reset(lists);
    expect(tracker.stats(open, now, 0)).toEqual(writingStats({ journals: [...lists, [open]], now, offset: 0 }));
  });

  it('never changes a result it gave before', () => {
    const tracker = new StatsTracker();
    tracker.reset([[makeStretch({ from: START, to: START + 10 * MIN, offset: 0, written: 5, pasted: 0, removed: 0, ms: 0 })]]);
    const first = tracker.stats(undefined, START + 20 * MIN, 0);
    const copy = structuredClone(first);
    tracker.add(makeStretch({ from: START + 30 * MIN, to: START + 40 * MIN, offset: 0, written: 7, pasted: 0, removed: 0, ms: 0 }));
    tracker.add(makeMark('cut', START + 41 * MIN, START + 41 * MIN));
    tracker.stats(makeStretch({ from: START + 50 * MIN, to: START + 55 * MIN, offset: 0, written: 1, pasted: 0, removed: 0, ms: 0 }), START + 56 * MIN, 0);
    expect(first).toEqual(copy);
  });
});
