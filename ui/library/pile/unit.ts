// One unit of the pile: a sheet (thickness 0) or a ream, with what is fixed at its
// making (from its index: where it falls from, how it spins) and its motion state.

import { hashNoise, lerp, signedNoise } from './noise';
import { sheetGeometry, type SheetGeometry } from './geometry';

export class PileUnit {
  readonly index: number;
  readonly thickness: number;
  readonly mass: number;
  readonly parent: PileUnit | null;
  readonly geometry: SheetGeometry;
  /** The unit's points, rewritten by the bending and the draping. */
  readonly points: Float32Array;
  readonly flex: number;
  readonly ax: number;
  readonly ay: number;
  theta: number;
  spin: number;
  swerve: number;
  lift: number;
  phase: number;
  swings: number;

  slot = 0;
  ox = 0;
  oy = 0;
  turned = 0;
  curve = 1;
  /** The edge lift and its speed, and the direction it lifts towards (unit length). */
  k = 0;
  kv = 0;
  dx = 1;
  dy = 0;
  px = 0;
  py = 0;
  vx = 0;
  vy = 0;
  ang = 0;
  angV = 0;
  h = 0;
  vh = 0;
  sq = 0;
  sqV = 0;
  rank = 0;
  start = 0;
  span = 1;
  landed = false;
  airborne = false;
  settle = false;
  visible = false;
  casts = false;
  receives = false;
  x = 0;
  y = 0;
  z = 0;
  tiltX = 0;
  tiltY = 0;
  rot = 0;
  squash = 0;
  k0 = 0.0001;
  kk = 0.0001;
  crease = 0;
  rise = 0;
  /** Rows of Rx(tiltX) · Ry(tiltY) · Rz(rot). */
  readonly matrix = new Float64Array([1, 0, 0, 0, 1, 0, 0, 0, 1]);
  /** The curl curvature a ream was last bent with. */
  bentWith = Number.NaN;
  /** The points changed since the drawing last took them. */
  changed = true;

  constructor(index: number, thickness: number, mass: number, parent: PileUnit | null) {
    this.index = index;
    this.thickness = thickness;
    this.mass = mass;
    this.parent = parent;
    this.geometry = sheetGeometry(index, thickness);
    this.points = this.geometry.positions.slice();
    this.flex = 1 / (1 + thickness * 60);
    const a = signedNoise(index * 3.7 + 2) * 0.5 + 0.5;
    this.ax = Math.cos(a);
    this.ay = Math.sin(a);
    const side = index % 2 === 1 ? 1 : -1;
    this.theta = Math.PI / 2 + side * (0.5 + 0.7 * hashNoise(index * 9.1));
    this.spin = side * (1.1 + 0.7 * hashNoise(index * 6.7));
    this.swerve = side * (0.5 + 0.5 * hashNoise(index * 5.3));
    this.lift = lerp(5, 8.5, mass) + 0.6 * hashNoise(index * 2.9);
    this.phase = 6.28 * hashNoise(index * 8.3);
    this.swings = 1.5 + 0.5 * hashNoise(index * 4.1);
  }

  get isReam(): boolean {
    return this.thickness > 0;
  }

  /** Back to the start of a fall or a settle; the scatter stays. */
  reset(): void {
    this.landed = this.airborne = false;
    this.h = this.vh = this.px = this.py = this.vx = this.vy = 0;
    this.k = this.kv = this.ang = this.angV = this.sq = this.sqV = 0;
    this.rank = this.tiltX = this.tiltY = this.squash = 0;
    this.visible = this.casts = this.receives = false;
  }
}
