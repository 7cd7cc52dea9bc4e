// The reading position kept while the layout changes, the blur swap of a new
// typeface, with the system's reduced-motion preference they follow.
import { anchorHoldMs, anchorMargin, swapTiming } from './layout';
import { prefersReducedMotion } from '../../lib/motion';

export { prefersReducedMotion };

export const manuscriptAnchorSelector = '.manuscript .kelto-paragraph, .manuscript .kelto-dialogue, .manuscript .kelto-region-seam';

/** A function that scrolls `sheet` back so that the block under the reader's eyes is where it was. */
export function captureScrollAnchor(sheet: HTMLElement): () => void {
  const line = sheet.getBoundingClientRect().top + anchorMargin;
  const anchors = sheet.querySelectorAll<HTMLElement>(manuscriptAnchorSelector);
  // The anchors stand one below the other in reading order: a binary search reads a
  // few positions instead of every one above the reader (a position read inside a
  // part of the book skipped by layout lays that part out).
  let low = 0;
  let high = anchors.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (anchors[mid].getBoundingClientRect().bottom > line) high = mid;
    else low = mid + 1;
  }
  const anchor = anchors[low] ?? anchors[0];
  if (!anchor) return () => {};
  const was = anchor.getBoundingClientRect().top;
  return () => {
    if (!anchor.isConnected) return;
    sheet.scrollTop += anchor.getBoundingClientRect().top - was;
  };
}

/** Re-applies a restore at every animation frame for a while, the first at the next frame. */
export function holdScrollAnchor(restore: () => void, now: () => number = () => performance.now()): void {
  const end = now() + anchorHoldMs;
  const step = () => {
    restore();
    if (now() < end) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

/** Blurs an element out, makes the swap, and fades it back in. */
export async function blurSwap(el: HTMLElement, swap: () => Promise<void> | void): Promise<void> {
  for (const a of el.getAnimations()) a.cancel();
  const out = el.animate(
    [
      { opacity: 1, filter: 'blur(0px)' },
      { opacity: 0, filter: `blur(${swapTiming.blur}px)` },
    ],
    { duration: swapTiming.fadeOut, easing: 'ease-in', fill: 'forwards' },
  );
  try {
    await out.finished;
  } catch {
    return; // a newer swap cancelled this one
  }
  await swap();
  out.cancel();
  el.animate(
    [
      { opacity: 0, filter: `blur(${swapTiming.blur}px)`, transform: `translateY(${swapTiming.rise}px)` },
      { opacity: 1, filter: 'blur(0px)', transform: 'translateY(0)' },
    ],
    { duration: swapTiming.fadeIn, easing: swapTiming.easing },
  );
}
