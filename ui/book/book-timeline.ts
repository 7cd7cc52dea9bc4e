// The page's timeline marks of an opening (`velnor:open:<step>`) and measures of a save
// (`velnor:save:<part>`), where a profile or a benchmark reads them.

export const measurable = () => typeof performance !== 'undefined' && typeof performance.measure === 'function';
export const clock = () => (measurable() ? performance.now() : 0);

/** A save's share of the page's time, on its timeline as `velnor:save:<part>`, where a benchmark reads it. */
export function measureSince(part: string, start: number): void {
  if (measurable()) performance.measure(`velnor:save:${part}`, { start, end: performance.now() });
}

export function timed<T>(part: string, work: () => T): T {
  const start = clock();
  const result = work();
  measureSince(part, start);
  return result;
}

/** Marks the steps of an opening on the page's timeline, where a profile or a benchmark reads them. */
export function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:open:${step}`);
}
