// Selection records anchored to CRDT cursors, so a selection survives undo,
// redo and changes imported from elsewhere.
import { Cursor, type LoroDoc } from 'loro-crdt';
import type { BlockEditor, EditorBlock } from './block';

export interface SelectionPoint {
  blockId: string;
  path: number[];
  offset: number;
  length?: number;
  container: string | null;
  role: 'start' | 'end';
  next: Uint8Array | null;
  prev: Uint8Array | null;
}

export interface SelectionRecord {
  anchor: SelectionPoint;
  focus: SelectionPoint;
}

function pathOf(block: EditorBlock): number[] {
  const path: number[] = [];
  for (let b: EditorBlock | null = block; b; b = b.parent) path.unshift(b.index);
  return path;
}

export function pointAt(block: EditorBlock, offset: number, role: 'start' | 'end'): SelectionPoint {
  const text = block.textBehaviour;
  const point: SelectionPoint = { blockId: block.id, path: pathOf(block), offset, container: null, role, next: null, prev: null };
  if (!text) return point;
  const clamped = Math.max(0, Math.min(offset, text.length));
  point.offset = clamped;
  point.length = text.length;
  point.container = text.container.id;
  point.next = text.container.getCursor(clamped, 0)?.encode() ?? null;
  point.prev = clamped > 0 ? (text.container.getCursor(clamped - 1, 0)?.encode() ?? null) : null;
  return point;
}

/** A caret record without cursors (a bare point). */
export function bareCaret(block: EditorBlock, offset: number): SelectionRecord {
  const point: SelectionPoint = { blockId: block.id, path: pathOf(block), offset, container: null, role: 'end', next: null, prev: null };
  return { anchor: point, focus: point };
}

function cursorPos(doc: LoroDoc, bytes: Uint8Array | null): { offset: number; deleted: boolean } | null {
  if (!bytes) return null;
  try {
    const pos = doc.getCursorPos(Cursor.decode(bytes));
    if (!pos) return null;
    return { offset: pos.offset, deleted: pos.update !== undefined };
  } catch {
    return null;
  }
}

function firstTextBlock(editor: BlockEditor, from?: EditorBlock): EditorBlock | null {
  if (from?.textBehaviour) return from;
  const p = (b: EditorBlock) => !!b.textBehaviour;
  if (from) return from.findForward(p);
  for (const top of editor.children) {
    if (p(top)) return top;
    const hit = top.findForward(p);
    if (hit) return hit;
  }
  return null;
}

/** The block and offset a point stands for now; null when it cannot be resolved. */
export function resolvePoint(editor: BlockEditor, point: SelectionPoint, allowFallback: boolean): { block: EditorBlock; offset: number } | null {
  const block = editor.blocks.get(point.blockId);
  const text = block?.textBehaviour;
  if (block && !block.isDeleted && text) {
    const length = text.length;
    if (point.container !== null && point.container === text.container.id) {
      const next = cursorPos(editor.doc, point.next);
      let prev = cursorPos(editor.doc, point.prev);
      if (prev) prev = { offset: prev.offset + 1, deleted: prev.deleted };
      else if (!point.prev && point.offset === 0) prev = { offset: 0, deleted: false };
      let offset: number;
      if (next && prev) {
        if (next.deleted === prev.deleted) {
          if (next.deleted && length === point.length) offset = point.offset;
          else offset = point.role === 'start' && !prev.deleted ? prev.offset : next.offset;
        } else offset = next.deleted ? prev.offset : next.offset;
      } else if (next || prev) offset = (next ?? prev)!.offset;
      else offset = point.offset;
      return { block, offset: Math.max(0, Math.min(offset, length)) };
    }
    return { block, offset: Math.max(0, Math.min(point.offset, length)) };
  }
  if (block && !block.isDeleted && !text) return allowFallback ? { block, offset: 0 } : null;
  if (!allowFallback) return null;
  let level: readonly EditorBlock[] = editor.children;
  let found: EditorBlock | null = null;
  for (const i of point.path) {
    const b = level[Math.min(i, level.length - 1)];
    if (!b) break;
    found = b;
    const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
    if (!kids?.length) break;
    level = kids;
  }
  const target = firstTextBlock(editor, found ?? undefined) ?? firstTextBlock(editor);
  if (!target) return null;
  return { block: target, offset: Math.max(0, Math.min(point.offset, target.textBehaviour!.length)) };
}
