// Where the window's own buttons go, and how much room the corners keep for them.

export interface WindowControlLayout {
  /** The page draws minimize, maximize and close itself. */
  ownButtons: boolean;
  /** Room kept free at the top left and top right, in pixels. */
  left: number;
  right: number;
}

/** macOS draws its own buttons at the left (none in full screen); elsewhere the page draws three at the right. */
export function windowControlLayout(mac: boolean, fullscreen: boolean): WindowControlLayout {
  if (mac) return { ownButtons: false, left: fullscreen ? 0 : 70, right: 0 };
  return { ownButtons: true, left: 0, right: 136 };
}

/** Publishes the reserved widths as --window-left and --window-right on the root element. */
export function publishWindowLayout(layout: WindowControlLayout, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--window-left', `${layout.left}px`);
  root.style.setProperty('--window-right', `${layout.right}px`);
}

/** A press that should move the window: the main button, on the bar itself, not on a control in it. */
export function startsWindowDrag(event: Pick<MouseEvent, 'button' | 'target'>): boolean {
  if (event.button !== 0) return false;
  const target = event.target as Element | null;
  return !target?.closest?.('button, a, input, textarea, select, [contenteditable="true"]');
}
