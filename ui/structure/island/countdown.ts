// The time an announcement stays: it runs down, holds while the pointer is over the
// island, and when the pointer leaves it resumes with at least a moment left to read.

export const leastAfterHoverMs = 1200;

type Timers = { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void };

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class Countdown {
  /** Milliseconds left when paused; when running, at the last start or resume. */
  remaining = 0;
  duration = 0;
  running = false;
  #endsAt = 0;
  #timer: unknown = null;
  readonly #onEnd: () => void;
  readonly #now: () => number;
  readonly #timers: Timers;

  constructor(onEnd: () => void, now: () => number = () => Date.now(), timers: Timers = realTimers) {
    this.#onEnd = onEnd;
    this.#now = now;
    this.#timers = timers;
  }

  /** Starts a new countdown; `paused` when the pointer is over the island already. */
  start(duration: number, paused = false): void {
    this.stop();
    this.duration = duration;
    this.remaining = duration;
    if (!paused) this.#run();
  }

  /** What is left now, in milliseconds. */
  left(): number {
    return this.running ? Math.max(0, this.#endsAt - this.#now()) : this.remaining;
  }

  pause(): void {
    if (!this.running) return;
    this.remaining = this.left();
    this.#clear();
    this.running = false;
  }

  resume(): void {
    if (this.running || this.duration === 0) return;
    this.remaining = Math.max(this.remaining, leastAfterHoverMs);
    this.#run();
  }

  stop(): void {
    this.#clear();
    this.running = false;
    this.duration = 0;
    this.remaining = 0;
  }

  #run(): void {
    this.running = true;
    this.#endsAt = this.#now() + this.remaining;
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      this.running = false;
      this.duration = 0;
      this.remaining = 0;
      this.#onEnd();
    }, this.remaining);
  }

  #clear(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }
}
