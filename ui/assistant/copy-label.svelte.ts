// Which copy button reads "Copied", for how long. A copy that the clipboard refused
// changes nothing and is written to the console.

/** How long a button reads "Copied" after its copy. */
export const copiedForMs = 1500;

/** The text goes to the system clipboard; rejects when the clipboard refuses it. */
export function writeClipboard(text: string): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!clipboard?.writeText) return Promise.reject(new Error('no clipboard'));
  return clipboard.writeText(text);
}

export class CopyLabel<Which extends string> {
  /** The button that reads "Copied", or null. */
  copied = $state<Which | null>(null);
  #timer: ReturnType<typeof setTimeout> | null = null;
  readonly #write: (text: string) => Promise<void>;

  constructor(write: (text: string) => Promise<void> = writeClipboard) {
    this.#write = write;
  }

  async copy(which: Which, text: string): Promise<void> {
    try {
      await this.#write(text);
    } catch (failure) {
      console.warn('[settings] the clipboard refused:', failure);
      return;
    }
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.copied = which;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.copied = null;
    }, copiedForMs);
  }

  stop(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
