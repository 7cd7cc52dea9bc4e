import { describe, expect, it } from 'vitest';
import { warmUp } from './engine-warmup-work';

describe('the engine warm-up workload', () => {
  it('writes a book, reopens it with its journal and reads back every block and every record', () => {
    const result = warmUp();
    expect(result.written).toBe(12 * 25);
    expect(result.read).toBe(result.written);
    expect(result.records).toBe(300);
    // The history names the one paragraph the journal typed into.
    expect(result.changed).toBe(1);
    expect(result.lastLength).toBe(3 * 93 + 300);
  });
});
