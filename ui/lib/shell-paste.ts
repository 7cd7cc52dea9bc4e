// The shell's paste. After a paste key while another program holds the desktop's
// clipboard, the shell keeps the key from the web view, whose own read of the clipboard
// holds the page's thread until that program answers (for good, when it hangs), and
// tells the page to paste instead: a paste event goes to the focused element with empty
// data marked as the shell's, so every paste handler reads the forms from the shell, each
// read bounded; a text field that no handler took gets the clipboard's text, as the view
// would have given it. A middle press pastes the primary selection the same way, at the
// point pressed.
import { bridge } from './bridge';
import { markShellData, shellText } from './shell-clipboard';

/** The shell's event for a paste it reads itself. */
export const SHELL_PASTE_EVENT = 'velnor://paste';

/** A field whose text a paste inserts (an input of text, a text area, any editable element). */
function takesText(element: Element | null): element is HTMLElement {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) return /^(text|search|url|email|tel|password)$/.test(element.type) && !element.readOnly && !element.disabled;
  return element instanceof HTMLElement && element.isContentEditable;
}

/** Where the paste goes: the element of the caret inside the focused one, else the focused element. */
function pasteTarget(doc: Document): Element {
  const focused = doc.activeElement ?? doc.body;
  const anchor = doc.getSelection()?.anchorNode ?? null;
  const at = anchor ? (anchor.nodeType === Node.ELEMENT_NODE ? (anchor as Element) : anchor.parentElement) : null;
  return at && focused.contains(at) ? at : focused;
}

type CaretDocument = Document & { caretRangeFromPoint?(x: number, y: number): Range | null };

/** Puts the caret at a point of the view, in the field under it; false when no field is there. */
function placeCaretAt(doc: Document, x: number, y: number): boolean {
  const field = doc.elementFromPoint(x, y)?.closest('input, textarea, [contenteditable]') ?? null;
  if (!takesText(field)) return false;
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
    field.focus();
    return true;
  }
  let host: HTMLElement = field;
  while (host.parentElement?.isContentEditable) host = host.parentElement;
  host.focus({ preventScroll: true });
  const range = (doc as CaretDocument).caretRangeFromPoint?.(x, y) ?? null;
  const selection = doc.getSelection();
  if (range && selection && host.contains(range.startContainer)) {
    selection.removeAllRanges();
    selection.addRange(range);
  }
  return true;
}

/** A middle press's point in the view, from the shell's event. */
function pointOf(payload: unknown): { x: number; y: number } | null {
  const p = payload as { x?: unknown; y?: unknown } | null;
  return p && typeof p.x === 'number' && typeof p.y === 'number' ? { x: p.x, y: p.y } : null;
}

/**
 * Pastes as the view would have at a paste key (or at a middle press, at its point), the
 * forms read from the shell.
 */
export async function pasteFromShell(doc: Document = document, text: () => Promise<string | null> = shellText, at: { x: number; y: number } | null = null): Promise<void> {
  if (at && !placeCaretAt(doc, at.x, at.y)) return;
  const target = pasteTarget(doc);
  const data = markShellData(new DataTransfer());
  const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  const field = doc.activeElement;
  if (event.defaultPrevented || !takesText(field)) return;
  const pasted = await text();
  // The writer may have moved on meanwhile: the text goes only where the paste was asked.
  if (pasted && doc.activeElement === field) doc.execCommand('insertText', false, pasted);
}

/** Follows the shell's pastes; answers the way to stop. */
export async function followShellPastes(): Promise<() => void> {
  const shell = bridge();
  if (!shell) return () => {};
  return shell.listen(SHELL_PASTE_EVENT, (e) => void pasteFromShell(document, shellText, pointOf(e.payload)));
}
