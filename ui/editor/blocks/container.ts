import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { EditorBlock, type ContainerLike } from '../core/block';
import type { ClipboardBlock } from '../text/clipboard';
import { partialOf, serializeBlockRange, type ClipRange } from '../clipboard/serialize';
import { positionIn, resolveAcross } from '../core/lazy-list';
import { rangeInput } from '../input/handlers';

/** A block that holds other blocks. */
export class ContainerBlock extends EditorBlock implements ContainerLike {
  /** The whole editor: a block class of the framework reaches more of it than the base block does. */
  declare readonly editor: Editor;

  /** Its children, made when first read (see `lazyBlocks`). */
  #children: EditorBlock[] = [];

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#children = editor.mirror.childListOf(this);
  }

  get children(): EditorBlock[] {
    return this.#children;
  }

  override get positions(): number {
    return this.#children.reduce((n, c) => n + c.positions, 0);
  }

  /** The words of the children, as the editor keeps them. */
  get childrenWordCount(): number {
    const words = this.editor.wordCounts;
    if (!this.editor.index.has(this.id)) return this.#children.reduce((n, c) => n + (c.wordCount || 0), 0);
    return words.of(this.id) - words.own(this.id);
  }

  /** The children's count is taken again at the next read. */
  forgetWordCount(): void {
    this.editor.wordCounts.childrenChanged(this.id);
  }
  get clipboardProps(): Record<string, unknown> {
    return {};
  }
  clipboardPropsFrom(_childIndex: number): Record<string, unknown> {
    return this.clipboardProps;
  }

  /** The child that is or holds `block`, or null. */
  childHolding(block: EditorBlock | null | undefined): EditorBlock | null {
    if (!block || block === this) return null;
    for (let b: EditorBlock | null = block; b; b = b.parent as EditorBlock | null) {
      if (b.parent === (this as unknown)) return b;
    }
    return null;
  }

  /**
   * The copy of a range over this container: its own text (from the range's
   * start, to its end) and the children the range covers. A container that
   * isolates the selection contributes no record of its own to a text copy.
   */
  serializeForClipboard(range: ClipRange): ClipboardBlock | ClipboardBlock[] | null {
    const startChild = this.childHolding(range.startBlock);
    const endChild = this.childHolding(range.endBlock);
    const startsHere = range.startBlock === this;
    const endsHere = range.endBlock === this;
    const text = this.textBehaviour as (EditorBlock['textBehaviour'] & { slice?(a: number, b: number): ClipboardBlock['delta'] }) | null;
    const flattened = range.textOnly === true && this.isolatesSelection && !(startsHere && endsHere);
    const ownText = !!text && !startChild && !flattened;
    if (endsHere && !ownText) return null;
    let own: ClipboardBlock | null = null;
    if (ownText && text) {
      const from = startsHere ? (range.startFrom ?? 0) : 0;
      const to = endsHere ? (range.endTo ?? text.length) : text.length;
      const partial = partialOf(this, startsHere ? from : undefined, endsHere ? to : undefined);
      own = { type: this.type, props: this.clipboardProps, partial, delta: typeof text.slice === 'function' ? text.slice(from, to) : [] };
    }
    const children: ClipboardBlock[] = [];
    if (!endsHere && this.children.length) {
      const first = startChild ? positionIn(this.children, startChild) : 0;
      const last = endChild ? positionIn(this.children, endChild) : this.children.length - 1;
      for (let i = first; i <= last; i++) children.push(...serializeBlockRange(this.children[i], range));
    }
    if (own) return children.length ? { ...own, children } : own;
    if (flattened) return children;
    if (children.length) {
      const first = startChild ? positionIn(this.children, startChild) : 0;
      return { type: this.type, props: this.clipboardPropsFrom(first), children };
    }
    return null;
  }

  /** Takes the child list again from the editor's index, keeping the block objects made. */
  updateChildren(retyped: Set<string> | null = null): void {
    const next = this.editor.mirror.childListOf(this);
    if (this.editor.mirror.settleList(next, this.#children, this, retyped)) {
      this.#children = next;
      this.notify('children');
    }
  }

  /** Moves the blocks under this one at `index`, keeping their order. */
  adoptChildren(blocks: EditorBlock[], index?: number): void {
    const base = index ?? (this.node.children() ?? []).length;
    for (const block of [...blocks].reverse()) {
      this.editor.tree.move(block.id as TreeID, this.id as TreeID, Math.min(base, (this.node.children() ?? []).length));
    }
  }

  override resolveOffset(offset: number): { block: EditorBlock; offset: number } | null {
    return resolveAcross(this.#children, offset);
  }

  override beforeinput(event: InputEvent): unknown {
    return rangeInput(this.editor, event);
  }
}

export function isContainerClass(Class: unknown): boolean {
  return typeof Class === 'function' && (Class === ContainerBlock || Class.prototype instanceof ContainerBlock);
}
