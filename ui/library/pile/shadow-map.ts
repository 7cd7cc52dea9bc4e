// The light's shadow map: the depth of what casts a shadow, seen along the light's
// direction, fitted to what casts (the paper near the table) rather than to a fixed
// box of the world, at about a texel for each pixel of the drawing, so that it stays a
// few hundred texels a side. A point is in shadow where something lies nearer the light
// than itself; the test takes a few samples over a small disc, each blending four
// texels, so that a shadow's edge is soft, and its width on the paper is the same
// whatever the map's size.

/** The blur's radius on the paper, world units (7 texels of a 4096 map over 14 units). */
export const shadowBlur = (7 * 14) / 4096;

/** A receiver this much farther from the light than the caster is still lit: the sheets of a pile lie closer. */
export const shadowBias = 0.001 * 23;

/** How far a receiver is moved along its normal before the test. */
export const shadowNormalBias = 0.02;

/** The most texels a side: a pile spread wide gets coarser texels, not a larger map. */
export const mostTexels = 1024;

/** Texels per pixel of the drawing at the pile, at the finest. */
const texelsPerPixel = 1;

/**
 * The side of a texel in world units for casters `extent` units across (the longer
 * way), on a drawing of `pixelsPerUnit` pixels per world unit at the pile: a pixel
 * holds a texel unless the map would pass `mostTexels` a side.
 */
export function shadowTexel(pixelsPerUnit: number, extent: number): number {
  return Math.max(1 / (texelsPerPixel * Math.max(1, pixelsPerUnit)), extent / mostTexels);
}

/** Interleaved gradient noise: the angle of the samples' disc at each pixel, so that its few samples do not band. */
const tile = 64;
const taps = 5;
const discOffsets = (() => {
  const out = new Float32Array(tile * tile * taps * 2);
  for (let y = 0; y < tile; y++)
    for (let x = 0; x < tile; x++) {
      const f = (v: number) => v - Math.floor(v);
      const phi = f(52.9829189 * f(0.06711056 * x + 0.00583715 * y)) * Math.PI * 2;
      for (let i = 0; i < taps; i++) {
        const r = Math.sqrt((i + 0.5) / taps);
        const t = i * 2.399963229728653 + phi;
        const at = ((y * tile + x) * taps + i) * 2;
        out[at] = Math.cos(t) * r;
        out[at + 1] = Math.sin(t) * r;
      }
    }
  return out;
})();

export class ShadowMap {
  /** The light's frame: across (ex), along (ey), and towards the light (d). */
  readonly ex = [1, 0, 0];
  readonly ey = [0, 1, 0];
  readonly d = [0, 0, 1];
  /** The map's first texel's corner in the light's frame, the texel's side, the size in texels. */
  #a0 = 0;
  #b0 = 0;
  #texel = 1;
  width = 0;
  height = 0;
  /** Distance from the light's plane through the origin, along the light; Infinity where nothing casts. */
  #depth = new Float32Array(0);

  /** Aims the map along the direction to the light (x, y, z, not necessarily unit length). */
  aim(x: number, y: number, z: number): void {
    const l = Math.hypot(x, y, z);
    const d = this.d;
    d[0] = x / l;
    d[1] = y / l;
    d[2] = z / l;
    // Across: the light's direction × the world's z (or x when the light stands overhead).
    let ax = d[1];
    let ay = -d[0];
    let az = 0;
    let al = Math.hypot(ax, ay);
    if (al < 1e-6) {
      ax = 0;
      ay = d[2];
      az = -d[1];
      al = Math.hypot(ay, az);
    }
    this.ex[0] = ax / al;
    this.ex[1] = ay / al;
    this.ex[2] = az / al;
    const e = this.ex;
    this.ey[0] = d[1] * e[2] - d[2] * e[1];
    this.ey[1] = d[2] * e[0] - d[0] * e[2];
    this.ey[2] = d[0] * e[1] - d[1] * e[0];
  }

  /** The light's frame coordinates of a world point: across, along, and depth away from the light. */
  toLight(x: number, y: number, z: number, out: Float32Array | number[], at = 0): void {
    out[at] = x * this.ex[0] + y * this.ex[1] + z * this.ex[2];
    out[at + 1] = x * this.ey[0] + y * this.ey[1] + z * this.ey[2];
    out[at + 2] = -(x * this.d[0] + y * this.d[1] + z * this.d[2]);
  }

  /**
   * Empties the map over the box [a0, a1] × [b0, b1] of the light's frame (the casters'
   * extent), widened by the blur, with texels of `texel` world units.
   */
  clear(a0: number, a1: number, b0: number, b1: number, texel: number): void {
    const pad = shadowBlur + 2 * texel;
    this.#a0 = a0 - pad;
    this.#b0 = b0 - pad;
    this.#texel = texel;
    this.width = Math.min(mostTexels + 8, Math.max(1, Math.ceil((a1 - a0 + 2 * pad) / texel)));
    this.height = Math.min(mostTexels + 8, Math.max(1, Math.ceil((b1 - b0 + 2 * pad) / texel)));
    const n = this.width * this.height;
    if (this.#depth.length < n) this.#depth = new Float32Array(n);
    this.#depth.fill(Infinity, 0, n);
  }

  /** Bytes held by the map. */
  get bytes(): number {
    return this.#depth.byteLength;
  }

  /**
   * Draws the triangles `indices` of points given in the light's frame (`light`: across,
   * along, depth for each point), both faces, keeping the nearest depth in each texel.
   */
  cast(light: Float32Array, indices: Uint32Array, from = 0, to = indices.length): void {
    const { width: w, height: h } = this;
    const depth = this.#depth;
    const s = 1 / this.#texel;
    const a0 = this.#a0;
    const b0 = this.#b0;
    for (let t = from; t < to; t += 3) {
      const i0 = indices[t] * 3;
      const i1 = indices[t + 1] * 3;
      const i2 = indices[t + 2] * 3;
      const x0 = (light[i0] - a0) * s;
      const y0 = (light[i0 + 1] - b0) * s;
      const x1 = (light[i1] - a0) * s;
      const y1 = (light[i1 + 1] - b0) * s;
      const x2 = (light[i2] - a0) * s;
      const y2 = (light[i2 + 1] - b0) * s;
      const area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
      if (area === 0) continue;
      const left = Math.max(0, Math.floor(Math.min(x0, x1, x2)));
      const right = Math.min(w - 1, Math.ceil(Math.max(x0, x1, x2)));
      const top = Math.max(0, Math.floor(Math.min(y0, y1, y2)));
      const bottom = Math.min(h - 1, Math.ceil(Math.max(y0, y1, y2)));
      if (left > right || top > bottom) continue;
      const inv = 1 / area;
      const z0 = light[i0 + 2];
      const z1 = light[i1 + 2];
      const z2 = light[i2 + 2];
      // Barycentric weights of the texel's centre, stepped along the row.
      const d0 = (y1 - y2) * inv;
      const d1 = (y2 - y0) * inv;
      for (let y = top; y <= bottom; y++) {
        const py = y + 0.5;
        const px = left + 0.5;
        let w0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) * inv;
        let w1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) * inv;
        for (let x = left, i = y * w + left; x <= right; x++, i++, w0 += d0, w1 += d1) {
          const w2 = 1 - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const z = w0 * z0 + w1 * z1 + w2 * z2;
          if (z < depth[i]) depth[i] = z;
        }
      }
    }
  }

  /**
   * How lit a receiver is, from 0 to 1, at (a, b, z) in the light's frame (its normal bias
   * already taken), drawn at the pixel (px, py): the samples of the blur's disc, each 1
   * where the receiver is nearer the light than the caster (0 in shadow), bilinear between texels.
   */
  visibility(a: number, b: number, z: number, px: number, py: number): number {
    const { width: w, height: h } = this;
    if (w === 0) return 1;
    const ref = z - shadowBias;
    const depth = this.#depth;
    const s = 1 / this.#texel;
    const x = (a - this.#a0) * s - 0.5;
    const y = (b - this.#b0) * s - 0.5;
    const r = shadowBlur * s;
    const at = (((py & (tile - 1)) * tile + (px & (tile - 1))) * taps) * 2;
    let sum = 0;
    for (let i = 0; i < taps; i++) {
      const tx = x + discOffsets[at + 2 * i] * r;
      const ty = y + discOffsets[at + 2 * i + 1] * r;
      const x0 = Math.floor(tx);
      const y0 = Math.floor(ty);
      const fx = tx - x0;
      const fy = ty - y0;
      let l00 = 1;
      let l10 = 1;
      let l01 = 1;
      let l11 = 1;
      if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const k = y0 * w + x0;
        l00 = ref <= depth[k] ? 1 : 0;
        l10 = ref <= depth[k + 1] ? 1 : 0;
        l01 = ref <= depth[k + w] ? 1 : 0;
        l11 = ref <= depth[k + w + 1] ? 1 : 0;
      } else {
        const lit = (i: number, j: number) => (i < 0 || j < 0 || i >= w || j >= h ? 1 : ref <= depth[j * w + i] ? 1 : 0);
        l00 = lit(x0, y0);
        l10 = lit(x0 + 1, y0);
        l01 = lit(x0, y0 + 1);
        l11 = lit(x0 + 1, y0 + 1);
      }
      sum += (l00 + (l10 - l00) * fx) * (1 - fy) + (l01 + (l11 - l01) * fx) * fy;
    }
    return sum / taps;
  }

  /**
   * What the blur's samples find for a flat receiver, the triangle whose corners lie at
   * (a, b, z) in the light's frame (`corners`: nine numbers): 1 when every point of it is
   * lit, 0 when every one is in shadow, −1 when it depends on the point. One look over
   * the texels its samples can reach, each against the receiver's plane carried there,
   * spares a sampling at each of its pixels.
   */
  classify(corners: ArrayLike<number>): number {
    const { width: w, height: h } = this;
    if (w === 0) return 1;
    const a0 = corners[0];
    const b0 = corners[1];
    const z0 = corners[2];
    const a1 = corners[3];
    const b1 = corners[4];
    const z1 = corners[5];
    const a2 = corners[6];
    const b2 = corners[7];
    const z2 = corners[8];
    // The receiver's depth as a plane over (a, b).
    const det = (a1 - a0) * (b2 - b0) - (a2 - a0) * (b1 - b0);
    if (Math.abs(det) < 1e-12) return -1;
    const ga = ((z1 - z0) * (b2 - b0) - (z2 - z0) * (b1 - b0)) / det;
    const gb = ((a1 - a0) * (z2 - z0) - (a2 - a0) * (z1 - z0)) / det;
    const s = 1 / this.#texel;
    // How far a sample's texel lies from the point it serves: the blur and the bilinear's reach.
    const reach = shadowBlur + 1.5 * this.#texel;
    const slack = Math.hypot(ga, gb) * reach;
    const left = Math.floor((Math.min(a0, a1, a2) - reach - this.#a0) * s - 0.5);
    const right = Math.ceil((Math.max(a0, a1, a2) + reach - this.#a0) * s - 0.5);
    const top = Math.floor((Math.min(b0, b1, b2) - reach - this.#b0) * s - 0.5);
    const bottom = Math.ceil((Math.max(b0, b1, b2) + reach - this.#b0) * s - 0.5);
    // Outside the map everything is lit.
    if (right < 0 || bottom < 0 || left >= w || top >= h) return 1;
    let lit = true;
    let dark = !(left < 0 || top < 0 || right >= w || bottom >= h);
    const depth = this.#depth;
    const ref0 = z0 - shadowBias;
    for (let y = Math.max(0, top); y <= Math.min(h - 1, bottom); y++) {
      const b = this.#b0 + (y + 0.5) * this.#texel;
      for (let x = Math.max(0, left), i = y * w + x; x <= Math.min(w - 1, right); x++, i++) {
        const a = this.#a0 + (x + 0.5) * this.#texel;
        const ref = ref0 + ga * (a - a0) + gb * (b - b0);
        const d = depth[i];
        if (d < ref + slack) lit = false;
        if (d >= ref - slack) dark = false;
        if (!lit && !dark) return -1;
      }
    }
    return lit ? 1 : dark ? 0 : -1;
  }

  /** Whether any texel near (a, b) holds a caster: a receiver elsewhere is lit without sampling. */
  covers(a: number, b: number): boolean {
    const x = (a - this.#a0) / this.#texel;
    const y = (b - this.#b0) / this.#texel;
    return x >= 0 && y >= 0 && x < this.width && y < this.height;
  }

  /** The map's corners in the world, on the plane through the origin square to the light. */
  corners(): [number, number, number][] {
    const a1 = this.#a0 + this.width * this.#texel;
    const b1 = this.#b0 + this.height * this.#texel;
    const { ex, ey } = this;
    return [
      [this.#a0, this.#b0],
      [a1, this.#b0],
      [a1, b1],
      [this.#a0, b1],
    ].map(([a, b]) => [a * ex[0] + b * ey[0], a * ex[1] + b * ey[1], a * ex[2] + b * ey[2]]);
  }

  /** Forgets the casters: everything is lit until the map is drawn again. */
  empty(): void {
    this.width = this.height = 0;
  }

  /** Lets go of the texels. */
  release(): void {
    this.empty();
    this.#depth = new Float32Array(0);
  }
}
