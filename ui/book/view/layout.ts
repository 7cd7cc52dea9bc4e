// Where the text column goes when the plan and the typography panel open, and
// the timings of the book view.
export const bookLayout = { planRoom: 288, panelWidth: 316, panelRight: 24, panelGap: 32 } as const;
export const typingTimeoutMs = 3000;
export const typingMoveLimit = 2;
export const anchorMargin = 96;
export const anchorHoldMs = 600;
export const swapTiming = { fadeOut: 120, fadeIn: 300, blur: 3, rise: 4, easing: 'cubic-bezier(.3, 1.15, .5, 1)' } as const;

/** Whether the plan gives way to the panel, and how far the column moves (whole pixels). */
export function stageLayout(stageWidth: number, columnWidth: number, planOpen: boolean, panelOpen: boolean): { cede: boolean; shift: number } {
  const { planRoom, panelWidth, panelRight, panelGap } = bookLayout;
  const room = stageWidth - panelRight - panelWidth - panelGap - 24;
  const cede = panelOpen && planOpen && room - planRoom < columnWidth;
  const share = planOpen && !cede ? planRoom : 0;
  const sheet = stageWidth - share;
  const allowed = panelOpen ? room + 24 - share : Infinity;
  const right = (sheet + columnWidth) / 2;
  let move = 0;
  if (right > allowed) {
    const left = (sheet - columnWidth) / 2;
    move = -Math.min(right - allowed, Math.max(0, left - 24));
  }
  const shift = Math.round(move);
  return { cede, shift: shift === 0 ? 0 : shift };
}
