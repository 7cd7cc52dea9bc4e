// The goal number field in Chromium, typed into with the keyboard: it is as wide as the
// number it holds, or as its example while empty, never cutting a digit off, and narrows
// again as digits are taken away.
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { openHarness, type Harness } from '../editor/testing/engine';

let h: Harness;
let page: Page;

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, 'testing', 'goal-field'), { plugins: [svelte()] });
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

/**
 * The field's width once it holds `text` whole and its width stands in the relation asked
 * to `than` (a width seen before): each is waited for, so the field's own measure has run.
 */
async function widthHolding(text: string, relation: 'same' | 'narrower' | 'wider', than: number): Promise<number> {
  await page.waitForFunction(
    ([t, r, w]) => {
      const input = document.querySelector('input')!;
      const width = input.getBoundingClientRect().width;
      const fits = input.scrollWidth <= input.clientWidth;
      const stands = r === 'same' ? Math.abs(width - (w as number)) <= 1 : r === 'narrower' ? width < (w as number) : width > (w as number);
      return input.value === t && fits && stands;
    },
    [text, relation, than] as const,
    { timeout: 10_000 },
  );
  return page.evaluate(() => document.querySelector('input')!.getBoundingClientRect().width);
}

it('follows the number typed, as wide as its example while empty, never cutting a digit', async () => {
  await page.locator('input').click();
  const empty = await page.evaluate(() => document.querySelector('input')!.getBoundingClientRect().width);
  expect(empty).toBeGreaterThan(20);
  // The example typed as a number is exactly as wide as the example shown.
  await page.keyboard.type('50 000');
  await widthHolding('50 000', 'same', empty);
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type('7');
  const one = await widthHolding('7', 'narrower', empty);
  await page.keyboard.type('250000');
  await widthHolding('7250000', 'wider', empty);
  for (let i = 0; i < 6; i++) await page.keyboard.press('Backspace');
  await widthHolding('7', 'same', one);
  await page.keyboard.press('Backspace');
  await widthHolding('', 'same', empty);
});
