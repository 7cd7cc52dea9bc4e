// Block views: plain DOM components. A component turns a block into an
// element and keeps it in step with the block until it is destroyed.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import type { LazyView } from './lazy-view';

export interface BlockView {
  /** The outermost element of the block's rendering. */
  root: HTMLElement;
  destroy(): void;
}

export interface ViewContext {
  editor: Editor;
  /** What of the view waits off the page until it nears the view (none: everything is drawn). */
  lazy?: LazyView;
  /** Renders any block through its type's component (the block dispatcher). */
  renderBlock(block: EditorBlock): BlockView;
  /** Renders a container's children into `holder`, following its `children`; long lists render in chunks unless `chunking` is false. */
  childList(holder: HTMLElement, owner: EditorBlock & { children: EditorBlock[] }, options?: { chunking?: boolean; onChunked?: (chunked: boolean) => void }): { destroy(): void };
}

export type BlockComponent = (block: EditorBlock, context: ViewContext) => BlockView;

/** Keeps the selection classes, the debug class and the placeholder of a block element. */
export function trackBlockState(block: EditorBlock, el: HTMLElement, options: { placeholder?: HTMLElement | null; classes?: boolean } = {}): () => void {
  const editor = block.editor;
  const placeholderEl = options.placeholder === undefined ? el : options.placeholder;
  const classes = options.classes !== false;
  // The classes set, one bit each: a block drawn while scrolling is mostly in none of
  // them, and its element's class list is then never touched (nor made).
  let shown = 0;
  const update = () => {
    if (classes) {
      const state = (block.selected ? 1 : 0) | (block.isSelectionStart ? 2 : 0) | (block.isSelectionEnd ? 4 : 0) | (editor.debugging ? 8 : 0);
      if (state !== shown) {
        el.classList.toggle('selected', (state & 1) !== 0);
        el.classList.toggle('first', (state & 2) !== 0);
        el.classList.toggle('last', (state & 4) !== 0);
        el.classList.toggle('debug', (state & 8) !== 0);
        shown = state;
      }
    }
    if (placeholderEl) {
      const text = block.placeholder;
      if (text) placeholderEl.setAttribute('data-placeholder', text);
      else if (placeholderEl.hasAttribute('data-placeholder')) placeholderEl.removeAttribute('data-placeholder');
    }
  };
  update();
  const unwatch = block.watch((key) => {
    if (key === 'selected' || key === 'isSelectionStart' || key === 'isSelectionEnd') update();
  });
  const text = block.textBehaviour as RichTextBehaviour | null;
  const offText = text && typeof text.onChange === 'function' ? text.onChange(update) : null;
  return () => {
    unwatch();
    offText?.();
  };
}

/** Creates an element with attributes; `null` values are left out. */
export function h<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string | null | undefined> = {}, ...kids: (Node | string)[]): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  // (Not through Object.entries: its pairs are garbage for every element drawn.)
  for (const k in attrs) {
    const v = attrs[k];
    if (v !== null && v !== undefined) el.setAttribute(k, v);
  }
  if (kids.length) el.append(...kids);
  return el;
}

/** A control inside a block that the caret never enters. */
export function uiControl<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string | null | undefined>, onPress: (e: MouseEvent) => void): HTMLElementTagNameMap[K] {
  const el = h(tag, { 'data-kelto-ui': '', contenteditable: 'false', tabindex: '-1', ...attrs });
  el.addEventListener('mousedown', (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
    onPress(e as MouseEvent);
  });
  return el;
}

/**
 * The view of a simple text block: one element that is the block's element
 * and holds its text.
 */
export function textBlockView(block: EditorBlock, el: HTMLElement, root: HTMLElement = el): BlockView {
  el.setAttribute('data-block-id', block.id);
  const text = block.textBehaviour as RichTextBehaviour;
  text.mount(el);
  block.element = el;
  const untrack = trackBlockState(block, el);
  return {
    root,
    destroy() {
      untrack();
      text.unmount(el);
      if (block.element === el) block.element = null;
    },
  };
}
