import { describe, expect, it } from 'vitest';
import { afterFirstScreen, type ScreenClock } from './first-screen';

/** Frames and tasks run by hand: `frame()` runs the frame's callbacks, then the tasks they asked. */
function fakeClock() {
  let frames: (() => void)[] = [];
  let tasks: (() => void)[] = [];
  const clock: ScreenClock = {
    frame(fn) {
      frames.push(fn);
      return () => (frames = frames.filter((f) => f !== fn));
    },
    task(fn) {
      tasks.push(fn);
      return () => (tasks = tasks.filter((f) => f !== fn));
    },
  };
  const frame = () => {
    const running = frames;
    frames = [];
    for (const fn of running) fn();
    const queued = tasks;
    tasks = [];
    for (const fn of queued) fn();
  };
  return { clock, frame };
}

describe('the wait for the book’s first screen', () => {
  it.each([
    // what the text view is drawing after each frame, the frame after which the rest comes
    ['a view that draws nothing more', [false, false, false], 2],
    ['a view told of what nears it only after the first frame', [false, true, true, false, false], 5],
    ['a view drawing in turns', [true, true, true, false, false], 5],
    ['no view at all', [], 2],
  ] as const)('with %s, the rest comes after frame %s, never before the first frame', (_, drawing, after) => {
    const { clock, frame } = fakeClock();
    let frames = 0;
    let came = -1;
    afterFirstScreen(() => (drawing.length ? { drawing: drawing[Math.min(frames - 1, drawing.length - 1)] } : null), () => (came = frames), clock);
    expect(came).toBe(-1);
    for (frames = 1; frames <= 10 && came < 0; frames++) frame();
    expect(came).toBe(after);
  });

  it('gives up waiting on a view that keeps drawing, and a cancel stops it', () => {
    const { clock, frame } = fakeClock();
    let came = 0;
    afterFirstScreen(() => ({ drawing: true }), () => came++, clock, 6);
    for (let i = 0; i < 5; i++) frame();
    expect(came).toBe(0);
    frame();
    expect(came).toBe(1);
    for (let i = 0; i < 5; i++) frame();
    expect(came).toBe(1);

    const cancel = afterFirstScreen(() => null, () => came++, clock);
    frame();
    cancel();
    for (let i = 0; i < 5; i++) frame();
    expect(came).toBe(1);
  });
});
