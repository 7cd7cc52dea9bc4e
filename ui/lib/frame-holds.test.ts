import { describe, expect, it } from 'vitest';
import { framesHeld, holdFrames, onFramesResumed } from './frame-holds';

describe('frame holds', () => {
  it('hold the frames until the last hold is released, each release counting once, and then resume every listener', () => {
    const resumed: string[] = [];
    const stopA = onFramesResumed(() => resumed.push('a'));
    onFramesResumed(() => resumed.push('b'));
    const first = holdFrames();
    const second = holdFrames();
    expect(framesHeld()).toBe(true);
    first();
    first();
    expect(framesHeld()).toBe(true);
    expect(resumed).toEqual([]);
    second();
    expect(framesHeld()).toBe(false);
    expect(resumed).toEqual(['a', 'b']);
    // A listener gone hears nothing; a later hold resumes the others again.
    stopA();
    holdFrames()();
    expect(resumed).toEqual(['a', 'b', 'b']);
  });
});
