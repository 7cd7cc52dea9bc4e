import { vi } from 'vitest';

/**
 * Waits until `check` holds for a part of the interface loaded on first use (`loadPart`):
 * the first import of a part compiles its components, which takes seconds when the suite's
 * other files compile at the same time on a loaded machine, past `vi.waitFor`'s 1 s. The
 * wait ends as soon as the part shows.
 */
export function partShows(check: () => void): Promise<void> {
  return vi.waitFor(check, { timeout: 30_000, interval: 20 });
}
