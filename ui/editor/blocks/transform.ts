// Shared pieces of the block types: retyping, data observation, the typed
// shortcuts at a block's start, and reading the pending tree operations.
import type { LoroEventBatch, LoroDoc } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import type { ClipboardBlock } from '../text/clipboard';
import { textRunsOnly } from '../text/delta';
import { uncommittedOps } from '../core/pending';
import { nodeOfData } from '../core/block-index';

/** A block type with its own way of changing type (list items). */
export interface Retypable {
  retypeTo(type: string, props: Record<string, unknown>): EditorBlock | null;
}

function hasRetype(b: EditorBlock): b is EditorBlock & Retypable {
  return typeof (b as unknown as Retypable).retypeTo === 'function';
}

/** Retypes a block without committing; answers the block now holding its text. */
export function retypeBlock(block: EditorBlock, type: string, props: Record<string, unknown> = {}): EditorBlock | null {
  if (hasRetype(block)) return block.retypeTo(type, props);
  block.retype(type, props);
  return block;
}

/** `block:transform`: retypes the anchor block in one commit, the caret kept at its offset. */
export async function transformAnchor(editor: Editor, type: string, props: Record<string, unknown> = {}): Promise<boolean> {
  const block = editor.selection.anchorBlock;
  if (!block || !editor.registries.blockTypes.has(type)) return false;
  const offset = block.selection?.from ?? 0;
  const kept = retypeBlock(block, type, props);
  await editor.commit();
  const now = kept ? (editor.blocks.get(kept.id) ?? kept) : null;
  if (now) editor.caret.place(now, Math.min(offset, now.textBehaviour?.length ?? 0));
  return true;
}

/** Calls `fn` whenever one of `keys` of the block's data changes. */
export function watchData(block: EditorBlock & { readonly editor: Editor }, keys: string[], fn: () => void): () => void {
  // Through the editor's one subscription to the tree: no block subscribes to its own data.
  const unsubscribe = block.editor.mirror.listenToData(block.id, (updated) => {
    // A retyped block has a new object over the same node: this one stops listening.
    if (block.editor.blocks.peek(block.id) !== block) {
      unsubscribe();
      return;
    }
    if (keys.some((k) => updated.includes(k))) fn();
  });
  return block.editor.track(unsubscribe);
}

/** The collapsed caret offset of a block, or null. */
export function caretOf(block: EditorBlock): number | null {
  const s = block.selection;
  return s && s.isCollapsed ? s.from : null;
}

/** Whether an event is Backspace with a collapsed caret at the block's start. */
export function isBackspaceAtStart(event: InputEvent, block: EditorBlock): boolean {
  return event.inputType === 'deleteContentBackward' && caretOf(block) === 0;
}

/** Whether the whole text before the caret matches `pattern` and a space is typed. */
export function spaceAfter(event: InputEvent, block: EditorBlock, pattern: RegExp): RegExpExecArray | null {
  if (event.inputType !== 'insertText' || event.data !== ' ') return null;
  const at = caretOf(block);
  const text = block.textBehaviour;
  if (at === null || !text) return null;
  return pattern.exec(text.string.slice(0, at));
}

/**
 * The shortcut step: the typed space is committed as typing, then the marker
 * and the space are deleted and `fn` transforms the block; the caret goes to
 * the start of the block `fn` answers.
 */
export function runShortcut(editor: Editor, block: EditorBlock, markerLength: number, fn: (block: EditorBlock) => EditorBlock | null | void): void {
  let result: EditorBlock = block;
  // The caret is placed once the transformation is committed and drawn.
  void editor
    .shortcut(block, ' ', (behaviour) => {
      (behaviour as RichTextBehaviour).delete(0, markerLength + 1);
      result = fn(block) ?? block;
    })
    .then(() => editor.caret.place(result, 0));
}

export interface PendingTreeOp {
  type: 'create' | 'move' | 'delete';
  target: string;
  parent: string | null;
}

/** The uncommitted tree operations and the nodes whose `type` or `listType` was written. */
export function pendingTreeOps(doc: LoroDoc, treeName = 'blocks'): { ops: PendingTreeOp[]; changed: Set<string> } | null {
  if (doc.getPendingTxnLength() === 0) return null;
  const json = uncommittedOps(doc);
  if (!json) return null;
  const treeCid = `cid:root-${treeName}:Tree`;
  const ops: PendingTreeOp[] = [];
  const changed = new Set<string>();
  for (const change of json.changes ?? []) {
    for (const op of change.ops ?? []) {
      const c = op.content as { type?: string; target?: string; parent?: string | null; key?: string };
      if (op.container === treeCid) {
        if (c.type === 'create' || c.type === 'move' || c.type === 'delete') ops.push({ type: c.type, target: String(c.target), parent: c.parent ?? null });
        continue;
      }
      if (c.type === 'insert' && (c.key === 'type' || c.key === 'listType')) {
        const id = nodeOfData(op.container);
        if (id) changed.add(id);
      }
    }
  }
  return { ops, changed };
}

/** Creates a clipboard block (and its children) at a place; unknown types become paragraphs. */
export function createClipboardBlock(editor: Editor, block: ClipboardBlock, parentId: string | null, index?: number): EditorBlock | null {
  const type = editor.registries.blockTypes.has(block.type) ? block.type : editor.registries.blockTypes.has('paragraph') ? 'paragraph' : null;
  if (!type) return null;
  const made = editor.registries.blockTypes.get(type)!.create(editor, type, block.props ?? {}, parentId, index);
  const runs = textRunsOnly(block.delta);
  if (runs.length) (made.textBehaviour as RichTextBehaviour | null)?.applyDelta(runs);
  for (const child of block.children ?? []) createClipboardBlock(editor, child, made.id);
  return made;
}

