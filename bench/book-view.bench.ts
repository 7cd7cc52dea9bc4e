// The book editor over a generated book of 250,000 words in 300 chapters of
// scenes, with the manuscript's stylesheet, in Chromium: key to next frame,
// the outline's recompute after a structure change, and the re-layout of a
// face change. Prints the figures; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/book-view.bench.ts
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { test } from 'vitest';
import { openHarness } from '../ui/editor/testing/engine';

const CHAPTERS = 300;
const WORDS = 250_000;
const KEYS = 200;

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

test(`book view of ${WORDS} words in ${CHAPTERS} chapters`, async () => {
  const h = await openHarness(join(import.meta.dirname, '../ui/book/testing'), { plugins: [svelte()] });
  const page = h.page;
  try {
    await page.setViewportSize({ width: 1200, height: 900 });
    const opened = await page.evaluate(([c, w]) => (window as any).velnorBench.open(c, w), [CHAPTERS, WORDS] as const);
    console.log(`opened: ${JSON.stringify(opened)}`);
    await page.evaluate(() => (window as any).velnorBench.caretInMiddle());
    for (let i = 0; i < KEYS; i++) await page.keyboard.type(i % 6 === 5 ? ' ' : 'e');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const times = (await page.evaluate(() => (window as any).velnorBench.keyTimes())) as number[];
    console.log(`key to next frame over ${times.length} keys: ${stats(times)}`);
    const numbering: number[] = [];
    for (let i = 0; i < 20; i++) numbering.push(((await page.evaluate(() => (window as any).velnorBench.numbering())) as { ms: number }).ms);
    console.log(`outline recompute after moving a chapter: ${stats(numbering)}`);
    const layouts: number[] = [];
    for (const font of ['Inter, sans-serif', 'Bitter, serif', 'Literata, serif', 'Inter, sans-serif', 'Bitter, serif']) {
      layouts.push((await page.evaluate((f) => (window as any).velnorBench.relayout(f), font)) as number);
    }
    console.log(`re-layout of a face change: ${stats(layouts)}`);
  } finally {
    await h.close();
  }
});
