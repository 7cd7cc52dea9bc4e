// The paged preview's boxes, one element per page, made and kept here rather than by
// the view's template: a long book has thousands of pages, and a template's blocks,
// conditions and bindings made per box stay in the script heap for as long as the
// dialog is open. Each box is watched from when it is made until it goes; its image
// element exists only while the page has a picture.

/** Starts watching a box; answers the end of the watch. */
export type WatchBox = (box: HTMLElement, index: number) => () => void;

export class PageBoxes {
  readonly #container: HTMLElement;
  readonly #watch: WatchBox;
  readonly #boxes: HTMLElement[] = [];
  readonly #unwatch: (() => void)[] = [];
  // The boxes showing a picture, by index.
  readonly #pictured = new Map<number, HTMLImageElement>();

  constructor(container: HTMLElement, watch: WatchBox) {
    this.#container = container;
    this.#watch = watch;
  }

  /** Makes or removes boxes so there are `count`, each labelled by `label`. */
  resize(count: number, label: (index: number) => string): void {
    while (this.#boxes.length > count) {
      const index = this.#boxes.length - 1;
      this.#unwatch.pop()!();
      this.#boxes.pop()!.remove();
      this.#pictured.delete(index);
    }
    for (let index = 0; index < this.#boxes.length; index++) this.#boxes[index].setAttribute('aria-label', label(index));
    const made = document.createDocumentFragment();
    const added: HTMLElement[] = [];
    for (let index = this.#boxes.length; index < count; index++) {
      const box = document.createElement('div');
      box.className = 'page';
      box.setAttribute('role', 'img');
      box.setAttribute('aria-label', label(index));
      box.dataset.page = String(index);
      box.dataset.loaded = 'false';
      made.append(box);
      added.push(box);
      this.#boxes.push(box);
    }
    this.#container.append(made);
    // Watched once in the page: an observer reports only elements it can place.
    for (const box of added) this.#unwatch.push(this.#watch(box, Number(box.dataset.page)));
  }

  /**
   * Shows each box's picture as `pictureOf` gives it (null: none), for the boxes of
   * `indexes` and those that show one now; the others have none.
   */
  show(pictureOf: (index: number) => string | null, indexes: Iterable<number>): void {
    const asked = new Set(this.#pictured.keys());
    for (const index of indexes) if (index < this.#boxes.length) asked.add(index);
    for (const index of asked) {
      const url = pictureOf(index);
      const image = this.#pictured.get(index);
      const box = this.#boxes[index];
      if (url === null) {
        if (!image) continue;
        image.remove();
        this.#pictured.delete(index);
        box.dataset.loaded = 'false';
        continue;
      }
      if (image) {
        if (image.getAttribute('src') !== url) image.src = url;
        continue;
      }
      const made = document.createElement('img');
      made.src = url;
      made.alt = '';
      made.draggable = false;
      box.append(made);
      this.#pictured.set(index, made);
      box.dataset.loaded = 'true';
    }
  }

  /** Ends every watch and removes the boxes. */
  clear(): void {
    this.resize(0, () => '');
  }
}
