// One frame of the paper pile's simulation (step, then form: bending and draping every
// sheet) for the 200,000-word pile, in Node. Prints the figures; asserts nothing.
import { test } from 'vitest';
import { PaperPile } from '../ui/library/pile/pile';

function percentile(xs: number[], p: number): number {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

test('step and form of the 200,000-word pile', () => {
  for (const [name, pointer] of [
    ['falling, then at rest breathing', false],
    ['with the pointer over it', true],
  ] as const) {
    const pile = new PaperPile();
    pile.show(200_000, 'fall');
    if (pointer) pile.pointer = { x: 0.6, y: 0.9, vx: 1.5, vy: 0.5, inside: true };
    for (let i = 0; i < 120; i++) {
      pile.step(1 / 60);
      pile.form();
    }
    const times: number[] = [];
    for (let i = 0; i < 600; i++) {
      if (pointer) pile.pointer.vx = 1.5;
      const start = performance.now();
      pile.step(1 / 60);
      pile.form();
      times.push(performance.now() - start);
    }
    console.log(
      `${name}: median ${percentile(times, 0.5).toFixed(3)} ms, p95 ${percentile(times, 0.95).toFixed(3)} ms per frame of 1/60 s`,
    );
  }
});
