// The selection highlight of the library list: two damped springs, one for
// its top edge and one for its bottom edge. An edge moving outwards follows
// quickly (the highlight stretches), one moving inwards slowly (it shrinks).

export const stretchStiffness = 560;
export const shrinkStiffness = 250;
export const damping = 0.72;
export const longestStep = 1 / 30;
export const firstStep = 1 / 60;
export const leastHeight = 12;
export const settleMs = 900;

export interface Edge {
  position: number;
  velocity: number;
}

export interface Springs {
  top: Edge;
  bottom: Edge;
}

export function springStep(edge: Edge, target: number, k: number, step: number): void {
  edge.velocity += ((target - edge.position) * k - edge.velocity * 2 * Math.sqrt(k) * damping) * step;
  edge.position += edge.velocity * step;
}

/** Advances both edges towards their targets by one frame of `step` seconds. */
export function stepSprings(s: Springs, top: number, bottom: number, step: number): void {
  const dt = Math.min(step, longestStep);
  springStep(s.top, top, top < s.top.position ? stretchStiffness : shrinkStiffness, dt);
  springStep(s.bottom, bottom, bottom > s.bottom.position ? stretchStiffness : shrinkStiffness, dt);
}

/** At rest: both edges within 0.4 px in total of their targets and slower than 1 px/s in total. */
export function springsAtRest(s: Springs, top: number, bottom: number): boolean {
  const off = Math.abs(s.top.position - top) + Math.abs(s.bottom.position - bottom);
  const speed = Math.abs(s.top.velocity) + Math.abs(s.bottom.velocity);
  return off < 0.4 && speed < 1;
}

export function drawnBox(s: Springs): { top: number; height: number } {
  return { top: s.top.position, height: Math.max(leastHeight, s.bottom.position - s.top.position) };
}
