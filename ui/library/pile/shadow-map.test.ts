import { describe, expect, it } from 'vitest';
import { mostTexels, shadowBias, ShadowMap, shadowTexel } from './shadow-map';

/** A map with the light straight above, holding a square caster of side 2 at height `z`, centred at the origin. */
function squareOverTable(z: number, texel: number): ShadowMap {
  const map = new ShadowMap();
  map.aim(0, 0, 1);
  const corners = [
    [-1, -1, z],
    [1, -1, z],
    [1, 1, z],
    [-1, 1, z],
  ];
  const light = new Float32Array(12);
  corners.forEach(([x, y, h], i) => map.toLight(x, y, h, light, i * 3));
  map.clear(-1, 1, -1, 1, texel);
  map.cast(light, new Uint32Array([0, 1, 2, 0, 2, 3]));
  return map;
}

/** How lit the point (x, y, z) is, averaged over a few pixels (the blur's disc turns from pixel to pixel). */
function litAt(map: ShadowMap, x: number, y: number, z: number): number {
  const p = [0, 0, 0];
  map.toLight(x, y, z, p);
  let sum = 0;
  for (let px = 0; px < 16; px++) sum += map.visibility(p[0], p[1], p[2], px, 3 * px);
  return sum / 16;
}

describe('the shadow map', () => {
  it.each([
    // pixels per world unit at the pile, the casters' extent, the texel's side
    [89, 4, 1 / 89], // the library's panel: a texel a pixel
    [178, 4, 1 / 178], // at two device pixels a pixel
    [0.5, 4, 1], // a panel a few pixels tall: never coarser than a world unit for that
    [178, 20, 20 / mostTexels], // sheets spread wide in a fall: coarser, not a larger map
  ])('at %f pixels a unit over casters %f units across has texels of %f', (pixelsPerUnit, extent, texel) => {
    expect(shadowTexel(pixelsPerUnit, extent)).toBeCloseTo(texel, 9);
    expect(extent / shadowTexel(pixelsPerUnit, extent)).toBeLessThanOrEqual(mostTexels);
  });

  it('shades the table under a caster, lights it beside, and softens the edge between', () => {
    const map = squareOverTable(1, 1 / 89);
    expect(litAt(map, 0, 0, 0)).toBe(0);
    expect(litAt(map, 3, 0, 0)).toBe(1);
    const edge = litAt(map, 1, 0, 0);
    expect(edge).toBeGreaterThan(0.2);
    expect(edge).toBeLessThan(0.8);
    // Far outside the map nothing casts.
    expect(litAt(map, 40, 40, 0)).toBe(1);
  });

  it('leaves lit what lies within the bias beneath a caster: sheets resting on one another', () => {
    const map = squareOverTable(1, 1 / 89);
    expect(litAt(map, 0, 0, 1 - shadowBias / 2)).toBe(1);
    expect(litAt(map, 0, 0, 1 - shadowBias * 2)).toBe(0);
  });

  it('keeps the soft edge as wide on the paper whatever the texel', () => {
    // Where the light across the edge passes 10 % and 90 %.
    const width = (texel: number) => {
      const map = squareOverTable(1, texel);
      const xs = Array.from({ length: 400 }, (_, i) => 0.9 + i * 0.0005);
      const at = (level: number) => xs.find((x) => litAt(map, x, 0.3, 0) >= level)!;
      return at(0.9) - at(0.1);
    };
    const fine = width(1 / 178);
    const coarse = width(1 / 89);
    expect(fine).toBeGreaterThan(0.01);
    expect(Math.abs(coarse - fine)).toBeLessThan(0.5 * fine);
  });

  it('classes a triangle as lit or in shadow only when every point of it is', () => {
    const map = squareOverTable(1, 1 / 89);
    const corners = new Float64Array(9);
    const p = [0, 0, 0];
    const found = new Set<number>();
    // Small triangles on the table across the caster's edge, and on a slope.
    for (let i = 0; i < 60; i++) {
      const x = 0.7 + i * 0.01;
      const tri = [
        [x, 0.2, 0],
        [x + 0.08, 0.2, 0.01 * (i % 5)],
        [x, 0.3, 0.02 * (i % 3)],
      ];
      tri.forEach(([tx, ty, tz], k) => {
        map.toLight(tx, ty, tz, p);
        corners.set(p, k * 3);
      });
      const kind = map.classify(corners);
      found.add(kind);
      if (kind < 0) continue;
      for (const [u, v] of [
        [0.1, 0.1],
        [0.8, 0.1],
        [0.1, 0.8],
        [0.33, 0.33],
      ]) {
        const q = tri[0].map((c, axis) => c + (tri[1][axis] - c) * u + (tri[2][axis] - c) * v);
        expect(litAt(map, q[0], q[1], q[2])).toBe(kind);
      }
    }
    // All three answers are given along the way.
    expect([...found].sort()).toEqual([-1, 0, 1]);
  });
});
