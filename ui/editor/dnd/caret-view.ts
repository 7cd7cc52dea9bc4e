// Keeping the caret in view: after typing, pastes and drops the caret's
// scrolling ancestors and the window scroll just enough to show it 8 px clear
// of their edges, at once and at most once per frame; after a move or a jump
// a block's caret is scrolled into view when it lies outside what is visible.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';

export const CARET_MARGIN = 8;

interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const SCROLLING = new Set(['auto', 'scroll', 'hidden']);
const SCROLLABLE_Y = new Set(['auto', 'scroll', 'overlay']);

function px(value: string, box: number): number {
  if (value.endsWith('%')) return (parseFloat(value) / 100) * box;
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

/** The caret's rectangle: a collapsed range with a height, else the character after or before it, else its block's first line. */
export function caretRect(editor: Editor): Rect | null {
  const sel = document.getSelection();
  if (!sel || !sel.focusNode) return null;
  const node = sel.focusNode;
  const offset = sel.focusOffset;
  const range = document.createRange();
  try {
    range.setStart(node, offset);
    range.collapse(true);
    const r = range.getBoundingClientRect();
    if (r.height > 0) return { top: r.top, bottom: r.bottom, left: r.left, right: r.left };
    if (node.nodeType === 3) {
      const text = node as Text;
      if (offset < text.length) {
        range.setEnd(text, offset + 1);
        const c = range.getClientRects()[0];
        if (c && c.height > 0) return { top: c.top, bottom: c.bottom, left: c.left, right: c.left };
      }
      if (offset > 0) {
        range.setStart(text, offset - 1);
        range.setEnd(text, offset);
        const rects = range.getClientRects();
        const c = rects[rects.length - 1];
        if (c && c.height > 0) return { top: c.top, bottom: c.bottom, left: c.right, right: c.right };
      }
    }
  } catch {
    /* a point that cannot hold a range: the block's box below */
  }
  const block = editor.selection.focusBlock;
  const el = block?.element;
  if (!el) return null;
  const box = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  const ratio = el.offsetHeight > 0 ? box.height / el.offsetHeight : 1;
  const line = (parseFloat(style.lineHeight) || 1.2 * parseFloat(style.fontSize) || 16) * ratio;
  return { top: box.top, bottom: box.top + line, left: box.left, right: box.left };
}

/** How far to scroll along one axis so that [start, end] shows inside [bandStart, bandEnd] with the margin. */
export function scrollAmount(start: number, end: number, bandStart: number, bandEnd: number, margin = CARET_MARGIN): number {
  const size = end - start;
  const room = bandEnd - bandStart;
  const m = Math.max(0, Math.min(margin, (room - size) / 2));
  const from = bandStart + m;
  const to = bandEnd - m;
  let amount = 0;
  if (size > to - from || start < from) amount = start - from;
  else if (end > to) amount = end - to;
  return Math.abs(amount) < 0.5 ? 0 : amount;
}

function parentOf(el: Element): Element | null {
  if (el.assignedSlot) return el.assignedSlot;
  if (el.parentElement) return el.parentElement;
  const root = el.getRootNode();
  return root instanceof ShadowRoot ? root.host : null;
}

/** Scrolls the caret's scrolling ancestors, then the window, just enough to show it. */
export function keepCaretInView(editor: Editor): void {
  // Where the caret is once the view has made up for what it drew above it.
  editor.host.view?.keepPlace();
  let rect = caretRect(editor);
  if (!rect) return;
  const sel = document.getSelection();
  const start = sel?.focusNode ? (sel.focusNode.nodeType === 1 ? (sel.focusNode as Element) : sel.focusNode.parentElement) : null;
  const docEl = document.documentElement;
  const bodyScrolls = getComputedStyle(docEl).overflow !== 'visible';
  for (let el = start; el && el !== docEl; el = parentOf(el)) {
    const style = getComputedStyle(el);
    if (el === document.body && !bodyScrolls) continue;
    const scrollsY = SCROLLING.has(style.overflowY) && el.scrollHeight > el.clientHeight;
    const scrollsX = SCROLLING.has(style.overflowX) && el.scrollWidth > el.clientWidth;
    if (scrollsY || scrollsX) {
      const box = el.getBoundingClientRect();
      const ratioY = (el as HTMLElement).offsetHeight > 0 ? box.height / (el as HTMLElement).offsetHeight : 1;
      const ratioX = (el as HTMLElement).offsetWidth > 0 ? box.width / (el as HTMLElement).offsetWidth : 1;
      const top = box.top + el.clientTop * ratioY;
      const left = box.left + el.clientLeft * ratioX;
      if (scrollsY) {
        const padTop = px(style.scrollPaddingTop, el.clientHeight) * ratioY;
        const padBottom = px(style.scrollPaddingBottom, el.clientHeight) * ratioY;
        const dy = scrollAmount(rect.top, rect.bottom, top + padTop, top + el.clientHeight * ratioY - padBottom);
        if (dy) el.scrollTop += dy / ratioY;
      }
      if (scrollsX) {
        const padLeft = px(style.scrollPaddingLeft, el.clientWidth) * ratioX;
        const padRight = px(style.scrollPaddingRight, el.clientWidth) * ratioX;
        const dx = scrollAmount(rect.left, rect.right, left + padLeft, left + el.clientWidth * ratioX - padRight);
        if (dx) el.scrollLeft += dx / ratioX;
      }
      rect = caretRect(editor) ?? rect;
    }
    if (style.position === 'fixed') return;
  }
  const view = window.visualViewport;
  const height = view?.height ?? window.innerHeight;
  const width = view?.width ?? window.innerWidth;
  const offTop = view?.offsetTop ?? 0;
  const offLeft = view?.offsetLeft ?? 0;
  const scroller = (document.scrollingElement ?? docEl) as HTMLElement;
  const style = getComputedStyle(scroller);
  const dy = scrollAmount(rect.top, rect.bottom, offTop + px(style.scrollPaddingTop, height), offTop + height - px(style.scrollPaddingBottom, height));
  const dx = scrollAmount(rect.left, rect.right, offLeft + px(style.scrollPaddingLeft, width), offLeft + width - px(style.scrollPaddingRight, width));
  if (dx || dy) window.scrollBy({ left: dx, top: dy, behavior: 'instant' as ScrollBehavior });
}

/**
 * The scheduler of `keepCaretInView`: at most once per animation frame, and only
 * while the editor is in the page, editable, not composing, focused and owns the selection.
 */
export function caretKeeper(editor: Editor, root: HTMLElement): () => void {
  let queued = false;
  return () => {
    if (queued) return;
    queued = true;
    const run = () => {
      queued = false;
      if (!root.isConnected || editor.readonly || editor.composing) return;
      const active = document.activeElement;
      if (!active || !(active === root || root.contains(active))) return;
      if (!editor.selection.isMine) return;
      keepCaretInView(editor);
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
    else setTimeout(run, 16);
  };
}

/** The part of the window that scrollable ancestors of `el` leave visible, vertically. */
function visibleBand(el: Element): { top: number; bottom: number } {
  let top = 0;
  let bottom = window.innerHeight;
  for (let p = el.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (SCROLLABLE_Y.has(style.overflowY) && p.scrollHeight > p.clientHeight) {
      const box = p.getBoundingClientRect();
      top = Math.max(top, box.top);
      bottom = Math.min(bottom, box.bottom);
    }
  }
  return { top, bottom };
}

/** Scrolls a block's caret (or the block) into view when it lies outside the visible part of the page. */
export function revealBlockCaret(editor: Editor, block: EditorBlock): void {
  let rect: Rect | null = null;
  let el: Element | null = null;
  const sel = document.getSelection();
  if (sel?.focusNode && editor.selection.focusBlock === block) {
    const range = document.createRange();
    try {
      range.setStart(sel.focusNode, sel.focusOffset);
      range.collapse(true);
      const r = range.getBoundingClientRect();
      if (r.height > 0 || r.top) rect = { top: r.top, bottom: r.bottom, left: r.left, right: r.left };
    } catch {
      rect = null;
    }
    el = editor.selection.focusBlock?.element ?? null;
  }
  el ??= block.element;
  if (!el) return;
  if (!rect) {
    const b = el.getBoundingClientRect();
    rect = { top: b.top, bottom: b.bottom, left: b.left, right: b.right };
  }
  const band = visibleBand(el);
  if (rect.top >= band.top && rect.bottom <= band.bottom) return;
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}
