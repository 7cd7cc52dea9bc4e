// The paper pile of one book as pure computation: the units its word count makes,
// their falls and settles, springs, reactions to the pointer, impacts and nudges, the
// breathing at rest, the bending and draping of every sheet, and the test for rest.
// The scene (scene.ts) draws it and drives it frame by frame.

import { bendSheet, drapeSheet } from './bend';
import { hashNoise, lerp, signedNoise, smoothstep } from './noise';
import { manifestCount, pileRecipe } from './recipe';
import { pileEngine, pileSettings, sheetShape, type PileSettings } from './settings';
import { PileUnit } from './unit';

export type ShowMode = 'fall' | 'settle';

const clamp = (v: number, limit: number) => Math.max(-limit, Math.min(limit, v));

export class PaperPile {
  readonly settings: PileSettings;
  readonly reduced: boolean;
  units: PileUnit[] = [];
  top = -1;
  topZ = 0;
  total = 0;
  clock = 0;
  time = 0;
  end = 0;
  shown: number | null = null;
  puff = { x: 1, y: 0, a: 0 };
  jolt = { x: 0, v: 0 };
  pointer = { x: 9, y: 9, vx: 0, vy: 0, inside: false };
  held = { x: 0, y: 0 };
  reach = { x: 8, y: 6 };
  calm = 1;
  motion = 0;
  rawMotion = 0;
  rest = false;
  /** Substeps run by the last step (for tests and benchmarks). */
  lastSubsteps = 0;

  constructor(settings: Partial<PileSettings> = {}, reduced = false) {
    this.settings = { ...pileSettings, ...settings };
    this.reduced = reduced;
  }

  get breathes(): boolean {
    return pileEngine.breathMode === 'low' && !this.reduced && this.settings.breath > 0;
  }

  get playing(): boolean {
    return this.units.some((u) => !u.landed);
  }

  atRest(): boolean {
    return this.units.length === 0 || (this.rest && !this.pointer.inside && !this.breathes);
  }

  breathOnly(): boolean {
    return this.units.length > 0 && this.rest && !this.pointer.inside && this.breathes;
  }

  /** Shows the pile of `words`; true when its units were made anew. */
  show(words: number, mode: ShowMode): boolean {
    const count = manifestCount(words);
    const fresh = count !== this.shown;
    if (fresh) this.#layout(count);
    this.shown = count;
    this.#schedule(mode);
    if (this.reduced) for (const u of this.units) this.#land(u);
    for (const u of this.units) if (u.landed) this.#pose(u);
    this.#wake();
    return fresh;
  }

  nudge(): void {
    if (this.reduced) return;
    this.#wake();
    const settling = this.units.some((u) => u.settle && !u.landed);
    const reference = settling ? this.units.length - 1 : this.top;
    for (const u of this.units) {
      if (u.isReam || !(u.landed || u.settle)) continue;
      u.kv += 3.2 * this.settings.reaction * Math.pow(0.6, Math.max(0, reference - u.index));
    }
  }

  step(dt: number): void {
    const t = Math.min(pileEngine.longestFrame, dt);
    this.lastSubsteps = 0;
    if (!(t > 0)) return;
    // The small allowance keeps 0.1 s at 12 substeps despite the rounding of 1/120.
    const n = Math.max(1, Math.ceil(t / pileEngine.substep - 1e-9));
    for (let i = 0; i < n; i++) this.#substep(t / n);
    this.lastSubsteps = n;
    this.#restTest(t);
  }

  form(): void {
    const shown = this.units.filter((u) => u.visible);
    for (let i = 0; i < shown.length; i++) {
      const u = shown[i];
      this.#orient(u);
      if (u.isReam) {
        if (u.kk < 0.001 && u.k0 === u.bentWith) continue;
        bendSheet(u);
        u.bentWith = u.k0;
        continue;
      }
      bendSheet(u);
      const pull = u.landed ? 0 : smoothstep(0, pileEngine.drapeBelow, u.h);
      for (let j = 0; j < i; j++) {
        const beneath = shown[j];
        drapeSheet(u, beneath, u.slot - beneath.slot - beneath.thickness, pull);
      }
    }
  }

  #wake(): void {
    this.rest = false;
    this.calm = 1;
  }

  #layout(words: number): void {
    const recipe = pileRecipe(words);
    const units: PileUnit[] = [];
    let running = 0;
    let ream: PileUnit | null = null;
    if (recipe.ream !== null) {
      const j = 0;
      ream = new PileUnit(units.length, recipe.ream, recipe.mass, null);
      ream.ox = signedNoise(j * 3.1 + 1) * 0.025;
      ream.oy = signedNoise(j * 5.7 + 2) * 0.02;
      ream.turned = signedNoise(j * 4.3 + 3) * 0.02;
      ream.slot = running;
      running += recipe.ream + sheetShape.gap / 2;
      units.push(ream);
    }
    const n = recipe.sheets;
    for (let e = 0; e < n; e++) {
      const u = new PileUnit(units.length, 0, recipe.mass, ream);
      const s = 0.35 + (0.65 * (n - 1 - e)) / Math.max(1, n - 1);
      const c = ream ? 0.35 : 1;
      u.ox = Math.cos(2.4 * e) * s * 0.2 * c;
      u.oy = Math.sin(2.4 * e) * s * 0.2 * c;
      u.turned = (e % 2 === 0 ? -1 : 1) * (0.35 + 0.65 * hashNoise(4.3 * e + 1)) * s * 0.12 * c;
      u.curve = 1 + (e * 5) / Math.max(1, n - 1);
      running += sheetShape.gap;
      u.slot = running;
      units.push(u);
    }
    this.units = units;
    this.total = running;
  }

  #schedule(mode: ShowMode): void {
    const t = this.settings.slowness * (mode === 'fall' ? 0.6 : 1);
    this.clock = 0;
    this.top = -1;
    this.topZ = 0;
    this.end = 0;
    this.jolt.x = this.jolt.v = 0;
    this.puff.a = 0;
    const roots = this.units.filter((u) => !u.parent);
    roots.forEach((u, n) => {
      const m = u.mass;
      const base = u.isReam ? lerp(2.2, 0.75, m) * t : (3.2 - 0.2 * (roots.length - 1)) * t;
      const land = base * 1.08 + n * (u.isReam ? lerp(0.5, 0.25, m) : 0.42) * t;
      u.span = base * (0.92 + 0.16 * hashNoise(7.7 * u.index) * (1 - m));
      u.start = land - u.span;
      this.end = Math.max(this.end, land);
    });
    for (const u of this.units) {
      const p = u.parent;
      if (p) {
        u.theta = p.theta;
        u.swerve = p.swerve;
        u.spin = p.spin;
        u.lift = p.lift;
        u.phase = p.phase;
        u.swings = p.swings;
        u.start = p.start;
        u.span = p.span;
      }
      u.reset();
      u.settle = mode === 'settle';
    }
    if (mode === 'settle') {
      this.end = 0;
      for (const u of this.units) {
        u.start = 0;
        u.span = (0.42 + 0.07 * u.index) * t;
        u.lift = 0.2 + 0.08 * u.index;
        u.casts = u.receives = true;
        this.end = Math.max(this.end, u.span);
      }
    }
  }

  #substep(dt: number): void {
    this.puff.a *= Math.exp(-4 * dt);
    this.pointer.vx *= Math.exp(-7 * dt);
    this.pointer.vy *= Math.exp(-7 * dt);
    this.time += dt;
    this.clock += dt;
    this.motion = 0;
    this.rawMotion = 0;
    for (const u of this.units) this.#stepUnit(u, dt);
    const extra = Math.max(Math.abs(this.jolt.x) + Math.abs(this.jolt.v), 0.1 * this.puff.a);
    this.motion = Math.max(this.motion, extra);
    this.rawMotion = Math.max(this.rawMotion, extra);
    this.jolt.v += (-220 * this.jolt.x - 14 * this.jolt.v) * dt;
    this.jolt.x += this.jolt.v * dt;
  }

  #stepUnit(u: PileUnit, dt: number): void {
    const s = this.settings;
    const m = u.mass;
    if (!u.landed) {
      if (this.clock < u.start) return;
      const r = (this.clock - u.start) / u.span;
      if (u.settle) {
        if (r >= 1) this.#settled(u);
        else {
          const e = 1 - Math.pow(1 - r, 3);
          u.h = u.lift * (1 - e);
          u.px = this.held.x;
          u.py = this.held.y;
          u.airborne = true;
        }
      } else if (r >= 1) {
        if (!u.parent) {
          const speed = Math.hypot(u.vx, u.vy);
          this.#impact(u, m < 0.5 && speed > 0 ? { x: u.vx / speed, y: u.vy / speed } : null);
        }
      } else {
        const q = 1 - r;
        const o = lerp(Math.pow(q, 2.2), q, m);
        const angle = u.theta + u.swerve * o;
        const c = Math.pow(1 - m, 1.5);
        const l = Math.sin(r * u.swings * 6.283 + u.phase) * 1.1 * Math.pow(q, 1.1) * (1 - m) * (1 - m);
        const x = Math.cos(angle) * this.reach.x * c * o - Math.sin(angle) * l + this.held.x * (1 - o);
        const y = Math.sin(angle) * this.reach.y * c * o + Math.cos(angle) * l + this.held.y * (1 - o);
        const f = u.lift * lerp(Math.pow(q, 1.4), 1 - r * r, m);
        if (u.airborne) {
          u.vx = (x - u.px) / dt;
          u.vy = (y - u.py) / dt;
          u.vh = (f - u.h) / dt;
        }
        u.px = x;
        u.py = y;
        u.h = f;
        u.airborne = true;
        u.ang = u.spin * o * (1 - 0.8 * m);
        u.casts = u.h < 0.07;
      }
    }
    const D = u.landed ? Math.max(0, this.top - u.index) : 0;
    u.rank += (D - u.rank) * (1 - Math.exp(-dt * pileEngine.rankEase));
    const K = 74 - 8 * Math.min(u.rank, 6);
    const C = 2 * Math.sqrt(K) * 0.42;
    if (u.landed) {
      u.vx += ((this.held.x - u.px) * K - u.vx * C) * dt;
      u.px += u.vx * dt;
      u.vy += ((this.held.y - u.py) * K - u.vy * C) * dt;
      u.py += u.vy * dt;
      const lean = -0.012 * u.vx * (1 + 0.4 * u.rank);
      u.angV += ((lean - u.ang) * K - u.angV * C) * dt;
      u.ang += u.angV * dt;
      if (u.h > 0 || u.vh > 0) {
        u.vh -= 6 * dt;
        u.h += u.vh * dt;
        if (u.h <= 0) u.h = u.vh = 0;
      }
      u.sqV += (-300 * u.sq - 16 * u.sqV) * dt;
      u.sq += u.sqV * dt;
      if (Math.abs(u.sq) + Math.abs(u.sqV) < 0.0005) u.sq = u.sqV = 0;
    }
    this.#pose(u);

    // Where the edge lifts to: towards the pointer, away from the motion, a slow wander.
    const speed = Math.hypot(u.vx, u.vy);
    const f = Math.min(1, speed / 2);
    const cos = Math.cos(-u.rot);
    const sin = Math.sin(-u.rot);
    const rx = this.pointer.x - u.x;
    const ry = this.pointer.y - u.y;
    const X = cos * rx - sin * ry;
    const Y = sin * rx + cos * ry;
    const outside = Math.hypot(Math.max(Math.abs(X) - 1, 0), Math.max(Math.abs(Y) - 1.5, 0));
    const N = this.pointer.inside && u.landed ? 1 - smoothstep(0.1, 1.5, outside) : 0;
    const toPointer = Math.hypot(X, Y) || 1;
    const vdx = speed > 0 ? (cos * u.vx - sin * u.vy) / speed : 0;
    const vdy = speed > 0 ? (sin * u.vx + cos * u.vy) / speed : 0;
    const T = 0.13 * this.time + 0.9 * u.index;
    let tx = (X / toPointer) * N - vdx * f + 0.04 * Math.cos(T);
    let ty = (Y / toPointer) * N - vdy * f + 0.04 * Math.sin(T);
    if (u.landed) {
      tx += this.puff.x * this.puff.a;
      ty += this.puff.y * this.puff.a;
    }
    const tl = Math.hypot(tx, ty);
    if (tl > 0) {
      tx /= tl;
      ty /= tl;
    }
    const follow = 1 - Math.exp(-dt * (9 - Math.min(u.rank, 5)));
    u.dx += (tx - u.dx) * follow;
    u.dy += (ty - u.dy) * follow;
    const dl = Math.hypot(u.dx, u.dy);
    if (dl > 0) {
      u.dx /= dl;
      u.dy /= dl;
    }

    const P = Math.min(1, Math.hypot(this.pointer.vx, this.pointer.vy) * 1.6);
    const A = Math.pow(0.6, u.rank);
    const breath = this.reduced ? 0 : s.breath;
    const B = u.isReam ? 0 : breath * 0.09 * A * (0.55 + 0.45 * Math.sin(0.55 * this.time + 1.7 * u.index)) * this.calm;
    const F = u.landed ? 0 : Math.min(0.35, 0.04 * Math.abs(u.vh));
    const L = Math.min(0.85, s.reaction * A * (1.25 * N + 0.9 * P * N + 0.8 * f)) + B + F;
    u.kv += ((L - u.k) * K - u.kv * C) * dt;
    u.k = Math.max(0, u.k + u.kv * dt);

    u.k0 = 0.0001 + s.curvature * 0.03 * (u.isReam ? 0.2 : u.curve || 1) * u.flex;
    u.kk = Math.max(u.k * u.flex, 0.0001);
    u.crease = Math.abs(u.dx) + 1.5 * Math.abs(u.dy) - (1.05 - 0.1 * Math.min(u.rank, 4));

    const moving = Math.max(
      Math.abs(u.vx),
      Math.abs(u.vy),
      Math.abs(u.angV),
      Math.abs(u.vh),
      u.h,
      Math.abs(u.sqV),
      Math.abs(u.sq),
      Math.abs(this.held.x - u.px),
      Math.abs(this.held.y - u.py),
      Math.abs(D - u.rank),
    );
    const lifting = Math.max(Math.abs(u.kv), Math.abs(L - u.k));
    this.motion = Math.max(this.motion, moving, lifting * 0.05);
    this.rawMotion = Math.max(this.rawMotion, moving, lifting);
  }

  #pose(u: PileUnit): void {
    const s = this.settings;
    u.visible = true;
    u.rot = -0.03 + u.turned * s.disorder * 2 + u.ang;
    u.x = u.ox * s.disorder * 2 + u.px;
    u.y = u.oy * s.disorder * 2 + u.py;
    const ream = u.parent;
    u.z = u.slot + u.h + (ream ? ream.thickness * ream.sq : 0);
    u.squash = u.sq;
    u.tiltX = u.tiltY = 0;
    if (u.landed) return;
    if (ream && !ream.landed) {
      const a = u.x - ream.x;
      const b = u.y - ream.y;
      const o = u.slot - ream.slot;
      const sy = a * Math.cos(ream.tiltY) + o * Math.sin(ream.tiltY);
      const cy = -a * Math.sin(ream.tiltY) + o * Math.cos(ream.tiltY);
      u.x = ream.x + sy;
      u.y = ream.y + b * Math.cos(ream.tiltX) - cy * Math.sin(ream.tiltX);
      u.z = ream.z + b * Math.sin(ream.tiltX) + cy * Math.cos(ream.tiltX);
      u.tiltX = ream.tiltX;
      u.tiltY = ream.tiltY;
      return;
    }
    const speed = Math.hypot(u.vx, u.vy);
    if (speed === 0) return;
    const limit = Math.asin(Math.min(1, u.h / 1.8));
    const amount = Math.min(lerp(0.55, 0.05, u.mass), 0.2 * speed);
    u.tiltX = clamp((u.vy / speed) * amount, limit);
    u.tiltY = clamp((-u.vx / speed) * amount, limit);
  }

  #orient(u: PileUnit): void {
    const cx = Math.cos(u.tiltX);
    const sx = Math.sin(u.tiltX);
    const cy = Math.cos(u.tiltY);
    const sy = Math.sin(u.tiltY);
    const cz = Math.cos(u.rot);
    const sz = Math.sin(u.rot);
    // Rx · Ry · Rz
    const m = u.matrix;
    m[0] = cy * cz;
    m[1] = -cy * sz;
    m[2] = sy;
    m[3] = sx * sy * cz + cx * sz;
    m[4] = -sx * sy * sz + cx * cz;
    m[5] = -sx * cy;
    m[6] = -cx * sy * cz + sx * sz;
    m[7] = cx * sy * sz + sx * cz;
    m[8] = cx * cy;
  }

  #land(u: PileUnit): void {
    u.landed = true;
    u.airborne = false;
    u.h = u.vh = 0;
    u.px = this.held.x;
    u.py = this.held.y;
    u.vx = u.vy = 0;
    u.ang = u.angV = 0;
    u.tiltX = u.tiltY = 0;
    u.casts = u.receives = true;
    this.top = Math.max(this.top, u.index);
    this.topZ = Math.max(this.topZ, u.slot + u.thickness);
  }

  #impact(u: PileUnit, direction: { x: number; y: number } | null): void {
    this.#land(u);
    if (u.isReam) for (const rider of this.units) if (rider.parent === u && !rider.landed) this.#land(rider);
    if (this.reduced) return;
    const I = u.isReam ? u.mass * lerp(0.3, 1, Math.min(1, u.thickness / 0.5)) : 0;
    const angle = 6.28 * hashNoise(3.9 * u.index + 1);
    const dir = direction ?? { x: Math.cos(angle), y: Math.sin(angle) };
    this.puff.x = dir.x;
    this.puff.y = dir.y;
    this.puff.a = 1;
    this.jolt.v -= 0.4 * I;
    const reaction = this.settings.reaction;
    for (const v of this.units) {
      if (!v.landed) continue;
      const n = this.top - v.index;
      if (v.isReam) {
        if (v.index <= u.index) v.sqV = v === u ? -I * 1.2 : -I * 0.5;
        continue;
      }
      if (n > 4) continue;
      const s = Math.pow(0.6, n);
      const c = 0.7 * signedNoise(2.1 * v.index);
      v.kv += lerp(3, 8, I) * reaction * s;
      v.vh += 1.3 * I * Math.pow(0.8, n);
      const push = 0.3 * s + 0.3 * I * s;
      v.vx += (Math.cos(c) * dir.x - Math.sin(c) * dir.y) * push;
      v.vy += (Math.sin(c) * dir.x + Math.cos(c) * dir.y) * push;
      const turn = v === u || v.parent === u ? 1 : 1 - smoothstep(0.02, 0.08, v.k);
      v.dx += (dir.x - v.dx) * turn;
      v.dy += (dir.y - v.dy) * turn;
      const l = Math.hypot(v.dx, v.dy) || 1;
      v.dx /= l;
      v.dy /= l;
    }
  }

  #settled(u: PileUnit): void {
    this.#land(u);
    if (u.isReam || this.reduced) return;
    const angle = 6.28 * hashNoise(3.9 * u.index + 0.001 * (this.shown ?? 0));
    this.puff.x = Math.cos(angle);
    this.puff.y = Math.sin(angle);
    this.puff.a = 0.7;
    for (const v of this.units) {
      const places = u.index - v.index;
      if (v.isReam || !v.landed || places < 0 || places > 3) continue;
      v.kv += 1.6 * this.settings.reaction * Math.pow(0.6, places);
    }
  }

  #restTest(dt: number): void {
    const s = this.settings;
    if (this.motion > pileEngine.stillBelow || (this.pointer.inside && !this.reduced)) {
      this.rest = false;
      this.calm += (1 - this.calm) * (1 - Math.exp(-dt * pileEngine.calmEase));
      return;
    }
    if (this.breathes) {
      this.calm = 1;
      this.rest = true;
      return;
    }
    if (this.reduced || s.breath === 0) this.calm = 0;
    else {
      this.calm *= Math.exp(-dt * pileEngine.calmEase);
      if (this.calm < 0.002) this.calm = 0;
    }
    this.rest = this.calm === 0 && this.rawMotion <= pileEngine.stillBelow;
  }
}
