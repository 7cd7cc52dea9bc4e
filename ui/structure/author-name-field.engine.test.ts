// The author name field with a real pointer and keyboard in Chromium: moving the cut by
// a click, by Alt and an arrow and by dragging the marker, editing the name, and the
// marker's spring, on the page's own clock.
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { clockStoppedAt, openHarness, type Harness } from '../editor/testing/engine';

let h: Harness;
let page: Page;

interface Geometry {
  width: number;
  left: number;
  marker: number | null;
  held: boolean;
  gaps: number[];
  here: number | null;
  surname: string | null;
}

const geometry = () =>
  page.evaluate((): Geometry => {
    const view = document.querySelector<HTMLElement>('.words');
    const marker = document.querySelector<HTMLElement>('.marker');
    const gaps = [...document.querySelectorAll<HTMLElement>('[data-gap]')];
    const here = document.querySelector<HTMLElement>('.gap.here');
    return {
      width: view?.getBoundingClientRect().width ?? 0,
      left: view?.getBoundingClientRect().left ?? 0,
      marker: marker ? parseFloat(marker.style.left) : null,
      held: marker?.classList.contains('held') ?? false,
      // Index i holds the marker's place at the gap before word i (index 0 unused).
      gaps: [NaN, ...gaps.map((g) => g.offsetLeft + g.offsetWidth / 2 - 1)],
      here: here ? Number(here.dataset.gap) : null,
      surname: view?.dataset.surname ?? null,
    };
  });

const log = () => page.evaluate(() => (window as any).velnorField.log() as unknown[][]);
const frames = (ms: number) => page.clock.runFor(ms);
const microtasks = () => page.evaluate(() => new Promise((r) => queueMicrotask(() => queueMicrotask(() => r(null)))));

async function show(name: string, cuts: Record<string, number> = {}): Promise<Geometry> {
  await page.evaluate(([n, c]) => (window as any).velnorField.set(n, c), [name, cuts] as const);
  await microtasks();
  await frames(50);
  await log();
  return geometry();
}

/** The middle of an element's box, or a point `dx` from its left edge. */
async function pointOf(selector: string, dx?: number): Promise<{ x: number; y: number }> {
  return page.evaluate(
    ([s, d]) => {
      const box = document.querySelector(s as string)!.getBoundingClientRect();
      return { x: d === null ? box.left + box.width / 2 : box.left + (d as number), y: box.top + box.height / 2 };
    },
    [selector, dx ?? null] as const,
  );
}

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, 'testing', 'author-field'), { plugins: [svelte()] });
  page = h.page;
  // The page's clock stands still unless the test moves it.
  await clockStoppedAt(page, new Date('2026-03-05T09:00:01Z'));
});
afterAll(async () => {
  await h?.close();
});
beforeEach(async () => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
});

describe('the author name field', () => {
  it('shows the words, the surname and the marker at the cut; a click moves the cut to the nearest gap', async () => {
    const g = await show('Ana de la Cruz');
    expect(g.surname).toBe('de la Cruz');
    expect(g.here).toBe(1);
    expect(g.marker).toBeCloseTo(g.gaps[1], 1);
    expect(await page.locator('[data-name-caption]').textContent()).toBe('A caption');

    const cruz = await pointOf('[data-word="3"]', 1);
    await page.mouse.click(cruz.x, cruz.y);
    expect(await log()).toEqual([['cut', 'Ana de la Cruz', 3]]);
    // The current cut again: nothing is called.
    await page.mouse.click(cruz.x, cruz.y);
    expect(await log()).toEqual([]);
    expect((await geometry()).surname).toBe('Cruz');
  });

  it('moves the cut one word with Alt and an arrow, never past the first or last gap', async () => {
    await show('Maria della Valle Rossi', { 'Maria della Valle Rossi': 2 });
    await page.locator('.words').focus();
    for (const key of ['Alt+ArrowRight', 'Alt+ArrowRight', 'Alt+ArrowLeft', 'Alt+ArrowLeft', 'Alt+ArrowLeft', 'ArrowLeft']) await page.keyboard.press(key);
    expect(await log()).toEqual([
      ['cut', 'Maria della Valle Rossi', 3],
      ['cut', 'Maria della Valle Rossi', 2],
      ['cut', 'Maria della Valle Rossi', 1],
    ]);
  });

  it('edits on Enter or a double click, reports every keystroke, and leaves on Enter or Escape without passing the key on', async () => {
    await show('Jean Dupont');
    await page.locator('.words').focus();
    await page.keyboard.press('Enter');
    await microtasks();
    const input = page.locator('.name-field input');
    expect(await input.evaluate((el: HTMLInputElement) => [document.activeElement === el, el.selectionStart, el.value.length, el.spellcheck, el.autocomplete])).toEqual([
      true,
      11,
      11,
      false,
      'off',
    ]);
    await page.evaluate(() => ((window as any).windowKeys.length = 0));
    await page.keyboard.type(' Y');
    expect(await log()).toEqual([
      ['name', 'Jean Dupont '],
      ['name', 'Jean Dupont Y'],
    ]);
    await page.keyboard.press('Enter');
    await microtasks();
    expect(await page.evaluate(() => document.activeElement?.classList.contains('words'))).toBe(true);
    expect((await geometry()).surname).toBe('Y');

    await page.locator('[data-word="0"]').dblclick();
    await microtasks();
    expect(await input.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await microtasks();
    expect(await page.evaluate(() => document.activeElement?.classList.contains('words'))).toBe(true);
    expect(await page.evaluate(() => (window as any).windowKeys.filter((k: string) => k === 'Enter' || k === 'Escape'))).toEqual([]);
  });

  it('follows a drag of the marker inside the field, calls each new gap, and glides to the cut once released', async () => {
    const g = await show('Ana de la Cruz');
    const marker = await pointOf('.marker');
    await page.mouse.move(marker.x, marker.y);
    await page.mouse.down();
    await page.mouse.move(g.left + g.width + 80, marker.y, { steps: 80 });
    let now = await geometry();
    expect(now.held).toBe(true);
    expect(now.marker).toBeCloseTo(g.width - 8, 1);
    expect(await log()).toEqual([
      ['cut', 'Ana de la Cruz', 2],
      ['cut', 'Ana de la Cruz', 3],
    ]);
    await page.mouse.move(g.left - 80, marker.y, { steps: 80 });
    now = await geometry();
    expect(now.marker).toBeCloseTo(6, 1);
    expect((await log()).at(-1)).toEqual(['cut', 'Ana de la Cruz', 1]);
    // Released outside the field: it glides back to the gap of the cut.
    await page.mouse.up();
    await frames(1500);
    now = await geometry();
    expect([now.held, now.here]).toEqual([false, 1]);
    expect(now.marker).toBeCloseTo(now.gaps[1], 1);
    // The next click on a word is the writer's own, not the end of the drag.
    const cruz = await pointOf('[data-word="3"]', 1);
    await page.mouse.click(cruz.x, cruz.y);
    expect(await log()).toEqual([['cut', 'Ana de la Cruz', 3]]);
  });

  it('glides on a spring that overshoots a little and settles exactly on the gap', async () => {
    const g = await show('Ana de la Cruz');
    const from = g.marker!;
    const to = g.gaps[3];
    await page.locator('.words').focus();
    await page.keyboard.press('Alt+ArrowRight');
    await page.keyboard.press('Alt+ArrowRight');
    await microtasks();
    const path: number[] = [];
    for (let i = 0; i < 90; i++) {
      await frames(16);
      path.push((await geometry()).marker!);
    }
    const distance = to - from;
    const peak = Math.max(...path);
    expect(path[0]).toBeGreaterThan(from);
    expect(path[0]).toBeLessThan(from + distance / 2);
    // Damped at 0.42 of critical a spring passes its goal by about a fifth of the way.
    expect((peak - to) / distance).toBeGreaterThan(0.12);
    expect((peak - to) / distance).toBeLessThan(0.35);
    expect(path.at(-1)).toBe(to);
    await frames(200);
    expect((await geometry()).marker).toBe(to);
  });

  it('jumps without gliding when reduced motion is asked, and for a name given from outside', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const g = await show('Ana de la Cruz');
    await page.locator('.words').focus();
    await page.keyboard.press('Alt+ArrowRight');
    await microtasks();
    expect((await geometry()).marker).toBeCloseTo(g.gaps[2], 1);

    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.evaluate(() => (window as any).velnorField.set('Ludwig van Beethoven', {}));
    await microtasks();
    const next = await geometry();
    expect(next.surname).toBe('van Beethoven');
    expect(next.marker).toBeCloseTo(next.gaps[1], 1);
  });
});
