// The preview's document written ahead, from the moment the analysis answers: while the
// reading state still shows its shortest time, and then while the writer reads the
// summary. The decorations' frames are held from the summary on (their fall for the
// import would take the page's thread between two slices of the write), and only while
// the document is still being written.

/** What the imports model keeps of a preview written ahead. */
export interface Discardable {
  discard(): void;
}

export class PreviewAhead<Preview extends Discardable> {
  readonly #made: Promise<Preview>;
  #written = false;
  #release: (() => void) | null = null;

  /**
   * `make` starts the preview and calls `written` once its document is written, or its
   * writing failed or stopped; `holdFrames` holds the frames until the returned release.
   */
  constructor(
    make: (written: () => void) => Promise<Preview>,
    private readonly holdFrames: () => () => void,
  ) {
    const written = () => {
      this.#written = true;
      this.#release?.();
      this.#release = null;
    };
    this.#made = make(written);
    this.#made.catch(written);
  }

  /** The summary shows: holds the frames until the document is written (not at all once it is); answers the preview. */
  shown(): Promise<Preview> {
    if (!this.#written && !this.#release) this.#release = this.holdFrames();
    return this.#made;
  }

  /** The import was overtaken before its summary: the preview goes. */
  drop(): void {
    this.#made.then(
      (preview) => preview.discard(),
      () => {},
    );
  }
}
