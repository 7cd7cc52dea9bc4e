import { describe, expect, it } from 'vitest';
import { PileTexture, type TextureSource } from './texture';

/** A grey picture of `width` × `height`, each pixel's sRGB value from `grey`. */
function picture(width: number, height: number, grey: (x: number, y: number) => number): TextureSource {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data[i] = data[i + 1] = data[i + 2] = grey(x, y);
      data[i + 3] = 255;
    }
  return { width, height, data };
}

const band = (source: TextureSource, top: number, bottom: number): TextureSource => ({
  width: source.width,
  height: bottom - top,
  data: source.data.slice(top * source.width * 4, bottom * source.width * 4),
});

const samples = (t: PileTexture) => {
  const out: number[] = [];
  for (let lod = 0; lod < t.levels; lod += 0.5) for (let u = 0.03; u < 1; u += 0.11) for (let v = 0.02; v < 1; v += 0.07) out.push(t.sample(u, v, lod));
  return out;
};

describe('a pile texture', () => {
  it('decodes sRGB to linear light and averages it over its halved levels', () => {
    const t = new PileTexture(picture(64, 96, (x) => (x % 2 ? 255 : 0)), 'colour');
    // Stripes of black and white: the picture itself shows them, its halves their mean.
    expect(t.sample(0.5 / 64, 0.5, 0)).toBeCloseTo(0, 3);
    expect(t.sample(1.5 / 64, 0.5, 0)).toBeCloseTo(1, 3);
    expect(t.sample(0.3, 0.5, 1)).toBeCloseTo(0.5, 3);
    expect(t.sample(0.3, 0.5, t.levels - 1)).toBeCloseTo(0.5, 3);
    expect(new PileTexture(picture(4, 4, () => 188), 'colour').sample(0.5, 0.5, 0)).toBeCloseTo(0.5, 2);
  });

  it.each([
    ['a band of rows', 37, 61],
    ['the first row', 0, 1],
    ['the last rows', 90, 96],
  ])('written anew in %s reads as if made from the whole new picture', (_case, top, bottom) => {
    const before = picture(64, 96, (x, y) => (x * 7 + y * 3) % 256);
    const after = picture(64, 96, (x, y) => (y >= top && y < bottom ? (x * 13 + y) % 256 : (x * 7 + y * 3) % 256));
    const t = new PileTexture(before, 'colour');
    t.update(band(after, top, bottom), top);
    expect(samples(t)).toEqual(samples(new PileTexture(after, 'colour')));
  });

  // The title over the paper: written in one band, then in another (the first redrawn as
  // the paper with it, as the title's writing is); odd bands, the edges, and a change
  // moving a band across the halved levels' pairs of rows.
  it.each([
    ['a band of rows, then one lower', [37, 61], [44, 80]],
    ['one row, then the first rows', [51, 52], [0, 9]],
    ['the last rows, then a band above', [90, 96], [3, 70]],
  ])('made over another and written in %s reads as the whole picture, holding only that band', (_case, [a0, a1], [b0, b1]) => {
    const paper = (x: number, y: number) => (x * 7 + y * 3) % 256;
    const ink = (x: number, y: number) => (x * 13 + y) % 256;
    const under = new PileTexture(picture(64, 96, paper), 'colour');
    const first = picture(64, 96, (x, y) => (y >= a0 && y < a1 ? ink(x, y) : paper(x, y)));
    const second = picture(64, 96, (x, y) => (y >= b0 && y < b1 ? 255 - ink(x, y) : paper(x, y)));
    const t = PileTexture.over(under);
    expect(samples(t)).toEqual(samples(under));
    t.update(band(first, a0, a1), a0);
    expect(samples(t)).toEqual(samples(new PileTexture(first, 'colour')));
    const top = Math.min(a0, b0);
    const bottom = Math.max(a1, b1);
    t.update(band(second, top, bottom), top);
    expect(samples(t)).toEqual(samples(new PileTexture(second, 'colour')));
    expect(samples(under)).toEqual(samples(new PileTexture(picture(64, 96, paper), 'colour')));
    // Its rows at each level, against the whole picture's: a band and a row or two of each halving.
    expect(t.bytes).toBeLessThan(under.bytes * ((bottom - top + 2 * t.levels) / 96));
  });
});
