// Deleting a selection that spans several blocks.
import type { EditorBlock } from '../core/block';
import { wrapOrphan } from '../blocks/wrap-orphan';
import type { Editor } from '../core/editor';
import { positionIn } from '../core/lazy-list';

export interface EditorRange {
  startBlock: EditorBlock;
  startOffset: number;
  endBlock: EditorBlock;
  endOffset: number;
}

type Kids = EditorBlock & { children?: EditorBlock[]; adoptChildren?: (b: EditorBlock[], i?: number) => void };

function kids(b: EditorBlock | null): readonly EditorBlock[] {
  return (b as Kids | null)?.children ?? [];
}

/** The range of the selection, read from its start and end blocks. */
export function readRange(editor: Editor): EditorRange | null {
  const sel = editor.selection;
  const startBlock = sel.startBlock;
  const endBlock = sel.endBlock;
  if (!startBlock || !endBlock) return null;
  const startOffset = startBlock.selection?.from ?? 0;
  const endOffset = startBlock === endBlock ? (endBlock.selection?.to ?? startOffset) : (endBlock.selection?.to ?? 0);
  return { startBlock, startOffset, endBlock, endOffset };
}

function ancestorsOf(b: EditorBlock): EditorBlock[] {
  return b.parents as EditorBlock[];
}

function isAncestor(a: EditorBlock, b: EditorBlock): boolean {
  return ancestorsOf(b).includes(a);
}

function nearestIsolating(b: EditorBlock): EditorBlock | null {
  return (ancestorsOf(b).find((p) => p.isolatesSelection) as EditorBlock | undefined) ?? null;
}

/** Text blocks from `a` to `b` in reading order. */
function textBlocksBetween(editor: Editor, a: EditorBlock, b: EditorBlock): EditorBlock[] | null {
  const out: EditorBlock[] = [];
  let on = false;
  let done = false;
  const walk = (list: readonly EditorBlock[]) => {
    for (const block of list) {
      if (done) return;
      if (block === a) on = true;
      if (on && (block.textBehaviour || block.isolatesSelection)) out.push(block);
      if (block === b) {
        done = true;
        return;
      }
      walk(kids(block));
    }
  };
  walk(editor.children);
  return done && on ? out : null;
}

/** Deletes a range across blocks; answers where the caret goes, or null. */
export function deleteRange(editor: Editor, range: EditorRange): { block: EditorBlock; offset: number } | null {
  const { startBlock: S, startOffset: s, endBlock: E, endOffset: e } = range;
  if (S === E) {
    const t = S.textBehaviour;
    if (!t) return null;
    const [from, to] = s <= e ? [s, e] : [e, s];
    if (to > from) t.delete(from, to);
    return { block: S, offset: from };
  }
  const between = S.textBehaviour && E.textBehaviour ? textBlocksBetween(editor, S, E) : null;
  if (!between) return deleteGroup(editor, S, s, E, e);
  const groups: EditorBlock[][] = [];
  let current: EditorBlock[] = [];
  let iso: EditorBlock | null | undefined;
  for (const block of between) {
    if (block.isolatesSelection) {
      if (current.length) groups.push(current);
      current = [];
      iso = undefined;
      continue;
    }
    const near = nearestIsolating(block);
    if (current.length && near !== iso) {
      groups.push(current);
      current = [];
    }
    iso = near;
    current.push(block);
  }
  if (current.length) groups.push(current);
  if (groups.length <= 1 && groups[0]?.[0] === S && groups[0]?.[groups[0].length - 1] === E) return deleteGroup(editor, S, s, E, e);
  if (!groups.length) return null;
  for (let i = groups.length - 1; i >= 0; i--) {
    const g = groups[i];
    const first = g[0];
    const last = g[g.length - 1];
    const from = first === S ? s : 0;
    const to = last === E ? e : last.textBehaviour!.length;
    if (first === last && from >= to) continue;
    deleteGroup(editor, first, from, last, to);
  }
  const first = groups[0][0];
  return { block: editor.blocks.get(first.id) ?? first, offset: first === S ? s : 0 };
}

function pathFrom(top: EditorBlock | null, to: EditorBlock): EditorBlock[] | null {
  // Blocks from just below `top` down to `to`, inclusive.
  const chain = [to, ...ancestorsOf(to)];
  const idx = top ? chain.indexOf(top) : chain.length;
  if (idx < 0) return null;
  return chain.slice(0, idx).reverse();
}

/**
 * Deletes from `s` in S to `e` in E. Everything between goes; every block after E in
 * reading order stays, in its order: when a block that holds some of them goes (a
 * block whose text lies inside the selection), they move up to where it was.
 */
function deleteGroup(editor: Editor, S: EditorBlock, s: number, E: EditorBlock, e: number): { block: EditorBlock; offset: number } | null {
  if (S === E) {
    if (e > s) S.textBehaviour?.delete(s, e);
    return { block: S, offset: s };
  }
  if (isAncestor(E, S)) return null;
  const destroy = new Set<EditorBlock>();
  // Blocks after the selection whose holder goes, in reading order, E's own children aside.
  const survivors: EditorBlock[] = [];
  // Where the survivors go: after S (S beside E), or in place of the first block with
  // text on the way down from S to E (S above E), or nowhere (nothing above E goes).
  let placeBefore: EditorBlock | null = null;
  let adoptIntoS: { index: number } | null = null;
  const nested = isAncestor(S, E);

  if (nested) {
    const path = pathFrom(S, E);
    if (!path) return null;
    let parent: EditorBlock = S;
    for (const step of path) {
      for (const sib of kids(parent)) {
        if (sib === step) break;
        destroy.add(sib);
      }
      parent = step;
    }
    const outerAt = path.slice(0, -1).findIndex((b) => b.textBehaviour);
    if (outerAt >= 0) {
      const outer = path[outerAt];
      destroy.add(outer);
      placeBefore = outer;
      // Deepest first: the blocks after E in its parent come before those after E's parent.
      for (let level = path.length - 1; level > outerAt; level--) {
        const list = kids(path[level - 1]);
        survivors.push(...list.slice(positionIn(list, path[level]) + 1));
      }
    } else adoptIntoS = { index: path[0].index };
  } else {
    const common = ancestorsOf(S).find((a) => isAncestor(a, E)) ?? null;
    const sPath = pathFrom(common, S);
    const ePath = pathFrom(common, E);
    if (!sPath || !ePath) return null;
    const siblings = common ? kids(common) : editor.children;
    const si = positionIn(siblings, sPath[0]);
    const ei = positionIn(siblings, ePath[0]);
    if (si < 0 || ei < 0 || ei <= si) return null;
    for (let i = si + 1; i < ei; i++) destroy.add(siblings[i]);
    for (let level = 1; level < sPath.length; level++) {
      const list = kids(sPath[level - 1]);
      for (let i = positionIn(list, sPath[level]) + 1; i < list.length; i++) destroy.add(list[i]);
    }
    for (const c of kids(S)) destroy.add(c);
    for (let level = 0; level < ePath.length - 1; level++) destroy.add(ePath[level]);
    for (let level = ePath.length - 1; level >= 1; level--) {
      const list = kids(ePath[level - 1]);
      const at = positionIn(list, ePath[level]);
      list.forEach((c, i) => {
        if (i < at) destroy.add(c);
        else if (i > at) survivors.push(c);
      });
    }
  }

  const eRest = E.textBehaviour ? E.textBehaviour.length - e : 0;
  const keepUid = s === 0 && eRest > 0 ? (E.uid ?? S.uid) : S.uid;
  const st = S.textBehaviour;
  const et = E.textBehaviour;
  if (st && s < st.length) st.delete(s, st.length);
  if (et && e > 0) et.delete(0, e);
  let absorbed = false;
  const eKids = [...kids(E)];
  if (st && et && S.absorbs(E)) absorbed = true;
  if (absorbed || !et) destroy.add(E);
  // Whatever holds E goes, unless nothing above E goes: E moves out with the survivors.
  const eMoves = !destroy.has(E) && (placeBefore !== null || !nested);
  if (eMoves) survivors.unshift(E);

  if (destroy.has(E) && eKids.length) {
    if (adoptIntoS) (S as Kids).adoptChildren?.(eKids, adoptIntoS.index);
    else if (!nested && typeof (S as Kids).adoptChildren === 'function') (S as Kids).adoptChildren!(eKids);
    else survivors.unshift(...eKids);
  }

  if (placeBefore) {
    for (const block of survivors) {
      if (block.isDeleted) continue;
      block.node.moveBefore(placeBefore.node);
      wrapOrphan(editor, block);
    }
  } else {
    let after = S;
    for (const block of survivors) {
      if (block.isDeleted) continue;
      block.node.moveAfter(after.node);
      const wrapper = wrapOrphan(editor, block);
      after = wrapper ?? block;
    }
  }
  for (const block of destroy) {
    if (block.isDeleted) continue;
    if ([...destroy].some((d) => d !== block && isAncestor(d, block))) continue;
    block.destroy();
  }
  if (absorbed && keepUid && editor.stableIds && keepUid !== S.uid) editor.uids.write(S.node, keepUid);
  return { block: S, offset: s };
}
