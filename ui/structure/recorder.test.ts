import { describe, expect, it } from 'vitest';
import { StretchRecorder } from './recorder';

const T0 = Date.UTC(2026, 2, 5, 9, 0, 0);
const fixed = () => new StretchRecorder(() => 60);

describe('StretchRecorder', () => {
  it('sorts changes into written, pasted and removed words', () => {
    const r = fixed();
    r.change(T0, 49, 100);
    r.change(T0 + 1000, 50, 149);
    r.change(T0 + 2000, -3, 199);
    r.change(T0 + 3000, 0, 196);
    expect(r.close()).toEqual({
      v: 1, k: 'stretch', from: T0, to: T0 + 3000, offset: 60, written: 49, pasted: 50, removed: 3, ms: 0, before: 100, after: 196,
    });
    expect(r.open).toBeNull();
  });

  it('counts typing gaps under a minute and closes after five quiet minutes', () => {
    const r = fixed();
    r.keystroke(T0, 10);
    r.keystroke(T0 + 30_000, 10);
    r.change(T0 + 30_000, 1, 10);
    r.keystroke(T0 + 90_000, 11); // a gap of 60 s adds nothing
    expect(r.peek()?.ms).toBe(30_000);
    expect(r.closeIfIdle(T0 + 90_000 + 299_999)).toBeUndefined();
    const closed = r.keystroke(T0 + 90_000 + 300_000, 11);
    expect(closed).toMatchObject({ from: T0, to: T0 + 90_000, written: 1, ms: 30_000 });
    expect(r.open).toMatchObject({ from: T0 + 390_000, before: 11 });
  });

  it('closes the stretch when the clock goes back or the time zone changes', () => {
    let offset = 60;
    const r = new StretchRecorder(() => offset);
    r.change(T0 + 10_000, 2, 0);
    const back = r.change(T0, 1, 2);
    expect(back).toMatchObject({ from: T0 + 10_000, written: 2 });
    expect(r.open).toMatchObject({ from: T0, written: 1, offset: 60 });
    offset = 120;
    const moved = r.closeIfIdle(T0 + 1000);
    expect(moved).toMatchObject({ from: T0, offset: 60 });
    r.change(T0 + 2000, 1, 3);
    expect(r.open?.offset).toBe(120);
  });

  it('drops a stretch of key presses without words, and ignores a zero change with none open', () => {
    const r = fixed();
    expect(r.change(T0, 0, 5)).toBeUndefined();
    expect(r.open).toBeNull();
    r.keystroke(T0, 5);
    r.keystroke(T0 + 1000, 5);
    expect(r.close()).toBeUndefined();
  });

  it('never lets the word count after a change go below zero', () => {
    const r = fixed();
    r.change(T0, -10, 4);
    expect(r.peek()).toMatchObject({ removed: 10, before: 4, after: 0 });
  });
});
