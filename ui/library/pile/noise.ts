// The pile's one source of variety: a hash of a number, the same for the same input,
// so the same book always gives the same pile. And the two easing helpers it uses.

/** H(x): the fractional part of sin(x × 127.1 + 11.3) × 43758.5453, from 0 to 1. */
export function hashNoise(x: number): number {
  const v = Math.sin(x * 127.1 + 11.3) * 43758.5453;
  return v - Math.floor(v);
}

/** 2 H(x) − 1, from −1 to 1. */
export function signedNoise(x: number): number {
  return 2 * hashNoise(x) - 1;
}

export function smoothstep(a: number, b: number, x: number): number {
  const r = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return r * r * (3 - 2 * r);
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}
