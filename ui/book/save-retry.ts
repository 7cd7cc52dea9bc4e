// A save that failed is tried again by itself, sooner at first and then less often, so
// that a disk given room again saves the book without waiting for the writer's next key.
// The waits run on the page's own timers (a test's fake clock drives them).

/** The first wait after a failed save (ms); each further failure doubles it, up to `saveRetryLongestMs`. */
export const saveRetryFirstMs = 2000;
export const saveRetryLongestMs = 30_000;

export class SaveRetry {
  readonly #save: () => Promise<void>;
  #failures = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #stopped = false;

  /** `save` is the book's own (chained) save; its failure comes back here through `failed`. */
  constructor(save: () => Promise<void>) {
    this.#save = save;
  }

  /** The wait before the next try: `saveRetryFirstMs` doubled once per failure before, at most `saveRetryLongestMs`. */
  get nextWaitMs(): number {
    return Math.min(saveRetryLongestMs, saveRetryFirstMs * 2 ** Math.max(0, this.#failures - 1));
  }

  /** Whether a try is waiting. */
  get waiting(): boolean {
    return this.#timer !== null;
  }

  /** A save failed: the next try is set, the earlier one it replaces dropped. */
  failed(): void {
    this.#failures += 1;
    this.#clear();
    if (this.#stopped) return;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      // A failure is the save's to report (the status says "Not saved") and sets the next try.
      this.#save().catch(() => {});
    }, this.nextWaitMs);
  }

  /** A save went through: the waits start again from the first. */
  succeeded(): void {
    this.#failures = 0;
    this.#clear();
  }

  /** The book is released: nothing more is tried. */
  stop(): void {
    this.#stopped = true;
    this.#clear();
  }

  #clear(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
