import { describe, expect, it } from 'vitest';
import { shadowBlur, shadowMapSide, shadowReach } from './shadow-map';

describe('the shadow map', () => {
  it.each([
    // pixels per world unit at the pile, the renderer's largest texture, the side
    [0, 16384, 1024],
    [22.7, 16384, 1024], // a small panel
    [89, 16384, 2048], // the library's panel at one device pixel a pixel
    [147, 16384, 4096], // over 2048 texels across the light's view
    [178, 16384, 4096], // the library's panel at two device pixels a pixel
    [900, 16384, 4096], // never larger than the shadows were drawn at
    [178, 2048, 2048], // nor than the renderer takes
  ])('at %f pixels a unit with textures up to %i is %i texels a side', (pixelsPerUnit, largest, side) => {
    expect(shadowMapSide(pixelsPerUnit, largest)).toBe(side);
  });

  it('has a texel for each pixel across the light’s view whenever it can', () => {
    for (let ppu = 1; ppu <= 4096 / (2 * shadowReach); ppu += 7) expect(shadowMapSide(ppu, 16384)).toBeGreaterThanOrEqual(2 * shadowReach * ppu);
  });

  it('keeps the shadows’ softness on the paper the same at every side', () => {
    const width = (side: number) => (shadowBlur(side) / side) * 2 * shadowReach;
    for (const side of [1024, 2048, 4096]) expect(width(side)).toBeCloseTo(width(4096), 12);
    expect(shadowBlur(4096)).toBe(7);
  });
});
