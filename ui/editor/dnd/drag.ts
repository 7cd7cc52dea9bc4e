// Dragging: a selection dragged inside the editor moves (or, with Ctrl or
// Alt, copies); content and files dropped from elsewhere are pasted where the
// pointer is. The drop target under the pointer is observable, so the views
// draw the drop indicator from it.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { deleteRange, readRange, type EditorRange } from '../input/range-delete';
import { caretAtPoint } from '../input/point-caret';
import { endOfDocument, filesOf, pasteData, writeSelection } from '../clipboard/clipboard';
import type { DataLike, DropTarget } from '../core/transfer';
import { KELTO_JSON } from '../clipboard/interpreters';

export const DRAG_TYPE = 'application/x-kelto-drag';

export interface DragSource {
  token: string;
  range: EditorRange;
}

const sources = new WeakMap<Editor, DragSource>();

function elementOf(node: EventTarget | Node | null): Element | null {
  if (!node || !(node instanceof Node)) return null;
  return node.nodeType === 1 ? (node as Element) : node.parentElement;
}

/** Whether the editor handles an event: inside its own root, not in a control, not while composing. */
export function handles(editor: Editor, event: Event): boolean {
  const root = editor.selection.root;
  const el = elementOf(event.target);
  if (!root || !el || el.closest('[data-kelto-root]') !== root) return false;
  if (el.closest('[data-kelto-ui], input, textarea, select')) return false;
  return !editor.composing;
}

export function setDropTarget(editor: Editor, target: DropTarget | null): void {
  const was = editor.dropTarget as DropTarget | null;
  if (was === target) return;
  if (was && target && was.block === target.block && was.offset === target.offset && was.side === target.side && was.kind === target.kind) return;
  editor.setDropTarget(target);
}

/** Whether Ctrl or Alt is held: from the event, else from the host where the web view's drag events lack them. */
function copying(editor: Editor, event: DragEvent): boolean {
  if (event.ctrlKey || event.altKey) return true;
  const held = editor.host.dragModifiers?.();
  return !!held && (held.ctrl || held.alt);
}

function token(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

export function handleDragStart(editor: Editor, event: DragEvent): void {
  sources.delete(editor);
  setDropTarget(editor, null);
  if (!handles(editor, event)) return;
  const el = elementOf(event.target);
  const data = event.dataTransfer;
  const cancel = () => event.preventDefault();
  if (!data || el?.closest('img, a[href], [draggable="true"]')) return cancel();
  editor.selection.sync();
  if (editor.selection.isCollapsed) return cancel();
  if (!editor.registries.pasteInterpreters.some((p) => p.format === KELTO_JSON)) return cancel();
  const range = readRange(editor);
  if (!range || !writeSelection(editor, data, range)) return cancel();
  const t = token();
  data.setData(DRAG_TYPE, t);
  data.effectAllowed = editor.readonly ? 'copy' : 'copyMove';
  sources.set(editor, { token: t, range });
}

/** What a drag carries: a move of this editor's selection, content, files, or nothing the editor takes. */
function kindOf(editor: Editor, event: DragEvent): DropTarget['kind'] | null {
  const data = event.dataTransfer;
  const types = data ? Array.from(data.types) : [];
  if (sources.has(editor) && types.includes(DRAG_TYPE)) return copying(editor, event) ? 'content' : 'move';
  if (types.includes(KELTO_JSON) && editor.registries.pasteInterpreters.some((p) => p.format === KELTO_JSON)) return 'content';
  if (editor.registries.pasteFileHandlers.length && (types.includes('Files') || (data && filesOf(data as unknown as DataLike).length))) return 'files';
  if (editor.registries.pasteInterpreters.some((p) => types.includes(p.format))) return 'content';
  return null;
}

export function handleDragOver(editor: Editor, event: DragEvent): void {
  const data = event.dataTransfer;
  if (editor.readonly) {
    if (data) data.dropEffect = 'none';
    setDropTarget(editor, null);
    return;
  }
  if (!handles(editor, event)) {
    setDropTarget(editor, null);
    return;
  }
  const kind = kindOf(editor, event);
  if (!kind) {
    if (data) data.dropEffect = 'none';
    setDropTarget(editor, null);
    return;
  }
  const found = dropTargetAt(editor, event.clientX, event.clientY);
  event.preventDefault();
  const source = sources.get(editor);
  if (kind === 'move' && found && source && insideRange(found, source.range)) {
    if (data) data.dropEffect = 'none';
    setDropTarget(editor, null);
    return;
  }
  if (data) {
    const allowed = data.effectAllowed;
    const wanted = kind === 'move' ? 'move' : 'copy';
    if (!allowed || allowed === 'uninitialized' || allowed === 'all' || allowed.toLowerCase().includes(wanted)) data.dropEffect = wanted;
    else if (allowed.toLowerCase().includes('copy')) data.dropEffect = 'copy';
    else if (allowed.toLowerCase().includes('move')) data.dropEffect = 'move';
    else data.dropEffect = 'link';
  }
  setDropTarget(editor, found ? { ...found, kind } : null);
}

export function handleDragLeave(editor: Editor, event: DragEvent): void {
  const root = editor.selection.root;
  const to = event.relatedTarget as Node | null;
  if (root && to && root.contains(to)) return;
  setDropTarget(editor, null);
}

export function handleDragEnd(editor: Editor): void {
  sources.delete(editor);
  setDropTarget(editor, null);
}

export function handleDrop(editor: Editor, event: DragEvent): void {
  if (!handles(editor, event)) return;
  event.preventDefault();
  const source = sources.get(editor);
  sources.delete(editor);
  setDropTarget(editor, null);
  if (editor.readonly || !event.dataTransfer) return;
  const target = dropTargetAt(editor, event.clientX, event.clientY) ?? endOfDocument(editor);
  const root = editor.selection.root;
  if (root && document.activeElement !== root && !root.contains(document.activeElement)) root.focus({ preventScroll: true });
  editor.host.view?.revealCaret();
  const data = event.dataTransfer as unknown as DataLike;
  const move = !!source && data.getData(DRAG_TYPE) === source.token && !copying(editor, event);
  if (target) void dropAt(editor, data, target, move ? { source } : {});
}

/** Pastes a data object at a drop target; with `source`, moves the dragged range there. */
export async function dropAt(editor: Editor, data: DataLike, target: DropTarget, options: { source?: DragSource } = {}): Promise<boolean> {
  if (editor.readonly) return false;
  let at: DropTarget = target;
  const source = options.source;
  if (source) {
    const { range } = source;
    const alive = (b: EditorBlock) => editor.blocks.get(b.id) === b && !b.isDeleted;
    if (!alive(range.startBlock) || !alive(range.endBlock) || !alive(target.block) || insideRange(target, range)) return false;
    const json = data.getData(KELTO_JSON);
    const interpreter = editor.registries.pasteInterpreters.find((p) => p.format === KELTO_JSON);
    const fragment = interpreter && json ? (interpreter.interpret(json, { editor }) as { blocks?: unknown[] } | null) : null;
    if (!fragment?.blocks?.length) return false;
    const endText = range.endBlock.textBehaviour?.length ?? 0;
    const deleted = deleteRange(editor, range);
    if (!deleted) return false;
    at = shiftTarget(editor, target, range, endText);
  }
  return pasteData(editor, data, at);
}

/** A target inside the range's end block, measured in the text as it is after the range was deleted. */
function shiftTarget(editor: Editor, target: DropTarget, range: EditorRange, endLength: number): DropTarget {
  if (target.side !== 'inside' || target.block !== range.endBlock) return target;
  const { startBlock, startOffset, endBlock, endOffset } = range;
  if (startBlock === endBlock) {
    const from = Math.min(startOffset, endOffset);
    const to = Math.max(startOffset, endOffset);
    return target.offset >= to ? { ...target, offset: target.offset - (to - from) } : target;
  }
  if (editor.blocks.get(endBlock.id) !== endBlock || endBlock.isDeleted) {
    return { ...target, block: startBlock, offset: startOffset + (target.offset - endOffset) };
  }
  void endLength;
  return { ...target, offset: Math.max(0, target.offset - endOffset) };
}

/** Whether a drop target lies inside a selection range. */
export function insideRange(target: DropTarget, range: EditorRange): boolean {
  const { startBlock, startOffset, endBlock, endOffset } = range;
  const b = target.block;
  if (target.side === 'inside') {
    if (b === startBlock && b === endBlock) return target.offset >= Math.min(startOffset, endOffset) && target.offset <= Math.max(startOffset, endOffset);
    if (b === startBlock) return target.offset >= startOffset;
    if (b === endBlock) return target.offset <= endOffset;
  } else if (b === startBlock || b === endBlock) return false;
  const el = b.element;
  const a = startBlock.element;
  const z = endBlock.element;
  if (!el || !a || !z || el === a || el === z) return false;
  // An element that contains another counts as before it.
  const before = (x: Element, y: Element) => x.contains(y) || !!(x.compareDocumentPosition(y) & Node.DOCUMENT_POSITION_FOLLOWING);
  return before(a, el) && before(el, z);
}

// ---- the drop target under the pointer --------------------------------------------

function blockOfElement(editor: Editor, el: Element | null): EditorBlock | null {
  const root = editor.selection.root;
  const host = el?.closest('[data-block-id]');
  if (!host || !root?.contains(host)) return null;
  const block = editor.blocks.get(host.getAttribute('data-block-id')!);
  return block && !block.isDeleted ? block : null;
}

function hasChildren(block: EditorBlock): boolean {
  return ((block as EditorBlock & { children?: EditorBlock[] }).children?.length ?? 0) > 0;
}

function targetIn(editor: Editor, block: EditorBlock, x: number, y: number, useCaret: boolean): DropTarget | null {
  const el = block.element;
  if (!el) return null;
  const box = el.getBoundingClientRect();
  const below = y > box.top + box.height / 2;
  const text = block.textBehaviour;
  if (!text) return hasChildren(block) ? null : { block, offset: 0, side: below ? 'after' : 'before' };
  if (useCaret) {
    const caret = caretAtPoint(x, y);
    if (caret && caret.node.nodeType === 3 && el.contains(caret.node) && !elementOf(caret.node)?.closest('[data-kelto-inert], [data-kelto-ui]') && blockOfElement(editor, elementOf(caret.node)) === block) {
      const offset = text.offsetOf(caret.node, caret.offset);
      if (offset !== null) return { block, offset: Math.min(offset, text.length), side: 'inside' };
    }
  }
  return { block, offset: below ? text.length : 0, side: 'inside' };
}

/** The drop target under a point of the window, or null. */
export function dropTargetAt(editor: Editor, x: number, y: number): DropTarget | null {
  const root = editor.selection.root;
  if (!root) return null;
  const hit = document.elementFromPoint(x, y);
  if (hit && root.contains(hit) && !hit.closest('[data-kelto-ui]')) {
    const block = blockOfElement(editor, hit);
    if (block && (block.textBehaviour || !hasChildren(block))) {
      const t = targetIn(editor, block, x, y, true);
      if (t) return t;
    }
  }
  // Else the nearest block vertically (0 inside its box; on a tie the shorter box).
  let best: { block: EditorBlock; distance: number; height: number } | null = null;
  for (const el of root.querySelectorAll('[data-block-id]')) {
    const block = blockOfElement(editor, el);
    if (!block || block.element !== el || (!block.textBehaviour && hasChildren(block))) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const distance = y < box.top ? box.top - y : y > box.bottom ? y - box.bottom : 0;
    if (!best || distance < best.distance || (distance === best.distance && box.height < best.height)) best = { block, distance, height: box.height };
  }
  return best ? targetIn(editor, best.block, x, y, false) : null;
}
