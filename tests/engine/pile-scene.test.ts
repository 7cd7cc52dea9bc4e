// The pile's scene in a real engine (Chromium): it draws on a 2D canvas and never asks
// for WebGL; without a 2D canvas it says so once and leaves the panel bare; showing pile
// after pile during the fade keeps one generation of ghosts; its shadow map is sized for
// the panel; stopping lets go of its drawing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../../ui/editor/testing/engine';

let harness: Harness;
beforeAll(async () => {
  harness = await openHarness(`${import.meta.dirname}/pile-scene`);
});
afterAll(async () => harness?.close());

type PageWindow = Window & {
  createPileScene(canvas: HTMLCanvasElement, settings: { placeholder: string }): {
    show(w: number, m: string): void;
    title(t: string, f: boolean, u: boolean, c: boolean): void;
    nudge(): void;
    stop(): void;
    pile: unknown;
    ghostCount: number;
    frames: number;
    shadowSide: number;
    bytes: number;
  };
  reports: string[];
  holdFrames(): () => void;
};

describe('the pile scene', () => {
  it('draws on a 2D canvas and asks for no other kind of context', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const asked: string[] = [];
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        asked.push(kind);
        return (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
      } as typeof original;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 200px; height: 150px';
      document.body.append(canvas);
      try {
        const scene = w.createPileScene(canvas, { placeholder: 'Title' });
        scene.show(3000, 'settle');
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        for (let i = 0; i < 4; i++) await frame();
        const pixels = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
        let paper = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] === 255) paper++;
        scene.stop();
        return { kinds: [...new Set(asked)], frames: scene.frames, paper };
      } finally {
        HTMLCanvasElement.prototype.getContext = original;
        canvas.remove();
      }
    });
    expect(out.kinds).toEqual(['2d']);
    expect(out.frames).toBeGreaterThan(0);
    // The pile covers a good part of the panel.
    expect(out.paper).toBeGreaterThan(1000);
  });

  it('without a 2D canvas says so once, draws nothing and still answers every call', async () => {
    const out = await harness.page.evaluate(() => {
      const w = window as unknown as PageWindow;
      w.reports.length = 0;
      const canvas = document.createElement('canvas');
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        return kind === '2d' ? null : (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
      } as typeof original;
      try {
        const scene = w.createPileScene(canvas, { placeholder: 'Title' });
        scene.show(5000, 'fall');
        scene.title('x', true, false, false);
        scene.nudge();
        scene.stop();
        return { pile: scene.pile, reports: [...w.reports] };
      } finally {
        HTMLCanvasElement.prototype.getContext = original;
      }
    });
    expect(out.pile).toBeNull();
    expect(out.reports).toHaveLength(1);
    expect(out.reports[0]).toMatch(/^\[pile\] /);
  });

  it('keeps one generation of ghosts however often a new pile shows during the fade', async () => {
    const counts = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const canvas = document.getElementById('pile') as HTMLCanvasElement;
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const out: number[] = [];
      // As when Down is held in the list: each book settles in, the next one comes
      // before the fade of the last has ended.
      for (let i = 0; i < 12; i++) {
        scene.show(i % 2 ? 900 : 1100, 'settle');
        out.push(scene.ghostCount);
        await frame();
        await frame();
      }
      scene.stop();
      return out;
    });
    const later = counts.slice(1);
    expect(later.every((n) => n > 0)).toBe(true);
    // A pile of 900 or 1100 words has 4 or 5 sheets: never more ghosts than one pile.
    expect(Math.max(...later)).toBeLessThanOrEqual(5);
  });

  it.each([
    ['taken before the fall', 'before'],
    // In a frame after the scene's own callback, which has asked for its next frame already.
    ['taken after the scene asked for its next frame', 'asked'],
  ] as const)('draws no frame of a fall while the frames are held (a hold %s), and takes the fall up once released', async (_, when) => {
    const out = await harness.page.evaluate(async (when) => {
      const w = window as unknown as PageWindow;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 200px; height: 150px';
      document.body.append(canvas);
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      await frame();
      let hold: { release: () => void; before: number };
      if (when === 'before') {
        hold = { release: w.holdFrames(), before: scene.frames };
        scene.show(5000, 'fall');
        scene.nudge();
      } else {
        scene.show(5000, 'fall');
        for (let i = 0; i < 3; i++) await frame();
        hold = await new Promise((r) => requestAnimationFrame(() => r({ release: w.holdFrames(), before: scene.frames })));
      }
      for (let i = 0; i < 5; i++) await frame();
      const whileHeld = scene.frames - hold.before;
      hold.release();
      for (let i = 0; i < 5; i++) await frame();
      const after = scene.frames - hold.before;
      scene.stop();
      canvas.remove();
      return { whileHeld, after };
    }, when);
    expect(out.whileHeld).toBe(0);
    expect(out.after).toBeGreaterThan(0);
  });

  it('fits the shadow map to the panel, finer on a larger one, and lets go of its drawing when stopped', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const canvas = document.createElement('canvas');
      document.body.append(canvas);
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const sides: number[] = [];
      // The library's panel, then one filling a tall window.
      const sizes = ['520px', '590px', '1200px', '1500px'];
      canvas.style.cssText = `width: ${sizes[0]}; height: ${sizes[1]}`;
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      scene.show(3000, 'settle');
      for (let i = 0; i < sizes.length; i += 2) {
        canvas.style.cssText = `width: ${sizes[i]}; height: ${sizes[i + 1]}`;
        for (let f = 0; f < 6; f++) await frame();
        sides.push(scene.shadowSide);
      }
      const held = scene.bytes;
      scene.stop();
      const out = { sides, held, kept: scene.bytes, canvas: canvas.width * canvas.height };
      canvas.remove();
      return out;
    });
    // A few hundred texels a side at the library's size: a texel a pixel over the casters.
    expect(out.sides[0]).toBeGreaterThan(150);
    expect(out.sides[0]).toBeLessThan(1024);
    expect(out.sides[1]).toBeGreaterThan(out.sides[0]);
    // The drawing at 1200 × 1500 (its pixels and their depth, 14 MB) and the pictures, then nothing.
    expect(out.held).toBeGreaterThan(1200 * 1500 * 8);
    expect(out.kept).toBeLessThan(100);
    expect(out.canvas).toBe(1);
  });
});
