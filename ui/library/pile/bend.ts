// The shape of a unit: its resting curl and the lift of its edge bend its points; its
// surface height under a point inverts that bending; a sheet drapes over the units
// beneath it so that it never sinks into them.

import { lerp, smoothstep } from './noise';
import { pileEngine } from './settings';
import type { PileUnit } from './unit';

/** Bends the unit's base points into its points; sets its `rise`. */
export function bendSheet(u: PileUnit): void {
  const base = u.geometry.positions;
  const out = u.points;
  const { ax, ay, k0, kk, dx, dy, crease } = u;
  let rise = -Infinity;
  for (let p = 0; p < base.length; p += 3) {
    const x = base[p];
    const y = base[p + 1];
    const z = base[p + 2];
    const g = x * ax + y * ay;
    const G = k0 * g;
    const sinG = Math.sin(G);
    const move = sinG / k0 - g;
    let bx = x + ax * move;
    let by = y + ay * move;
    let H = (1 - Math.cos(G)) / k0;
    let nx = -sinG * ax;
    let ny = -sinG * ay;
    let nz = Math.cos(G);
    const e = x * dx + y * dy - crease;
    if (e > 0) {
      const E = kk * e;
      const sinE = Math.sin(E);
      const lift = sinE / kk - e;
      bx += dx * lift;
      by += dy * lift;
      H += (1 - Math.cos(E)) / kk;
      nx -= sinE * dx;
      ny -= sinE * dy;
      nz *= Math.cos(E);
    }
    out[p] = bx + nx * z;
    out[p + 1] = by + ny * z;
    out[p + 2] = H + nz * z;
    if (out[p + 2] > rise) rise = out[p + 2];
  }
  u.rise = rise;
  u.changed = true;
}

/** The record surfaceHeight answers in (shared: no allocation per point). */
export const surfaceAnswer = { height: 0, out: 0 };

/** The height of the unit's surface under (x, y) of its frame, and how far that point lies outside it. */
export function surfaceHeight(u: PileUnit, x: number, y: number): typeof surfaceAnswer {
  let px = x;
  let py = y;
  let lifted = 0;
  const d = px * u.dx + py * u.dy - u.crease;
  if (d > 0) {
    const e = Math.min(1, u.kk * d);
    const move = Math.asin(e) / u.kk - d;
    px += u.dx * move;
    py += u.dy * move;
    lifted = (1 - Math.sqrt(1 - e * e)) / u.kk;
  }
  const f = px * u.ax + py * u.ay;
  const p = Math.min(1, Math.max(-1, u.k0 * f));
  const move = Math.asin(p) / u.k0 - f;
  px += u.ax * move;
  py += u.ay * move;
  lifted += (1 - Math.sqrt(1 - p * p)) / u.k0;
  surfaceAnswer.height = (lifted + u.thickness) * (1 + u.squash);
  surfaceAnswer.out = Math.max(Math.abs(px) - 1, Math.abs(py) - 1.5);
  return surfaceAnswer;
}

const halfDiagonal = 0.5 * Math.sqrt(2 * 2 + 3 * 3);
const relative = new Float64Array(9);
let raises = new Float64Array(0);

/** Raises the unit's points out of the unit beneath; `pull` lifts a flying sheet whole. */
export function drapeSheet(u: PileUnit, beneath: PileUnit, gap: number, pull: number): void {
  const A = u.matrix;
  const B = beneath.matrix;
  // M = Bᵀ A, row by row.
  const M = relative;
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 3; c++) M[r * 3 + c] = B[r] * A[c] + B[3 + r] * A[3 + c] + B[6 + r] * A[6 + c];
  }
  const h = M[8];
  if (h < 0.3) return;
  const wx = u.x - beneath.x;
  const wy = u.y - beneath.y;
  const wz = u.z - beneath.z;
  const ox = B[0] * wx + B[3] * wy + B[6] * wz;
  const oy = B[1] * wx + B[4] * wy + B[7] * wz;
  const oz = B[2] * wx + B[5] * wy + B[8] * wz;
  const top = beneath.rise * (1 + beneath.squash) + gap;
  if (oz - halfDiagonal * Math.sqrt(M[6] * M[6] + M[7] * M[7]) >= top) return;
  const iterations = h < 0.9999 ? 3 : 1;
  const points = u.points;
  const count = points.length / 3;
  if (raises.length < count) raises = new Float64Array(count);
  const reach = pileEngine.overhang + pileEngine.overhangFade;
  let most = 0;
  for (let i = 0; i < count; i++) {
    const px = points[i * 3];
    const py = points[i * 3 + 1];
    const pz = points[i * 3 + 2];
    let z = pz;
    for (let it = 0; it < iterations; it++) {
      const e = M[6] * px + M[7] * py + M[8] * z + oz;
      if (e >= top) break;
      const s = surfaceHeight(beneath, M[0] * px + M[1] * py + M[2] * z + ox, M[3] * px + M[4] * py + M[5] * z + oy);
      const q = s.height + gap - e;
      if (q <= 0.000001 || s.out >= reach) break;
      const w = s.out <= pileEngine.overhang ? 1 : 1 - smoothstep(pileEngine.overhang, reach, s.out);
      z += (q * w) / h;
    }
    raises[i] = z - pz;
    if (raises[i] > most) most = raises[i];
  }
  if (most <= 0) return;
  for (let i = 0; i < count; i++) points[i * 3 + 2] += lerp(raises[i], most, pull);
  u.changed = true;
}
