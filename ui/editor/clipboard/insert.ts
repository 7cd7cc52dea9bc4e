// Putting clipboard blocks into the document, block by block, at the caret or
// at a drop target: the first block's text joins the text before the caret,
// the last block's text takes in the text after it, whole blocks go between.
// A paste is one undo step, and nothing is deleted before the insertion point
// is known to take the paste.
import type { EditorBlock } from '../core/block';
import { wrapOrphan } from '../blocks/wrap-orphan';
import type { Editor } from '../core/editor';
import type { Fragment } from '../core/editor-io';
import { conditionBlocks } from '../core/imports';
import type { DropTarget } from '../core/transfer';
import { readRange, deleteRange } from '../input/range-delete';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { moveUid, swapUids } from '../rich/text-block';
import type { ClipboardBlock } from '../text/clipboard';
import { degradeUnknownTypes } from '../text/clipboard';
import { textRunsOnly, type TextRun } from '../text/delta';
import { afterNextFrame, Slices } from '../../lib/slices';


const endsPartial = (b: ClipboardBlock) => b.partial === 'end' || b.partial === 'both';
const hasKids = (b: ClipboardBlock) => !!b.children?.length;
const hasDelta = (b: ClipboardBlock) => Array.isArray(b.delta);
const living = (editor: Editor, b: EditorBlock) => editor.blocks.get(b.id) === b && !b.isDeleted;

/**
 * A paste of more blocks than this, or of more characters than `slicedInsertCharsFrom`, is
 * inserted in slices: a slice's blocks are committed and the page draws them before the
 * next, all of them one undo step.
 */
export const slicedInsertFrom = 400;
export const slicedInsertCharsFrom = 100_000;
/**
 * The text one slice inserts at most: the engine lays out what a slice drew in the frame
 * after it, and a million characters laid out at once hold the page for seconds.
 */
export const sliceInsertChars = 32_000;

/** The characters of a pasted block's text and its children's. */
function charsOf(block: ClipboardBlock): number {
  let n = 0;
  for (const run of textRunsOnly(block.delta)) n += run.insert.length;
  for (const child of block.children ?? []) n += charsOf(child);
  return n;
}

/** Whether the blocks between the first and the last are inserted in slices. */
function insertsInSlices(blocks: ClipboardBlock[]): boolean {
  if (blocks.length - 2 >= slicedInsertFrom) return true;
  let chars = 0;
  for (let i = 1; i < blocks.length - 1 && chars < slicedInsertCharsFrom; i++) chars += charsOf(blocks[i]);
  return chars >= slicedInsertCharsFrom;
}

function fallbackType(editor: Editor): string {
  return editor.registries.defaultBlockType ?? 'paragraph';
}

/** Applies runs at `offset` of a block's text. */
function applyAt(block: EditorBlock, offset: number, delta: unknown): number {
  const text = block.textBehaviour as RichTextBehaviour | null;
  if (!text) return 0;
  const runs = textRunsOnly(delta);
  if (!runs.length) return 0;
  const at = Math.max(0, Math.min(offset, text.length));
  text.applyDelta([...(at ? [{ retain: at }] : []), ...runs]);
  return runs.reduce((n, r) => n + r.insert.length, 0);
}

/** The class a pasted block is created with: its own, else the default type's. */
function classFor(editor: Editor, type: string) {
  return editor.registries.blockTypes.get(type) ?? editor.registries.blockTypes.get('paragraph') ?? null;
}

/** Creates a pasted block (with its children) right after `after`; answers the node the next block follows. */
export function insertPasteBlock(editor: Editor, block: ClipboardBlock, after: EditorBlock): EditorBlock | null {
  const made = makePasteBlock(editor, block, after.node.parent()?.id ?? null, (after.node.index() ?? 0) + 1);
  return made ? (wrapOrphan(editor, made) ?? made) : null;
}

/** Creates a pasted block (with its children) at the end of `parentId`'s children; no wrapping. */
export function createPasteBlock(editor: Editor, block: ClipboardBlock, parentId: string | null): EditorBlock | null {
  return makePasteBlock(editor, block, parentId);
}

/**
 * Creates a pasted block under `parentId` (at `index`, else at the end), its type degraded
 * to one this editor knows, with its text and children; null when no type takes it.
 */
function makePasteBlock(editor: Editor, block: ClipboardBlock, parentId: string | null, index?: number): EditorBlock | null {
  let b = block;
  if (!editor.registries.blockTypes.has(b.type)) {
    const [degraded] = degradeUnknownTypes([b], (t) => editor.registries.blockTypes.has(t), fallbackType(editor));
    if (!degraded || !editor.registries.blockTypes.has(degraded.type)) return null;
    b = degraded;
  }
  const Class = classFor(editor, b.type);
  if (!Class) return null;
  const made = Class.create(editor, b.type, b.props ?? {}, parentId, index);
  applyAt(made, 0, b.delta);
  for (const child of b.children ?? []) makePasteBlock(editor, child, made.id);
  return made;
}

/** The block and offset a drop target stands for; a target between blocks gets a new default block there. */
function pointOfTarget(editor: Editor, target: DropTarget): { block: EditorBlock; offset: number } | null {
  if (!living(editor, target.block)) return null;
  if (target.side === 'inside' && target.block.textBehaviour) {
    const len = target.block.textBehaviour.length;
    return { block: target.block, offset: Math.max(0, Math.min(target.offset, len)) };
  }
  const type = fallbackType(editor);
  if (!editor.registries.blockTypes.has(type)) return null;
  const node = target.block.node;
  const index = (node.index() ?? 0) + (target.side === 'after' ? 1 : 0);
  const made = editor.edits.insertPending(type, {}, node.parent()?.id ?? null, index);
  wrapOrphan(editor, made);
  return { block: made, offset: 0 };
}

/** Whether the target may become the pasted block's type: empty, top-level or in a parent that takes pasted types. */
function mayRetype(editor: Editor, target: EditorBlock, pasted: ClipboardBlock): boolean {
  if (pasted.partial !== false || pasted.type === target.type || !editor.registries.blockTypes.has(pasted.type)) return false;
  if ((target.textBehaviour?.length ?? 1) !== 0) return false;
  const parent = target.parent as (EditorBlock & { adoptsPastedTypes?: boolean }) | null;
  return parent === null || parent.adoptsPastedTypes === true;
}

function retype(target: EditorBlock, pasted: ClipboardBlock): EditorBlock {
  target.retype(pasted.type, pasted.props ?? {});
  return target;
}

function finish(editor: Editor, caret: { block: EditorBlock; offset: number } | null): Promise<void> {
  editor.history.isolate();
  const done = editor.commit();
  if (caret) {
    const { block, offset } = caret;
    void done.then(() => editor.caret.place(editor.blocks.get(block.id) ?? block, offset));
  }
  editor.host.view?.revealCaret();
  return done;
}

/**
 * Inserts a fragment at a drop target or at the selection; answers whether
 * anything was inserted. The selection is deleted only once the place where
 * the paste goes is known to take text.
 */
export async function insertFragment(editor: Editor, fragment: Fragment, options: { at?: DropTarget | null } = {}): Promise<boolean> {
  editor.selection.sync();
  const blocks = conditionBlocks(editor, fragment.blocks ?? [], { assets: fragment.assets, external: fragment.external === true });
  if (!blocks.length) return false;

  let point: { block: EditorBlock; offset: number } | null;
  if (options.at) {
    point = pointOfTarget(editor, options.at);
    if (!point) return false;
  } else {
    const sel = editor.selection;
    const anchor = sel.anchorBlock;
    if (sel.isCollapsed && anchor) point = { block: anchor, offset: anchor.selection?.from ?? 0 };
    else {
      const range = readRange(editor);
      if (!range) return false;
      // The deletion leaves the caret in the start block: it must take text, else nothing is deleted.
      if (!range.startBlock.textBehaviour) {
        editor.warn('insertFragment: anchorBlock has no text behaviour');
        return false;
      }
      point = deleteRange(editor, range);
      if (point) point = { block: editor.blocks.get(point.block.id) ?? point.block, offset: point.offset };
    }
  }
  if (!point) return false;
  const target = point.block;
  const offset = point.offset;
  const text = target.textBehaviour as RichTextBehaviour | null;
  if (!text) {
    editor.warn('insertFragment: anchorBlock has no text behaviour');
    return false;
  }

  // The block may take the paste whole (list items, toggles, regions).
  const accepted = target.acceptPaste(blocks, { offset });
  if (accepted) {
    const caret = typeof accepted === 'object' && (accepted as { block?: EditorBlock }).block ? (accepted as { block: EditorBlock; offset: number }) : null;
    await finish(editor, caret);
    return true;
  }

  const first = blocks[0];
  const firstRetypes = mayRetype(editor, target, first);
  const merges = (b: ClipboardBlock) => !hasKids(b) && hasDelta(b);

  // One simple block: its text goes in at the caret.
  if (blocks.length === 1 && !hasKids(first) && (hasDelta(first) || firstRetypes)) {
    const kept = firstRetypes ? retype(target, first) : target;
    const n = applyAt(kept, offset, first.delta);
    await finish(editor, { block: kept, offset: offset + n });
    return true;
  }

  // The text after the caret waits for the end of the paste.
  const tail: TextRun[] = text.slice(offset, text.length);
  const targetType = target.type;
  const targetProps = (target as EditorBlock & { clipboardProps?: Record<string, unknown> }).clipboardProps ?? {};
  if (tail.length) text.delete(offset, text.length);

  let caret: { block: EditorBlock; offset: number } | null = null;
  let after: EditorBlock = target;
  let firstMerged = false;
  if (merges(first) || firstRetypes) {
    const kept = firstRetypes ? retype(target, first) : target;
    const n = applyAt(kept, offset, first.delta);
    caret = { block: kept, offset: offset + n };
    after = kept;
    firstMerged = true;
  } else {
    after = insertPasteBlock(editor, first, target) ?? target;
  }

  // A paste inserted in slices commits once a slice: its commits make one undo step.
  const grouped = insertsInSlices(blocks);
  if (grouped) editor.history.manager.groupStart();
  try {
    after = await insertMiddle(editor, blocks, after, grouped);
    return await insertEnd(editor, { blocks, after, target, offset, tail, targetType, targetProps, caret, firstMerged });
  } finally {
    if (grouped) editor.history.manager.groupEnd();
  }
}

interface PasteEnd {
  blocks: ClipboardBlock[];
  after: EditorBlock;
  target: EditorBlock;
  offset: number;
  tail: TextRun[];
  targetType: string;
  targetProps: Record<string, unknown>;
  caret: { block: EditorBlock; offset: number } | null;
  firstMerged: boolean;
}

/** The last pasted block, the text that was after the caret, the target's uid, and the caret. */
async function insertEnd(editor: Editor, end: PasteEnd): Promise<boolean> {
  const { blocks, after, target, offset, tail, targetType, targetProps, firstMerged } = end;
  let caret = end.caret;
  const last = blocks[blocks.length - 1];

  const placeTail = (behind: EditorBlock): EditorBlock | null => {
    const holder = insertPasteBlock(editor, { type: targetType, props: targetProps, delta: tail, partial: false }, behind);
    return holder;
  };
  let tailBlock: EditorBlock | null = null;
  if (blocks.length >= 2) {
    if (!hasKids(last)) {
      if (!tail.length) {
        const made = insertPasteBlock(editor, last, after);
        const textOf = made ? lastText(made) : null;
        caret = textOf ? { block: textOf, offset: textOf.textBehaviour!.length } : caret;
      } else if (endsPartial(last) || last.type === fallbackType(editor)) {
        const joined = insertPasteBlock(editor, { type: targetType, props: targetProps, delta: [...textRunsOnly(last.delta), ...tail], partial: false }, after);
        tailBlock = joined;
        const n = textRunsOnly(last.delta).reduce((k, r) => k + r.insert.length, 0);
        caret = joined?.textBehaviour ? { block: lastText(joined)!, offset: n } : caret;
      } else {
        const made = insertPasteBlock(editor, last, after) ?? after;
        tailBlock = placeTail(made);
        caret = tailBlock ? { block: lastText(tailBlock) ?? tailBlock, offset: 0 } : caret;
      }
    } else {
      const made = insertPasteBlock(editor, last, after) ?? after;
      if (tail.length) {
        tailBlock = placeTail(made);
        caret = tailBlock ? { block: lastText(tailBlock) ?? tailBlock, offset: 0 } : caret;
      } else {
        const textOf = lastText(made);
        caret = textOf ? { block: textOf, offset: textOf.textBehaviour!.length } : caret;
      }
    }
  } else if (!firstMerged) {
    if (tail.length) {
      tailBlock = placeTail(after);
      caret = tailBlock ? { block: lastText(tailBlock) ?? tailBlock, offset: 0 } : caret;
    } else {
      const textOf = lastText(after);
      caret = textOf ? { block: textOf, offset: textOf.textBehaviour!.length } : caret;
    }
  }

  // A paste at the very start of a text: the target's uid follows its text into the block that holds it now;
  // a target that took nothing of the paste is left empty and goes.
  const holder = tailBlock ? lastText(tailBlock) : null;
  if (offset === 0 && tail.length && holder) {
    if (!firstMerged && !(target as EditorBlock & { children?: EditorBlock[] }).children?.length) {
      moveUid(editor, target, holder);
      if (living(editor, target)) target.destroy();
    } else swapUids(editor, target, holder);
  }

  await finish(editor, caret);
  return true;
}

/**
 * The blocks between the first and the last, each after the one before; a long run in
 * slices. A block the writer removed meanwhile leaves the rest to follow the document's last block.
 */
async function insertMiddle(editor: Editor, blocks: ClipboardBlock[], after: EditorBlock, sliced: boolean): Promise<EditorBlock> {
  const end = blocks.length - 1;
  if (!sliced) {
    for (let i = 1; i < end; i++) after = insertPasteBlock(editor, blocks[i], after) ?? after;
    return after;
  }
  const slices = new Slices({ turn: () => afterNextFrame() });
  let chars = 0;
  for (let i = 1; i < end; i++) {
    after = insertPasteBlock(editor, blocks[i], after) ?? after;
    chars += charsOf(blocks[i]);
    if (!slices.due && chars < sliceInsertChars) continue;
    chars = 0;
    await editor.commit();
    await slices.turn();
    if (!living(editor, after)) after = editor.blocks.get(after.id) ?? editor.lastVisibleBlock ?? after;
  }
  return after;
}

/** The last block holding text in a block's subtree (itself included). */
function lastText(block: EditorBlock): EditorBlock | null {
  const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
  if (kids?.length) {
    for (let i = kids.length - 1; i >= 0; i--) {
      const hit = lastText(kids[i]);
      if (hit) return hit;
    }
  }
  return block.textBehaviour ? block : null;
}

/** Plain text into one block: line ends become `\n`, the selection (or nothing at a drop offset) is replaced. */
export async function insertPlainText(editor: Editor, block: EditorBlock, data: string, at?: number): Promise<void> {
  const text = block.textBehaviour;
  if (!text) return;
  const value = data.replace(/\r\n?/g, '\n');
  let from = at ?? block.selection?.from ?? text.length;
  let to = at ?? block.selection?.to ?? from;
  if (from > to) [from, to] = [to, from];
  if (to > from) text.delete(from, to);
  if (value) {
    text.insert(from, value);
    text.settleMarks?.(from, value.length);
  }
  await finish(editor, { block, offset: from + value.length });
}
