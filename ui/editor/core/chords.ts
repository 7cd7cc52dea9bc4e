// Key chords in a platform-neutral syntax (`Mod-Shift-ArrowUp`).

export type Platform = 'mac' | 'other';

export interface Chord {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

const MODIFIERS: Record<string, 'mod' | 'ctrl' | 'alt' | 'shift' | 'meta'> = {
  mod: 'mod', ctrl: 'ctrl', control: 'ctrl', alt: 'alt', option: 'alt', opt: 'alt', shift: 'shift',
  meta: 'meta', cmd: 'meta', command: 'meta',
};

const NAMED = [
  'Enter', 'Tab', 'Backspace', 'Delete', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
  'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'ContextMenu',
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`),
];
const KEY_NAMES = new Map<string, string>(NAMED.map((n) => [n.toLowerCase(), n]));
for (const [alias, name] of Object.entries({
  esc: 'Escape', return: 'Enter', del: 'Delete', space: ' ', spacebar: ' ', up: 'ArrowUp', down: 'ArrowDown',
  left: 'ArrowLeft', right: 'ArrowRight', pgup: 'PageUp', pgdn: 'PageDown',
})) KEY_NAMES.set(alias, name);

const isLetter = (c: string) => c.length === 1 && c.toLowerCase() !== c.toUpperCase();

export function detectPlatform(nav: { platform?: string; userAgent?: string } | undefined = globalThis.navigator): Platform {
  const text = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /mac|iphone|ipad|ipod/i.test(text) ? 'mac' : 'other';
}

function normalizeKey(key: string): string | null {
  if (key.length === 1) return isLetter(key) ? key.toLowerCase() : key;
  return KEY_NAMES.get(key.toLowerCase()) ?? null;
}

/** Parses a chord text for a platform; null when invalid. */
export function parseChord(text: unknown, platform: Platform): Chord | null {
  if (typeof text !== 'string') return null;
  // The canonical text ends in the key itself, so a chord of the space key ends in a
  // space ("Ctrl- ", or " " alone), which the trim below would take away.
  let rest = text === ' ' || text.trimStart().endsWith('- ') ? text.trimStart().slice(0, -1) + 'space' : text;
  rest = rest.trim();
  if (rest === '') return null;
  const chord: Chord = { key: '', ctrl: false, alt: false, shift: false, meta: false };
  for (let m = /^([a-zA-Z]+)-(.+)$/s.exec(rest); m; m = /^([a-zA-Z]+)-(.+)$/s.exec(rest)) {
    const mod = MODIFIERS[m[1].toLowerCase()];
    if (!mod) {
      // A name before a dash that is no modifier: a key such as "F1" cannot have a dash after it.
      return null;
    }
    const field = mod === 'mod' ? (platform === 'mac' ? 'meta' : 'ctrl') : mod;
    if (chord[field]) return null;
    chord[field] = true;
    rest = m[2];
  }
  const key = normalizeKey(rest);
  if (key === null) return null;
  if (chord.shift && key.length === 1 && !isLetter(key) && key !== ' ') return null;
  chord.key = key;
  return chord;
}

export function chordText(chord: Chord): string {
  return `${chord.ctrl ? 'Ctrl-' : ''}${chord.alt ? 'Alt-' : ''}${chord.shift ? 'Shift-' : ''}${chord.meta ? 'Meta-' : ''}${chord.key}`;
}

const LONE_MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'OS']);

/** The chord a key event stands for, or null. */
export function chordOfEvent(event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> & { getModifierState?: (k: string) => boolean }): Chord | null {
  let key = event.key;
  if (LONE_MODIFIERS.has(key)) return null;
  if (event.getModifierState?.('AltGraph')) return null;
  const beyondAscii = key.length === 1 && key.charCodeAt(0) > 0x7f;
  if (key === 'Dead' || key === 'Unidentified' || beyondAscii) {
    const code = event.code ?? '';
    if (/^Key[A-Z]$/.test(code)) key = code.slice(3).toLowerCase();
    else if (/^Digit[0-9]$/.test(code)) key = code.slice(5);
    else if (!beyondAscii) return null;
  }
  const normal = normalizeKey(key);
  if (normal === null) return null;
  const shift = event.shiftKey && !(normal.length === 1 && !isLetter(normal) && normal !== ' ');
  return { key: normal, ctrl: event.ctrlKey, alt: event.altKey, shift, meta: event.metaKey };
}

const MAC_KEYS: Record<string, string> = {
  Enter: '↩', Backspace: '⌫', Delete: '⌦', Tab: '⇥', Escape: '⎋', ' ': 'Space', ArrowUp: '↑', ArrowDown: '↓',
  ArrowLeft: '←', ArrowRight: '→', PageUp: '⇞', PageDown: '⇟', Home: '↖', End: '↘',
};
const OTHER_KEYS: Record<string, string> = { Escape: 'Esc', ' ': 'Space', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right' };

export function displayChord(chord: Chord, platform: Platform): string {
  if (platform === 'mac') {
    return `${chord.ctrl ? '⌃' : ''}${chord.alt ? '⌥' : ''}${chord.shift ? '⇧' : ''}${chord.meta ? '⌘' : ''}${MAC_KEYS[chord.key] ?? chord.key.toUpperCase()}`;
  }
  const parts: string[] = [];
  if (chord.ctrl) parts.push('Ctrl');
  if (chord.alt) parts.push('Alt');
  if (chord.shift) parts.push('Shift');
  if (chord.meta) parts.push('Meta');
  parts.push(OTHER_KEYS[chord.key] ?? (chord.key.length === 1 ? chord.key.toUpperCase() : chord.key));
  return parts.join('+');
}

export function hasCommandModifier(chord: Chord): boolean {
  return chord.ctrl || chord.alt || chord.meta;
}

const RESERVED = [
  'Mod-w', 'Mod-t', 'Mod-n', 'Mod-q', 'Mod-Shift-w', 'Mod-Shift-t', 'Mod-Shift-n', 'Mod-Tab', 'Mod-Shift-Tab',
  'Ctrl-Tab', 'Ctrl-Shift-Tab', 'Alt-Tab', 'Alt-F4', 'Mod-PageUp', 'Mod-PageDown',
  ...Array.from({ length: 9 }, (_, i) => `Mod-${i + 1}`),
  'F5', 'Mod-F5', 'Mod-r', 'Mod-Shift-r', 'Mod-l', 'F6', 'Mod-d', 'Mod-h', 'Mod-0', 'Mod-=', 'Mod-+', 'Mod--',
  'F11', 'F12', 'Mod-Shift-i', 'Mod-Shift-j', 'Mod-Alt-i',
];
const reservedByPlatform = new Map<Platform, Set<string>>();

export function reservedChords(platform: Platform): Set<string> {
  let set = reservedByPlatform.get(platform);
  if (!set) {
    set = new Set(RESERVED.map((t) => parseChord(t, platform)).filter((c): c is Chord => c !== null).map(chordText));
    reservedByPlatform.set(platform, set);
  }
  return set;
}
