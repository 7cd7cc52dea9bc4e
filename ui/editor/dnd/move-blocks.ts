// Moving the selected blocks up or down among their siblings. The run of
// siblings that covers both ends of the selection stays where it is in the
// tree: its neighbour moves to the other side of it, in one transaction.
import type { EditorBlock } from '../core/block';
import type { CommandDefinition } from '../core/contract';
import type { Editor } from '../core/editor';
import { revealBlockCaret } from './caret-view';
import { positionIn } from '../core/lazy-list';

function pathOf(block: EditorBlock): EditorBlock[] {
  const path: EditorBlock[] = [block];
  for (let p = block.parent as EditorBlock | null; p; p = p.parent as EditorBlock | null) path.unshift(p);
  return path;
}

function siblingsAt(editor: Editor, path: EditorBlock[], level: number): readonly EditorBlock[] {
  return level === 0 ? editor.children : ((path[level - 1] as EditorBlock & { children: EditorBlock[] }).children ?? []);
}

/** The sibling run that covers both blocks: the outer one alone when one holds the other. */
export function coveringRun(editor: Editor, a: EditorBlock, b: EditorBlock): EditorBlock[] {
  const pa = pathOf(a);
  const pb = pathOf(b);
  let k = 0;
  while (k < pa.length && k < pb.length && pa[k] === pb[k]) k++;
  if (k === pa.length) return [a];
  if (k === pb.length) return [b];
  const siblings = siblingsAt(editor, pa, k);
  const i = positionIn(siblings, pa[k]);
  const j = positionIn(siblings, pb[k]);
  return siblings.slice(Math.min(i, j), Math.max(i, j) + 1);
}

function resolveBlock(editor: Editor, value: unknown): EditorBlock | null {
  if (typeof value === 'string') return editor.blocks.get(value) ?? null;
  if (value && typeof value === 'object' && typeof (value as EditorBlock).id === 'string') return editor.blocks.get((value as EditorBlock).id) ?? null;
  return null;
}

/** `block:move-up` / `block:move-down`; succeeds even when nothing can move. */
export function moveBlocks(editor: Editor, by: -1 | 1, data?: unknown): boolean {
  const given = resolveBlock(editor, (data as { block?: unknown } | undefined)?.block);
  const sel = editor.selection;
  const first = given ?? sel.anchorBlock ?? sel.focusBlock;
  const second = given ?? sel.focusBlock ?? sel.anchorBlock;
  if (!first || !second) return true;
  const run = coveringRun(editor, first, second);
  if (!run.length) return true;
  const top = run[0];
  const bottom = run[run.length - 1];
  const neighbour = by < 0 ? top.getAdjacentSiblings().previousNode : bottom.getAdjacentSiblings().nextNode;
  if (!neighbour) return true;
  const record = sel.captureRecord();
  if (by < 0) neighbour.moveAfter(bottom.node);
  else neighbour.moveBefore(top.node);
  void editor.commit().then(() => {
    if (record) sel.restoreRecord(record, { scroll: false });
    editor.afterRender(() => {
      const focus = sel.focusBlock ?? second;
      revealBlockCaret(editor, editor.blocks.get(focus.id) ?? focus);
    });
  });
  return true;
}

/** `block:move-up` and `block:move-down`, counted among the core's own commands. */
export const blockMoveCommands: Record<string, CommandDefinition> = {
  'block:move-up': { label: 'Move block up', keys: ['Mod-Shift-ArrowUp'], run: (e: Editor, _c, data) => moveBlocks(e, -1, data) },
  'block:move-down': { label: 'Move block down', keys: ['Mod-Shift-ArrowDown'], run: (e: Editor, _c, data) => moveBlocks(e, 1, data) },
};
