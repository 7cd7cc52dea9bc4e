// What the dialog asks of the shell once a long book's whole preview is shown: a
// collection of the page's script heap. Building the model, sending it and laying the
// preview out leave tens of megabytes of garbage that an idle page's engine may keep
// until it next allocates, a quarter of a long book's own memory and more. The
// collection pauses the page's thread for about as long as the longest frames of the
// preview's own scrolling, 80 to 130 ms (bench/export-collect-pause.bench.ts), so a book
// of an ordinary length, whose garbage is small, is not paused for it.

import { coreApi } from '../lib/core';
import { messageOf, report } from '../lib/report';
import type { Collect } from './after-close';

/** The words from which a book's preview is followed by a collection. */
export const collectedFromWords = 200_000;

export type Idle = (run: () => void) => void;

function whenIdle(run: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (fn: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (typeof idle === 'function') idle(run, { timeout: 2000 });
  else setTimeout(run, 200);
}

/** Asks for one collection per whole preview shown of a long book, when the page is next idle. */
export class PreviewCollection {
  #asked: number | null = null;
  #stopped = false;
  readonly #api: Collect;
  readonly #idle: Idle;
  readonly #fromWords: number;

  constructor(api: Collect = coreApi, idle: Idle = whenIdle, fromWords = collectedFromWords) {
    this.#api = api;
    this.#idle = idle;
    this.#fromWords = fromWords;
  }

  /** The first page of the whole book's preview `id`, of `words` words, is on screen. */
  shown(id: number, words: number): void {
    if (this.#stopped || words < this.#fromWords || this.#asked === id) return;
    this.#asked = id;
    this.#idle(() => {
      // The close asks for its own.
      if (this.#stopped) return;
      this.#api.collectPageGarbage().catch((failure: unknown) => report('export', `the preview's memory was not collected: ${messageOf(failure)}`));
    });
  }

  stop(): void {
    this.#stopped = true;
  }
}
