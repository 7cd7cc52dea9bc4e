// "After the next render": the view flushes its work, then these callbacks
// run. Views that render in animation frames replace the scheduler.
export type Scheduler = (fn: () => void) => void;

export const microtaskScheduler: Scheduler = (fn) => queueMicrotask(fn);

export function frameScheduler(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn());
  else setTimeout(fn, 16);
}
