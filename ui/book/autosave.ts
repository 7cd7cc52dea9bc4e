// When the open book saves: after a quiet moment, or after half a minute of steady change;
// its saves run one at a time, chained.

export const autosavePauseMs = 2000;
export const longestWaitMs = 30_000;

export class Autosave {
  /** Since when the book holds changes no save has taken (null: none). */
  dirtySince: number | null = null;
  /** The saves, chained: settles when the last one asked ended. */
  saving: Promise<void> = Promise.resolve();

  readonly #now: () => number;
  readonly #save: () => Promise<void>;
  readonly #write: () => Promise<void>;
  #pauseTimer: ReturnType<typeof setTimeout> | null = null;

  /** `save` is the book's own (chained) save, `write` one save's work. */
  constructor(now: () => number, save: () => Promise<void>, write: () => Promise<void>) {
    this.#now = now;
    this.#save = save;
    this.#write = write;
  }

  /** A change: the save waits for a pause of `autosavePauseMs`, or runs now after `longestWaitMs` of steady change. */
  changed(): void {
    const now = this.#now();
    this.dirtySince ??= now;
    this.cancel();
    if (now - this.dirtySince >= longestWaitMs) {
      this.#save().catch(() => {});
    } else {
      this.#pauseTimer = setTimeout(() => {
        this.#pauseTimer = null;
        this.#save().catch(() => {});
      }, autosavePauseMs);
    }
  }

  /** The save waiting for a pause is dropped. */
  cancel(): void {
    if (this.#pauseTimer !== null) clearTimeout(this.#pauseTimer);
    this.#pauseTimer = null;
  }

  save(): Promise<void> {
    this.cancel();
    this.saving = this.saving.catch(() => {}).then(() => this.#write());
    return this.saving;
  }
}
