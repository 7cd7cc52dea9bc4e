// Pasting several blocks into a list item: pasted items join the list at
// the caret, the text after the caret follows the last of them.
import type { TreeID } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import type { ClipboardBlock } from '../text/clipboard';
import { textRunsOnly } from '../text/delta';
import { createClipboardBlock } from '../blocks/transform';

interface Piece {
  kind: 'item' | 'text' | 'foreign';
  block: ClipboardBlock;
}

interface ItemLike extends EditorBlock {
  text: RichTextBehaviour;
  isTodo: boolean;
  children: EditorBlock[];
  sublists: EditorBlock[];
}

const startsPartial = (b: ClipboardBlock) => b.partial === 'start' || b.partial === 'both';
const endsPartial = (b: ClipboardBlock) => b.partial === 'end' || b.partial === 'both';

function classify(blocks: ClipboardBlock[]): Piece[] {
  const pieces: Piece[] = [];
  blocks.forEach((b, i) => {
    const childless = !b.children?.length;
    if (b.type === 'list' && !childless) for (const c of b.children!) pieces.push({ kind: c.type === 'list-item' ? 'item' : 'foreign', block: c });
    else if (b.type === 'list-item') {
      const edge = childless && ((i === 0 && startsPartial(b)) || (i === blocks.length - 1 && endsPartial(b)));
      pieces.push({ kind: edge ? 'text' : 'item', block: b });
    } else if (b.type === 'paragraph' && childless) pieces.push({ kind: 'text', block: b });
    else pieces.push({ kind: 'foreign', block: b });
  });
  return pieces;
}

function deepestText(block: EditorBlock): EditorBlock | null {
  const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
  if (kids) {
    for (let i = kids.length - 1; i >= 0; i--) {
      const hit = deepestText(kids[i]);
      if (hit) return hit;
    }
  }
  return block.textBehaviour ? block : null;
}

/** The paste into a list item; null leaves it to the generic paste. */
export function pasteIntoItem(editor: Editor, item: ItemLike, blocks: ClipboardBlock[], offsetOption?: number): boolean | null {
  if (!blocks.length) return null;
  if (blocks.length === 1 && !blocks[0].children?.length && blocks[0].type !== 'list' && blocks[0].type !== 'list-item') return null;
  const listNode = item.node.parent();
  if (!listNode) return null;
  const todo = item.isTodo;
  const text = item.text;
  const offset = Math.max(0, Math.min(offsetOption ?? item.selection?.from ?? text.length, text.length));
  const pieces = classify(blocks);

  // Cut the item at the caret: its tail waits in a new item after it.
  const tailRuns = text.slice(offset, text.length);
  const hadTail = tailRuns.length > 0;
  text.delete(offset, text.length);
  const tail = editor.edits.insertPending('list-item', todo ? { checked: false } : {}, listNode.id, (item.node.index() ?? 0) + 1) as ItemLike;
  tail.text.applyDelta(tailRuns);
  if (hadTail) for (const sub of item.sublists) editor.tree.move(sub.id as TreeID, tail.id as TreeID);

  const made: EditorBlock[] = [];
  let rest = pieces;
  const first = pieces[0];
  if (first.kind !== 'foreign' && (first.kind === 'text' || startsPartial(first.block) || (offset === 0 && !hadTail))) {
    text.applyDelta([...(text.length ? [{ retain: text.length }] : []), ...textRunsOnly(first.block.delta)]);
    for (const c of first.block.children ?? []) createClipboardBlock(editor, c, item.id);
    made.push(item);
    rest = pieces.slice(1);
  } else if (offset === 0 && item.children.length === 0 && (item.node.children() ?? []).length === 0) item.destroy();

  let foreignSeen = false;
  let after: EditorBlock | null = null; // once a foreign block came, blocks go after this one
  for (const piece of rest) {
    if (!foreignSeen && piece.kind !== 'foreign') {
      const props = todo ? { checked: piece.block.props?.checked === true } : {};
      const block = createClipboardBlock(editor, { ...piece.block, type: 'list-item', props }, listNode.id, tail.node.index() ?? undefined);
      if (block) made.push(block);
      continue;
    }
    if (!foreignSeen) {
      foreignSeen = true;
      // Split the list at the tail: the tail and what follows go into a list after the pasted blocks.
      const listType = listNode.data.get('listType');
      const following = (listNode.children() ?? []).slice(tail.node.index() ?? 0);
      const parentId = listNode.parent()?.id ?? null;
      const below = editor.edits.insertPending('list', { listType }, parentId, (listNode.index() ?? 0) + 1);
      for (const n of following) editor.tree.move(n.id as TreeID, below.id as TreeID);
      after = { node: listNode } as EditorBlock;
    }
    const anchor = after!.node;
    const block = createClipboardBlock(editor, piece.block, anchor.parent()?.id ?? null, (anchor.index() ?? 0) + 1);
    if (block) {
      made.push(block);
      after = block;
    }
  }

  const last = pieces[pieces.length - 1];
  const lastMade = made[made.length - 1];
  if (!foreignSeen && lastMade && (last.kind === 'text' || (last.kind === 'item' && endsPartial(last.block)))) {
    const lastText = (lastMade as ItemLike).text;
    const at = lastText.length;
    lastText.applyDelta([...(at ? [{ retain: at }] : []), ...tail.text.delta]);
    for (const sub of (tail.node.children() ?? []).slice()) editor.tree.move(sub.id as TreeID, lastMade.id as TreeID);
    tail.destroy();
    editor.caret.place(lastMade, at);
  } else {
    const tailEmpty = tail.text.length === 0 && (tail.node.children() ?? []).length === 0;
    if (tailEmpty && !tail.isDeleted) tail.destroy();
    const target = lastMade ? deepestText(lastMade) : null;
    if (target && target.textBehaviour && !(foreignSeen && !target.textBehaviour.length && !tailEmpty)) editor.caret.place(target, target.textBehaviour.length);
    else if (!tail.isDeleted) editor.caret.place(tail, 0);
  }
  void editor.commit();
  return true;
}
