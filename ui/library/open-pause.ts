// The pause between the pile's lift and the book replacing the library. It ends when its
// time is up, never sooner; but the page's thread is one, and a frame of the pile that
// began just before that moment kept the end waiting behind it (20 to 80 ms on software
// GL). So the pile's frames are held from the frame after which one more could still be
// running at the end: the frames' own length is measured as they come. The opening's own
// steps, run meanwhile, ask it before each (`beforeStep`): a step that could still be
// running at the end waits for it, and one asked once the time is up ends the pause there,
// rather than leaving its end to a timer the page's thread reaches only later.
import { holdFrames } from '../lib/frame-holds';

/** The page's clock, frames and timers (tests give their own). */
export interface PauseClock {
  now(): number;
  /** Calls `fn` at the next frame with the time that frame began; answers its cancel. */
  frame(fn: (began: number) => void): () => void;
  /** Calls `fn` in a task of its own, once the frame asking it (its drawing) is done; answers its cancel. */
  task(fn: () => void): () => void;
  /** Calls `fn` after `ms`; answers its cancel. */
  after(ms: number, fn: () => void): () => void;
}

const pageClock: PauseClock = {
  now: () => performance.now(),
  frame(fn) {
    // Without frames (a page not drawn) there is nothing to hold.
    if (typeof requestAnimationFrame !== 'function') return () => {};
    const id = requestAnimationFrame((began) => fn(began));
    return () => cancelAnimationFrame(id);
  },
  task(fn) {
    const id = setTimeout(fn, 0);
    return () => clearTimeout(id);
  },
  after(ms, fn) {
    const id = setTimeout(fn, ms);
    return () => clearTimeout(id);
  },
};

/** The display's beat (ms): a frame is taken to last at least this long, and to wait up to this long to start. */
const frameMs = 1000 / 60;

export interface OpeningPause {
  /** Settles `ms` after the pause began. */
  readonly ended: Promise<void>;
  /**
   * Asked by the work run during the pause before each of its steps that holds the
   * page's thread unbroken: settles at once, or, when the step could still be running at
   * the pause's end (it is taken to last as long as the longest step so far, a frame at
   * least), at that end. Once the time is up it ends the pause.
   */
  beforeStep(): Promise<void>;
  /** Gives the frames back (once the book is shown, or its opening failed); the pause's end is kept. */
  release(): void;
}

/**
 * A pause of `ms`. The pile draws no frame once a hold is taken, even one it had asked
 * for; but the look that takes the hold runs in a task, which a frame due at the same
 * moment may precede: the hold is taken once the frame after next could end past the
 * pause's end.
 */
export function openingPause(ms: number, clock: PauseClock = pageClock): OpeningPause {
  const end = clock.now() + ms;
  let release: (() => void) | null = null;
  let released = false;
  let longest = frameMs;
  let cancel: () => void = () => {};
  // Once a frame is drawn: its length, from its start to this task (the pile's drawing and
  // its handing to the compositor); the next is asked for already.
  const look = (began: number) => {
    if (released) return;
    const now = clock.now();
    longest = Math.max(longest, now - began);
    if (now >= end) return;
    // The next frame, asked for already, starts at the display's next beat at the latest; the one after it too.
    if (now + 2 * (longest + frameMs) >= end) {
      release = holdFrames();
      return;
    }
    cancel = clock.frame((next) => (cancel = clock.task(() => look(next))));
  };
  cancel = clock.frame((began) => (cancel = clock.task(() => look(began))));
  let finish: () => void = () => {};
  const ended = new Promise<void>((resolve) => (finish = resolve));
  clock.after(ms, () => finish());
  // The longest step seen, from one `beforeStep` to the next.
  let step = frameMs;
  let asked: number | null = null;
  const beforeStep = (): Promise<void> => {
    const now = clock.now();
    if (asked !== null) step = Math.max(step, now - asked);
    asked = now;
    if (now >= end) {
      finish();
      return Promise.resolve();
    }
    if (now + step < end) return Promise.resolve();
    return ended.then(() => {
      asked = clock.now();
    });
  };
  return {
    ended,
    beforeStep,
    release() {
      if (released) return;
      released = true;
      cancel();
      release?.();
    },
  };
}
