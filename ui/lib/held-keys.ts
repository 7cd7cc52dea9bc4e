// Keys held down while the screen changes. The Return that opens a book from the
// library is still down when the book's editor takes the focus: its repeats would
// split the paragraph under the caret. A key's repeats act only on the screen where
// the key was pressed; pressed again, it acts as usual.

/** What the carried keys need of the window: its key events, in the capture phase. */
export interface KeySource {
  addEventListener(type: 'keydown' | 'keyup', listener: (event: KeyboardEvent) => void, capture: boolean): void;
  removeEventListener(type: 'keydown' | 'keyup', listener: (event: KeyboardEvent) => void, capture: boolean): void;
}

export class HeldKeys {
  /** The screen each held key was pressed on, by key code. */
  readonly #pressedOn = new Map<string, number>();
  #screen = 0;
  #source: KeySource | null = null;

  readonly #down = (event: KeyboardEvent): void => {
    const code = event.code || event.key;
    if (!event.repeat) {
      this.#pressedOn.set(code, this.#screen);
      return;
    }
    if (this.#pressedOn.get(code) === this.#screen) return;
    // The repeat of a key pressed before this screen showed: nobody here asked for it.
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  readonly #up = (event: KeyboardEvent): void => {
    this.#pressedOn.delete(event.code || event.key);
  };

  /** Listens before every other listener of the page; answers the way to stop. */
  start(source: KeySource): () => void {
    this.stop();
    this.#source = source;
    source.addEventListener('keydown', this.#down, true);
    source.addEventListener('keyup', this.#up, true);
    return () => this.stop();
  }

  stop(): void {
    this.#source?.removeEventListener('keydown', this.#down, true);
    this.#source?.removeEventListener('keyup', this.#up, true);
    this.#source = null;
  }

  /** Another screen shows: the keys held now keep their repeats from it. */
  screenChanged(): void {
    this.#screen++;
  }
}
