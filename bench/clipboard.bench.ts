// Pasting and scrolling in Chromium: a 100,000-word HTML document pasted into
// an empty editor (time from the paste event to the settled, drawn document),
// and a 250,000-word book scrolled from its top to its end one step per frame
// (the longest frame). Prints the figures; asserts nothing about speed.
//   npx vitest run --config bench/vitest.config.ts bench/clipboard.bench.ts
import { chromium } from 'playwright-core';
import { test } from 'vitest';
import { servePresetPage } from './preset-page';

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

test('paste of a 100,000-word HTML document; scrolling a 250,000-word book', async () => {
  const site = await servePresetPage();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await page.goto(site.url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    const pastes: { ms: number; blocks: number; html: number }[] = [];
    for (let i = 0; i < 4; i++) pastes.push(await page.evaluate(() => (window as any).keltoBench.pasteHtml(100_000)));
    console.log(`paste of ${(pastes[0].html / 1024 / 1024).toFixed(1)} MiB of HTML (100,000 words, ${pastes[0].blocks} blocks) to settled: ${pastes.map((p) => p.ms.toFixed(0) + ' ms').join(', ')}`);

    await page.evaluate(() => (window as any).keltoBench.generate(12_000, 250_000));
    await page.evaluate(() => (window as any).keltoBench.open(true));
    await page.waitForTimeout(500);
    for (const step of [400, 1600]) {
      const { frames, height } = await page.evaluate((s) => (window as any).keltoBench.scrollThrough(s), step);
      console.log(`scrolling 250,000 words (${(height / 1000).toFixed(0)} thousand px) by ${step} px a frame, ${frames.length} frames: ${stats(frames)}; frames over 50 ms: ${frames.filter((f: number) => f > 50).length}`);
    }
  } finally {
    await browser.close();
    await site.close();
  }
});
