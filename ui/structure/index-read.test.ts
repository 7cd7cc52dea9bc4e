import { describe, expect, it } from 'vitest';
import { readIndexInSlices } from './index-read';

/** An index of `n` nodes to read, each taking 1 ms of a fake clock. */
function indexOf(n: number, clock: { now: number }) {
  let left = n;
  const index = {
    get pending() {
      return left > 0;
    },
    complete(more: () => boolean) {
      while (left > 0) {
        left--;
        clock.now += 1;
        if (!more()) break;
      }
      return left === 0;
    },
  };
  return { index: index as never, read: () => n - left };
}

describe('reading the rest of a book’s index', () => {
  it('reads nothing before the next frame, then a slice after each frame until all is read', async () => {
    const clock = { now: 0 };
    const { index, read } = indexOf(10, clock);
    const seen: number[] = [];
    const done = readIndexInSlices({ index }, () => false, { now: () => clock.now, turn: async () => void seen.push(read()) });
    expect(read()).toBe(0);
    expect(await done).toBe(true);
    // Four nodes a slice of 4 ms: each turn came before a slice.
    expect(seen).toEqual([0, 4, 8]);
    expect(read()).toBe(10);
  });

  it('answers at once for an index read already, and stops when the view went away', async () => {
    const clock = { now: 0 };
    let turns = 0;
    expect(await readIndexInSlices({ index: indexOf(0, clock).index }, () => false, { turn: async () => void turns++ })).toBe(true);
    expect(turns).toBe(0);
    const { index, read } = indexOf(10, clock);
    let gone = false;
    const done = readIndexInSlices({ index }, () => gone, { now: () => clock.now, turn: async () => void (turns++ === 1 && (gone = true)) });
    expect(await done).toBe(false);
    expect(read()).toBe(4);
  });
});
