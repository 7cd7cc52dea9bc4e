// Which of the place list's rows are drawn: those in the visible band and a margin
// either side. Every row has a height known without drawing it, so the list keeps its
// full height (and its scrollbar) with only a few dozen rows in the page.

import type { PlaceRow } from './places';

/** A row's height in the list; a part row also has a gap above it. */
export const rowHeight = 28;
export const partGap = 6;
/** Rows drawn beyond each edge of the visible band, so that scrolling and Tab meet drawn rows. */
export const rowMargin = 20;
/**
 * A list of fewer rows is drawn whole, so that a screen reader can read every row of it;
 * only the list of a very long book (a thousand places and more) is windowed, where its
 * rows would hold tens of megabytes.
 */
export const windowedFrom = 1_000;
/** The band assumed before the list has been measured. */
const unmeasuredHeight = 800;

/** The top of each row in the list, and after them the list's full height. */
export function rowTops(rows: readonly Pick<PlaceRow, 'kind'>[]): number[] {
  const tops = new Array<number>(rows.length + 1);
  let y = 0;
  for (let i = 0; i < rows.length; i++) {
    tops[i] = y;
    y += rowHeight + (rows[i].kind === 'part' ? partGap : 0);
  }
  tops[rows.length] = y;
  return tops;
}

/** The first row whose bottom lies below `y`; the last row for a `y` past the end. */
function rowAt(tops: readonly number[], y: number): number {
  let lo = 0;
  let hi = tops.length - 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows drawn, `start` to `end` (exclusive), for the list scrolled to `scrollTop` with `height` in view. */
export function drawnRows(tops: readonly number[], scrollTop: number, height: number): { start: number; end: number } {
  const count = tops.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  if (count < windowedFrom) return { start: 0, end: count };
  const band = height > 0 ? height : unmeasuredHeight;
  const first = rowAt(tops, Math.max(0, scrollTop));
  const last = rowAt(tops, Math.max(0, scrollTop + band - 1));
  return { start: Math.max(0, first - rowMargin), end: Math.min(count, last + 1 + rowMargin) };
}
