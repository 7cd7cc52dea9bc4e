// Writing statistics drawn from journal records: periods at the desk, the current
// period, the offer to resume, words per writing day, writing days and the streak.
// A writing day turns at 04:00 local time.

import { dedupeRecords, isStretch, type JournalRecord, type MarkRecord, type StretchRecord } from './journal';

export const periodGapMs = 10_800_000;
export const dayTurnMs = 14_400_000;
export const resumeWindowMs = 600_000;
export const resumeReachMs = 43_200_000;
const DAY_MS = 86_400_000;

export interface Period {
  from: number;
  to: number;
  offset: number;
  day: string;
  written: number;
  pasted: number;
  removed: number;
  ms: number;
  before?: number;
  records: number;
  cutAt: number | null;
}

export interface ResumeOffer {
  previous: Period;
  at: number;
}

export interface WritingStats {
  periods: Period[];
  current: Period | null;
  resumeOffer: ResumeOffer | null;
  today: string;
  todayWords: number;
  perDay: Record<string, number>;
  days: string[];
  writingDays: number;
  streak: number;
}

export interface LegacyStats {
  sessions: number;
  firstSessionAt: string | null;
  days: Record<string, number>;
}

export const emptyLegacyStats = (): LegacyStats => ({ sessions: 0, firstSessionAt: null, days: {} });

function pad(n: number, width: number): string {
  return String(n).padStart(width, '0');
}

/** The local date of the moment shifted back by four hours, as YYYY-MM-DD. */
export function writingDay(time: number, offset: number): string {
  const d = new Date(time + offset * 60_000 - dayTurnMs);
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)}`;
}

/** Whole days from 1970-01-01 to the date, or undefined for a text that is no such date. */
export function dayNumber(day: string): number | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return undefined;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const time = Date.UTC(y, mo - 1, d);
  const back = new Date(time);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return undefined;
  return Math.floor(time / DAY_MS);
}

/** The legacy day totals that count: a real date and a finite number of words above 0. */
export function legacyWritingDays(legacy: LegacyStats | null | undefined): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [day, words] of Object.entries(legacy?.days ?? {})) {
    if (typeof words === 'number' && Number.isFinite(words) && words > 0 && dayNumber(day) !== undefined) out[day] = words;
  }
  return out;
}

export function isMark(record: JournalRecord): record is MarkRecord {
  return record.k === 'cut' || record.k === 'resume';
}

/**
 * The marks sorted by their `at`, each with its place in record order, so the mark that
 * decides between two stretches is found without looking at every mark.
 */
export class MarkIndex {
  readonly #at: number[] = [];
  readonly #marks: { mark: MarkRecord; order: number }[] = [];

  constructor(marks: readonly MarkRecord[] = []) {
    const sorted = marks.map((mark, order) => ({ mark, order })).sort((a, b) => a.mark.at - b.mark.at || a.order - b.order);
    for (const entry of sorted) {
      this.#marks.push(entry);
      this.#at.push(entry.mark.at);
    }
  }

  /** Adds a mark that comes `order`-th in record order. */
  add(mark: MarkRecord, order: number): void {
    let lo = 0;
    let hi = this.#marks.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const m = this.#marks[mid];
      if (m.mark.at < mark.at || (m.mark.at === mark.at && m.order < order)) lo = mid + 1;
      else hi = mid;
    }
    this.#marks.splice(lo, 0, { mark, order });
    this.#at.splice(lo, 0, mark.at);
  }

  /** Among the marks whose `at` lies in [from, to], the one made last (the later in record order on a tie). */
  lastBetween(from: number, to: number): MarkRecord | undefined {
    if (from > to) return undefined;
    let lo = 0;
    let hi = this.#at.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.#at[mid] < from) lo = mid + 1;
      else hi = mid;
    }
    let found: { mark: MarkRecord; order: number } | undefined;
    for (let i = lo; i < this.#marks.length && this.#at[i] <= to; i++) {
      const entry = this.#marks[i];
      if (!found || entry.mark.madeAt > found.mark.madeAt || (entry.mark.madeAt === found.mark.madeAt && entry.order > found.order)) found = entry;
    }
    return found?.mark;
  }
}

export function periodOf(stretch: StretchRecord): Period {
  const period: Period = {
    from: stretch.from,
    to: stretch.to,
    offset: stretch.offset,
    day: writingDay(stretch.from, stretch.offset),
    written: stretch.written,
    pasted: stretch.pasted,
    removed: stretch.removed,
    ms: stretch.ms,
    records: 1,
    cutAt: null,
  };
  if (stretch.before !== undefined) period.before = stretch.before;
  return period;
}

/**
 * One step of the walk over the stretches in order: the stretch joins the last period
 * (`joined`), or that period ends (`ended`, with the `at` of the cut that ended it when
 * one did) and the stretch begins a new one. The periods given are never changed.
 */
export function stepPeriods(
  last: Period | undefined,
  stretch: StretchRecord,
  marks: MarkIndex,
  now: number,
): { joined: Period } | { ended: Period | undefined; next: Period } {
  if (!last) return { ended: undefined, next: periodOf(stretch) };
  const mark = marks.lastBetween(last.to, stretch.from);
  const sameSide = stretch.from > now === last.from > now;
  const joins = sameSide && (mark ? mark.k === 'resume' : stretch.from - last.to < periodGapMs);
  if (joins) {
    return {
      joined: {
        ...last,
        to: Math.max(last.to, stretch.to),
        written: last.written + stretch.written,
        pasted: last.pasted + stretch.pasted,
        removed: last.removed + stretch.removed,
        ms: last.ms + stretch.ms,
        records: last.records + 1,
      },
    };
  }
  return { ended: mark?.k === 'cut' ? { ...last, cutAt: mark.at } : last, next: periodOf(stretch) };
}

/** The last period as it stands after every stretch: cut when the last mark made after it is a cut. */
export function closeLastPeriod(last: Period, marks: MarkIndex): Period {
  const mark = marks.lastBetween(last.to, Number.POSITIVE_INFINITY);
  return mark?.k === 'cut' ? { ...last, cutAt: mark.at } : last;
}

/** Stretches in the order the periods are made of them: by `from`, then `to`, then record order. */
export function stretchOrder(a: StretchRecord, b: StretchRecord): number {
  return a.from - b.from || a.to - b.to;
}

export function periodsOf(records: readonly JournalRecord[], now: number = Number.POSITIVE_INFINITY): Period[] {
  const marks = new MarkIndex(records.filter(isMark));
  const stretches = records.filter(isStretch).sort(stretchOrder);
  const periods: Period[] = [];
  for (const stretch of stretches) {
    const step = stepPeriods(periods[periods.length - 1], stretch, marks, now);
    if ('joined' in step) periods[periods.length - 1] = step.joined;
    else {
      if (step.ended) periods[periods.length - 1] = step.ended;
      periods.push(step.next);
    }
  }
  if (periods.length) periods[periods.length - 1] = closeLastPeriod(periods[periods.length - 1], marks);
  return periods;
}

export function resumeOfferOf(periods: readonly Period[], now: number): ResumeOffer | null {
  const last = periods[periods.length - 1];
  if (!last || last.from > now) return null;
  if (last.cutAt !== null) {
    return now - last.cutAt < resumeWindowMs && now - last.to < resumeReachMs ? { previous: last, at: last.cutAt } : null;
  }
  const previous = periods[periods.length - 2];
  if (previous && now - last.from < resumeWindowMs && now - previous.to < resumeReachMs) {
    return { previous, at: last.from };
  }
  return null;
}

export function streakOf(days: readonly string[], today: string): number {
  const numbers = new Set(days.map(dayNumber).filter((n): n is number => n !== undefined));
  const todayNumber = dayNumber(today);
  if (todayNumber === undefined) return 0;
  let n = numbers.has(todayNumber) ? todayNumber : todayNumber - 1;
  let streak = 0;
  while (numbers.has(n)) {
    streak++;
    n--;
  }
  return streak;
}

/** The last period begun at or before now, while it is neither cut nor three hours old. */
export function currentOf(periods: readonly Period[], now: number): Period | null {
  // Periods follow their first stretch's `from`: the last one begun is found from the end.
  let i = periods.length - 1;
  while (i >= 0 && periods[i].from > now) i--;
  const current = i >= 0 ? periods[i] : null;
  return current && current.cutAt === null && now - current.to < periodGapMs ? current : null;
}

export interface StatsInput {
  journals: readonly (readonly JournalRecord[])[];
  legacy?: Record<string, number>;
  now: number;
  offset: number;
}

export function writingStats({ journals, legacy = {}, now, offset }: StatsInput): WritingStats {
  const records = dedupeRecords(journals);
  const periods = periodsOf(records, now);
  const perDay: Record<string, number> = { ...legacy };
  for (const period of periods) perDay[period.day] = (perDay[period.day] ?? 0) + period.written;
  const days = [...new Set([...Object.keys(legacy), ...periods.map((p) => p.day)])].sort();
  const today = writingDay(now, offset);
  return {
    periods,
    current: currentOf(periods, now),
    resumeOffer: resumeOfferOf(periods, now),
    today,
    todayWords: perDay[today] ?? 0,
    perDay,
    days,
    writingDays: days.length,
    streak: streakOf(days, today),
  };
}

export function emptyWritingStats(now: number, offset: number): WritingStats {
  return writingStats({ journals: [], now, offset });
}

export interface PeriodResult {
  result: number;
  other: number;
}

export function periodResult(period: Period, wordsNow: number): PeriodResult {
  const net = period.written + period.pasted - period.removed;
  if (period.before === undefined) return { result: net, other: 0 };
  const result = wordsNow - period.before;
  return { result, other: result - net };
}

export interface RecordsSummary {
  writingDays: number;
  lastAt: number | null;
}

/** Writing days and latest activity of one person's records, without legacy totals. */
export function recordsSummary(records: readonly JournalRecord[], now: number): RecordsSummary {
  const unique = dedupeRecords([records]);
  const days = new Set(periodsOf(unique, now).map((p) => p.day));
  let lastAt: number | null = null;
  for (const record of unique) {
    const at = isStretch(record) ? record.to : record.at;
    if (lastAt === null || at > lastAt) lastAt = at;
  }
  return { writingDays: days.size, lastAt };
}
