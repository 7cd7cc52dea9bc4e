// Warming the engine's move paths: a few moves per task on a document of its own, ended by
// its last task or by the stop, after which nothing more runs.
import { describe, expect, it } from 'vitest';
import { warmMoves } from './warm-up';

/** A scheduler whose tasks run when the test says. */
function tasks() {
  const queue: (() => void)[] = [];
  return { schedule: (fn: () => void) => queue.push(fn), run: () => queue.shift()?.(), get size() { return queue.length; } };
}

describe('warming the move paths', () => {
  it('runs its moves over several tasks and then ends on its own', () => {
    const q = tasks();
    const stop = warmMoves(q.schedule);
    let ran = 0;
    while (q.size > 0) {
      q.run();
      ran++;
    }
    expect(ran).toBeGreaterThan(1);
    // Ended already: the stop frees nothing twice.
    expect(() => stop()).not.toThrow();
  });

  it('runs nothing more once stopped between tasks', () => {
    const q = tasks();
    const stop = warmMoves(q.schedule);
    q.run();
    expect(q.size).toBe(1);
    stop();
    q.run();
    expect(q.size).toBe(0);
  });
});
