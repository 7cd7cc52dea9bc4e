// What the island shows of the writing period: the count in the chosen mode, when the
// period began (today, yesterday, or an earlier day with its date), and the state of
// the book goal typed in its card.

import { t } from '../../lib/i18n/lookup';
import type { PeriodView } from '../session.svelte';
import { goalState, typedGoal } from '../goals/goal-text';

export type CounterMode = 'book' | 'written';

/** The settings row of the counter's choice, where the card's settings button leads. */
export const counterAnchor = 'island-counter';

export function countText(mode: CounterMode, period: PeriodView): string {
  return mode === 'book' ? t.island.gained(period.result) : t.session.words(period.words);
}

export function isEmptyPeriod(mode: CounterMode, period: PeriodView): boolean {
  return period.start === null || (mode === 'written' && period.words === 0);
}

/** The start of the local calendar day holding `time`. */
export function localMidnight(time: number): number {
  const d = new Date(time);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** The start of the day before the local day holding `time` (a clock change makes it 23 or 25 hours). */
export function yesterdayMidnight(time: number): number {
  const d = new Date(localMidnight(time));
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1).getTime();
}

export function clockOf(time: number): string {
  const d = new Date(time);
  return t.island.clock(d.getHours(), d.getMinutes());
}

/** When a moment lies, seen from now: today, yesterday, or an earlier day. */
export type DayOf = 'today' | 'yesterday' | 'earlier';

export function dayOf(time: number, now: number): DayOf {
  if (time >= localMidnight(now)) return 'today';
  return time >= yesterdayMidnight(now) ? 'yesterday' : 'earlier';
}

/** The line under the card's count: since when the period runs. */
export function sinceLine(mode: CounterMode, start: number, now: number, day: (iso: string) => string): string {
  const clock = clockOf(start);
  switch (dayOf(start, now)) {
    case 'today':
      return t.island.sinceFor[mode](clock);
    case 'yesterday':
      return t.island.sinceForYesterday[mode](clock);
    default:
      return t.island.sinceForDay[mode](day(new Date(start).toISOString()), clock);
  }
}

/** The offer to resume the period that began at `start`. */
export function resumeText(start: number, now: number, day: (iso: string) => string): string {
  const clock = clockOf(start);
  const when = dayOf(start, now);
  return when === 'earlier' ? t.island.resumeDay(day(new Date(start).toISOString()), clock) : t.island.resume(clock, when === 'yesterday');
}

/** The status of the book goal in the card. */
export function bookGoalLine(words: number, typed: number, stored: number | null, reachedAt: string | null, day: (iso: string) => string): string {
  if (typed > 0 && typed === stored && reachedAt) return t.island.book.reachedOn(day(reachedAt));
  const state = goalState(words, typed);
  switch (state.kind) {
    case 'noGoal':
      return t.island.book.noGoal;
    case 'left':
      return t.island.book.left(state.n);
    case 'reached':
      return t.island.book.reached;
    default:
      return t.island.book.passed(state.n);
  }
}

/** The whole part of the book's share of its goal, at most 100. */
export function percentOfBook(words: number, goal: number): number {
  return Math.min(100, Math.floor((Math.max(0, words) / goal) * 100));
}

/** What saving a typed book goal needs of the goals. */
export interface BookGoalSetter {
  setBookGoal(value: unknown): boolean;
  removeBookGoal(): void;
}

/** A typed goal above 0 becomes the book goal; 0 (an empty field) removes it. */
export function saveTypedGoal(goals: BookGoalSetter, text: string): void {
  const typed = typedGoal(text);
  if (typed > 0) goals.setBookGoal(typed);
  else goals.removeBookGoal();
}
