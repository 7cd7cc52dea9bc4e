// Keeps lists well formed before every commit that touches them: lists hold
// items, items hold only sub-lists, adjacent lists of one type are one list.
import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { Editor } from '../core/editor';
import { pendingTreeOps } from '../blocks/transform';
import { listTypeOf, storedStart } from './list';

export const NORMALIZER_PASSES = 50;

const emptyLastTime = new WeakMap<Editor, Set<string>>();

function typeOf(node: LoroTreeNode | null | undefined): string | undefined {
  const t = node?.data.get('type');
  return typeof t === 'string' ? t : undefined;
}

function live(editor: Editor, id: string): LoroTreeNode | null {
  const node = editor.tree.getNodeByID(id as TreeID);
  return node && !node.isDeleted() ? node : null;
}

function siblingsOf(editor: Editor, node: LoroTreeNode): LoroTreeNode[] {
  const parent = node.parent();
  return parent ? (parent.children() ?? []) : editor.tree.roots();
}

/** Runs the rules over the lists and items the pending changes touched. */
export function normalizeLists(editor: Editor): void {
  const hasLists = (editor.mirror.blocksByType.get('list')?.size ?? 0) > 0 || (editor.mirror.blocksByType.get('list-item')?.size ?? 0) > 0;
  if (!hasLists) return;
  const pending = pendingTreeOps(editor.doc);
  const previous = emptyLastTime.get(editor) ?? new Set<string>();
  if (!pending || (!pending.ops.length && !pending.changed.size)) {
    if (!previous.size) return;
  }
  const created = new Set<string>();
  const check = new Set<string>(previous);
  const add = (node: LoroTreeNode | null | undefined) => {
    if (!node) return;
    check.add(node.id);
    const parent = node.parent();
    if (parent) check.add(parent.id);
  };
  for (const op of pending?.ops ?? []) {
    if (op.type === 'create') created.add(op.target);
    const node = live(editor, op.target);
    add(node);
    if (op.parent) add(live(editor, op.parent));
    // The mirror still knows where a moved or deleted node was.
    const was = editor.blocks.get(op.target);
    const formerParent = was?.parent;
    if (formerParent) add(live(editor, formerParent.id));
    if (was) {
      const { previousNode, nextNode } = safeSiblings(was);
      add(previousNode);
      add(nextNode);
    }
    if (node) {
      const sibs = siblingsOf(editor, node);
      const i = node.index() ?? 0;
      add(sibs[i - 1]);
      add(sibs[i + 1]);
    }
  }
  for (const id of pending?.changed ?? []) add(live(editor, id));
  // A node the mirror does not know: the block model and the tree disagree, so check every list.
  if (pending?.ops.some((op) => op.type !== 'delete' && !editor.blocks.has(op.target))) {
    for (const type of ['list', 'list-item']) for (const b of editor.mirror.blocksByType.get(type) ?? []) if (!b.isDeleted) check.add(b.id);
  }

  const rememberedEmpty = new Set<string>();
  let pass = 0;
  for (; pass < NORMALIZER_PASSES; pass++) {
    let changed = false;
    for (const id of [...check]) {
      const node = live(editor, id);
      if (!node) {
        check.delete(id);
        continue;
      }
      const type = typeOf(node);
      if (type === 'list') {
        if (normalizeList(editor, node, created, rememberedEmpty, add)) changed = true;
      } else if (type === 'list-item') {
        if (normalizeItem(editor, node, add)) changed = true;
      }
    }
    if (!changed) break;
  }
  if (pass >= NORMALIZER_PASSES) editor.warn('List normalizer did not converge after ' + NORMALIZER_PASSES + ' passes; the list structure may be invalid.');
  emptyLastTime.set(editor, rememberedEmpty);
}

function safeSiblings(block: { getAdjacentSiblings(): { previousNode: LoroTreeNode | null; nextNode: LoroTreeNode | null } }) {
  try {
    return block.getAdjacentSiblings();
  } catch {
    return { previousNode: null, nextNode: null };
  }
}

function normalizeList(editor: Editor, node: LoroTreeNode, created: Set<string>, rememberedEmpty: Set<string>, add: (n: LoroTreeNode | null | undefined) => void): boolean {
  const kids = node.children() ?? [];
  if (kids.length === 0) {
    if (created.has(node.id)) {
      rememberedEmpty.add(node.id);
      return false;
    }
    add(node.parent());
    const sibs = siblingsOf(editor, node);
    const i = node.index() ?? 0;
    add(sibs[i - 1]);
    add(sibs[i + 1]);
    editor.tree.delete(node.id);
    return true;
  }
  const parent = node.parent();
  if (parent && typeOf(parent) === 'list') {
    for (const k of kids) k.moveBefore(node);
    editor.tree.delete(node.id);
    add(parent);
    return true;
  }
  const stray = kids.findIndex((k) => typeOf(k) !== 'list-item');
  if (stray >= 0) {
    const block = kids[stray];
    block.moveAfter(node);
    const rest = kids.slice(stray + 1);
    if (rest.length) {
      const listType = listTypeOf(node.data.get('listType'));
      const props: Record<string, unknown> = { listType };
      const start = storedStart(node.data.get('start'));
      if (listType === 'ordered' && start !== null) props.start = start + stray + 1;
      else if (listType === 'ordered') props.start = stray + 1 + 1;
      if (props.start === 1) delete props.start;
      const list = editor.edits.insertPending('list', props, block.parent()?.id ?? null, (block.index() ?? 0) + 1);
      for (const k of rest) editor.tree.move(k.id as TreeID, list.id as TreeID);
      add(list.node);
    }
    add(block);
    add(node);
    return true;
  }
  const sibs = siblingsOf(editor, node);
  const i = node.index() ?? 0;
  const prev = sibs[i - 1];
  if (prev && typeOf(prev) === 'list' && listTypeOf(prev.data.get('listType')) === listTypeOf(node.data.get('listType'))) {
    for (const k of kids) editor.tree.move(k.id as TreeID, prev.id as TreeID);
    editor.tree.delete(node.id);
    add(prev);
    return true;
  }
  return false;
}

function normalizeItem(editor: Editor, node: LoroTreeNode, add: (n: LoroTreeNode | null | undefined) => void): boolean {
  const kids = node.children() ?? [];
  const first = kids.findIndex((k) => typeOf(k) !== 'list');
  let changed = false;
  if (first >= 0) {
    let after = node;
    for (const k of kids.slice(first)) {
      k.moveAfter(after);
      after = k;
      add(k);
    }
    changed = true;
  }
  const parent = node.parent();
  if (parent) add(parent);
  void editor;
  return changed;
}
