import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextFrame } from './slices';

describe('a turn after the next frame', () => {
  let frames: (() => void)[] = [];
  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('comes once a frame is drawn, or after its wait when no frame comes (a hidden window)', async () => {
    let turned = false;
    const drawn = afterNextFrame(50).then(() => (turned = true));
    await vi.advanceTimersByTimeAsync(10);
    expect(turned).toBe(false);
    frames.shift()!();
    await drawn;

    turned = false;
    const hidden = afterNextFrame(50).then(() => (turned = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(turned).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await hidden;
    // The frame that comes later turns nothing twice.
    frames.shift()!();
    expect(turned).toBe(true);
  });
});
