import { describe, expect, it } from 'vitest';
import { drawnRows, rowMargin, rowTops, windowedFrom } from './row-window';

const kinds = (pattern: string) => [...pattern].map((c) => ({ kind: c === 'P' ? ('part' as const) : ('place' as const) }));

describe('the rows drawn of the place list', () => {
  it('places each row below the last, a part row with its gap, and ends at the full height', () => {
    expect(rowTops(kinds('PccPc'))).toEqual([0, 34, 62, 90, 124, 152]);
    expect(rowTops([])).toEqual([0]);
  });

  const tops = rowTops(kinds('P' + 'c'.repeat(windowedFrom + 199)));
  it.each([
    ['the top', 0, 280, { start: 0, end: 10 + rowMargin }],
    // 34 + 28 × 99 = 2806: row 100 begins there.
    ['the middle, a row cut by the top edge drawn', 2810, 280, { start: 100 - rowMargin, end: 111 + rowMargin }],
    ['past the end, as a scroll bounce leaves it', 999_999, 280, { start: windowedFrom + 199 - rowMargin, end: windowedFrom + 200 }],
    ['above the top, the band shown that much shorter', -50, 280, { start: 0, end: 8 + rowMargin }],
  ])('at %s', (_, scrollTop, height, expected) => {
    expect(drawnRows(tops, scrollTop, height)).toEqual(expected);
  });

  it('draws a screenful before the list is measured, and nothing of an empty list', () => {
    const { start, end } = drawnRows(tops, 0, 0);
    expect(start).toBe(0);
    expect(end).toBeGreaterThan(20 + rowMargin);
    expect(drawnRows(rowTops([]), 0, 300)).toEqual({ start: 0, end: 0 });
  });

  it('draws a list of fewer rows than a very long book has whole, wherever it is scrolled', () => {
    const short = rowTops(kinds('P' + 'c'.repeat(windowedFrom - 2)));
    expect(drawnRows(short, 0, 280)).toEqual({ start: 0, end: windowedFrom - 1 });
    expect(drawnRows(short, 20_000, 280)).toEqual({ start: 0, end: windowedFrom - 1 });
  });
});
