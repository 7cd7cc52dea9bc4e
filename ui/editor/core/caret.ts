// Where the caret goes (`editor.caret`): into a block after the next render, over a
// range or a position of the whole document, or after the last text. `CaretPlacing`
// reads the editor through `CaretEditor`, the few members it needs.
import type { EditorBlock } from './block';
import { resolveAcross } from './lazy-list';

/** A point of the document: a block and an offset in it. */
export interface CaretPoint {
  block: EditorBlock;
  offset: number;
}

export interface EditorCaret {
  /** Places a caret in a block after the next render (in the block object made for its node by then). */
  place(block: EditorBlock, offset: number): void;
  /**
   * Selects from `from` to `to` after the next render, or the position `offset` of the
   * whole document; either end not given is the selection's own.
   */
  focus(range?: { from?: CaretPoint; to?: CaretPoint; offset?: number }): void;
  /** Puts the caret after the last text, appending a block of the default type when needed. */
  openTrailing(): Promise<EditorBlock | null>;
  /** The block and offset a position counted across the whole document falls in, or null in an empty document. */
  pointAt(position: number): CaretPoint | null;
}

/** What placing the caret reads and calls of its editor. */
interface CaretEditor {
  readonly children: EditorBlock[];
  readonly lastVisibleBlock: EditorBlock | null;
  readonly blocks: { get(id: string): EditorBlock | undefined };
  readonly registries: { readonly defaultBlockType: string | null };
  readonly selection: {
    readonly start: { block: EditorBlock; from: number } | undefined;
    readonly end: { block: EditorBlock; to: number } | undefined;
    setCursor(block: EditorBlock, offset: number): unknown;
    setBaseAndExtent(anchorNode: Node, anchorOffset: number, focusNode: Node, focusOffset: number): void;
  };
  afterRender(fn: () => void): void;
  commit(): Promise<void>;
}

export class CaretPlacing implements EditorCaret {
  readonly #editor: CaretEditor;
  /** Makes a block of the default type at the end of the document (not committed). */
  readonly #append: (type: string) => EditorBlock;
  #trailingRun = false;

  constructor(editor: CaretEditor, append: (type: string) => EditorBlock) {
    this.#editor = editor;
    this.#append = append;
  }

  place(block: EditorBlock, offset: number): void {
    const editor = this.#editor;
    editor.afterRender(() => {
      const current = editor.blocks.get(block.id) ?? block;
      editor.selection.setCursor(current, offset);
    });
  }

  focus(range: { from?: CaretPoint; to?: CaretPoint; offset?: number } = {}): void {
    const editor = this.#editor;
    editor.afterRender(() => {
      let from = range.from;
      let to = range.to;
      if (range.offset !== undefined) {
        const hit = this.pointAt(range.offset);
        if (hit) from = to = hit;
      }
      const selection = editor.selection;
      from ??= selection.start ? { block: selection.start.block, offset: selection.start.from } : undefined;
      to ??= selection.end ? { block: selection.end.block, offset: selection.end.to } : from;
      if (!from || !to) return;
      const a = from.block.getDOMPoint(from.offset);
      const b = to.block.getDOMPoint(to.offset);
      if (a && b) selection.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
    });
  }

  async openTrailing(): Promise<EditorBlock | null> {
    if (this.#trailingRun) return null;
    this.#trailingRun = true;
    try {
      const editor = this.#editor;
      const last = editor.lastVisibleBlock;
      if (!last) return null;
      if (!last.textBehaviour) {
        const type = editor.registries.defaultBlockType;
        if (!type) return null;
        const block = this.#append(type);
        await editor.commit();
        this.place(block, 0);
        return block;
      }
      this.place(last, last.textBehaviour.length);
      return last;
    } finally {
      this.#trailingRun = false;
    }
  }

  pointAt(position: number): CaretPoint | null {
    return resolveAcross(this.#editor.children, position);
  }
}
