// Whose a key is. A form field keeps the keys typed in it, and a card, dialog or menu
// keeps every key pressed inside it (its buttons and fields included): the window's
// shortcuts act only on keys that none of them holds.

const fieldSelector = 'input, textarea, select, [contenteditable="true"], [contenteditable=""], [contenteditable="plaintext-only"]';
const overlaySelector = '[role="dialog"], [role="alertdialog"], [role="menu"], [data-keeps-keys]';

function elementOf(target: EventTarget | null): Element | null {
  const node = target as Node | null;
  if (!node) return null;
  if (typeof (node as Element).closest === 'function') return node as Element;
  return node.parentElement ?? null;
}

/** The key was typed in a form field: a text input, a text area, a list or editable text. */
export function inFormField(target: EventTarget | null): boolean {
  return elementOf(target)?.closest(fieldSelector) != null;
}

/** The nearest card, dialog or menu holding the key's target, or null. */
export function keyOwnerOf(target: EventTarget | null): Element | null {
  return elementOf(target)?.closest(overlaySelector) ?? null;
}
