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
    shadowSide: number;
  };
  reports: string[];
  holdFrames(): () => void;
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

  it('draws no frame of a fall while the frames are held, and takes the fall up once released', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 200px; height: 150px';
      document.body.append(canvas);
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      await frame();
      const release = w.holdFrames();
      const before = scene.frames;
      scene.show(5000, 'fall');
      scene.nudge();
      for (let i = 0; i < 5; i++) await frame();
      const whileHeld = scene.frames - before;
      release();
      for (let i = 0; i < 5; i++) await frame();
      const after = scene.frames - before;
      scene.stop();
      canvas.remove();
      return { whileHeld, after };
    });
    expect(out.whileHeld).toBe(0);
    expect(out.after).toBeGreaterThan(0);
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
      // The context goes at the page's first quiet moment after the stop.
      for (let i = 0; i < 600 && !gl2.isContextLost(); i++) await new Promise((r) => setTimeout(r, 50));
      // A lost context keeps its drawing buffers until it is collected: the stop lets them go first.
      return { ...lost, droppedOnStop: gl2.isContextLost(), drawnAt, keptAfterStop: second.width * second.height };
    });
    expect(out.reports).toEqual(['[pile] the pile is not drawn: the WebGL context was lost']);
    expect(out.drewAfter).toBe(0);
    expect(out.droppedOnStop).toBe(true);
    expect(out.drawnAt).toBeGreaterThan(1000);
    expect(out.keptAfterStop).toBe(1);
  });

  it('sizes the shadow map for the panel, grows it with the panel and never shrinks it', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const canvas = document.createElement('canvas');
      document.body.append(canvas);
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const sides: number[] = [];
      // The library's panel, then one filling a tall window, then the first again.
      const sizes = ['520px', '590px', '1200px', '1500px', '520px', '590px'];
      canvas.style.cssText = `width: ${sizes[0]}; height: ${sizes[1]}`;
      const scene = w.createPileScene(canvas, { placeholder: 'Title' });
      scene.show(3000, 'settle');
      for (let i = 0; i < sizes.length; i += 2) {
        canvas.style.cssText = `width: ${sizes[i]}; height: ${sizes[i + 1]}`;
        for (let f = 0; f < 4; f++) await frame();
        sides.push(scene.shadowSide);
      }
      scene.stop();
      canvas.remove();
      return sides;
    });
    expect(out).toEqual([2048, 4096, 4096]);
  });

  it('stopping deletes every texture it made, then draws before the context goes', async () => {
    const out = await harness.page.evaluate(async () => {
      const w = window as unknown as PageWindow;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width: 200px; height: 150px';
      document.body.append(canvas);
      // What the context is asked, in order, from the scene's first call to its loss.
      const calls: string[] = [];
      // Each texture made, with its texels (those of the largest level given).
      const live = new Map<WebGLTexture, number>();
      // Framebuffers made and not deleted, and those a texture was attached to: an
      // attached texture keeps its storage while its framebuffer lives, deleted or not.
      const framebuffers = new Set<WebGLFramebuffer>();
      const holding = new Set<WebGLFramebuffer>();
      const spied = [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype];
      const originals = spied.map((proto) => ({
        proto,
        create: proto.createTexture,
        remove: proto.deleteTexture,
        draw: proto.drawArrays,
        lose: proto.getExtension,
        image: proto.texImage2D,
        storage: (proto as WebGL2RenderingContext).texStorage2D,
        createFramebuffer: proto.createFramebuffer,
        deleteFramebuffer: proto.deleteFramebuffer,
        attach: proto.framebufferTexture2D,
      }));
      const sized = (gl: WebGLRenderingContext, texels: number) => {
        const t = gl.getParameter(gl.TEXTURE_BINDING_2D) as WebGLTexture | null;
        if (t && live.has(t)) live.set(t, Math.max(live.get(t)!, texels));
      };
      for (const { proto, create, remove, draw, lose, image, storage, createFramebuffer, deleteFramebuffer, attach } of originals) {
        proto.framebufferTexture2D = function (this: WebGLRenderingContext, ...args: Parameters<WebGLRenderingContext['framebufferTexture2D']>) {
          const bound = this.getParameter(this.FRAMEBUFFER_BINDING) as WebGLFramebuffer | null;
          if (bound && args[3]) holding.add(bound);
          return attach.apply(this, args);
        };
        proto.createFramebuffer = function (this: WebGLRenderingContext) {
          const f = createFramebuffer.call(this)!;
          framebuffers.add(f);
          return f;
        };
        proto.deleteFramebuffer = function (this: WebGLRenderingContext, f: WebGLFramebuffer | null) {
          if (f && framebuffers.delete(f)) calls.push('delete');
          return deleteFramebuffer.call(this, f);
        };
        proto.createTexture = function (this: WebGLRenderingContext) {
          const t = create.call(this)!;
          live.set(t, 0);
          return t;
        };
        proto.texImage2D = function (this: WebGLRenderingContext, ...args: unknown[]) {
          const source = args[5] as { width?: number; height?: number } | number | undefined;
          sized(this, typeof args[3] === 'number' && typeof args[4] === 'number' ? args[3] * args[4] : (typeof source === 'object' && source ? (source.width ?? 0) * (source.height ?? 0) : 0));
          return (image as (...a: unknown[]) => void).apply(this, args);
        } as typeof image;
        if (storage) {
          (proto as WebGL2RenderingContext).texStorage2D = function (this: WebGL2RenderingContext, ...args: Parameters<WebGL2RenderingContext['texStorage2D']>) {
            sized(this, args[3] * args[4]);
            return storage.apply(this, args);
          };
        }
        proto.deleteTexture = function (this: WebGLRenderingContext, t: WebGLTexture | null) {
          if (t && live.delete(t)) calls.push('delete');
          return remove.call(this, t);
        };
        proto.drawArrays = function (this: WebGLRenderingContext, ...args: Parameters<WebGLRenderingContext['drawArrays']>) {
          calls.push('draw');
          return draw.apply(this, args);
        };
        const extension = lose as (this: WebGLRenderingContext, name: string) => WEBGL_lose_context | null;
        proto.getExtension = function (this: WebGLRenderingContext, name: string) {
          const ext = extension.call(this, name);
          if (name !== 'WEBGL_lose_context' || !ext) return ext;
          const loseContext = ext.loseContext.bind(ext);
          return Object.assign(Object.create(ext), { loseContext: () => (calls.push('lose'), loseContext()), restoreContext: () => ext.restoreContext() });
        } as typeof lose;
      }
      try {
        const scene = w.createPileScene(canvas, { placeholder: 'Title' });
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        scene.show(3000, 'settle');
        for (let i = 0; i < 4; i++) await frame();
        const made = [...live.values()].filter((texels) => texels > 1).length;
        const largest = Math.max(...live.values());
        const mapSized = [...live.values()].filter((texels) => texels === largest).length;
        calls.length = 0;
        scene.stop();
        const gl = canvas.getContext('webgl2')!;
        for (let i = 0; i < 600 && !gl.isContextLost(); i++) await new Promise((r) => setTimeout(r, 50));
        // The renderer's own stand-ins of one texel each stay with it.
        return { made, largest, mapSized, left: [...live.values()].filter((texels) => texels > 1), framebuffersLeft: [...framebuffers].filter((f) => holding.has(f)).length, calls };
      } finally {
        for (const { proto, create, remove, draw, lose, image, storage, createFramebuffer, deleteFramebuffer, attach } of originals) {
          Object.assign(proto, { createTexture: create, deleteTexture: remove, drawArrays: draw, getExtension: lose, texImage2D: image, createFramebuffer, deleteFramebuffer, framebufferTexture2D: attach });
          if (storage) (proto as WebGL2RenderingContext).texStorage2D = storage;
        }
      }
    });
    // The paper, title, edge, contact and haze textures, the shadow map's depth; the
    // shadow map has no colour texture (its 16 MB would never be read).
    expect(out.made).toBeGreaterThanOrEqual(6);
    // The map as the 200×150 panel needs it.
    expect(out.largest).toBe(1024 * 1024);
    expect(out.mapSized).toBe(1);
    expect(out.left).toEqual([]);
    expect(out.framebuffersLeft).toBe(0);
    // The software driver keeps a deleted texture's storage while a batch of drawing that
    // used it waits to be taken up again: draws after the last deletion, before the lost
    // context keeps what is left for good.
    const lastDelete = out.calls.lastIndexOf('delete');
    const drawAfter = out.calls.indexOf('draw', lastDelete);
    expect(drawAfter).toBeGreaterThan(lastDelete);
    expect(out.calls.indexOf('lose')).toBeGreaterThan(drawAfter);
  });
});
