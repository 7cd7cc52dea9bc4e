import { describe, expect, it } from 'vitest';
import { hashNoise } from './noise';
import { manifestCount, pileRecipe } from './recipe';
import { PaperPile } from './pile';
import { surfaceHeight } from './bend';
import { softPull } from './drag';
import { miniatureLayers, pileMiniatureSvg } from './miniature';
import type { PileUnit } from './unit';

/** Runs the pile for `seconds` of 60 frames a second. */
function run(pile: PaperPile, seconds: number): void {
  for (let i = 0; i < Math.round(seconds * 60); i++) {
    pile.step(1 / 60);
    pile.form();
  }
}

const poses = (pile: PaperPile) =>
  pile.units.map((u) => [u.x, u.y, u.z, u.rot, u.tiltX, u.tiltY].map((v) => Number(v.toFixed(9))));

describe('the recipe', () => {
  it('H(0) is fixed', () => {
    expect(hashNoise(0)).toBeCloseTo(0.5054360874, 10);
  });

  it.each([
    [0, 1, null, 0],
    [300, 2, null, 0],
    [301, 3, null, 0],
    [1200, 5, null, 0],
    [1201, 3, 0.05, 0.082],
    [5000, 3, 0.19, 0.497],
    [20000, 3, 0.452, 0.972],
    [120000, 3, 0.9, 1],
    [200000, 3, 1.043, 1],
    // Counts from damaged manifests read as an empty book.
    [Number.NaN, 1, null, 0],
    [-1000, 1, null, 0],
    [Number.POSITIVE_INFINITY, 1, null, 0],
  ])('%d words: %d sheets, ream %s, mass %s', (words, sheets, ream, mass) => {
    const r = pileRecipe(words);
    expect(r.sheets).toBe(sheets);
    if (ream === null) expect(r.ream).toBeNull();
    else expect(r.ream).toBeCloseTo(ream, 3);
    expect(r.mass).toBeCloseTo(mass, 3);
  });

  it.each([
    [12.7, 12],
    ['12', 0],
    [null, 0],
    [-0, 0],
  ])('a manifest count of %j reads as %d', (value, count) => {
    expect(manifestCount(value)).toBe(count);
  });
});

describe('the motion', () => {
  it('gives the same book the same pile, frame by frame', () => {
    const a = new PaperPile();
    const b = new PaperPile();
    a.show(5000, 'fall');
    b.show(5000, 'fall');
    for (let i = 0; i < 90; i++) {
      a.step(1 / 60);
      b.step(1 / 60);
    }
    expect(poses(a)).toEqual(poses(b));
  });

  it('cuts a frame of 0.3 s to 0.1 s and runs it as 12 substeps', () => {
    const pile = new PaperPile();
    pile.show(300, 'fall');
    const before = pile.time;
    pile.step(0.3);
    expect(pile.lastSubsteps).toBe(12);
    expect(pile.time - before).toBeCloseTo(0.1, 12);
  });

  it('keeps its units when the same count shows again, and restarts the animation', () => {
    const pile = new PaperPile();
    expect(pile.show(800, 'fall')).toBe(true);
    const units = pile.units;
    run(pile, 1);
    expect(pile.show(800, 'settle')).toBe(false);
    expect(pile.units).toBe(units);
    expect([pile.clock, pile.playing]).toEqual([0, true]);
  });

  it('under reduced motion lands at once, never moves, ignores nudges and rests once its springs are still', () => {
    const pile = new PaperPile({}, true);
    pile.show(50000, 'fall');
    expect([pile.playing, pile.breathes]).toEqual([false, false]);
    const landed = poses(pile);
    pile.nudge();
    expect(pile.units.every((u) => u.kv === 0)).toBe(true);
    let frames = 0;
    while (!pile.atRest() && frames < 600) {
      pile.step(1 / 60);
      frames++;
      expect(poses(pile)).toEqual(landed);
    }
    expect(pile.atRest()).toBe(true);
    expect(pile.units.every((u) => u.k === 0)).toBe(true);
  });

  it('falls, lands every unit and comes to rest breathing', () => {
    const pile = new PaperPile();
    pile.show(20000, 'fall');
    expect(pile.playing).toBe(true);
    run(pile, pile.end + 3);
    expect(pile.playing).toBe(false);
    expect([pile.breathOnly(), pile.atRest()]).toEqual([true, false]);
    const still = new PaperPile({ breath: 0 });
    still.show(20000, 'fall');
    run(still, still.end + 6);
    expect(still.atRest()).toBe(true);
  });
});

describe('the shape', () => {
  /** The lowest height of each point of `u` over the unit beneath, in world units. */
  function clearance(below: PileUnit, above: PileUnit): number {
    let least = Infinity;
    const m = above.matrix;
    for (let i = 0; i < above.points.length; i += 3) {
      const [px, py, pz] = [above.points[i], above.points[i + 1], above.points[i + 2]];
      const dx = m[0] * px + m[1] * py + m[2] * pz + above.x - below.x;
      const dy = m[3] * px + m[4] * py + m[5] * pz + above.y - below.y;
      const dz = m[6] * px + m[7] * py + m[8] * pz + above.z - below.z;
      // Into the frame of the unit beneath.
      const b = below.matrix;
      const lx = b[0] * dx + b[3] * dy + b[6] * dz;
      const ly = b[1] * dx + b[4] * dy + b[7] * dz;
      const lz = b[2] * dx + b[5] * dy + b[8] * dz;
      const s = surfaceHeight(below, lx, ly);
      if (s.out > 0) continue;
      least = Math.min(least, lz - s.height);
    }
    return least;
  }

  it.each([800, 5000, 120000])('a landed sheet never sinks into the unit beneath (%d words)', (words) => {
    const pile = new PaperPile();
    pile.show(words, 'fall');
    pile.pointer = { x: 0.9, y: 1.2, vx: 2, vy: 1, inside: true };
    run(pile, pile.end + 1.5);
    for (let i = 1; i < pile.units.length; i++) {
      expect(clearance(pile.units[i - 1], pile.units[i])).toBeGreaterThan(-1e-3);
    }
  });

  it('gives no support to a point more than 0.4 beyond the edge beneath', () => {
    const pile = new PaperPile({}, true);
    pile.show(300, 'fall');
    pile.form();
    const [below] = pile.units;
    expect(surfaceHeight(below, 1.41, 0).out).toBeGreaterThan(0.4);
    expect(surfaceHeight(below, 0.5, 0).out).toBeLessThan(0);
  });

  it('drags with growing resistance', () => {
    expect(softPull(10)).toBeCloseTo(10 / 4.2, 12);
    expect(softPull(-10)).toBeCloseTo(-10 / 4.2, 12);
  });
});

describe('the miniature', () => {
  it.each([
    [0, 0],
    [1, 1],
    [491, 1],
    [492, 2],
    [2316, 2],
    [2317, 3],
    [6376, 3],
    [6377, 4],
    [15404, 4],
    [15405, 5],
    [35482, 5],
    [35483, 6],
    [80137, 6],
    [80138, 7],
    [179447, 7],
    [179448, 8],
  ])('%d words make %d layers', (words, layers) => {
    expect(miniatureLayers(words)).toBe(layers);
  });

  it('shows an empty book as one sheet, with no back sheet and no stack, and gives each shadow its own filter', () => {
    const empty = pileMiniatureSvg(0);
    expect(empty.match(/<rect/g)).toHaveLength(3);
    expect(empty).not.toContain('rotate(');
    const full = pileMiniatureSvg(200000);
    expect(full).toContain('rotate(-5');
    const ids = [empty, full].map((svg) => /filter id="([^"]+)"/.exec(svg)![1]);
    expect(new Set(ids).size).toBe(2);
  });
});
