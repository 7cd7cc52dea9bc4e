// Undo and redo of the book from anywhere in the book view (the plan, the corner buttons):
// a key the editor's keymap binds to its history acts on the book even when the text does
// not hold the focus. A field with its own undo keeps its keys; the text handles its own.
import { chordOfEvent, chordText, type Editor } from '../../editor/index';

export type HistoryCommand = 'undo' | 'redo';

/** The history command a key is bound to in the editor's keymap, or null. */
export function historyCommandOf(editor: Editor, event: KeyboardEvent): HistoryCommand | null {
  const chord = chordOfEvent(event);
  if (!chord) return null;
  for (const entry of editor.commands.byChord.get(chordText(chord)) ?? []) {
    if (entry.id === 'undo' || entry.id === 'redo') return entry.id;
  }
  return null;
}

/**
 * Runs the history command of a key pressed outside the text; answers whether the key was
 * one (it is then the book's, whether or not there was anything to undo).
 */
export function runHistoryKey(editor: Editor, event: KeyboardEvent): boolean {
  if (editor.readonly || event.defaultPrevented || event.isComposing) return false;
  const command = historyCommandOf(editor, event);
  if (!command) return false;
  event.preventDefault();
  if (command === 'undo') editor.history.undo();
  else editor.history.redo();
  return true;
}
