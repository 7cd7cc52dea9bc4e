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

/**
 * One thread, as the page's: tasks run once due and the thread is free, earliest first,
 * each followed by the microtasks it queued. The pause's timer is one task; the opening
 * is another, due when the core's answer comes (`start`), and runs its steps one after
 * another in that task's microtasks, each holding the thread its length and asking the
 * pause before it. Answers when the pause ended and when the opening's last step did.
 */
async function opening(start: number, steps: number[], pauseMs = 160): Promise<{ ended: number; done: number }> {
  let now = 0;
  const tasks: { at: number; fn: () => void }[] = [];
  const clock: PauseClock = {
    now: () => now,
    frame: () => () => {},
    task(fn) {
      tasks.push({ at: now, fn });
      return () => {};
    },
    after(ms, fn) {
      tasks.push({ at: now + ms, fn });
      return () => {};
    },
  };
  const pause = openingPause(pauseMs, clock);
  let ended = -1;
  void pause.ended.then(() => (ended = now));
  let done = -1;
  tasks.push({
    at: start,
    fn: () =>
      void (async () => {
        for (const ms of steps) {
          await pause.beforeStep();
          now += ms;
        }
        done = now;
      })(),
  });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  while (tasks.length) {
    tasks.sort((a, b) => a.at - b.at);
    const task = tasks.shift()!;
    now = Math.max(now, task.at);
    task.fn();
    await settle();
  }
  pause.release();
  return { ended, done };
}

describe('the opening’s steps during the pause', () => {
  it.each([
    // the core's answer (ms after the press), the opening's steps (ms), the pause's end, the last step's end
    ['all run well before its end', 20, [13, 15, 9], 160, 57],
    ['one that could still run at its end waits for it', 146, [13, 15, 9], 160, 197],
    ['a long one after a short one waits for it', 100, [50, 40], 160, 200],
    ['those answered after its end run at once', 170, [13, 15, 9], 160, 207],
    // A first step longer than any foreseen runs past the end: the pause ends with it, not after the next.
    ['past an unforeseen step it ends before the next', 135, [30, 10], 165, 175],
  ])('%s', async (_, start, steps, endedAt, doneAt) => {
    const { ended, done } = await opening(start, steps);
    expect(ended).toBeCloseTo(endedAt, 6);
    expect(done).toBeCloseTo(doneAt, 6);
  });
});
