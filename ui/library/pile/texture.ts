// A picture the pile's renderer samples: one channel (the pile's pictures are grey,
// or black with a shade of alpha), in linear light, with its chain of halved copies so
// that paper seen small is averaged as a graphics card averages it. A sample is
// bilinear within a level and blends the two levels around its level of detail.

/** sRGB byte to linear light. */
export const fromSrgb = new Float32Array(256).map((_, i) => {
  const c = i / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});

export interface TextureSource {
  width: number;
  height: number;
  /** RGBA bytes, as a 2D canvas gives them. */
  data: Uint8ClampedArray;
}

interface Level {
  width: number;
  height: number;
  data: Float32Array;
}

export class PileTexture {
  readonly width: number;
  readonly height: number;
  readonly repeat: boolean;
  readonly #levels: Level[] = [];

  /**
   * From the picture's green channel decoded from sRGB (`colour`), or its alpha as it is;
   * `repeat` wraps the coordinates, otherwise they are held at the edges.
   */
  constructor(source: TextureSource, kind: 'colour' | 'alpha', repeat = false, mipmaps = true) {
    this.width = source.width;
    this.height = source.height;
    this.repeat = repeat;
    const base = new Float32Array(source.width * source.height);
    const d = source.data;
    for (let i = 0; i < base.length; i++) base[i] = kind === 'colour' ? fromSrgb[d[i * 4 + 1]] : d[i * 4 + 3] / 255;
    this.#levels.push({ width: source.width, height: source.height, data: base });
    if (mipmaps) this.#halve();
  }

  /** Writes the picture anew (same size), its halved copies with it. */
  update(source: TextureSource): void {
    const base = this.#levels[0].data;
    const d = source.data;
    for (let i = 0; i < base.length; i++) base[i] = fromSrgb[d[i * 4 + 1]];
    const levels = this.#levels.length;
    this.#levels.length = 1;
    if (levels > 1) this.#halve();
  }

  /** Bytes held by the picture and its copies. */
  get bytes(): number {
    return this.#levels.reduce((sum, l) => sum + l.data.byteLength, 0);
  }

  /** Lets go of the texels (a sample then reads 0). */
  release(): void {
    this.#levels.length = 0;
    this.#levels.push({ width: 1, height: 1, data: new Float32Array(1) });
  }

  get levels(): number {
    return this.#levels.length;
  }

  /** Box-filtered halves down to one texel, each side rounded down (at least 1). */
  #halve(): void {
    let from = this.#levels[this.#levels.length - 1];
    while (from.width > 1 || from.height > 1) {
      const w = Math.max(1, from.width >> 1);
      const h = Math.max(1, from.height >> 1);
      const data = new Float32Array(w * h);
      const fw = from.width;
      const sx = from.width > 1 ? 1 : 0;
      const sy = from.height > 1 ? fw : 0;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const i = (y * (from.height > 1 ? 2 : 1)) * fw + x * (from.width > 1 ? 2 : 1);
          data[y * w + x] = (from.data[i] + from.data[i + sx] + from.data[i + sy] + from.data[i + sx + sy]) * 0.25;
        }
      }
      from = { width: w, height: h, data };
      this.#levels.push(from);
    }
  }

  /** Bilinear sample of one level at (u, v), v upwards (the picture's first row at v = 1). */
  #bilinear(level: Level, u: number, v: number): number {
    const { width: w, height: h, data } = level;
    const x = u * w - 0.5;
    const y = (1 - v) * h - 0.5;
    let x0 = Math.floor(x);
    let y0 = Math.floor(y);
    const fx = x - x0;
    const fy = y - y0;
    let x1 = x0 + 1;
    let y1 = y0 + 1;
    if (this.repeat) {
      x0 = ((x0 % w) + w) % w;
      x1 = ((x1 % w) + w) % w;
      y0 = ((y0 % h) + h) % h;
      y1 = ((y1 % h) + h) % h;
    } else {
      x0 = x0 < 0 ? 0 : x0 >= w ? w - 1 : x0;
      x1 = x1 < 0 ? 0 : x1 >= w ? w - 1 : x1;
      y0 = y0 < 0 ? 0 : y0 >= h ? h - 1 : y0;
      y1 = y1 < 0 ? 0 : y1 >= h ? h - 1 : y1;
    }
    const a = data[y0 * w + x0];
    const b = data[y0 * w + x1];
    const c = data[y1 * w + x0];
    const d = data[y1 * w + x1];
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
  }

  /** Trilinear sample at a level of detail (0: the picture itself). */
  sample(u: number, v: number, lod: number): number {
    const top = this.#levels.length - 1;
    if (lod <= 0 || top === 0) return this.#bilinear(this.#levels[0], u, v);
    if (lod >= top) return this.#bilinear(this.#levels[top], u, v);
    const l = Math.floor(lod);
    const f = lod - l;
    const a = this.#bilinear(this.#levels[l], u, v);
    return f === 0 ? a : a + (this.#bilinear(this.#levels[l + 1], u, v) - a) * f;
  }
}

/**
 * The level of detail for a triangle's pixels, from the texture coordinates' change per
 * pixel across (dux, dvx) and down (duy, dvy) the canvas: the longer of the two steps, in
 * texels, as a power of two (the paper's picture is averaged over the footprint's length).
 */
export function levelOfDetail(texture: PileTexture, dux: number, dvx: number, duy: number, dvy: number): number {
  const ax = (dux * texture.width) ** 2 + (dvx * texture.height) ** 2;
  const ay = (duy * texture.width) ** 2 + (dvy * texture.height) ** 2;
  return 0.5 * Math.log2(Math.max(1e-12, ax, ay));
}
