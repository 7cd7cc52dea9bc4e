import { describe, expect, it } from 'vitest';
import { drawnBox, springsAtRest, stepSprings, type Springs } from './highlight';

const at = (top: number, bottom: number): Springs => ({ top: { position: top, velocity: 0 }, bottom: { position: bottom, velocity: 0 } });

function run(s: Springs, top: number, bottom: number, frames: number, step = 1 / 60): void {
  for (let i = 0; i < frames; i++) stepSprings(s, top, bottom, step);
}

describe('selection highlight springs', () => {
  it('stretches towards the new row faster than it lets go of the old one', () => {
    // Moving down one row: the bottom edge leads (stretch), the top edge trails (shrink).
    const s = at(0, 40);
    run(s, 48, 88, 6);
    const leading = s.bottom.position - 40;
    const trailing = s.top.position - 0;
    expect(leading).toBeGreaterThan(trailing);
    expect(drawnBox(s).height).toBeGreaterThan(40);
  });

  it('comes to rest on the target without overshooting far, and a long frame counts as 1/30 s', () => {
    const s = at(0, 40);
    let highest = 0;
    for (let i = 0; i < 240; i++) {
      stepSprings(s, 100, 140, 1 / 60);
      highest = Math.max(highest, s.top.position);
    }
    expect(springsAtRest(s, 100, 140)).toBe(true);
    expect(highest).toBeLessThan(110);
    const a = at(0, 40);
    const b = at(0, 40);
    stepSprings(a, 100, 140, 1);
    stepSprings(b, 100, 140, 1 / 30);
    expect(a).toEqual(b);
  });

  it('never draws a highlight thinner than 12 px', () => {
    expect(drawnBox(at(10, 12)).height).toBe(12);
  });
});
