// Steps of the export measured on the page's timeline, where a profile or a benchmark
// reads them: `velnor:export:model`, `velnor:export:markdown`, `velnor:export:opening`
// (the preview command for a long book's opening), `velnor:export:layout` (for the
// whole book) and `velnor:export:page` (one page's image).

const measurable = () => typeof performance !== 'undefined' && typeof performance.measure === 'function';

/** The time on the page's clock, for `measureSince`. */
export function clock(): number {
  return measurable() ? performance.now() : 0;
}

export function measureSince(name: string, start: number): void {
  if (measurable()) performance.measure(name, { start, end: performance.now() });
}

export function timed<T>(name: string, fn: () => T): T {
  const start = clock();
  const result = fn();
  measureSince(name, start);
  return result;
}
