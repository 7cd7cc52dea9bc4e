// The writing statistics of an open book, kept up to date as its records arrive rather
// than drawn again from every record at each keystroke. The result is always the one
// `writingStats` gives for the same records; only the work differs: the walk over the
// stretches goes on from where it stopped, the days' totals are kept for every period
// but the last, and the map of words per day (thousands of days in a long-lived book)
// is written out only when it is read.

import { recordKey, isStretch, type JournalRecord, type MarkRecord, type StretchRecord } from './journal';
import {
  closeLastPeriod,
  currentOf,
  dayNumber,
  isMark,
  MarkIndex,
  resumeOfferOf,
  stepPeriods,
  stretchOrder,
  writingDay,
  writingStats,
  type Period,
  type WritingStats,
} from './stats';

// A record's place in the order of all records: its list, then its place in the list.
const LIST_SPAN = 2 ** 32;

interface Placed {
  stretch: StretchRecord;
  order: number;
}

function placedOrder(a: Placed, b: Placed): number {
  return stretchOrder(a.stretch, b.stretch) || a.order - b.order;
}

export class StatsTracker {
  #legacy: Record<string, number> = {};
  #lists: JournalRecord[][] = [];
  #kept = new Map<string, number>();
  #stretches: Placed[] = [];
  #marks = new MarkIndex();

  // The walk: done over the first `#done` stretches, `#past` of which began at or
  // before the `now` it was made with (the only thing of `now` the walk depends on).
  #periods: Period[] = [];
  #done = 0;
  #past = 0;
  #dirty = true;
  // Stretches begun by the last `now` (they lead, by `from`), and the walk as it stood
  // before the first of the others, which a clock ahead wrote, when there are any.
  #pastNow = 0;
  #boundary: { count: number; last: Period | undefined } | null = null;

  // Totals of the legacy days and of every period of the walk but its last. A result
  // given out holds them (`#shared`): the next change works on copies.
  #perDay = new Map<string, number>();
  #days: string[] = [];
  #dayNumbers = new Set<number>();
  #shared = false;

  /** Starts again from these journals (one list each) and legacy days. */
  reset(lists: readonly (readonly JournalRecord[])[], legacy: Record<string, number> = {}): void {
    this.#legacy = { ...legacy };
    this.#lists = lists.map((l) => [...l]);
    this.#kept.clear();
    const marks: MarkRecord[] = [];
    const markOrders: number[] = [];
    this.#stretches = [];
    lists.forEach((list, i) =>
      list.forEach((record, j) => {
        const key = recordKey(record);
        if (this.#kept.has(key)) return;
        const order = i * LIST_SPAN + j;
        this.#kept.set(key, order);
        if (isStretch(record)) this.#stretches.push({ stretch: record, order });
        else if (isMark(record)) {
          marks.push(record);
          markOrders.push(order);
        }
      }),
    );
    this.#stretches.sort(placedOrder);
    this.#marks = new MarkIndex();
    marks.forEach((mark, i) => this.#marks.add(mark, markOrders[i]));
    this.#dirty = true;
  }

  /** A record appended to journal `list` (this computer's is 0). */
  add(record: JournalRecord, list = 0): void {
    while (this.#lists.length <= list) this.#lists.push([]);
    const order = list * LIST_SPAN + this.#lists[list].length;
    this.#lists[list].push(record);
    const key = recordKey(record);
    const kept = this.#kept.get(key);
    if (kept !== undefined) {
      // The first copy in record order counts; one that now comes earlier takes its place.
      if (kept > order) this.reset(this.#lists, this.#legacy);
      return;
    }
    this.#kept.set(key, order);
    if (isMark(record)) {
      this.#marks.add(record, order);
      // A mark among the stretches walked may change how they joined.
      const walked = this.#stretches[this.#done - 1];
      if (walked && record.at <= walked.stretch.from) this.#dirty = true;
      return;
    }
    if (!isStretch(record)) return;
    const placed = { stretch: record, order };
    let at = this.#stretches.length;
    while (at > 0 && placedOrder(this.#stretches[at - 1], placed) > 0) at--;
    this.#stretches.splice(at, 0, placed);
    if (at < this.#done) this.#dirty = true;
  }

  /** The statistics now, with the stretch still open (not yet in any journal), if any. */
  stats(open: StretchRecord | undefined, now: number, offset: number): WritingStats {
    if (open && this.#kept.has(recordKey(open))) open = undefined;
    this.#walk(now);
    const walked = this.#periods;
    const walkLast = walked[walked.length - 1];
    // Words of the periods the days' totals leave out: the walk's last, and the open stretch.
    const added = new Map<string, number>();
    const add = (day: string, words: number) => added.set(day, (added.get(day) ?? 0) + words);
    if (walkLast) add(walkLast.day, walkLast.written);
    let periods: Period[];
    if (!open) periods = walked.slice();
    else {
      // The open stretch goes after every stretch begun by now, before those of a clock ahead.
      const lastPast = this.#stretches[this.#pastNow - 1];
      const firstFuture = this.#stretches[this.#pastNow];
      if ((lastPast && stretchOrder(open, lastPast.stretch) < 0) || (firstFuture && (open.from > now || stretchOrder(open, firstFuture.stretch) >= 0))) {
        // Before a stretch walked already: rare (a clock set back, another computer's
        // stretch of the same hour); drawn whole.
        return writingStats({ journals: [...this.#lists, [open]], legacy: this.#legacy, now, offset });
      }
      const boundary = this.#boundary ?? { count: walked.length, last: walkLast };
      const step = stepPeriods(boundary.last, open, this.#marks, now);
      const pieces = 'joined' in step ? [step.joined] : step.ended ? [step.ended, step.next] : [step.next];
      add(pieces[pieces.length - 1].day, open.written);
      if (firstFuture) {
        // The first stretch of the clock ahead never joins it, and may end it with a cut.
        const end = stepPeriods(pieces[pieces.length - 1], firstFuture.stretch, this.#marks, now);
        if ('ended' in end && end.ended) pieces[pieces.length - 1] = end.ended;
      }
      periods = [...walked.slice(0, Math.max(0, boundary.count - 1)), ...pieces, ...walked.slice(boundary.count)];
    }
    if (periods.length) periods[periods.length - 1] = closeLastPeriod(periods[periods.length - 1], this.#marks);

    const base = this.#perDay;
    const baseNumbers = this.#dayNumbers;
    this.#shared = true;
    const extraDays = [...added.keys()].filter((day) => !base.has(day));
    const days = extraDays.length ? [...this.#days, ...extraDays].sort() : [...this.#days];
    const today = writingDay(now, offset);
    const extraNumbers = new Set(extraDays.map(dayNumber));
    const written = (n: number) => baseNumbers.has(n) || extraNumbers.has(n);
    let perDay: Record<string, number> | undefined;
    return {
      periods,
      current: currentOf(periods, now),
      resumeOffer: resumeOfferOf(periods, now),
      today,
      todayWords: base.has(today) || added.has(today) ? (base.get(today) ?? 0) + (added.get(today) ?? 0) : 0,
      get perDay(): Record<string, number> {
        if (!perDay) {
          perDay = Object.fromEntries(base);
          for (const [day, words] of added) perDay[day] = (perDay[day] ?? 0) + words;
        }
        return perDay;
      },
      days,
      writingDays: days.length,
      streak: streakFrom(written, today),
    };
  }

  /** Brings the walk over every stretch up to date for `now`. */
  #walk(now: number): void {
    const stretches = this.#stretches;
    // How many stretches began at or before now: they lead, by `from`.
    let lo = 0;
    let hi = stretches.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (stretches[mid].stretch.from <= now) lo = mid + 1;
      else hi = mid;
    }
    const pastNow = lo;
    if (this.#dirty || Math.min(pastNow, this.#done) !== this.#past) this.#restart();
    this.#pastNow = pastNow;
    for (let i = this.#done; i < stretches.length; i++) {
      if (i === pastNow) this.#boundary = { count: this.#periods.length, last: this.#periods[this.#periods.length - 1] };
      const step = stepPeriods(this.#periods[this.#periods.length - 1], stretches[i].stretch, this.#marks, now);
      if ('joined' in step) this.#periods[this.#periods.length - 1] = step.joined;
      else {
        if (step.ended) {
          this.#periods[this.#periods.length - 1] = step.ended;
          this.#count(step.ended);
        }
        this.#periods.push(step.next);
      }
    }
    this.#done = stretches.length;
    this.#past = Math.min(pastNow, this.#done);
  }

  #restart(): void {
    this.#periods = [];
    this.#done = 0;
    this.#past = 0;
    this.#dirty = false;
    this.#shared = false;
    this.#boundary = null;
    this.#perDay = new Map(Object.entries(this.#legacy));
    this.#days = Object.keys(this.#legacy).sort();
    this.#dayNumbers = new Set(this.#days.map(dayNumber).filter((n): n is number => n !== undefined));
  }

  /** Counts a period that is no longer the last into the days' totals. */
  #count(period: Period): void {
    if (this.#shared) {
      this.#perDay = new Map(this.#perDay);
      this.#days = [...this.#days];
      this.#dayNumbers = new Set(this.#dayNumbers);
      this.#shared = false;
    }
    const known = this.#perDay.has(period.day);
    this.#perDay.set(period.day, (this.#perDay.get(period.day) ?? 0) + period.written);
    if (known) return;
    const days = this.#days;
    let at = days.length;
    while (at > 0 && days[at - 1] > period.day) at--;
    days.splice(at, 0, period.day);
    const n = dayNumber(period.day);
    if (n !== undefined) this.#dayNumbers.add(n);
  }
}

/** Consecutive writing days ending today, or yesterday when today is not one. */
function streakFrom(written: (dayNumber: number) => boolean, today: string): number {
  const todayNumber = dayNumber(today);
  if (todayNumber === undefined) return 0;
  let n = written(todayNumber) ? todayNumber : todayNumber - 1;
  let streak = 0;
  while (written(n)) {
    streak++;
    n--;
  }
  return streak;
}
