// A full-preset editor over a generated book of 250,000 words in about
// 12,000 blocks, in Chromium: time to the first rendered frame, and the time
// from a typed key to the next animation frame over 200 keys in the middle.
// Prints the figures; asserts nothing about speed.
//   npx vitest run --config bench/vitest.config.ts bench/editor-render.bench.ts
import { chromium } from 'playwright-core';
import { test } from 'vitest';
import { servePresetPage as serve } from './preset-page';

const BLOCKS = 12_000;
const WORDS = 250_000;
const KEYS = 200;

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

for (const vsync of (process.env.KELTO_BENCH_VSYNC_ONLY ? [true] : [true, false])) {
  test(`book of ${WORDS} words in about ${BLOCKS} blocks${vsync ? '' : ' (frames not held to the display rate)'}`, async () => {
    const site = await serve();
    const extra = vsync ? [] : ['--disable-gpu-vsync', '--disable-frame-rate-limit'];
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic', ...extra],
    });
    try {
      const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
      await page.goto(site.url);
      await page.waitForFunction(() => document.body.dataset.ready === 'true');
      const bytes = await page.evaluate(([b, w]) => (window as any).keltoBench.generate(b, w), [BLOCKS, WORDS] as const);
      const opens: { engine: number; build: number; firstFrame: number; blocks: number; words: number; chunked: boolean }[] = [];
      const plain: { firstFrame: number }[] = [];
      for (let i = 0; i < 3; i++) plain.push(await page.evaluate(() => (window as any).keltoBench.open(false)));
      for (let i = 0; i < 3; i++) opens.push(await page.evaluate(() => (window as any).keltoBench.open(true)));
      await page.evaluate(() => (window as any).keltoBench.caretInMiddle());
      await page.waitForTimeout(300);
      for (let i = 0; i < KEYS; i++) {
        await page.keyboard.press(i % 10 === 9 ? 'Space' : 'KeyA');
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      }
      const times: { handled: number; frame: number }[] = await page.evaluate(() => (window as any).keltoBench.keyTimes());
      const last = opens[opens.length - 1];
      console.log(`snapshot ${(bytes / 1024 / 1024).toFixed(1)} MiB, ${last.blocks} block objects, ${last.words} words, chunked ${last.chunked}`);
      console.log(`  open to first frame: ${opens.map((o) => o.firstFrame.toFixed(0) + ' ms').join(', ')} (editor built: ${opens.map((o) => o.engine.toFixed(0) + ' ms').join(', ')}; with its root: ${opens.map((o) => o.build.toFixed(0) + ' ms').join(', ')})`);
      console.log(`  open to first frame without stable ids: ${plain.map((o) => o.firstFrame.toFixed(0) + ' ms').join(', ')}`);
      console.log(`  key to handled input (${times.length} keys): ${stats(times.map((t) => t.handled))}`);
      console.log(`  key to next animation frame:   ${stats(times.map((t) => t.frame))}`);
    } finally {
      await browser.close();
      await site.close();
    }
  });
}
