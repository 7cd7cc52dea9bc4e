// How key texts of the dictionary split into text and drawn key icons.

export type KeyPiece = { text: string } | { icon: 'enter' | 'backspace' };

// Maps, not object literals: a part such as "constructor" must never read as a key name.
const glyphs = new Map<string, 'enter' | 'backspace'>([
  ['↵', 'enter'],
  ['⌫', 'backspace'],
]);
const placeholders = new Map<string, 'enter' | 'backspace'>([
  ['{enter}', 'enter'],
  ['{backspace}', 'backspace'],
]);

/** A key text split around the glyphs ↵ and ⌫. */
export function keycapPieces(k: string): KeyPiece[] {
  return k
    .split(/([↵⌫])/)
    .filter((part) => part !== '')
    .map((part) => {
      const icon = glyphs.get(part);
      return icon ? { icon } : { text: part };
    });
}

/** A hint split at {enter} and {backspace}; one white-space character after a placeholder is dropped. */
export function keycapTextPieces(text: string): KeyPiece[] {
  const pieces: KeyPiece[] = [];
  const parts = text.split(/(\{enter\}|\{backspace\})/);
  let afterPlaceholder = false;
  for (const part of parts) {
    const icon = placeholders.get(part);
    if (icon) {
      pieces.push({ icon });
      afterPlaceholder = true;
      continue;
    }
    const rest = afterPlaceholder && /^\s/.test(part) ? part.slice(1) : part;
    afterPlaceholder = false;
    if (rest !== '') pieces.push({ text: rest });
  }
  return pieces;
}
