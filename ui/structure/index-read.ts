// A book opened without its saved index knows the ids of its top level at once and the
// rest of its blocks (their types, their children) only as each is first asked for. The
// plan needs every place known: what is left is read here in short slices, one after each
// frame, rather than in one long task the writer's keys would wait behind.
import type { Editor } from '../editor';
import { Slices, afterNextFrame, type SliceOptions } from '../lib/slices';

/** One slice of the reading (ms). */
export const indexReadSliceMs = 4;

/**
 * Reads what the editor's index has not read yet, a slice after each frame from the next
 * frame on; answers true once everything is read, false when `stopped` answered true
 * first (the view went away). An index read already answers at once.
 */
export async function readIndexInSlices(editor: Pick<Editor, 'index'>, stopped: () => boolean, options: SliceOptions = {}): Promise<boolean> {
  if (!editor.index.pending) return true;
  const slices = new Slices({ budgetMs: indexReadSliceMs, turn: afterNextFrame, ...options });
  for (;;) {
    await slices.turn();
    if (stopped()) return false;
    if (editor.index.complete(() => !slices.due)) return true;
  }
}
