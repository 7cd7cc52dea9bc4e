// The reading position kept while the layout changes, the blur swap of a new
// typeface, and the one test of the system's reduced-motion preference.
import { anchorHoldMs, anchorMargin, swapTiming } from './layout';

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export const manuscriptAnchorSelector = '.manuscript .kelto-paragraph, .manuscript .kelto-dialogue, .manuscript .kelto-region-seam';

/** A function that scrolls `sheet` back so that the block under the reader's eyes is where it was. */
export function captureScrollAnchor(sheet: HTMLElement): () => void {
  const top = sheet.getBoundingClientRect().top;
  const anchors = [...sheet.querySelectorAll<HTMLElement>(manuscriptAnchorSelector)];
  const anchor = anchors.find((a) => a.getBoundingClientRect().bottom > top + anchorMargin) ?? anchors[0];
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
