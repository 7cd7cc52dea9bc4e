// @vitest-environment happy-dom
// The reading position: the anchor is the first block whose bottom lies more than
// the margin below the sheet's top, found with a few position reads, and the
// restore scrolls by the distance it moved.
import { afterEach, describe, expect, it } from 'vitest';
import { captureScrollAnchor } from './motion';

afterEach(() => document.body.replaceChildren());

/** A sheet of `n` paragraphs 20 px high, scrolled by `scroll`, whose top is at 100 px; counts the position reads. */
function sheetOf(n: number, scroll: number) {
  const sheet = document.createElement('div');
  const manuscript = document.createElement('div');
  manuscript.className = 'manuscript';
  sheet.append(manuscript);
  let reads = 0;
  const paragraphs: HTMLElement[] = [];
  for (let i = 0; i < n; i++) {
    const p = document.createElement('div');
    p.className = 'kelto-paragraph';
    p.dataset.index = String(i);
    p.getBoundingClientRect = () => {
      reads++;
      const top = 100 + i * 20 - sheet.scrollTop + (Number(p.dataset.grown) || 0);
      return { top, bottom: top + 20 } as DOMRect;
    };
    manuscript.append(p);
    paragraphs.push(p);
  }
  sheet.getBoundingClientRect = () => ({ top: 100, bottom: 900 }) as DOMRect;
  document.body.append(sheet);
  sheet.scrollTop = scroll;
  return { sheet, paragraphs, reads: () => reads };
}

describe('captureScrollAnchor', () => {
  it.each([0, 1000, 50_000])('in 3,000 paragraphs scrolled by %i px keeps the first one below the margin in place, reading few positions', (scroll) => {
    const { sheet, paragraphs, reads } = sheetOf(3000, scroll);
    // The first paragraph whose bottom (100 + 20 i - scroll + 20) is more than 96 px below the top at 100.
    const anchor = Math.floor((76 + scroll) / 20) + 1;
    const restore = captureScrollAnchor(sheet);
    expect(reads()).toBeLessThan(20);
    // The text above the anchor grows by 30 px: the anchor and what follows move down.
    for (const p of paragraphs.slice(anchor)) p.dataset.grown = '30';
    restore();
    expect(sheet.scrollTop).toBe(scroll + 30);
    // Only the anchor moving counts: growth below it changes nothing.
    for (const p of paragraphs) p.dataset.grown = '';
    sheet.scrollTop = scroll;
    const again = captureScrollAnchor(sheet);
    for (const p of paragraphs.slice(anchor + 1)) p.dataset.grown = '30';
    again();
    expect(sheet.scrollTop).toBe(scroll);
  });
});
