// Where the writer is in the open book: read from the selection as it moves, and put back
// at an opening, drawn and in view.

import type { Editor, EditorBlock } from '../editor';
import { sameCaret, type StoredCaret } from './app-data';
import { blockByRef, stableBlockId } from './book-editor';

export const caretWaitMs = 3000;
export const caretMargin = 120;

/** What the caret's reading needs of the book. */
export interface CaretBook {
  readonly editor: Editor | null;
  caret: StoredCaret | null;
  /** Told each new caret read from the selection. */
  readonly onCaret: ((caret: StoredCaret) => void) | null;
}

export function readCaret(book: CaretBook): void {
  const editor = book.editor;
  const start = editor?.selection.start;
  if (!editor || !start || editor.blocks.get(start.block.id) !== start.block) return;
  const caret = { block: stableBlockId(start.block), offset: start.from };
  const moved = !book.caret || !sameCaret(caret, book.caret);
  book.caret = caret;
  if (moved) book.onCaret?.(caret);
}

/** Reads the caret after each change of the page's selection while `editor` is the book's; the stop, or null without a page. */
export function followCaret(book: CaretBook, editor: Editor): (() => void) | null {
  if (typeof document === 'undefined') return null;
  const onChange = () => queueMicrotask(() => book.editor === editor && readCaret(book));
  document.addEventListener('selectionchange', onChange);
  return () => document.removeEventListener('selectionchange', onChange);
}

export async function placeCaret(book: CaretBook, editor: Editor, caret: StoredCaret | null): Promise<void> {
  if (typeof document === 'undefined' || typeof requestAnimationFrame === 'undefined') return;
  const target = caret ? blockByRef(editor, caret.block) : undefined;
  const anchor: EditorBlock | null = target ?? editor.lastVisibleBlock ?? editor.children[0] ?? null;
  // A view not drawn yet draws the part of the book holding the caret first.
  if (anchor && !editor.selection.root) editor.firstView = anchor.id;
  const deadline = performance.now() + caretWaitMs;
  const onPage = () => Boolean(anchor?.element?.isConnected);
  while (book.editor === editor && !onPage()) {
    if (performance.now() > deadline) return;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  if (book.editor !== editor || !anchor) return;
  (editor.selection.root as HTMLElement | null)?.focus({ preventScroll: true });
  if (target && caret) editor.caret.place(target, caret.offset);
  else if (anchor?.textBehaviour && anchor === editor.lastVisibleBlock) {
    // The end of the document, found without counting the positions of every block before it.
    editor.caret.place(anchor, anchor.textBehaviour.length);
  } else editor.caret.focus({ offset: Number.MAX_SAFE_INTEGER });
  await new Promise<void>((resolve) => editor.afterRender(resolve));
  const element = editor.selection.start?.block.element ?? anchor.element;
  if (!element) return;
  const box = element.getBoundingClientRect();
  if (box.top < caretMargin || box.bottom > window.innerHeight - caretMargin) {
    element.scrollIntoView({ block: 'center' });
  }
  // What waits off the page around the caret is drawn before the first frame shows it.
  editor.host.view?.fill(element);
}
