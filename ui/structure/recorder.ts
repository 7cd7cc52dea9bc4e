// Turns editing into stretch records: a stretch opens with the first change or key
// press and closes after five minutes of quiet, when the clock goes back, or when the
// time zone changes.

import { makeStretch, timezoneOffsetMinutes, type StretchFields, type StretchRecord } from './journal';

export const stretchIdleMs = 300_000;
export const typingGapMs = 60_000;
export const pasteWords = 50;

export class StretchRecorder {
  open: StretchFields | null = null;
  lastKey: number | null = null;
  readonly offsetAt: (time: number) => number;

  constructor(offsetAt: (time: number) => number = timezoneOffsetMinutes) {
    this.offsetAt = offsetAt;
  }

  private stale(now: number): boolean {
    const open = this.open;
    if (!open) return false;
    return now - open.to >= stretchIdleMs || now < open.to || this.offsetAt(now) !== open.offset;
  }

  private closeIfStale(now: number): StretchRecord | undefined {
    return this.stale(now) ? this.close() : undefined;
  }

  private start(now: number, words: number | null): StretchFields {
    const open: StretchFields = { from: now, to: now, offset: this.offsetAt(now), written: 0, pasted: 0, removed: 0, ms: 0 };
    if (words !== null) {
      open.before = words;
      open.after = words;
    }
    this.open = open;
    return open;
  }

  /** A counted change of the book's word count by `delta` words. */
  change(now: number, delta: number, wordsBefore: number | null): StretchRecord | undefined {
    const closed = this.closeIfStale(now);
    if (delta === 0 && !this.open) return closed;
    const open = this.open ?? this.start(now, wordsBefore);
    open.to = now;
    if (wordsBefore !== null) open.after = Math.max(0, wordsBefore + delta);
    if (delta >= pasteWords) open.pasted += delta;
    else if (delta > 0) open.written += delta;
    else if (delta < 0) open.removed -= delta;
    return closed;
  }

  /** A key press that types in the manuscript. */
  keystroke(now: number, wordsBefore: number | null): StretchRecord | undefined {
    const closed = this.closeIfStale(now);
    const open = this.open ?? this.start(now, wordsBefore);
    if (this.lastKey !== null && now >= this.lastKey && now - this.lastKey < typingGapMs) {
      open.ms += now - this.lastKey;
    }
    this.lastKey = now;
    open.to = Math.max(open.to, now);
    return closed;
  }

  closeIfIdle(now: number): StretchRecord | undefined {
    return this.closeIfStale(now);
  }

  /** The open stretch as a record when it changed any words; it stays open. */
  peek(): StretchRecord | undefined {
    const open = this.open;
    if (!open || open.written + open.pasted + open.removed === 0) return undefined;
    return makeStretch({ ...open, ms: Math.round(open.ms) });
  }

  close(): StretchRecord | undefined {
    const record = this.peek();
    this.open = null;
    this.lastKey = null;
    return record;
  }
}
