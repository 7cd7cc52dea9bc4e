// Tab inside the new-computer question stays among its buttons.

/** The button Tab should go to, or null to let the key do its own work. */
export function veilTabTarget(buttons: readonly HTMLElement[], active: Element | null, dialog: Element, shift: boolean): HTMLElement | null {
  const first = buttons[0];
  const last = buttons[buttons.length - 1];
  if (!first || !last) return null;
  if (!active || !dialog.contains(active)) return first;
  if (shift && (active === first || active === dialog)) return last;
  if (!shift && active === last) return first;
  return null;
}
