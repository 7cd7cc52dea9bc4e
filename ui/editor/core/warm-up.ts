// The engine's code for reorganising a book (node moves, the pending changes read before
// a commit, the commit with its events, undo record and exported update) runs only when
// the writer reorganises. Left cold, the first moves after an opening run it in the
// script engine's slower tiers, 10-30 ms more each in a web view. `warmMoves` runs those
// paths on a small document of its own, a few moves per idle task, so that the writer's
// first moves find them ready. It never touches the book's document.
import { LoroDoc, LoroText, UndoManager, type LoroTreeNode } from 'loro-crdt';

/** How long after a book is drawn the warming starts: after the opening's own work, well before a writer's first reorganisation. */
export const warmMovesAfterMs = 500;

/** How many moves warm the paths (tried in the page: 40 were enough), and how many run per task. */
const MOVES = 64;
const PER_TASK = 8;

/** Starts warming; answers the stop, which also frees the document when warming has not ended. */
export function warmMoves(schedule: (fn: () => void) => unknown = (fn) => setTimeout(fn, 16)): () => void {
  let stopped = false;
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const node = (parent?: LoroTreeNode): LoroTreeNode => {
    const made = tree.createNode(parent?.id);
    made.data.set('type', parent ? 'paragraph' : 'region');
    made.data.setContainer('text', new LoroText()).insert(0, 'warm');
    return made;
  };
  const roots = Array.from({ length: 12 }, () => node());
  for (const root of roots) node(root);
  doc.commit();
  const undo = new UndoManager(doc, { mergeInterval: 0 });
  const offs = [doc.subscribe(() => {}), tree.subscribe(() => {}), doc.subscribeLocalUpdates(() => {}), doc.subscribePreCommit(() => {})];
  const finish = () => {
    if (stopped) return;
    stopped = true;
    for (const off of offs) off();
    undo.free();
    doc.free();
  };
  let done = 0;
  const step = () => {
    if (stopped) return;
    for (let i = 0; i < PER_TASK && done < MOVES; i++, done++) {
      const moved = roots[done % roots.length];
      // Both kinds of move a reorganisation makes: after a sibling, and to a place in a parent.
      if (done % 2) moved.moveAfter(roots[(done + 5) % roots.length]);
      else tree.move(moved.id, undefined, 0);
      doc.getPendingTxnLength();
      doc.getUncommittedOpsAsJson();
      doc.commit();
    }
    if (done < MOVES) schedule(step);
    else finish();
  };
  schedule(step);
  return finish;
}
