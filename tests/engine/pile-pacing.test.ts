// How often and where the pile's scene draws, on the page's clock (it moves only as the
// test moves it): every frame while the pile moves; while it only breathes, a frame when
// its paper has moved a whole pixel, drawn only where it moved, and its shadows no
// more often; nothing while the page is hidden or the window is in the background, until it
// comes back.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../../ui/editor/testing/engine';

let harness: Harness;
beforeAll(async () => {
  harness = await openHarness(`${import.meta.dirname}/pile-scene`, { clock: true });
  // One pile, kept on the page across the cases; its frames are read as counts.
  await harness.page.evaluate(() => {
    const w = window as unknown as { createPileScene(c: HTMLCanvasElement, s: { placeholder: string }): unknown; scene: unknown };
    w.scene = w.createPileScene(document.getElementById('pile') as HTMLCanvasElement, { placeholder: 'Title' });
  });
});
afterAll(async () => harness?.close());

type Counts = { frames: number; shadowFrames: number };
const counts = () =>
  harness.page.evaluate(() => {
    const scene = (window as unknown as { scene: Counts }).scene;
    return { frames: scene.frames, shadowFrames: scene.shadowFrames };
  });

/** Frames drawn while the page's clock runs `ms`. */
async function drawnOver(ms: number): Promise<Counts> {
  const before = await counts();
  await harness.page.clock.runFor(ms);
  const after = await counts();
  return { frames: after.frames - before.frames, shadowFrames: after.shadowFrames - before.shadowFrames };
}

/** Frames drawn while the page's clock runs `ms`, and how far the paper had moved (in pixels) before each. */
async function breathingOver(ms: number): Promise<{ counts: Counts; moves: number[] }> {
  await harness.page.evaluate(() => ((window as { __velnorPileTiming?: unknown[] }).__velnorPileTiming = []));
  const counts = await drawnOver(ms);
  const moves = await harness.page.evaluate(() => {
    const w = window as { __velnorPileTiming?: { moved: number }[] };
    const timing = w.__velnorPileTiming!;
    delete w.__velnorPileTiming;
    return timing.map((t) => t.moved);
  });
  return { counts, moves };
}

/** The page's pile made anew on a canvas of the library's panel (520 × 590), showing 900 words. */
const pileAtLibrarySize = (mode: 'fall' | 'settle') =>
  harness.page.evaluate((mode) => {
    type W = { createPileScene(c: HTMLCanvasElement, s: object): { show(n: number, m: string): void }; scene: { stop(): void } };
    const w = window as unknown as W;
    w.scene.stop();
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'width: 520px; height: 590px';
    document.body.append(canvas);
    const scene = w.createPileScene(canvas, { placeholder: 'Title' });
    w.scene = scene as unknown as W['scene'];
    scene.show(900, mode);
  }, mode);

/** Makes the page hidden or visible, or the window focused or not, as the browser tells it. */
const setPage = (state: { hidden?: boolean; focused?: boolean }) =>
  harness.page.evaluate((state) => {
    if (state.hidden !== undefined) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => state.hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    }
    if (state.focused !== undefined) {
      Object.defineProperty(document, 'hasFocus', { configurable: true, value: () => state.focused });
      window.dispatchEvent(new Event(state.focused ? 'focus' : 'blur'));
    }
  }, state);

describe('the pile scene’s frames', () => {
  it('draws each frame of a fall, then only as often as the breathing shows', async () => {
    await harness.page.evaluate(() => (window as unknown as { scene: { show(w: number, m: string): void } }).scene.show(900, 'fall'));
    const falling = await drawnOver(1000);
    await harness.page.clock.runFor(15_000); // landed, settled: only the breathing is left
    const { counts: breathing, moves } = await breathingOver(30_000);
    // A frame at each of the page clock's animation frames (every 20 ms) while it falls;
    // at this size the breathing moves the paper under a pixel: it is drawn where it
    // turns back, half a pixel or more from where it was drawn, and it still shows.
    expect(falling.frames).toBeGreaterThanOrEqual(45);
    expect(breathing.frames).toBeLessThanOrEqual(15);
    expect(breathing.frames).toBeGreaterThanOrEqual(2);
    expect(moves).toHaveLength(breathing.frames);
    for (const moved of moves) expect(moved).toBeGreaterThanOrEqual(0.5);
    // The shadows follow every frame of the fall, and the breathing no more often than it is drawn.
    expect(falling.shadowFrames).toBe(falling.frames);
    expect(breathing.shadowFrames).toBeLessThanOrEqual(breathing.frames);
  });

  it('at the library’s size draws the breathing a whole pixel at a time, not half', async () => {
    const page = harness.page;
    await pileAtLibrarySize('settle');
    await page.clock.runFor(15_000); // settled: only the breathing is left
    type Engine = { breathPixels: number; breathTurnPixels?: number };
    const engine = (set?: Engine) =>
      page.evaluate((set) => {
        const pileEngine = (window as unknown as { pileEngine: Engine }).pileEngine;
        const was = { breathPixels: pileEngine.breathPixels, breathTurnPixels: pileEngine.breathTurnPixels };
        if (set) Object.assign(pileEngine, set);
        return was;
      }, set);
    // The same breathing drawn at every half pixel, then as the scene draws it.
    const kept = await engine({ breathPixels: 0.5, breathTurnPixels: 0.5 });
    const half = await breathingOver(60_000);
    await engine(kept);
    const drawn = await breathingOver(60_000);
    expect(half.counts.frames).toBeGreaterThanOrEqual(10);
    expect(drawn.counts.frames).toBeGreaterThanOrEqual(2);
    expect(drawn.counts.frames).toBeLessThanOrEqual(half.counts.frames / 2);
    for (const moved of drawn.moves) expect(moved).toBeGreaterThanOrEqual(0.5);
  });

  it('holds a frame’s pixels and depth while frames follow one another, and lets them go while the pile only breathes', async () => {
    const page = harness.page;
    const bytes = () => page.evaluate(() => (window as unknown as { scene: { bytes: number } }).scene.bytes);
    await pileAtLibrarySize('fall');
    await page.clock.runFor(300);
    const falling = await bytes();
    await page.clock.runFor(15_000); // settled: only the breathing is left
    const { counts } = await breathingOver(30_000);
    const breathing = await bytes();
    expect(counts.frames).toBeGreaterThanOrEqual(2);
    // Four bytes of colour and four of depth a pixel of the panel (2.4 MB), held only while
    // it moves; meanwhile the shadow map grew to the whole landed pile (a few hundred kB).
    expect(falling - breathing).toBeGreaterThan(520 * 590 * 6);
  });

  it('draws nothing while the page is hidden or the window is in the background, and wakes with either', async () => {
    await setPage({ hidden: true });
    expect((await drawnOver(30_000)).frames).toBe(0);
    await setPage({ hidden: false });
    expect((await drawnOver(30_000)).frames).toBeGreaterThan(0);

    await setPage({ focused: false });
    await harness.page.clock.runFor(1000); // a frame under way ends
    expect((await drawnOver(30_000)).frames).toBe(0);
    await setPage({ focused: true });
    expect((await drawnOver(30_000)).frames).toBeGreaterThan(0);
  });
});

describe('a breathing frame drawn only where the paper moved', () => {
  // Breathing twice as deep (still under the rest test's threshold), so that a region left
  // undrawn would show sooner; the shadows either kept as they are or drawn again each frame.
  it.each([
    ['keeps the shadows', Infinity],
    ['draws the shadows again', 0],
  ])('and %s, leaves the picture a whole frame draws', async (_case, shadowPixels) => {
    const page = harness.page;
    const index = await page.evaluate(() => {
      type W = { createPileScene(c: HTMLCanvasElement, s: object): unknown; breather: unknown };
      const w = window as unknown as W;
      (w.breather as { stop(): void } | undefined)?.stop();
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 400px; height: 300px';
      document.body.append(canvas);
      w.breather = w.createPileScene(canvas, { placeholder: 'Title', breath: 0.6 });
      (w.breather as { show(n: number, m: string): void }).show(900, 'settle');
      return document.querySelectorAll('canvas').length - 1;
    });
    await page.clock.runFor(5000);
    await page.evaluate((n) => ((window as unknown as { pileEngine: { shadowPixels: number } }).pileEngine.shadowPixels = n), shadowPixels);
    type Scene = { frames: number; shadowFrames: number; pile: { step(): void; form(): void } };
    const framesNow = () => page.evaluate(() => (window as unknown as { breather: Scene }).breather.frames);
    const pixels = () =>
      page.evaluate((index) => {
        const canvas = document.querySelectorAll('canvas')[index] as HTMLCanvasElement;
        return Array.from(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data);
      }, index);
    // Past a few breathing frames, right after one of them.
    const start = await framesNow();
    let frames = start;
    while (frames < start + 8) {
      await page.clock.runFor(50);
      frames = await framesNow();
    }
    const partial = await pixels();
    // The pile held still, a woken frame draws it whole.
    await page.evaluate(() => {
      const pile = (window as unknown as { breather: Scene }).breather.pile;
      pile.step = pile.form = () => {};
    });
    await setPage({ hidden: true });
    await setPage({ hidden: false });
    await page.clock.runFor(50);
    expect(await framesNow()).toBeGreaterThan(frames);
    const whole = await pixels();
    let differing = 0;
    for (let i = 0; i < whole.length; i++) if (Math.abs(whole[i] - partial[i]) > 1) differing++;
    expect(differing).toBe(0);
    await page.evaluate(() => ((window as unknown as { pileEngine: { shadowPixels: number } }).pileEngine.shadowPixels = 1));
  });
});
