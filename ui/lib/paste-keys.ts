// Whether a paste came from a paste key, which lets the shell serve the clipboard's own
// forms. Before the page may read a paste's HTML from another program, the web view
// cleans it (parses it and writes it again with its styles), on the page's thread: 17 s
// for 1 MB of markup nested 100,000 deep, 5 s for 13 MB of paragraphs. The shell's copy
// replaces that HTML anyway, so after a paste key the page leaves it unread. The shell
// serves the clipboard only after a paste key (Ctrl+V, Shift+Insert) with no pointer
// press since; the page follows the same keys and presses, and reads the web view's
// HTML after any other way of pasting (a middle click on this program's own selection:
// another program's is read by the shell alone, see `shell-paste.ts`).

let followed: { armed: boolean } | null = null;

/** Ctrl+V (the V key of any layout) or Shift+Insert, as the shell counts them. */
export function isPasteKey(e: KeyboardEvent): boolean {
  if (e.altKey || e.metaKey) return false;
  if (e.shiftKey && !e.ctrlKey && e.key === 'Insert') return true;
  return e.ctrlKey && (e.key === 'v' || e.key === 'V' || e.code === 'KeyV');
}

/** Follows the keys and pointer presses of `target` (the page's window, in the shell); answers the way to stop. */
export function followPasteKeys(target: EventTarget): () => void {
  const state = { armed: false };
  const key = (e: Event) => {
    // A modifier pressed alone (Ctrl before the V) neither arms nor disarms.
    const k = (e as KeyboardEvent).key;
    if (k === 'Control' || k === 'Shift') return;
    state.armed = isPasteKey(e as KeyboardEvent);
  };
  const press = () => {
    state.armed = false;
  };
  target.addEventListener('keydown', key, true);
  target.addEventListener('pointerdown', press, true);
  target.addEventListener('mousedown', press, true);
  followed = state;
  return () => {
    target.removeEventListener('keydown', key, true);
    target.removeEventListener('pointerdown', press, true);
    target.removeEventListener('mousedown', press, true);
    if (followed === state) followed = null;
  };
}

/** Whether the paste under way came from a paste key, so that the shell serves its HTML. */
export function shellServesPaste(): boolean {
  return followed?.armed ?? false;
}
