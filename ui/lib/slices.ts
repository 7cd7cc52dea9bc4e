// Long work on the page's one script thread, cut into slices: the work asks `pause`
// between two of its steps, and once a slice has run its time the page gets a turn
// (keys, clicks, frames) before the next one starts. A key or a click then waits at
// most one slice, however large the manuscript or the paste.

/** How long one slice runs before the page gets its turn, in milliseconds. */
export const sliceBudgetMs = 16;

/** A turn of the page's event loop: a posted message runs after the events already waiting. */
export function pageTurn(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * A turn of the page after its next frame is drawn, so that work cut into slices takes at
 * most one slice of each frame's spare time; after `ms` when no frame comes (a hidden
 * window draws none).
 */
export function afterNextFrame(ms = 50): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return pageTurn();
  return new Promise((resolve) => {
    let gone = false;
    const go = () => {
      if (gone) return;
      gone = true;
      clearTimeout(timer);
      // A message posted from the frame's callback runs once that frame is drawn.
      void pageTurn().then(resolve);
    };
    const timer = setTimeout(go, ms);
    requestAnimationFrame(go);
  });
}

export interface SliceOptions {
  budgetMs?: number;
  now?: () => number;
  /** How the page gets its turn; tests give their own. */
  turn?: () => Promise<void>;
}

/** The clock of one piece of work cut into slices. */
export class Slices {
  readonly #budget: number;
  readonly #now: () => number;
  readonly #turn: () => Promise<void>;
  #started: number;

  constructor(options: SliceOptions = {}) {
    this.#budget = options.budgetMs ?? sliceBudgetMs;
    this.#now = options.now ?? (() => (typeof performance !== 'undefined' ? performance.now() : Date.now()));
    this.#turn = options.turn ?? pageTurn;
    this.#started = this.#now();
  }

  /** True once this slice has run its time. */
  get due(): boolean {
    return this.#now() - this.#started >= this.#budget;
  }

  /** The time this slice has run so far (ms). */
  get spent(): number {
    return this.#now() - this.#started;
  }

  /** Gives the page its turn when this slice has run its time; else resolves at once. */
  async pause(): Promise<void> {
    if (this.due) await this.turn();
  }

  /** Gives the page its turn now, and starts a new slice. */
  async turn(): Promise<void> {
    await this.#turn();
    this.#started = this.#now();
  }
}

/** Work that runs in one go: never pauses (readers called outside the page, and tests). */
export const inOneGo: SliceClock = {
  due: false,
  pause: () => Promise.resolve(),
  turn: () => Promise.resolve(),
};

export type SliceClock = Pick<Slices, 'due' | 'pause' | 'turn'> & { readonly spent?: number };

/**
 * Work written as steps: a generator that yields between two steps and returns its
 * result. `finishSteps` runs it in one go, `finishStepsInSlices` gives the page its
 * turn between slices of steps.
 */
export type Steps<T> = Generator<void, T, void>;

export function finishSteps<T>(steps: Steps<T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

export async function finishStepsInSlices<T>(steps: Steps<T>, slices: SliceClock): Promise<T> {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    if (slices.due) await slices.turn();
  }
}
