// The writing statistics of an open book at each keystroke, in a long-lived book of
// 20,000 stretches and 2,000 marks: kept up to date as records arrive, against drawn
// again from every record. Prints the figures; asserts nothing about speed.
//   npx vitest run --config bench/vitest.config.ts bench/writing-stats.bench.ts
import { test } from 'vitest';
import { makeMark, makeStretch, type JournalRecord, type StretchRecord } from '../ui/structure/journal';
import { writingStats } from '../ui/structure/stats';
import { StatsTracker } from '../ui/structure/stats-tracker';

const STRETCHES = 20_000;
const MARKS = 2_000;
const KEYSTROKES = Number(process.env.VELNOR_BENCH_RUNS ?? 5000);
const MIN = 60_000;
const OFFSET = 60;

/** Years of writing on two computers: stretches of a few minutes, now and then a cut or a resume. */
function book(): { lists: JournalRecord[][]; end: number } {
  const mine: JournalRecord[] = [];
  const other: JournalRecord[] = [];
  let t = Date.UTC(2021, 0, 4, 8);
  let marks = 0;
  for (let i = 0; i < STRETCHES; i++) {
    const from = t;
    const to = from + (2 + (i % 9)) * MIN;
    const stretch = makeStretch({ from, to, offset: OFFSET, written: 40 + (i % 70), pasted: i % 13 === 0 ? 120 : 0, removed: i % 5, ms: to - from });
    (i % 4 === 3 ? other : mine).push(stretch);
    if (marks < MARKS && i % 10 === 9) {
      mine.push(makeMark(marks % 3 === 2 ? 'resume' : 'cut', to + MIN, to + MIN));
      marks++;
    }
    // Some stretches a few minutes apart, a session a day.
    t = to + (i % 6 === 5 ? 20 * 60 * MIN : 4 * MIN);
  }
  return { lists: [mine, other], end: t };
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${s[s.length - 1].toFixed(3)} ms`;
};

test(`statistics at each keystroke, ${STRETCHES} stretches and ${MARKS} marks`, () => {
  const { lists, end } = book();
  const tracker = new StatsTracker();
  tracker.reset(lists);
  let now = end;
  let open: StretchRecord | undefined;
  tracker.stats(open, now, OFFSET);

  const kept: number[] = [];
  const closes: number[] = [];
  let check = 0;
  for (let k = 0; k < KEYSTROKES; k++) {
    now += 180;
    const from = open?.from ?? now;
    open = makeStretch({ from, to: now, offset: OFFSET, written: (k % 40) + 1, pasted: 0, removed: 0, ms: now - from });
    const t0 = performance.now();
    const s = tracker.stats(open, now, OFFSET);
    kept.push(performance.now() - t0);
    check += s.todayWords;
    if (k % 40 === 39) {
      // The stretch closes into the journal; now and then the writer cuts.
      const t1 = performance.now();
      tracker.add(open, 0);
      if (k % 400 === 399) tracker.add(makeMark('cut', now, now), 0);
      open = undefined;
      tracker.stats(open, now, OFFSET);
      closes.push(performance.now() - t1);
    }
  }

  const whole: number[] = [];
  for (let k = 0; k < 20; k++) {
    const t0 = performance.now();
    writingStats({ journals: open ? [...lists, [open]] : lists, now, offset: OFFSET });
    whole.push(performance.now() - t0);
  }
  console.log(`${STRETCHES} stretches, ${MARKS} marks, ${KEYSTROKES} keystrokes (check ${check}):`);
  console.log(`  kept up to date, per keystroke:       ${stats(kept)}`);
  console.log(`  a stretch closing (and a cut), then:  ${stats(closes)}`);
  console.log(`  drawn from every record:              ${stats(whole)}`);
});
