// The pile's scene in a real engine (Chromium, software WebGL): without WebGL or when
// its context is lost it says so once and leaves the panel bare; showing pile after pile
// during the fade keeps one generation of ghosts; stopping drops the context and its drawing buffers.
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
  };
  reports: string[];
};

describe('the pile scene', () => {
  it('without WebGL says so once, draws nothing and still answers every call', async () => {
    const out = await harness.page.evaluate(() => {
      const w = window as unknown as PageWindow;
      w.reports.length = 0;
      const canvas = document.createElement('canvas');
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        return kind.startsWith('webgl') ? null : (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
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

  it('on a lost context says so once and stops drawing; stopping drops the context', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      w.reports.length = 0;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 200px; height: 150px';
      document.body.append(canvas);
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      const gl = (canvas.getContext('webgl2') ?? canvas.getContext('webgl')) as WebGLRenderingContext;
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      scene.show(300, 'fall');
      await frame();
      gl.getExtension('WEBGL_lose_context')!.loseContext();
      await frame();
      const drawn = scene.frames;
      scene.show(800, 'settle');
      for (let i = 0; i < 5; i++) await frame();
      const lost = { reports: [...w.reports], drewAfter: scene.frames - drawn };
      const second = document.createElement('canvas');
      document.body.append(second);
      const other = w.createPileScene(second, { placeholder: 'Title' });
      const gl2 = (second.getContext('webgl2') ?? second.getContext('webgl')) as WebGLRenderingContext;
      other.show(800, 'settle');
      for (let i = 0; i < 3; i++) await frame();
      const drawnAt = gl2.drawingBufferWidth * gl2.drawingBufferHeight;
      other.stop();
      // A lost context keeps its drawing buffers until it is collected: the stop lets them go first.
      return { ...lost, droppedOnStop: gl2.isContextLost(), drawnAt, keptAfterStop: second.width * second.height };
    });
    expect(out.reports).toEqual(['[pile] the pile is not drawn: the WebGL context was lost']);
    expect(out.drewAfter).toBe(0);
    expect(out.droppedOnStop).toBe(true);
    expect(out.drawnAt).toBeGreaterThan(1000);
    expect(out.keptAfterStop).toBe(1);
  });
});
