import { describe, expect, it } from 'vitest';
import { framesHeld } from '../lib/frame-holds';
import { openingPause, type PauseClock } from './open-pause';

const vsync = 1000 / 60;

/**
 * One thread, as the page's: frames come at the display's beat once the thread is free and
 * run their callbacks in the order asked (the pile's first: it asked before the pause
 * began), each pile frame taking `pileMs`; the pile asks for its next frame at the end of
 * each, unless the frames are held then. The pause's timer runs once due and the thread is
 * free. Answers when it ran and how many pile frames were drawn before it.
 */
function run(pileMs: number, pauseMs = 160): { ended: number; pileFrames: number; heldAfter: boolean } {
  let now = 0;
  let frames: ((began: number) => void)[] = [];
  let tasks: (() => void)[] = [];
  let timer: { at: number; fn: () => void } | null = null;
  const clock: PauseClock = {
    now: () => now,
    frame(fn) {
      frames.push(fn);
      return () => (frames = frames.filter((f) => f !== fn));
    },
    task(fn) {
      tasks.push(fn);
      return () => (tasks = tasks.filter((t) => t !== fn));
    },
    after(ms, fn) {
      timer = { at: now + ms, fn };
      return () => (timer = null);
    },
  };
  let pileFrames = 0;
  const pile = () => {
    now += pileMs;
    pileFrames++;
    if (!framesHeld()) frames.push(pile);
  };
  frames.push(pile);
  const pause = openingPause(pauseMs, clock);
  let ended = -1;
  for (let guard = 0; guard < 1000 && ended < 0; guard++) {
    const beat = (Math.floor(now / vsync + 1e-9) + 1) * vsync;
    const due = timer as { at: number; fn: () => void } | null;
    if (due && (due.at <= beat || !frames.length)) {
      now = Math.max(now, due.at);
      ended = now;
      due.fn();
      break;
    }
    now = beat;
    const running = frames;
    frames = [];
    for (const fn of running) fn(beat);
    const queued = tasks;
    tasks = [];
    for (const fn of queued) fn();
  }
  const heldBefore = framesHeld();
  pause.release();
  return { ended, pileFrames, heldAfter: heldBefore && framesHeld() };
}

describe('the pause before a book replaces the library', () => {
  it.each([
    // pile frame (ms), frames the pile still draws during the pause at least, ms late at most
    [4, 6, 0],
    [20, 3, 0],
    [50, 1, 0],
    // Already asked for when the pause first sees a frame's length, the second frame is not stopped.
    [80, 1, 20],
  ])('behind pile frames of %s ms ends on time, never sooner, the pile drawing %s frames at least', (pileMs, least, late) => {
    const { ended, pileFrames, heldAfter } = run(pileMs);
    expect(ended).toBeGreaterThanOrEqual(160);
    expect(ended - 160).toBeLessThanOrEqual(late + 1e-6);
    expect(pileFrames).toBeGreaterThanOrEqual(least);
    expect(heldAfter).toBe(false);
  });

  it('holds nothing once released, and its end still comes on time', async () => {
    let now = 0;
    const asked: ((began: number) => void)[] = [];
    let end: (() => void) | null = null;
    const pause = openingPause(160, { now: () => now, frame: (fn) => (asked.push(fn), () => {}), task: (fn) => (fn(), () => {}), after: (_, fn) => ((end = fn), () => {}) });
    pause.release();
    now = 150;
    for (const fn of asked.splice(0)) fn(now);
    expect(framesHeld()).toBe(false);
    let done = false;
    void pause.ended.then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    end!();
    await Promise.resolve();
    expect(done).toBe(true);
  });
});
