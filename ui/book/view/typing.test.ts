import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TypingState } from './typing';

describe('the typing state', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts on a typed key, tells the session, and ends 3 s after the last key or on a mouse movement', () => {
    const changes: boolean[] = [];
    let strokes = 0;
    const state = new TypingState((t) => changes.push(t), () => strokes++);
    state.key({ key: 'k', metaKey: true, ctrlKey: false, altKey: false });
    state.key({ key: 'ArrowLeft', metaKey: false, ctrlKey: false, altKey: false });
    expect(state.typing).toBe(false);
    state.key({ key: 'Enter', metaKey: false, ctrlKey: false, altKey: false });
    vi.advanceTimersByTime(2000);
    state.key({ key: 'é', metaKey: false, ctrlKey: false, altKey: false });
    vi.advanceTimersByTime(2999);
    expect(state.typing).toBe(true);
    vi.advanceTimersByTime(1);
    expect(state.typing).toBe(false);
    expect(strokes).toBe(2);
    state.key({ key: 'Backspace', metaKey: false, ctrlKey: false, altKey: false });
    state.move(1, 1);
    expect(state.typing).toBe(true);
    state.move(2, 1);
    expect(state.typing).toBe(false);
    expect(changes).toEqual([true, false, true, false]);
  });
});
