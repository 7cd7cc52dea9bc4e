// How often and where the pile's scene draws, on the page's clock (it moves only as the
// test moves it): every frame while the pile moves; while it only breathes, a frame when
// its paper has moved half a pixel, drawn only where it moved, and its shadows more
// rarely; nothing while the page is hidden or the window is in the background, until it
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
    const breathing = await drawnOver(30_000);
    // A frame at each of the page clock's animation frames (every 20 ms) while it falls;
    // at this size the breathing moves the paper under half a pixel a second: at most a
    // frame a second, and the breathing still shows.
    expect(falling.frames).toBeGreaterThanOrEqual(45);
    expect(breathing.frames).toBeLessThanOrEqual(30);
    expect(breathing.frames).toBeGreaterThanOrEqual(3);
    // The shadows follow every frame of the fall, and the breathing only now and then.
    expect(falling.shadowFrames).toBe(falling.frames);
    expect(breathing.shadowFrames).toBeLessThan(breathing.frames);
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
        const gl = canvas.getContext('webgl2')!;
        const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
        gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
        return Array.from(out);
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
