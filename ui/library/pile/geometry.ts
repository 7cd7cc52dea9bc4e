// The points of a unit's surface, in its own frame: a grid of 23 × 34 points over the
// 2 × 3 sheet at height T, and, for a ream, four walls of stacked, slightly jittered
// layers. The pile bends these points; the scene draws them.

import { signedNoise } from './noise';
import { sheetShape } from './settings';

export interface SheetGeometry {
  positions: Float32Array;
  uvs: Float32Array;
  indices: Uint32Array;
  /** How many of the indices draw the top surface (the walls come after). */
  topIndexCount: number;
}

export function sheetGeometry(i: number, thickness: number): SheetGeometry {
  const { columns: C, rows: R } = sheetShape;
  const positions: number[] = [];
  const uvs: number[] = [];
  const indices: number[] = [];
  for (let r = 0; r <= R; r++) {
    for (let c = 0; c <= C; c++) {
      positions.push(-1 + (2 * c) / C, 1.5 - (3 * r) / R, thickness);
      uvs.push(c / C, 1 - r / R);
    }
  }
  const at = (c: number, r: number) => r * (C + 1) + c;
  for (let r = 0; r < R; r++) {
    for (let c = 0; c < C; c++) {
      indices.push(at(c, r), at(c, r + 1), at(c + 1, r), at(c + 1, r), at(c, r + 1), at(c + 1, r + 1));
    }
  }
  const topIndexCount = indices.length;
  if (thickness > 0) {
    const L = Math.min(16, Math.max(1, Math.ceil(thickness / 0.025)));
    const jitter = Math.min(0.02, 0.4 * thickness);
    const edges: [number, number, number, number, number, number][] = [
      [-1, -1.5, 1, -1.5, C, 0.13],
      [1, -1.5, 1, 1.5, R, 0.37],
      [1, 1.5, -1, 1.5, C, 0.61],
      [-1, 1.5, -1, -1.5, R, 0.83],
    ];
    for (const [x0, y0, x1, y1, segments, offset] of edges) {
      const first = positions.length / 3;
      const d = offset + i;
      for (let j = 0; j <= L; j++) {
        const top = j === L;
        const jx = top ? 0 : signedNoise(3.3 * j + 7.1 * i + 1.7) * jitter;
        const jy = top ? 0 : signedNoise(3.3 * j + 7.1 * i + 4.9) * jitter;
        for (let s = 0; s <= segments; s++) {
          const p = s / segments;
          positions.push(x0 + (x1 - x0) * p + jx, y0 + (y1 - y0) * p + jy, (thickness * j) / L);
          uvs.push(p + d, (thickness * j) / L + d);
        }
      }
      const row = segments + 1;
      for (let j = 0; j < L; j++) {
        for (let s = 0; s < segments; s++) {
          const a = first + j * row + s;
          indices.push(a, a + 1, a + row, a + 1, a + row + 1, a + row);
        }
      }
    }
  }
  return { positions: new Float32Array(positions), uvs: new Float32Array(uvs), indices: new Uint32Array(indices), topIndexCount };
}
