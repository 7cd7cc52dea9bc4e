// While the pile only breathes, its paper moves by a fraction of a pixel a second. The
// scene draws it again only once it has moved far enough to show, and then only where
// it moved: `PaperMarks` keeps where every point of the pile was when it was last drawn
// (in the scene's world, as the meshes place them) and answers how far the paper has
// moved since, and the box in which it moved.

import type { PileUnit } from './unit';

export class PaperMarks {
  #marked = new WeakMap<PileUnit, Float32Array>();
  /** Where the points of the unit looked at are now (one scratch buffer, grown as needed). */
  #now = new Float32Array(0);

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
    const found = this.#compare(units, (now, kept, i) => {
      const d = (now[i] - kept[i]) ** 2 + (now[i + 1] - kept[i + 1]) ** 2 + (now[i + 2] - kept[i + 2]) ** 2;
      if (d > far) far = d;
    });
    return found ? Math.sqrt(far) : Infinity;
  }

  /**
   * The box holding every point that moved since the last `mark`, where it was and
   * where it is; null when nothing moved, 'all' when a unit appeared or vanished.
   */
  box(units: readonly PileUnit[]): WorldBox | 'all' | null {
    const min: WorldBox['min'] = [Infinity, Infinity, Infinity];
    const max: WorldBox['max'] = [-Infinity, -Infinity, -Infinity];
    const take = (at: Float32Array, i: number) => {
      for (let axis = 0; axis < 3; axis++) {
        const v = at[i + axis];
        if (v < min[axis]) min[axis] = v;
        if (v > max[axis]) max[axis] = v;
      }
    };
    const found = this.#compare(units, (now, kept, i) => {
      if (now[i] === kept[i] && now[i + 1] === kept[i + 1] && now[i + 2] === kept[i + 2]) return;
      take(now, i);
      take(kept, i);
    });
    if (!found) return 'all';
    return min[0] === Infinity ? null : { min, max };
  }

  /** Calls `each` on every point of the visible units, where it is and where it was marked; false when a unit appeared or vanished. */
  #compare(units: readonly PileUnit[], each: (now: Float32Array, kept: Float32Array, i: number) => void): boolean {
    for (const u of units) {
      const kept = this.#marked.get(u);
      if (!u.visible) {
        if (kept) return false;
        continue;
      }
      if (!kept || kept.length !== u.points.length) return false;
      if (this.#now.length < kept.length) this.#now = new Float32Array(kept.length);
      placePoints(u, this.#now);
      for (let i = 0; i < kept.length; i += 3) each(this.#now, kept, i);
    }
    return true;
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
