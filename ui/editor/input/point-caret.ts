// Where a point of the page becomes a caret: a click beside the text (in the page's
// margins, below the last line, in the space between blocks) leaves the caret in the
// nearest text, the end of the line beside it as editors do, never nowhere.
import type { Editor } from '../core/editor';

export interface PagePoint {
  node: Node;
  offset: number;
}

type CaretDocument = Document & {
  caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?(x: number, y: number): Range | null;
};

/** The engine's caret at a point of the view: WebKitGTK knows only `caretRangeFromPoint`. */
export function caretAtPoint(x: number, y: number, doc: Document = document): PagePoint | null {
  const d = doc as CaretDocument;
  if (typeof d.caretPositionFromPoint === 'function') {
    const p = d.caretPositionFromPoint(x, y);
    if (p) return { node: p.offsetNode, offset: p.offset };
  }
  if (typeof d.caretRangeFromPoint === 'function') {
    const r = d.caretRangeFromPoint(x, y);
    if (r) return { node: r.startContainer, offset: r.startOffset };
  }
  return null;
}

/** Keeps a coordinate one pixel inside an interval (a point on the edge hits what lies beyond it). */
const inside = (v: number, from: number, to: number) => (to - from < 2 ? (from + to) / 2 : Math.min(Math.max(v, from + 1), to - 1));

/** How far from a point, up and down, a line of text is looked for, and in which steps (px). */
const reach = 640;
const step = 6;

/**
 * The text point nearest to a point of the view, for the editor: the point is brought
 * into the editor's box (beside a line: that line's end or start; below the text: its
 * end); where it meets no text (the space around a heading, between blocks) the nearest
 * line above or below is taken, the closer first.
 */
export function caretNear(editor: Editor, x: number, y: number): PagePoint | null {
  const sel = editor.selection;
  const root = sel.root;
  if (!root?.isConnected) return null;
  const box = root.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  if (y >= box.bottom) return textEnd(editor);
  // Only the part of the box in view can be hit.
  const view = root.ownerDocument.defaultView;
  const top = Math.max(box.top, 0);
  const bottom = Math.min(box.bottom, view?.innerHeight ?? box.bottom);
  if (bottom <= top) return null;
  const px = inside(x, box.left, box.right);
  const py = inside(y, top, bottom);
  for (let d = 0; d <= reach; d += step) {
    for (const at of d === 0 ? [py] : [py - d, py + d]) {
      if (at < top || at > bottom) continue;
      const hit = caretAtPoint(px, at, root.ownerDocument);
      if (hit && sel.isTextPoint(hit.node) && onLine(hit, at)) return hit;
    }
  }
  return null;
}

/**
 * Whether a caret stands on the line at a height: beside the lines the engine may answer
 * a text far from the point (the start of the next heading). At a line's wrap the caret
 * belongs to both lines: the characters on either side of it tell.
 */
function onLine(point: PagePoint, y: number): boolean {
  const { node, offset } = point;
  const range = node.ownerDocument!.createRange();
  const on = (rect: DOMRect | undefined | null) => !!rect && rect.height > 0 && y >= rect.top - 1 && y <= rect.bottom + 1;
  if (node.nodeType !== 3) return on((node as Element).getBoundingClientRect());
  const length = (node as Text).length;
  for (const [from, to] of [[offset - 1, offset], [offset, offset + 1], [offset, offset]]) {
    if (from < 0 || to > length) continue;
    range.setStart(node, from);
    range.setEnd(node, to);
    if ([...range.getClientRects()].some(on)) return true;
  }
  return false;
}

/** The end of the editor's last text drawn. */
function textEnd(editor: Editor): PagePoint | null {
  const sel = editor.selection;
  const root = sel.root!;
  const text = sel.nearestText(root, root.childNodes.length, 'backward');
  if (!text) return null;
  // An empty text block holds no text node: its own point takes the caret.
  const block = sel.blockOf(text);
  if (block?.textBehaviour?.length === 0) return block.getDOMPoint(0) ?? null;
  return { node: text, offset: text.nodeType === 3 ? (text as Text).length : text.childNodes.length };
}

/**
 * Puts the caret (or, with `extend`, the selection's focus) at the text nearest to a point
 * and gives the editor the focus; answers whether it did.
 */
export function placeCaretNear(editor: Editor, x: number, y: number, extend = false): boolean {
  const root = editor.selection.root as HTMLElement | null;
  const point = caretNear(editor, x, y);
  if (!root || !point) return false;
  const sel = editor.selection;
  const from = extend && sel.isMine && sel.anchorNode ? { node: sel.anchorNode, offset: sel.anchorOffset } : point;
  if (root.ownerDocument.activeElement !== root) root.focus({ preventScroll: true });
  return sel.setBaseAndExtent(from.node, from.offset, point.node, point.offset);
}

/**
 * Whether an element of the editor lies outside every block's text and every block that
 * keeps its own presses (a picture, a divider, the editor's controls): the space around
 * a heading, between blocks, the editor itself.
 */
function besideText(editor: Editor, target: Element): boolean {
  if (target.closest('[data-kelto-ui], a, button, input, textarea, select')) return false;
  const host = target.closest('[data-block-id]');
  if (!host) return true;
  const block = editor.blocks.get(host.getAttribute('data-block-id')!);
  if (!block?.textBehaviour) return false;
  const p = block.getDOMPoint(0);
  const text = p && (p.node.nodeType === 1 ? (p.node as Element) : p.node.parentElement)?.closest('[data-block-id]');
  return !!text && text !== host;
}

/** Whether a pointer press on an element is the page's, not a control's or the editor's own. */
function pagePress(editor: Editor, event: MouseEvent, keep: (target: Element) => boolean): boolean {
  if (event.button !== 0 || event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return false;
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== 'function') return false;
  const root = editor.selection.root;
  if (!root) return false;
  if (root.contains(target)) return !keep(target) && besideText(editor, target);
  if (target.closest('button, a, input, textarea, select, label, [contenteditable], [role="button"], [tabindex], [data-kelto-ui]')) return false;
  // A press on a scroll bar scrolls.
  const box = target.getBoundingClientRect();
  if (event.clientX >= box.left + target.clientLeft + target.clientWidth || event.clientY >= box.top + target.clientTop + target.clientHeight) {
    if (target.scrollHeight > target.clientHeight || target.scrollWidth > target.clientWidth) return false;
  }
  return !keep(target);
}

/**
 * Makes an element around the editor (a page and its margins) a place to click into the
 * text: a press on it beside the text (outside the editor, or inside it where no text
 * is) leaves the caret in the nearest text instead of taking the focus away or leaving
 * the caret where nothing can be typed. `keep` names the elements that keep their presses.
 */
export function followPageClicks(editor: Editor, page: HTMLElement, keep: (target: Element) => boolean = () => false): () => void {
  const onDown = (event: MouseEvent) => {
    if (editor.readonly || !pagePress(editor, event, keep)) return;
    if (placeCaretNear(editor, event.clientX, event.clientY, event.shiftKey)) event.preventDefault();
  };
  page.addEventListener('mousedown', onDown);
  return () => page.removeEventListener('mousedown', onDown);
}
