// A picture the pile's renderer samples: one channel (the pile's pictures are grey,
// or black with a shade of alpha), in linear light, with its chain of halved copies so
// that paper seen small is averaged as a graphics card averages it. A sample is
// bilinear within a level and blends the two levels around its level of detail. A
// picture made over another (`PileTexture.over`: the title on the paper) holds only the
// rows it was last written in, and reads the other's everywhere else.

/** sRGB byte to linear light. */
export const fromSrgb = new Float32Array(256).map((_, i) => {
  const c = i / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});

/** A picture given by the sRGB grey of each of its pixels. */
export interface ShadedSource {
  width: number;
  height: number;
  shade(x: number, y: number): number;
}

export interface TextureSource {
  width: number;
  height: number;
  /** RGBA bytes, as a 2D canvas gives them. */
  data: Uint8ClampedArray;
}

interface Level {
  width: number;
  height: number;
  /** Linear values × 65535: half the bytes of floats, and finer than the eye tells apart. */
  data: Uint16Array;
  /** The rows `data` holds, from `first` to before `last`; the others are read from `under`. */
  first: number;
  last: number;
  under: Uint16Array;
}

function level(width: number, height: number): Level {
  const data = new Uint16Array(width * height);
  return { width, height, data, first: 0, last: height, under: data };
}

/** Where row `y` of `level` is: its array and the index of its first texel. */
function rowOf(l: Level, y: number): [Uint16Array, number] {
  return y >= l.first && y < l.last ? [l.data, (y - l.first) * l.width] : [l.under, y * l.width];
}

const unit = 65535;

export class PileTexture {
  readonly width: number;
  readonly height: number;
  readonly repeat: boolean;
  readonly #kind: 'colour' | 'alpha';
  readonly #levels: Level[] = [];
  /** The picture this one is made over (its levels read outside the rows written). */
  readonly #under: PileTexture | null = null;

  /**
   * From the picture's green channel decoded from sRGB (`colour`), or its alpha as it is;
   * `repeat` wraps the coordinates, otherwise they are held at the edges.
   */
  constructor(source: TextureSource | ShadedSource | PileTexture, kind: 'colour' | 'alpha', repeat = false, mipmaps = true) {
    this.width = source.width;
    this.height = source.height;
    this.repeat = repeat;
    this.#kind = kind;
    if (source instanceof PileTexture) {
      this.#under = source;
      for (const l of source.#levels) this.#levels.push({ ...l, data: new Uint16Array(0), first: 0, last: 0, under: l.data });
      return;
    }
    let w = source.width;
    let h = source.height;
    this.#levels.push(level(w, h));
    while (mipmaps && (w > 1 || h > 1)) {
      w = Math.max(1, w >> 1);
      h = Math.max(1, h >> 1);
      this.#levels.push(level(w, h));
    }
    if ('shade' in source) {
      const { data, width: w0 } = this.#levels[0];
      for (let y = 0; y < source.height; y++) for (let x = 0; x < w0; x++) data[y * w0 + x] = Math.round(fromSrgb[source.shade(x, y)] * unit);
      this.#halveRows(0, source.height);
    } else this.update(source);
  }

  /**
   * A picture that reads as `under` (a colour picture with its halved copies) but in the
   * rows its last `update` wrote: it holds those rows alone.
   */
  static over(under: PileTexture): PileTexture {
    return new PileTexture(under, 'colour');
  }

  /**
   * Writes the picture anew from `source` (same size, or the rows from `top` of the
   * picture when it is a band of it), its halved copies over those rows with it. A
   * picture made over another then holds those rows, and reads the other's elsewhere.
   */
  update(source: TextureSource, top = 0): void {
    const base = this.#levels[0];
    if (base.width !== source.width) return;
    const rows = Math.min(source.height, base.height - top);
    if (this.#under) this.#holdRows(top, top + rows);
    const d = source.data;
    const out = base.data;
    const offset = (top - base.first) * base.width;
    const n = rows * base.width;
    if (this.#kind === 'colour') for (let i = 0; i < n; i++) out[offset + i] = Math.round(fromSrgb[d[i * 4 + 1]] * unit);
    else for (let i = 0; i < n; i++) out[offset + i] = Math.round((d[i * 4 + 3] / 255) * unit);
    this.#halveRows(top, top + rows);
  }

  /** Each level of a picture made over another made to hold the rows a change of the rows y0 to y1 reaches, and those alone. */
  #holdRows(y0: number, y1: number): void {
    for (const l of this.#levels) {
      l.first = Math.min(y0, l.height);
      l.last = Math.min(l.height, Math.max(y1, l.first));
      l.data = new Uint16Array((l.last - l.first) * l.width);
      y0 = Math.floor(y0 / 2);
      y1 = Math.ceil(y1 / 2);
    }
  }

  /** Each halved level over the rows a change of the rows y0 to y1 of the picture reaches. */
  #halveRows(y0: number, y1: number): void {
    for (let l = 1; l < this.#levels.length; l++) {
      const from = this.#levels[l - 1];
      const to = this.#levels[l];
      y0 = Math.floor(y0 / 2);
      y1 = Math.min(to.height, Math.ceil(y1 / 2));
      const sx = from.width > 1 ? 1 : 0;
      const stepX = from.width > 1 ? 2 : 1;
      const stepY = from.height > 1 ? 2 : 1;
      for (let y = y0; y < y1; y++) {
        const [a, i0] = rowOf(from, y * stepY);
        const [b, j0] = rowOf(from, from.height > 1 ? y * stepY + 1 : y * stepY);
        const [out, o0] = rowOf(to, y);
        for (let x = 0; x < to.width; x++) {
          const i = i0 + x * stepX;
          const j = j0 + x * stepX;
          out[o0 + x] = (a[i] + a[i + sx] + b[j] + b[j + sx] + 2) >> 2;
        }
      }
    }
  }

  /** Bytes held by the picture and its copies. */
  get bytes(): number {
    return this.#levels.reduce((sum, l) => sum + l.data.byteLength, 0);
  }

  /** Lets go of the texels (a sample then reads 0). */
  release(): void {
    this.#levels.length = 0;
    this.#levels.push(level(1, 1));
  }

  get levels(): number {
    return this.#levels.length;
  }

  /** Trilinear sample at a level of detail (0: the picture itself), v upwards (the picture's first row at v = 1). */
  sample(u: number, v: number, lod: number): number {
    const levels = this.#levels;
    const top = levels.length - 1;
    if (lod <= 0 || top === 0) return bilinear(levels[0], this.repeat, u, v);
    if (lod >= top) return bilinear(levels[top], this.repeat, u, v);
    const l = Math.floor(lod);
    const f = lod - l;
    const a = bilinear(levels[l], this.repeat, u, v);
    return f === 0 ? a : a + (bilinear(levels[l + 1], this.repeat, u, v) - a) * f;
  }
}

/** Bilinear sample of one level at (u, v), from 0 to 1. */
function bilinear(level: Level, repeat: boolean, u: number, v: number): number {
  const { width: w, height: h, data, first, last, under } = level;
  const x = u * w - 0.5;
  const y = (1 - v) * h - 0.5;
  let x0 = Math.floor(x);
  let y0 = Math.floor(y);
  const fx = x - x0;
  const fy = y - y0;
  let x1 = x0 + 1;
  let y1 = y0 + 1;
  if (repeat) {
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
  // A row outside those the level holds is the picture's beneath.
  const held0 = y0 >= first && y0 < last;
  const held1 = y1 >= first && y1 < last;
  const row0 = held0 ? data : under;
  const row1 = held1 ? data : under;
  const r0 = (held0 ? y0 - first : y0) * w;
  const r1 = (held1 ? y1 - first : y1) * w;
  const a = row0[r0 + x0];
  const b = row0[r0 + x1];
  const c = row1[r1 + x0];
  const d = row1[r1 + x1];
  return ((a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy) * (1 / unit);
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
