// The export dialog's place list over a long book (240 parts of ten chapters) in
// Chromium: only the rows near the view are in the page, yet the list has its whole
// height, a row scrolled to is there to see and to click, and the keyboard walks the
// rows past the first ones drawn and keeps its row while the list scrolls away.
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../editor/testing/engine';

let h: Harness;
let page: Page;

/** 240 part rows of 28 px and a 6 px gap, 2,400 chapter rows of 28 px. */
const fullHeight = 240 * 34 + 2400 * 28;

interface ListState {
  drawn: number;
  scrollHeight: number;
  /** The rows wholly inside the list's visible box, by name. */
  seen: string[];
  focused: string | null;
}

const listState = () =>
  page.evaluate((): ListState => {
    const list = document.querySelector<HTMLElement>('.list')!;
    const box = list.getBoundingClientRect();
    const rows = [...list.querySelectorAll<HTMLElement>('[data-place]')];
    const seen = rows.filter((r) => {
      const b = r.getBoundingClientRect();
      return b.height > 0 && b.top >= box.top - 0.5 && b.bottom <= box.bottom + 0.5;
    });
    const active = document.activeElement as HTMLElement | null;
    return {
      drawn: rows.length,
      scrollHeight: list.scrollHeight,
      seen: seen.map((r) => r.querySelector('.name')!.textContent!),
      focused: active?.dataset.place ? active.querySelector('.name')!.textContent : null,
    };
  });

/** Scrolls the list and waits for the rows of the new place to be drawn. */
async function scrollTo(top: number | 'end'): Promise<ListState> {
  await page.evaluate((t) => {
    const list = document.querySelector<HTMLElement>('.list')!;
    list.scrollTop = t === 'end' ? list.scrollHeight : t;
  }, top);
  await page.waitForFunction(() => {
    const list = document.querySelector<HTMLElement>('.list')!;
    const box = list.getBoundingClientRect();
    const probe = document.elementFromPoint(box.left + 60, box.top + box.height / 2);
    return !!probe?.closest('[data-place]');
  });
  return listState();
}

const checkedOf = (name: string) =>
  page.evaluate((n) => {
    const row = [...document.querySelectorAll<HTMLElement>('[data-place]')].find((r) => r.querySelector('.name')!.textContent === n);
    return row?.getAttribute('aria-checked') ?? null;
  }, name);

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, 'testing', 'place-list'), { plugins: [svelte()] });
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

describe('the place list of a long book', () => {
  it('draws only the rows near the view, keeps the whole height, and shows any row scrolled to', async () => {
    const start = await listState();
    expect(start.drawn).toBeGreaterThan(10);
    expect(start.drawn).toBeLessThan(100);
    expect(start.scrollHeight).toBe(fullHeight);
    expect(start.seen.slice(0, 3)).toEqual(['Part 1', 'Chapter 1', 'Chapter 2']);

    const end = await scrollTo('end');
    expect(end.drawn).toBeLessThan(100);
    expect(end.seen.at(-1)).toBe('Chapter 2400');
    expect(end.seen).toContain('Part 240');

    // Halfway: the rows in view follow one another with nothing missing between them.
    const middle = await scrollTo(fullHeight / 2);
    expect(middle.drawn).toBeLessThan(100);
    const numbers = middle.seen.filter((n) => n.startsWith('Chapter')).map((n) => Number(n.split(' ')[1]));
    expect(numbers.length).toBeGreaterThan(10);
    expect(numbers).toEqual(numbers.map((_, i) => numbers[0] + i));
  });

  it('checks a far row by a click, and its mark is still right once scrolled away and back', async () => {
    await scrollTo(fullHeight - 3000);
    const target = await page.evaluate(() => {
      const list = document.querySelector<HTMLElement>('.list')!.getBoundingClientRect();
      const row = document.elementFromPoint(list.left + 60, list.top + list.height / 2)!.closest<HTMLElement>('[data-place]')!;
      const part = [...document.querySelectorAll<HTMLElement>('[data-place^="p"]')].filter((p) => p.offsetTop < row.offsetTop).at(-1)!;
      return { name: row.querySelector('.name')!.textContent!, part: part.querySelector('.name')!.textContent!, x: list.left + 60, y: list.top + list.height / 2 };
    });
    expect(target.name).toMatch(/^Chapter \d+$/);
    await page.mouse.click(target.x, target.y);
    await page.waitForFunction((n) => [...document.querySelectorAll('[data-place]')].some((r) => r.querySelector('.name')!.textContent === n && r.getAttribute('aria-checked') === 'false'), target.name);
    expect(await checkedOf(target.part)).toBe('mixed');
    const chosen = await page.evaluate(() => (window as any).velnorList.checked as string[] | null);
    expect(chosen).toHaveLength(2399);

    // The focus elsewhere, the clicked row leaves the page with the view and comes back checked off.
    await page.locator('.after').focus();
    await scrollTo(0);
    expect(await checkedOf(target.name)).toBeNull();
    await scrollTo(fullHeight - 3000);
    expect(await checkedOf(target.name)).toBe('false');
    expect(await checkedOf(target.part)).toBe('mixed');
    // Clicked again: every place is chosen once more.
    await page.mouse.click(target.x, target.y);
    await page.waitForFunction(() => (window as any).velnorList.checked === null);
  });

  it('walks the rows with Tab past the first ones drawn, checks one with Space, and keeps it focused while the list scrolls away', async () => {
    await scrollTo(0);
    await page.locator('[data-place="p0"]').focus();
    for (let i = 0; i < 120; i++) await page.keyboard.press('Tab');
    // Part 1, then ten chapters and a part row per eleven rows: row 120 is Chapter 110.
    await page.waitForFunction(() => (document.activeElement as HTMLElement | null)?.querySelector('.name')?.textContent === 'Chapter 110');
    const walked = await listState();
    expect(walked.seen).toContain('Chapter 110');
    expect(walked.drawn).toBeLessThan(100);

    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-checked') === 'false');

    const away = await scrollTo('end');
    expect(away.seen).not.toContain('Chapter 110');
    expect(away.focused).toBe('Chapter 110');
    // Shift+Tab from there goes to the row before it, drawn again around the focus.
    await page.keyboard.press('Shift+Tab');
    await page.waitForFunction(() => (document.activeElement as HTMLElement | null)?.querySelector('.name')?.textContent === 'Chapter 109');
    expect((await listState()).seen).toContain('Chapter 109');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => ((window as any).velnorList.checked as string[]).length === 2398);
  });
});
