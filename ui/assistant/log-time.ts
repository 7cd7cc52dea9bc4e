// The time label of an activity-log line and the connection witness's clock: a
// label by local calendar day (today, yesterday, else the date), and whether the last
// connection notice is recent enough to show the assistant as connected.

import type { Locale } from '../lib/i18n/dictionaries';
import { t } from '../lib/i18n/lookup';

/** How long a connection notice keeps the witness lit. */
export const connectedForMs = 300_000;
/** How often the witness is looked at again. */
export const witnessCheckMs = 15_000;

const DAY_MS = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** Days between the local midnights of `now` and of `then` (a daylight-saving day is 23 or 25 hours). */
function daysBefore(then: Date, now: Date): number {
  return Math.round((localMidnight(now) - localMidnight(then)) / DAY_MS);
}

/** "today 09:05", "yesterday 23:50", else the day and short month, then the time. */
export function logTimeLabel(at: string, now: Date, locale: Locale): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return at;
  const time = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(when);
  const days = daysBefore(when, now);
  if (days === 0) return t.settings.assistant.today(time);
  if (days === 1) return t.settings.assistant.yesterday(time);
  const date = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }).format(when);
  return `${date} ${time}`;
}

/** Whether a notice given at `at` (ISO time) is less than five minutes old at `now`. */
export function isRecentNotice(at: string | undefined, now: number): boolean {
  if (!at) return false;
  const then = Date.parse(at);
  return !Number.isNaN(then) && now - then < connectedForMs;
}
