// The one test of the system's reduced-motion preference: under it transitions are off
// and animations jump to their end.
export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}
