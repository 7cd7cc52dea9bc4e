// The question asked before the window closes on text that no file holds: the writer
// keeps the window open (the default: the text stays on screen, and its saves go on
// being tried) or closes it anyway.

export class CloseQuestion {
  /** The words at stake while the question is asked (0: changes without a word counted); null when it is not. */
  words = $state<number | null>(null);
  #answer: ((close: boolean) => void) | null = null;

  /** Asks; settles true when the writer closes anyway, false when the window is kept open. */
  ask(words: number): Promise<boolean> {
    // A question already shown is answered "keep open": one question at a time.
    this.#settle(false);
    this.words = words;
    return new Promise<boolean>((resolve) => (this.#answer = resolve));
  }

  keepOpen(): void {
    this.#settle(false);
  }

  closeAnyway(): void {
    this.#settle(true);
  }

  #settle(close: boolean): void {
    const answer = this.#answer;
    this.#answer = null;
    this.words = null;
    answer?.(close);
  }
}
