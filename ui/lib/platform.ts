// The platform test and the text of a keyboard shortcut.

interface ClientHints {
  userAgentData?: { platform?: string };
}

/** True when the web view reports an Apple platform (client hints first, else its platform text). */
export function isMac(): boolean {
  if (typeof navigator === 'undefined') return false;
  const hinted = (navigator as Navigator & ClientHints).userAgentData?.platform;
  const platform = (hinted || navigator.platform || '').toLowerCase();
  return ['mac', 'iphone', 'ipad'].some((name) => platform.includes(name));
}

/** The Command sign and the key on Apple platforms, Ctrl+ and the key elsewhere. */
export function shortcutLabel(key: string): string {
  return isMac() ? `⌘${key}` : `Ctrl+${key}`;
}

/** The Option sign and the key on Apple platforms, Alt+ and the key elsewhere. */
export function altLabel(key: string): string {
  return isMac() ? `⌥${key}` : `Alt+${key}`;
}

/** What a key is prefixed with when Shift is held: the Shift sign on Apple platforms, Shift+ elsewhere. */
export function shiftSign(): string {
  return isMac() ? '⇧' : 'Shift+';
}

/** The name of the Option key as the keyboard of the platform calls it. */
export function altKeyName(): string {
  return isMac() ? 'Option' : 'Alt';
}
