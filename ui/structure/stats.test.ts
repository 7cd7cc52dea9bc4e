import { describe, expect, it } from 'vitest';
import { makeMark, makeStretch, type JournalRecord } from './journal';
import {
  legacyWritingDays,
  periodResult,
  periodsOf,
  recordsSummary,
  resumeOfferOf,
  streakOf,
  writingDay,
  writingStats,
} from './stats';

const H = 3_600_000;
const MIN = 60_000;
// 5 March 2026, 00:00 UTC; the writer's clock is UTC+1 unless said otherwise.
const MARCH_5 = Date.UTC(2026, 2, 5);
const PARIS = 60;

function s(from: number, to: number, written = 10, extra: { pasted?: number; removed?: number; before?: number; offset?: number } = {}) {
  return makeStretch({ from, to, offset: extra.offset ?? PARIS, written, pasted: extra.pasted ?? 0, removed: extra.removed ?? 0, ms: 0, ...(extra.before !== undefined ? { before: extra.before } : {}) });
}

describe('writing days', () => {
  it('turn at 04:00 local time', () => {
    expect(writingDay(Date.UTC(2026, 2, 5, 2, 30), 0)).toBe('2026-03-04');
    expect(writingDay(Date.UTC(2026, 2, 5, 4, 0), 0)).toBe('2026-03-05');
    expect(writingDay(Date.UTC(2026, 2, 5, 3, 30), 60)).toBe('2026-03-05'); // 04:30 local
    expect(writingDay(Date.UTC(2026, 2, 5, 3, 30), -300)).toBe('2026-03-04'); // 22:30 the day before
    expect(writingDay(MARCH_5, 0)).toBe('2026-03-04'); // midnight belongs to the night before
  });

  it('count a night across midnight on the day it began', () => {
    const night = [s(Date.UTC(2026, 2, 5, 21), Date.UTC(2026, 2, 5, 22, 30), 100), s(Date.UTC(2026, 2, 6, 0, 40), Date.UTC(2026, 2, 6, 4, 30), 50)];
    const stats = writingStats({ journals: [night], now: Date.UTC(2026, 2, 6, 5), offset: PARIS });
    expect(stats.periods).toHaveLength(1);
    expect(stats.perDay).toEqual({ '2026-03-05': 150 });
    expect(stats.today).toBe('2026-03-06');
    expect(stats.todayWords).toBe(0);
  });
});

describe('periods', () => {
  const t = MARCH_5 + 8 * H;

  it('join stretches closer than three hours', () => {
    expect(periodsOf([s(t, t + H), s(t + 3 * H + -MIN, t + 5 * H)])).toHaveLength(1);
    const two = periodsOf([s(t + 4 * H, t + 5 * H, 3), s(t, t + H, 7)]);
    expect(two.map((p) => [p.from, p.written, p.records])).toEqual([[t, 7, 1], [t + 4 * H, 3, 1]]);
  });

  it('are cut by the last cut made and joined again by a later resume', () => {
    const a = s(t, t + 10 * MIN);
    const b = s(t + 20 * MIN, t + 30 * MIN);
    const cut = makeMark('cut', t + 15 * MIN, t + 15 * MIN);
    const cutPeriods = periodsOf([a, b, cut]);
    expect(cutPeriods.map((p) => p.cutAt)).toEqual([t + 15 * MIN, null]);
    const resumed = periodsOf([a, b, cut, makeMark('resume', t + 15 * MIN, t + 16 * MIN)]);
    expect(resumed).toHaveLength(1);
    expect(resumed[0]).toMatchObject({ cutAt: null, written: 20, records: 2, to: t + 30 * MIN });
    // A resume between stretches five hours apart joins them as well.
    expect(periodsOf([s(t, t + H), s(t + 6 * H, t + 7 * H), makeMark('resume', t + 6 * H, t + 8 * H)])).toHaveLength(1);
    // A cut after the last stretch ends its period.
    expect(periodsOf([a, makeMark('cut', t + 12 * MIN, t + 12 * MIN)])[0].cutAt).toBe(t + 12 * MIN);
  });

  it('never join a stretch from a clock ahead with one that began before now', () => {
    const now = t + H;
    const periods = periodsOf([s(t, t + 10 * MIN), s(t + 2 * H, t + 2 * H + MIN)], now);
    expect(periods).toHaveLength(2);
    const stats = writingStats({ journals: [[s(t, t + 10 * MIN), s(t + 2 * H, t + 2 * H + MIN)]], now, offset: PARIS });
    expect(stats.current?.from).toBe(t);
  });

  it('report what a period changed beside its own changes', () => {
    const [p] = periodsOf([s(t, t + MIN, 30, { pasted: 60, removed: 10, before: 1000 })]);
    expect(periodResult(p, 1100)).toEqual({ result: 100, other: 20 });
    const [q] = periodsOf([s(t, t + MIN, 30)]);
    expect(periodResult(q, 5000)).toEqual({ result: 30, other: 0 });
  });
});

describe('resume offer', () => {
  const t = MARCH_5 + 8 * H;
  const periodsWith = (records: JournalRecord[], now: number) => resumeOfferOf(periodsOf(records, now), now);

  it('follows a recent cut', () => {
    const stretchEnd = t + 20 * MIN;
    const records = [s(t, stretchEnd), makeMark('cut', stretchEnd + 15 * MIN, stretchEnd + 15 * MIN)];
    expect(periodsWith(records, stretchEnd + 20 * MIN)).toMatchObject({ at: stretchEnd + 15 * MIN });
    expect(periodsWith(records, stretchEnd + 26 * MIN)).toBeNull();
  });

  it('follows the start of a new period when the last one ended less than 12 hours ago', () => {
    const start = t + 10 * H;
    expect(periodsWith([s(t, start - 4 * H), s(start, start + MIN)], start + 3 * MIN)).toMatchObject({ at: start });
    expect(periodsWith([s(start - 14 * H, start - 13 * H), s(start, start + MIN)], start + 3 * MIN)).toBeNull();
    expect(periodsWith([s(t, start - 4 * H), s(start, start + MIN)], start + 10 * MIN)).toBeNull();
  });
});

describe('streak and days', () => {
  const today = '2026-03-05';
  it.each([
    [['2026-03-02', '2026-03-03', '2026-03-04'], 3],
    [['2026-03-03', '2026-03-05'], 1],
    [['2026-02-28', '2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05'], 6],
    [[], 0],
  ])('days %j give a streak of %i', (days, streak) => {
    expect(streakOf(days, today)).toBe(streak);
  });

  it('runs across days and months in the statistics', () => {
    const at = (month: number, day: number) => Date.UTC(2026, month, day, 9);
    const records = [s(at(1, 27), at(1, 27) + H), s(at(1, 28), at(1, 28) + H), s(at(2, 1), at(2, 1) + H, 0, { pasted: 80 })];
    const stats = writingStats({ journals: [records], now: at(2, 1) + 2 * H, offset: PARIS });
    expect(stats.days).toEqual(['2026-02-27', '2026-02-28', '2026-03-01']);
    expect(stats.streak).toBe(3);
    expect(stats.perDay['2026-03-01']).toBe(0); // only pasted: a writing day of no words
    expect(stats.writingDays).toBe(3);
  });

  it('add valid legacy totals to the days of the journals', () => {
    const legacy = legacyWritingDays({
      sessions: 3,
      firstSessionAt: null,
      days: { '2026-03-04': 200, '2026-03-03': 0, '2026-03-02': -4, '2026-02-30': 10, yesterday: 9, '2026-03-01': 'x' as unknown as number },
    });
    expect(legacy).toEqual({ '2026-03-04': 200 });
    const stats = writingStats({ journals: [[s(Date.UTC(2026, 2, 4, 9), Date.UTC(2026, 2, 4, 10), 25)]], legacy, now: Date.UTC(2026, 2, 5, 9), offset: PARIS });
    expect(stats.perDay).toEqual({ '2026-03-04': 225 });
    expect(stats.streak).toBe(1);
  });
});

describe('two computers in one book', () => {
  it('count each record once and join the work of both machines', () => {
    const desk = [s(Date.UTC(2026, 2, 3, 9), Date.UTC(2026, 2, 3, 10), 300), s(Date.UTC(2026, 2, 5, 8), Date.UTC(2026, 2, 5, 8, 30), 40)];
    const laptop = [s(Date.UTC(2026, 2, 4, 20), Date.UTC(2026, 2, 4, 21), 120, { offset: -240 }), desk[0]];
    const now = Date.UTC(2026, 2, 5, 8, 40);
    const stats = writingStats({ journals: [desk, laptop], now, offset: PARIS });
    expect(stats.perDay).toEqual({ '2026-03-03': 300, '2026-03-04': 120, '2026-03-05': 40 });
    expect(stats.streak).toBe(3);
    expect(stats.todayWords).toBe(40);
    expect(stats.current?.from).toBe(Date.UTC(2026, 2, 5, 8));
    expect(recordsSummary(laptop, now)).toEqual({ writingDays: 2, lastAt: Date.UTC(2026, 2, 4, 21) });
    expect(recordsSummary([], now)).toEqual({ writingDays: 0, lastAt: null });
  });

  it('has no current period once the last one is cut or three hours old', () => {
    const t = Date.UTC(2026, 2, 5, 9);
    const records = [s(t, t + MIN)];
    expect(writingStats({ journals: [records], now: t + MIN + 3 * H - 1, offset: PARIS }).current).not.toBeNull();
    expect(writingStats({ journals: [records], now: t + MIN + 3 * H, offset: PARIS }).current).toBeNull();
    expect(writingStats({ journals: [[...records, makeMark('cut', t + 2 * MIN, t + 2 * MIN)]], now: t + 3 * MIN, offset: PARIS }).current).toBeNull();
  });
});
