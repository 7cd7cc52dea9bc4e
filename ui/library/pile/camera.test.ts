import { describe, expect, it } from 'vitest';
import { PileCamera } from './camera';

describe('the pile’s camera', () => {
  // The library's panel, the camera where the scene stands it, and with the pointer eased to a corner.
  const views: [string, number, number[]][] = [
    ['at rest', 520 / 590, [0, -7.2, 13.9, 0, -0.2, 0.3]],
    ['turned towards a corner', 400 / 300, [0.22, -7.0, 13.9, 0, -0.2, 0.1]],
  ];

  it.each(views)('%s finds on the table the point drawn under the pointer', (_name, aspect, [x, y, z, tx, ty, tz]) => {
    const camera = new PileCamera(24, 0.1, 100);
    camera.setAspect(aspect);
    camera.lookFrom(x, y, z, tx, ty, tz);
    const out = [0, 0, 0];
    for (const [px, py] of [
      [0, 0],
      [1.3, -2.1],
      [-4, 3],
    ]) {
      camera.project(px, py, 0, 520, 590, out);
      const hit = camera.hitPlane((out[0] / 520) * 2 - 1, 1 - (out[1] / 590) * 2, 0)!;
      expect(hit.x).toBeCloseTo(px, 6);
      expect(hit.y).toBeCloseTo(py, 6);
    }
  });

  it('draws the point it looks at in the middle, nearer points larger, and the world’s z upwards', () => {
    const camera = new PileCamera(24, 0.1, 100);
    camera.setAspect(1);
    camera.lookFrom(0, -7, 14, 0, 0, 0);
    const at = (x: number, y: number, z: number) => {
      const out = [0, 0, 0];
      camera.project(x, y, z, 100, 100, out);
      return out;
    };
    expect(at(0, 0, 0)[0]).toBeCloseTo(50, 9);
    expect(at(0, 0, 0)[1]).toBeCloseTo(50, 9);
    // Higher up is further up the canvas (its y smaller), and nearer (1 / depth larger).
    expect(at(0, 0, 1)[1]).toBeLessThan(50);
    expect(at(0, 0, 1)[2]).toBeGreaterThan(at(0, 0, 0)[2]);
    // The world's x runs to the right.
    expect(at(1, 0, 0)[0]).toBeGreaterThan(50);
    // A point behind the camera is not drawn.
    expect(at(0, -20, 30)[2]).toBeLessThan(0);
  });

  it('gives each pixel’s ray as the projection sees it', () => {
    const camera = new PileCamera(24, 0.1, 100);
    camera.setAspect(520 / 590);
    camera.lookFrom(0.1, -7.2, 13.9, 0, -0.2, 0.3);
    const { o, x, y } = camera.rays(520, 590);
    const out = [0, 0, 0];
    for (const [px, py] of [
      [10, 20],
      [260, 295],
      [519, 589],
    ]) {
      const t = 9;
      const p = [0, 1, 2].map((i) => camera.eye[i] + (o[i] + (px + 0.5) * x[i] + (py + 0.5) * y[i]) * t);
      camera.project(p[0], p[1], p[2], 520, 590, out);
      expect(out[0]).toBeCloseTo(px + 0.5, 6);
      expect(out[1]).toBeCloseTo(py + 0.5, 6);
      // Its length in front of the camera is 1: a point at t along it lies at depth t.
      expect(1 / out[2]).toBeCloseTo(t, 6);
    }
  });
});
