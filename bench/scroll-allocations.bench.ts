// What the drawing of a long document's units allocates while the view scrolls: the
// full-preset editor over a generated book of 250,000 words in about 12,000 blocks, in
// Chromium, scrolled from the top to the end 400 px a frame, with the sampling heap
// profiler counting every allocation, those the collector took back included (WebKit's
// inspector tells collections and their pauses, not what was allocated). Prints the
// megabytes allocated per thousand frames and the functions that allocated most, by
// their own allocations; asserts nothing. KELTO_BENCH_MINIFY=1 profiles the minified build.
//   npx vitest run --config bench/vitest.config.ts bench/scroll-allocations.bench.ts
import { test } from 'vitest';
import { openPresetPage } from './preset-page';

const BLOCKS = 12_000;
const WORDS = 250_000;
const TOP = 25;

interface ProfileNode {
  callFrame: { functionName: string; url: string; lineNumber: number };
  selfSize: number;
  children: ProfileNode[];
}

const named = (node: ProfileNode) => {
  const { functionName, url, lineNumber } = node.callFrame;
  return url ? `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}` : `${functionName || '(anonymous)'} (native)`;
};

/** Each function's own allocations (bytes), by name and place; a native one's with the function that called it. */
function bySite(head: ProfileNode): Map<string, number> {
  const sites = new Map<string, number>();
  const stack: [ProfileNode, ProfileNode | null][] = [[head, null]];
  while (stack.length) {
    const [node, parent] = stack.pop()!;
    const key = !node.callFrame.url && parent ? `${named(node)} in ${named(parent)}` : named(node);
    if (node.selfSize) sites.set(key, (sites.get(key) ?? 0) + node.selfSize);
    for (const kid of node.children) stack.push([kid, node]);
  }
  return sites;
}

test(`allocations of a scroll through ${WORDS} words in about ${BLOCKS} blocks`, async () => {
  process.env.KELTO_BENCH_MINIFY ??= '0';
  const { page, close } = await openPresetPage();
  try {
    await page.evaluate(([b, w]) => (window as any).keltoBench.generate(b, w), [BLOCKS, WORDS] as const);
    await page.evaluate(() => (window as any).keltoBench.open(true));
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForTimeout(1000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    const frames = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          let n = 0;
          const step = () => {
            n++;
            const el = document.scrollingElement!;
            if (el.scrollTop + innerHeight >= el.scrollHeight - 1) return done(n);
            window.scrollBy(0, 400);
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    const { profile } = (await cdp.send('HeapProfiler.stopSampling')) as unknown as { profile: { head: ProfileNode } };
    const sites = bySite(profile.head);
    const total = [...sites.values()].reduce((a, b) => a + b, 0);
    console.log(`scrolled in ${frames} frames: ${(total / 1e6).toFixed(1)} MB allocated, ${((total / 1e6) * (1000 / frames)).toFixed(1)} MB per thousand frames`);
    for (const [key, bytes] of [...sites].sort((a, b) => b[1] - a[1]).slice(0, TOP)) {
      console.log(`  ${((bytes / total) * 100).toFixed(1).padStart(5)} % ${(bytes / 1e6).toFixed(2).padStart(7)} MB  ${key}`);
    }
  } finally {
    await close();
  }
}, 10 * 60_000);
