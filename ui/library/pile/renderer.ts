// Draws the pile's frame in the page's own memory, pixel by pixel, and hands it to a 2D
// canvas: no graphics driver is asked for anything. The paper's triangles are filled
// with a depth buffer, lit per corner (lighting.ts) and shaded per pixel with the
// paper's picture and the sun's shadow (shadow-map.ts); the soft shadows on the table
// are pictures laid flat, blended over it; the previous pile's ghosts are blended last.
// A frame may be drawn within a rectangle only: the rest of the drawing stays on the
// canvas, and the frame's pixels and depth cover that rectangle alone. Once the pile is
// still or only breathing they are let go (`rest`): a breath draws a small rectangle now
// and then, and nothing else reads them between frames.

import type { PileCamera } from './camera';
import { lightAt, toSrgb, type Light } from './lighting';
import { ShadowMap, shadowNormalBias, shadowTexel } from './shadow-map';
import { fromSrgb, levelOfDetail, type PileTexture } from './texture';
import { sheetShape } from './settings';
import type { PileUnit } from './unit';

/** A rectangle of the drawing, in pixels. */
export interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A flat picture of alpha laid at height z: a soft shadow on the table or on the pile. */
export interface Decal {
  texture: PileTexture;
  /** The plane's size before its scale. */
  width: number;
  height: number;
  x: number;
  y: number;
  z: number;
  rot: number;
  scale: number;
  opacity: number;
  /** Hidden behind the paper in front of it (else drawn over whatever is there). */
  depthTest: boolean;
}

/** A mesh kept where it stood when the previous pile gave way: drawn see-through while it fades. */
export interface Ghost {
  positions: Float32Array;
  normals: Float32Array;
  uvs: Float32Array;
  indices: Uint32Array;
  topIndexCount: number;
}

export interface FrameScene {
  camera: PileCamera;
  /** The sun's position (it shines towards the origin). */
  light: [number, number, number];
  units: readonly PileUnit[];
  /** The unit whose top shows the title. */
  titled: PileUnit | undefined;
  /** How dark the sun's shadow on the table is (0: not drawn). */
  tableShadow: number;
  /** The contact shadow and the haze on the table, under the resting paper. */
  table: Decal[];
  /** The haze under each flying unit, drawn just before it. */
  hazes: Map<PileUnit, Decal>;
  ghosts: readonly Ghost[];
  ghostOpacity: number;
}

export interface RendererTextures {
  paper: PileTexture;
  title: PileTexture;
  edge: PileTexture;
}

const roughness = { paper: 0.96, edge: 1 };
/** The paper's pictures are grey with a hair less blue; the light's colour carries it. */
const blue = { paper: fromSrgb[251] / fromSrgb[252], edge: fromSrgb[232] / fromSrgb[234] };
const topVertices = (sheetShape.columns + 1) * (sheetShape.rows + 1);

/** Per point of a mesh: where it is, its normal, where it falls on the canvas and in the light's map, and its light on each face. */
class MeshPoints {
  world: Float32Array;
  normals: Float32Array;
  screen: Float32Array;
  light: Float32Array;
  /** r, g, b, sun, glint for the front face, then the same for the back. */
  lit: Float32Array;
  constructor(n: number) {
    this.world = new Float32Array(n * 3);
    this.normals = new Float32Array(n * 3);
    this.screen = new Float32Array(n * 3);
    this.light = new Float32Array(n * 3);
    this.lit = new Float32Array(n * 10);
  }
}

/** Area-weighted normals of an indexed mesh, normalised. */
export function vertexNormals(points: Float32Array, indices: Uint32Array, out: Float32Array): Float32Array {
  out.fill(0);
  for (let t = 0; t < indices.length; t += 3) {
    const a = indices[t] * 3;
    const b = indices[t + 1] * 3;
    const c = indices[t + 2] * 3;
    const e1x = points[b] - points[a];
    const e1y = points[b + 1] - points[a + 1];
    const e1z = points[b + 2] - points[a + 2];
    const e2x = points[c] - points[a];
    const e2y = points[c + 1] - points[a + 1];
    const e2z = points[c + 2] - points[a + 2];
    // (c − b) × (a − b), as the face's normal is taken for the triangle a, b, c.
    const nx = e1y * e2z - e1z * e2y;
    const ny = e1z * e2x - e1x * e2z;
    const nz = e1x * e2y - e1y * e2x;
    for (const v of [a, b, c]) {
      out[v] += nx;
      out[v + 1] += ny;
      out[v + 2] += nz;
    }
  }
  for (let i = 0; i < out.length; i += 3) {
    const l = Math.hypot(out[i], out[i + 1], out[i + 2]) || 1;
    out[i] /= l;
    out[i + 1] /= l;
    out[i + 2] /= l;
  }
  return out;
}

export class PileRenderer {
  width = 0;
  height = 0;
  /** The frame's pixels and depth, over the rectangle drawn: its corner on the drawing and its width. */
  #image: ImageData | null = null;
  #depth = new Float32Array(0);
  #ox = 0;
  #oy = 0;
  #stride = 0;
  readonly #shadow = new ShadowMap();
  readonly #textures: RendererTextures;
  readonly #points = new WeakMap<PileUnit, { points: MeshPoints; local: Float32Array }>();
  readonly #ghostPoints = new WeakMap<Ghost, MeshPoints>();
  readonly #light: Light = { r: 0, g: 0, b: 0, sun: 0, glint: 0 };
  readonly #corners = new Float64Array(9);

  constructor(textures: RendererTextures) {
    this.#textures = textures;
  }

  /** Bytes the renderer holds for its frame's pixels and depth and its shadow map. */
  get bytes(): number {
    return (this.#image?.data.byteLength ?? 0) + this.#depth.byteLength + this.#shadow.bytes;
  }

  /** The shadow map's longer side in texels (0 while nothing casts). */
  get shadowSide(): number {
    return Math.max(this.#shadow.width, this.#shadow.height);
  }

  /** The unit's mesh as it stands now, kept apart: a ghost of it. */
  ghostOf(unit: PileUnit): Ghost {
    const p = this.#place(unit);
    const g = unit.geometry;
    return { positions: p.world.slice(), normals: p.normals.slice(), uvs: g.uvs, indices: g.indices, topIndexCount: g.topIndexCount };
  }

  resize(width: number, height: number): void {
    if (width === this.width && height === this.height) return;
    this.width = width;
    this.height = height;
    this.rest();
  }

  /** Lets go of the frame's pixels and depth; the next frame makes them anew, to its rectangle's size. */
  rest(): void {
    this.#image = null;
    this.#depth = new Float32Array(0);
  }

  /** Lets go of the drawing and the shadow map. */
  release(): void {
    this.rest();
    this.#shadow.release();
    this.width = this.height = 0;
  }

  /** The frame's pixels and depth for `r`, cleared; those of the frame before when it was the same size. */
  #frameBuffers(r: PixelRect): ImageData {
    let image = this.#image;
    if (image && image.width === r.w && image.height === r.h) {
      image.data.fill(0);
      this.#depth.fill(0);
    } else {
      image = this.#image = new ImageData(r.w, r.h);
      this.#depth = new Float32Array(r.w * r.h);
    }
    this.#ox = r.x;
    this.#oy = r.y;
    this.#stride = r.w;
    return image;
  }

  /** The unit's points where its mesh stands this frame, its normals with them. */
  #place(unit: PileUnit): MeshPoints {
    let kept = this.#points.get(unit);
    const n = unit.points.length / 3;
    if (!kept || kept.local.length !== n * 3) {
      kept = { points: new MeshPoints(n), local: new Float32Array(n * 3) };
      this.#points.set(unit, kept);
      unit.changed = true;
    }
    if (unit.changed) {
      vertexNormals(unit.points, unit.geometry.indices, kept.local);
      unit.changed = false;
    }
    const m = unit.matrix;
    const s = 1 + unit.squash;
    const p = unit.points;
    const ln = kept.local;
    const { world, normals } = kept.points;
    for (let i = 0; i < p.length; i += 3) {
      const x = p[i];
      const y = p[i + 1];
      const z = p[i + 2] * s;
      world[i] = unit.x + m[0] * x + m[1] * y + m[2] * z;
      world[i + 1] = unit.y + m[3] * x + m[4] * y + m[5] * z;
      world[i + 2] = unit.z + m[6] * x + m[7] * y + m[8] * z;
      // A normal is squashed the other way.
      const nx = ln[i];
      const ny = ln[i + 1];
      const nz = ln[i + 2] / s;
      const wx = m[0] * nx + m[1] * ny + m[2] * nz;
      const wy = m[3] * nx + m[4] * ny + m[5] * nz;
      const wz = m[6] * nx + m[7] * ny + m[8] * nz;
      const l = Math.hypot(wx, wy, wz) || 1;
      normals[i] = wx / l;
      normals[i + 1] = wy / l;
      normals[i + 2] = wz / l;
    }
    return kept.points;
  }

  /** A ghost's points, placed once. */
  #ghost(ghost: Ghost): MeshPoints {
    let kept = this.#ghostPoints.get(ghost);
    if (!kept) {
      kept = new MeshPoints(ghost.positions.length / 3);
      kept.world.set(ghost.positions);
      kept.normals.set(ghost.normals);
      this.#ghostPoints.set(ghost, kept);
    }
    return kept;
  }

  /**
   * Draws the frame within `rect` (the whole drawing when null); `shadows` draws the
   * light's shadow map anew first (otherwise the last one serves). Returns the
   * rectangle's pixels, to be put on the canvas at its corner.
   */
  render(scene: FrameScene, rect: PixelRect | null, shadows: boolean, pixelsPerUnit: number): ImageData | null {
    if (this.width === 0 || this.height === 0) return null;
    const r = rect ?? { x: 0, y: 0, w: this.width, h: this.height };
    const visible = scene.units.filter((u) => u.visible);
    const placed = new Map<PileUnit, MeshPoints>();
    for (const u of visible) placed.set(u, this.#place(u));
    if (shadows) this.#drawShadowMap(scene, visible, placed, pixelsPerUnit);

    const image = this.#frameBuffers(r);
    const data = image.data;
    const flying = (u: PileUnit) => !u.landed && !u.settle;
    // The resting paper first, the top first (what lies beneath is then mostly hidden at once).
    const resting = visible.filter((u) => !flying(u)).sort((a, b) => b.index - a.index);
    for (const u of resting) this.#drawUnit(scene, u, placed.get(u)!, r, 1);
    this.#drawTableShadow(scene, r);
    for (const d of scene.table) this.#drawDecal(scene.camera, d, r);
    for (const u of visible.filter(flying).sort((a, b) => a.index - b.index)) {
      const haze = scene.hazes.get(u);
      if (haze) this.#drawDecal(scene.camera, haze, r);
      this.#drawUnit(scene, u, placed.get(u)!, r, 1);
    }
    if (scene.ghostOpacity > 0) {
      for (const g of scene.ghosts) {
        const points = this.#ghost(g);
        this.#light3(scene, points, g.positions.length / 3, false);
        this.#fill(points, g.uvs, g.indices, g.topIndexCount, this.#textures.paper, false, r, scene.ghostOpacity);
      }
    }
    // The drawing is kept premultiplied by its alpha; the canvas takes it straight.
    for (let i = 0, end = data.length; i < end; i += 4) {
      const a = data[i + 3];
      if (a === 255 || a === 0) continue;
      const k = 255 / a;
      data[i] *= k;
      data[i + 1] *= k;
      data[i + 2] *= k;
    }
    return image;
  }

  #drawShadowMap(scene: FrameScene, visible: PileUnit[], placed: Map<PileUnit, MeshPoints>, pixelsPerUnit: number): void {
    const map = this.#shadow;
    map.aim(...scene.light);
    const casters = visible.filter((u) => u.casts);
    if (casters.length === 0) return map.empty();
    let a0 = Infinity;
    let a1 = -Infinity;
    let b0 = Infinity;
    let b1 = -Infinity;
    for (const u of casters) {
      const { world, light } = placed.get(u)!;
      for (let i = 0; i < world.length; i += 3) {
        map.toLight(world[i], world[i + 1], world[i + 2], light, i);
        const a = light[i];
        const b = light[i + 1];
        if (a < a0) a0 = a;
        if (a > a1) a1 = a;
        if (b < b0) b0 = b;
        if (b > b1) b1 = b;
      }
    }
    map.clear(a0, a1, b0, b1, shadowTexel(pixelsPerUnit, Math.max(a1 - a0, b1 - b0)));
    for (const u of casters) map.cast(placed.get(u)!.light, u.geometry.indices);
  }

  /** Each point's place on the canvas, in the light's map (moved along its normal) and its light on both faces. */
  #light3(scene: FrameScene, p: MeshPoints, n: number, receives: boolean): void {
    const cam = scene.camera;
    const [sx, sy, sz] = scene.light;
    const sl = Math.hypot(sx, sy, sz);
    const lx = sx / sl;
    const ly = sy / sl;
    const lz = sz / sl;
    const { world, normals, screen, light, lit } = p;
    const out = this.#light;
    const map = this.#shadow;
    for (let v = 0; v < n; v++) {
      const i = v * 3;
      const x = world[i];
      const y = world[i + 1];
      const z = world[i + 2];
      const nx = normals[i];
      const ny = normals[i + 1];
      const nz = normals[i + 2];
      cam.project(x, y, z, this.width, this.height, screen, i);
      if (receives) map.toLight(x + nx * shadowNormalBias, y + ny * shadowNormalBias, z + nz * shadowNormalBias, light, i);
      let vx = cam.eye[0] - x;
      let vy = cam.eye[1] - y;
      let vz = cam.eye[2] - z;
      const vl = Math.hypot(vx, vy, vz) || 1;
      vx /= vl;
      vy /= vl;
      vz /= vl;
      const rough = v < topVertices ? roughness.paper : roughness.edge;
      const j = v * 10;
      lightAt(nx, ny, nz, lx, ly, lz, vx, vy, vz, rough, out);
      lit[j] = out.r;
      lit[j + 1] = out.g;
      lit[j + 2] = out.b;
      lit[j + 3] = out.sun;
      lit[j + 4] = out.glint;
      lightAt(-nx, -ny, -nz, lx, ly, lz, vx, vy, vz, rough, out);
      lit[j + 5] = out.r;
      lit[j + 6] = out.g;
      lit[j + 7] = out.b;
      lit[j + 8] = out.sun;
      lit[j + 9] = out.glint;
    }
  }

  #drawUnit(scene: FrameScene, u: PileUnit, p: MeshPoints, r: PixelRect, opacity: number): void {
    this.#light3(scene, p, u.points.length / 3, u.receives);
    const top = u === scene.titled ? this.#textures.title : this.#textures.paper;
    this.#fill(p, u.geometry.uvs, u.geometry.indices, u.geometry.topIndexCount, top, u.receives, r, opacity);
  }

  /**
   * Fills a mesh's triangles inside `rect`: the first `topCount` indices wear `top`, the
   * rest the ream's edge. Opaque (opacity 1) it writes the depth; see-through it blends
   * over what is there and leaves the depth alone.
   */
  #fill(p: MeshPoints, uvs: Float32Array, indices: Uint32Array, topCount: number, top: PileTexture, receives: boolean, rect: PixelRect, opacity: number): void {
    const S = this.#stride;
    const ox = this.#ox;
    const oy = this.#oy;
    const data = this.#image!.data;
    const depth = this.#depth;
    const { screen, light, lit } = p;
    const map = this.#shadow;
    const opaque = opacity >= 1;
    const rx0 = rect.x;
    const ry0 = rect.y;
    const rx1 = rect.x + rect.w - 1;
    const ry1 = rect.y + rect.h - 1;
    const shadowed = receives && map.width > 0;
    for (let t = 0; t < indices.length; t += 3) {
      const texture = t < topCount ? top : this.#textures.edge;
      const tint = t < topCount ? blue.paper : blue.edge;
      const a = indices[t];
      const b = indices[t + 1];
      const c = indices[t + 2];
      const x0 = screen[a * 3];
      const y0 = screen[a * 3 + 1];
      const w0 = screen[a * 3 + 2];
      const x1 = screen[b * 3];
      const y1 = screen[b * 3 + 1];
      const w1 = screen[b * 3 + 2];
      const x2 = screen[c * 3];
      const y2 = screen[c * 3 + 1];
      const w2 = screen[c * 3 + 2];
      if (w0 <= 0 || w1 <= 0 || w2 <= 0) continue;
      const area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
      if (area === 0) continue;
      let left = Math.floor(Math.min(x0, x1, x2));
      let right = Math.ceil(Math.max(x0, x1, x2));
      let topY = Math.floor(Math.min(y0, y1, y2));
      let bottom = Math.ceil(Math.max(y0, y1, y2));
      if (left < rx0) left = rx0;
      if (right > rx1) right = rx1;
      if (topY < ry0) topY = ry0;
      if (bottom > ry1) bottom = ry1;
      if (left > right || topY > bottom) continue;
      // Seen from its front (counter-clockwise with y upwards) or its back.
      const face = area < 0 ? 0 : 5;
      const inv = 1 / area;
      const d0x = (y1 - y2) * inv;
      const d0y = (x2 - x1) * inv;
      const d1x = (y2 - y0) * inv;
      const d1y = (x0 - x2) * inv;
      // Attributes over the depth, so that they interpolate straight across the canvas.
      const u0 = uvs[a * 2] * w0;
      const v0 = uvs[a * 2 + 1] * w0;
      const u1 = uvs[b * 2] * w1;
      const v1 = uvs[b * 2 + 1] * w1;
      const u2 = uvs[c * 2] * w2;
      const v2 = uvs[c * 2 + 1] * w2;
      // The texture's level of detail at the triangle's centre: the change of the
      // coordinates (their sums over the depth's, the depth's sum d) across and down a pixel.
      const d = w0 + w1 + w2;
      const su = u0 + u1 + u2;
      const sv = v0 + v1 + v2;
      const d2x = -d0x - d1x;
      const d2y = -d0y - d1y;
      const ddx = d0x * w0 + d1x * w1 + d2x * w2;
      const ddy = d0y * w0 + d1y * w1 + d2y * w2;
      const k = 3 / (d * d);
      const lod = levelOfDetail(
        texture,
        ((d0x * u0 + d1x * u1 + d2x * u2) * d - su * ddx) * k,
        ((d0x * v0 + d1x * v1 + d2x * v2) * d - sv * ddx) * k,
        ((d0y * u0 + d1y * u1 + d2y * u2) * d - su * ddy) * k,
        ((d0y * v0 + d1y * v1 + d2y * v2) * d - sv * ddy) * k,
      );
      const la = a * 10 + face;
      const lb = b * 10 + face;
      const lc = c * 10 + face;
      const r0 = lit[la] * w0;
      const g0 = lit[la + 1] * w0;
      const bl0 = lit[la + 2] * w0;
      const s0 = lit[la + 3] * w0;
      const k0 = lit[la + 4] * w0;
      const r1 = lit[lb] * w1;
      const g1 = lit[lb + 1] * w1;
      const bl1 = lit[lb + 2] * w1;
      const s1 = lit[lb + 3] * w1;
      const k1 = lit[lb + 4] * w1;
      const r2 = lit[lc] * w2;
      const g2 = lit[lc + 1] * w2;
      const bl2 = lit[lc + 2] * w2;
      const s2 = lit[lc + 3] * w2;
      const k2 = lit[lc + 4] * w2;
      const sa0 = light[a * 3] * w0;
      const sb0 = light[a * 3 + 1] * w0;
      const sz0 = light[a * 3 + 2] * w0;
      const sa1 = light[b * 3] * w1;
      const sb1 = light[b * 3 + 1] * w1;
      const sz1 = light[b * 3 + 2] * w1;
      const sa2 = light[c * 3] * w2;
      const sb2 = light[c * 3 + 1] * w2;
      const sz2 = light[c * 3 + 2] * w2;
      // Lit, in shadow, or to be sampled at each pixel: found at the first pixel drawn.
      let shade = shadowed ? 2 : 1;
      for (let y = topY; y <= bottom; y++) {
        const py = y + 0.5;
        const px0 = left + 0.5;
        let e0 = ((x1 - px0) * (y2 - py) - (x2 - px0) * (y1 - py)) * inv;
        let e1 = ((x2 - px0) * (y0 - py) - (x0 - px0) * (y2 - py)) * inv;
        const row = (y - oy) * S - ox;
        for (let x = left; x <= right; x++, e0 += d0x, e1 += d1x) {
          const e2 = 1 - e0 - e1;
          if (e0 < -1e-7 || e1 < -1e-7 || e2 < -1e-7) continue;
          const iw = e0 * w0 + e1 * w1 + e2 * w2;
          const at = row + x;
          if (iw <= depth[at]) continue;
          const z = 1 / iw;
          const q0 = e0 * z;
          const q1 = e1 * z;
          const q2 = e2 * z;
          let sun = q0 * s0 + q1 * s1 + q2 * s2;
          let glint = q0 * k0 + q1 * k1 + q2 * k2;
          if (shade === 2) shade = this.#shadeOf(light, a, b, c);
          if (shade === 0) {
            sun = 0;
            glint = 0;
          } else if (shade < 0 && sun > 0) {
            const sa = q0 * sa0 + q1 * sa1 + q2 * sa2;
            const sb = q0 * sb0 + q1 * sb1 + q2 * sb2;
            if (map.covers(sa, sb)) {
              const seen = map.visibility(sa, sb, q0 * sz0 + q1 * sz1 + q2 * sz2, x, y);
              sun *= seen;
              glint *= seen;
            }
          }
          const tex = texture.sample(q0 * u0 + q1 * u1 + q2 * u2, q0 * v0 + q1 * v1 + q2 * v2, lod);
          const R = toSrgb(tex * (q0 * r0 + q1 * r1 + q2 * r2 + sun) + glint);
          const G = toSrgb(tex * (q0 * g0 + q1 * g1 + q2 * g2 + sun) + glint);
          const B = toSrgb(tex * tint * (q0 * bl0 + q1 * bl1 + q2 * bl2 + sun) + glint);
          const o = at * 4;
          if (opaque) {
            depth[at] = iw;
            data[o] = R;
            data[o + 1] = G;
            data[o + 2] = B;
            data[o + 3] = 255;
          } else {
            const keep = 1 - opacity;
            data[o] = R * opacity + data[o] * keep;
            data[o + 1] = G * opacity + data[o + 1] * keep;
            data[o + 2] = B * opacity + data[o + 2] * keep;
            data[o + 3] = 255 * opacity + data[o + 3] * keep;
          }
        }
      }
    }
  }

  /** Whether a triangle (its corners' places in the light's map) is lit, in shadow, or neither throughout. */
  #shadeOf(light: Float32Array, a: number, b: number, c: number): number {
    const k = this.#corners;
    for (let i = 0; i < 3; i++) {
      k[i] = light[a * 3 + i];
      k[3 + i] = light[b * 3 + i];
      k[6 + i] = light[c * 3 + i];
    }
    return this.#shadow.classify(k);
  }

  /** The pixels of the canvas a horizontal quad at height z covers: the box of its corners, within `rect`. */
  #quadBox(camera: PileCamera, corners: [number, number][], z: number, rect: PixelRect): PixelRect | null {
    let x0 = Infinity;
    let x1 = -Infinity;
    let y0 = Infinity;
    let y1 = -Infinity;
    const s = [0, 0, 0];
    for (const [x, y] of corners) {
      camera.project(x, y, z, this.width, this.height, s);
      if (s[2] <= 0) return rect;
      x0 = Math.min(x0, s[0]);
      x1 = Math.max(x1, s[0]);
      y0 = Math.min(y0, s[1]);
      y1 = Math.max(y1, s[1]);
    }
    const left = Math.max(rect.x, Math.floor(x0));
    const top = Math.max(rect.y, Math.floor(y0));
    const right = Math.min(rect.x + rect.w, Math.ceil(x1) + 1);
    const bottom = Math.min(rect.y + rect.h, Math.ceil(y1) + 1);
    return right > left && bottom > top ? { x: left, y: top, w: right - left, h: bottom - top } : null;
  }

  #drawDecal(camera: PileCamera, d: Decal, rect: PixelRect): void {
    if (d.opacity <= 0) return;
    const hw = (d.width * d.scale) / 2;
    const hh = (d.height * d.scale) / 2;
    const cos = Math.cos(d.rot);
    const sin = Math.sin(d.rot);
    const corners: [number, number][] = [
      [-hw, -hh],
      [hw, -hh],
      [hw, hh],
      [-hw, hh],
    ].map(([x, y]) => [d.x + cos * x - sin * y, d.y + sin * x + cos * y]);
    const box = this.#quadBox(camera, corners, d.z, rect);
    if (!box) return;
    const S = this.#stride;
    const data = this.#image!.data;
    const depth = this.#depth;
    const { o, x: rx, y: ry } = camera.rays(this.width, this.height);
    const [ex, ey, ez] = camera.eye;
    const texture = d.texture;
    // Into the plane's own frame: turned back, unscaled, from 0 to 1 across.
    const ku = 1 / (2 * hw);
    const kv = 1 / (2 * hh);
    for (let py = box.y; py < box.y + box.h; py++) {
      for (let px = box.x, at = (py - this.#oy) * S + box.x - this.#ox; px < box.x + box.w; px++, at++) {
        const dz = o[2] + (px + 0.5) * rx[2] + (py + 0.5) * ry[2];
        const t = (d.z - ez) / dz;
        if (!(t > 0)) continue;
        if (d.depthTest && depth[at] * t >= 1) continue;
        const dx = ex + (o[0] + (px + 0.5) * rx[0] + (py + 0.5) * ry[0]) * t - d.x;
        const dy = ey + (o[1] + (px + 0.5) * rx[1] + (py + 0.5) * ry[1]) * t - d.y;
        const u = (cos * dx + sin * dy) * ku + 0.5;
        const v = (-sin * dx + cos * dy) * kv + 0.5;
        if (u < 0 || u > 1 || v < 0 || v > 1) continue;
        const alpha = texture.sample(u, v, 0) * d.opacity;
        if (alpha > 0) darken(data, at * 4, alpha);
      }
    }
  }

  /** The sun's shadow on the table, where the paper does not hide it. */
  #drawTableShadow(scene: FrameScene, rect: PixelRect): void {
    const map = this.#shadow;
    if (scene.tableShadow <= 0 || map.width === 0) return;
    // The map's reach on the table: its corners carried along the light down to z = 0.
    const corners = map.corners().map(([x, y, z]): [number, number] => {
      const t = z / scene.light[2];
      return [x - scene.light[0] * t, y - scene.light[1] * t];
    });
    const camera = scene.camera;
    const box = this.#quadBox(camera, corners, 0, rect);
    if (!box) return;
    const S = this.#stride;
    const data = this.#image!.data;
    const depth = this.#depth;
    const { o, x: rx, y: ry } = camera.rays(this.width, this.height);
    const [ex, ey, ez] = camera.eye;
    const s = [0, 0, 0];
    const opacity = scene.tableShadow;
    for (let py = box.y; py < box.y + box.h; py++) {
      for (let px = box.x, at = (py - this.#oy) * S + box.x - this.#ox; px < box.x + box.w; px++, at++) {
        if (depth[at] > 0) continue;
        const dz = o[2] + (px + 0.5) * rx[2] + (py + 0.5) * ry[2];
        const t = -ez / dz;
        if (!(t > 0)) continue;
        map.toLight(ex + (o[0] + (px + 0.5) * rx[0] + (py + 0.5) * ry[0]) * t, ey + (o[1] + (px + 0.5) * rx[1] + (py + 0.5) * ry[1]) * t, shadowNormalBias, s);
        if (!map.covers(s[0], s[1])) continue;
        const alpha = opacity * (1 - map.visibility(s[0], s[1], s[2], px, py));
        if (alpha > 0) darken(data, at * 4, alpha);
      }
    }
  }
}

/** Black at `alpha` blended over the premultiplied pixel at `k`. */
function darken(data: Uint8ClampedArray, k: number, alpha: number): void {
  const keep = 1 - alpha;
  data[k] *= keep;
  data[k + 1] *= keep;
  data[k + 2] *= keep;
  data[k + 3] = 255 * alpha + data[k + 3] * keep;
}
