import { vi } from 'vitest';

/**
 * The window's frames held for a test: requestAnimationFrame only keeps its callbacks, and
 * `paint()` runs those waiting, as one painted frame would. Undone by `vi.unstubAllGlobals()`.
 */
export function holdFramesForTest(): { readonly waiting: FrameRequestCallback[]; paint(): void } {
  const waiting: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => waiting.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  return {
    waiting,
    paint() {
      for (const f of waiting.splice(0)) f(0);
    },
  };
}
