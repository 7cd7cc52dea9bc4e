// While the pile only breathes, its paper moves by a fraction of a pixel a second. The
// scene draws it again only once it has moved far enough to show, and then only where
// it moved: `PaperMarks` keeps where every point of the pile was when it was last drawn
// (in the scene's world, as the meshes place them) and answers how far the paper has
// moved since, and the box in which it moved.

import type { PileUnit } from './unit';

export class PaperMarks {
  #marked = new WeakMap<PileUnit, Float32Array>();

  /** Remembers where the visible units' points are now. */
  mark(units: readonly PileUnit[]): void {
    for (const u of units) {
      if (!u.visible) {
        this.#marked.delete(u);
        continue;
      }
      let kept = this.#marked.get(u);
      if (!kept || kept.length !== u.points.length) this.#marked.set(u, (kept = new Float32Array(u.points.length)));
      placePoints(u, kept);
    }
  }

  /**
   * The farthest any visible point moved since the last `mark`, in world units;
   * Infinity when a unit appeared or vanished meanwhile.
   */
  moved(units: readonly PileUnit[]): number {
    let far = 0;
    for (const u of units) {
      const kept = this.#marked.get(u);
      if (!u.visible) {
        if (kept) return Infinity;
        continue;
      }
      if (!kept) return Infinity;
      far = Math.max(far, farthest(u, kept));
    }
    return far;
  }

  /**
   * The box holding every point that moved since the last `mark`, where it was and
   * where it is; null when nothing moved, 'all' when a unit appeared or vanished.
   */
  box(units: readonly PileUnit[]): WorldBox | 'all' | null {
    const box: WorldBox = { min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] };
    const take = (x: number, y: number, z: number) => {
      const { min, max } = box;
      if (x < min[0]) min[0] = x;
      if (y < min[1]) min[1] = y;
      if (z < min[2]) min[2] = z;
      if (x > max[0]) max[0] = x;
      if (y > max[1]) max[1] = y;
      if (z > max[2]) max[2] = z;
    };
    for (const u of units) {
      const kept = this.#marked.get(u);
      if (!u.visible) {
        if (kept) return 'all';
        continue;
      }
      if (!kept) return 'all';
      const m = u.matrix;
      const p = u.points;
      const s = 1 + u.squash;
      for (let i = 0; i < p.length; i += 3) {
        const x = p[i];
        const y = p[i + 1];
        const z = p[i + 2] * s;
        const wx = u.x + m[0] * x + m[1] * y + m[2] * z;
        const wy = u.y + m[3] * x + m[4] * y + m[5] * z;
        const wz = u.z + m[6] * x + m[7] * y + m[8] * z;
        if (Math.fround(wx) === kept[i] && Math.fround(wy) === kept[i + 1] && Math.fround(wz) === kept[i + 2]) continue;
        take(wx, wy, wz);
        take(kept[i], kept[i + 1], kept[i + 2]);
      }
    }
    return box.min[0] === Infinity ? null : box;
  }
}

/** A box of the scene's world: its least and greatest corners. */
export interface WorldBox {
  min: [number, number, number];
  max: [number, number, number];
}

/** Both boxes in one; 'all' takes everything, null nothing. */
export function joinBoxes(a: WorldBox | 'all' | null, b: WorldBox | 'all' | null): WorldBox | 'all' | null {
  if (a === 'all' || b === 'all') return 'all';
  if (!a || !b) return a ?? b;
  return {
    min: [Math.min(a.min[0], b.min[0]), Math.min(a.min[1], b.min[1]), Math.min(a.min[2], b.min[2])],
    max: [Math.max(a.max[0], b.max[0]), Math.max(a.max[1], b.max[1]), Math.max(a.max[2], b.max[2])],
  };
}

/** How far a soft shadow's edge reaches beyond the hard one: the map's blur and its biases, with room. */
const penumbra = 0.06;

/**
 * The box in which the shadows of what lies in `box` can fall: onto anything beneath
 * it down to the ground, away from the light at `light` (the sun's direction: it
 * shines from there onto the origin).
 */
export function castBox(box: WorldBox | 'all' | null, light: { x: number; y: number; z: number }): WorldBox | 'all' | null {
  if (box === null || box === 'all') return box;
  const reach = box.max[2] / light.z;
  const x = [box.min[0], box.max[0], box.min[0] - light.x * reach, box.max[0] - light.x * reach];
  const y = [box.min[1], box.max[1], box.min[1] - light.y * reach, box.max[1] - light.y * reach];
  return {
    min: [Math.min(...x) - penumbra, Math.min(...y) - penumbra, 0],
    max: [Math.max(...x) + penumbra, Math.max(...y) + penumbra, box.max[2] + penumbra],
  };
}

/** The unit's points where its mesh puts them: scaled by its squash, turned, moved. */
function placePoints(u: PileUnit, out: Float32Array): void {
  const m = u.matrix;
  const p = u.points;
  const s = 1 + u.squash;
  for (let i = 0; i < p.length; i += 3) {
    const x = p[i];
    const y = p[i + 1];
    const z = p[i + 2] * s;
    out[i] = u.x + m[0] * x + m[1] * y + m[2] * z;
    out[i + 1] = u.y + m[3] * x + m[4] * y + m[5] * z;
    out[i + 2] = u.z + m[6] * x + m[7] * y + m[8] * z;
  }
}

function farthest(u: PileUnit, kept: Float32Array): number {
  const m = u.matrix;
  const p = u.points;
  const s = 1 + u.squash;
  let far = 0;
  for (let i = 0; i < p.length; i += 3) {
    const x = p[i];
    const y = p[i + 1];
    const z = p[i + 2] * s;
    const dx = u.x + m[0] * x + m[1] * y + m[2] * z - kept[i];
    const dy = u.y + m[3] * x + m[4] * y + m[5] * z - kept[i + 1];
    const dz = u.z + m[6] * x + m[7] * y + m[8] * z - kept[i + 2];
    const d = dx * dx + dy * dy + dz * dz;
    if (d > far) far = d;
  }
  return Math.sqrt(far);
}
