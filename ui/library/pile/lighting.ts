// How the paper is lit: a hemisphere light (white sky, a warm grey ground, its sky
// towards the world's +y) and a white directional light, on a rough, non-metallic,
// physically based surface. The light that reaches a point of the paper, for its normal
// and the direction to the eye: what is multiplied by the paper's colour (the sky's
// share, in colour, and the sun's), and the sun's glint, which is not. All in linear light.

import { fromSrgb } from './texture';

export const hemisphere = { sky: [1, 1, 1], ground: [0xf2, 0xf2, 0xec].map((c) => fromSrgb[c]), intensity: 2.1 };
export const sun = { intensity: 1.5 };

/** The light at a point: the sky's share (r, g, b) and the sun's, the sun's glint. */
export interface Light {
  r: number;
  g: number;
  b: number;
  sun: number;
  glint: number;
}

const reciprocalPi = 1 / Math.PI;
/** The specular colour of a dielectric. */
const f0 = 0.04;

/** The split-sum estimate of a rough surface's specular reflectance (its scale and bias). */
function dfg(roughness: number, dotNV: number): [number, number] {
  const rx = roughness * -1 + 1;
  const ry = roughness * -0.0275 + 0.0425;
  const rz = roughness * -0.572 + 1.04;
  const rw = roughness * 0.022 - 0.04;
  const a004 = Math.min(rx * rx, 2 ** (-9.28 * dotNV)) * rx + ry;
  return [-1.04 * a004 + rz, 1.04 * a004 + rw];
}

const fresnel = (dotVH: number) => f0 + (1 - f0) * 2 ** ((-5.55473 * dotVH - 6.98316) * dotVH);

/**
 * The light on a surface of `roughness` with the unit normal n, the unit direction to
 * the sun l and to the eye v.
 */
export function lightAt(
  nx: number, ny: number, nz: number,
  lx: number, ly: number, lz: number,
  vx: number, vy: number, vz: number,
  roughness: number,
  out: Light,
): Light {
  const dotNV = Math.min(1, Math.max(0, nx * vx + ny * vy + nz * vz));
  // The sky: its share by how far the normal turns towards it.
  const w = 0.5 * ny + 0.5;
  const [a, b] = dfg(roughness, dotNV);
  const single = f0 * a + b;
  const ess = a + b;
  const ems = 1 - ess;
  const favg = f0 + (1 - f0) / 21;
  const multi = ((single * favg) / (1 - ems * favg)) * ems;
  const diffuse = reciprocalPi * (1 - single - multi) * hemisphere.intensity;
  const g = hemisphere.ground;
  out.r = (g[0] + (1 - g[0]) * w) * diffuse;
  out.g = (g[1] + (1 - g[1]) * w) * diffuse;
  out.b = (g[2] + (1 - g[2]) * w) * diffuse;
  // The sun.
  const dotNL = Math.min(1, Math.max(0, nx * lx + ny * ly + nz * lz));
  if (dotNL === 0) {
    out.sun = out.glint = 0;
    return out;
  }
  let hx = lx + vx;
  let hy = ly + vy;
  let hz = lz + vz;
  const hl = Math.hypot(hx, hy, hz) || 1;
  hx /= hl;
  hy /= hl;
  hz /= hl;
  const dotNH = Math.min(1, Math.max(0, nx * hx + ny * hy + nz * hz));
  const dotVH = Math.min(1, Math.max(0, vx * hx + vy * hy + vz * hz));
  const irradiance = dotNL * sun.intensity;
  const f = fresnel(dotVH);
  out.sun = irradiance * reciprocalPi * (1 - f);
  const alpha = roughness * roughness;
  const a2 = alpha * alpha;
  const gv = dotNL * Math.sqrt(a2 + (1 - a2) * dotNV * dotNV);
  const gl = dotNV * Math.sqrt(a2 + (1 - a2) * dotNL * dotNL);
  const visibility = 0.5 / Math.max(gv + gl, 1e-6);
  const denom = dotNH * dotNH * (a2 - 1) + 1;
  const distribution = (reciprocalPi * a2) / (denom * denom);
  out.glint = irradiance * f * visibility * distribution;
  return out;
}

/** Linear light (0 to 1) to an sRGB byte, through a table fine enough for the darkest shades. */
const steps = 4096;
const toSrgbTable = new Uint8ClampedArray(steps + 1).map((_, i) => {
  const c = i / steps;
  return Math.round(255 * (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055));
});

export function toSrgb(linear: number): number {
  return toSrgbTable[linear <= 0 ? 0 : linear >= 1 ? steps : (linear * steps + 0.5) | 0];
}
