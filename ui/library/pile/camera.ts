// The camera that frames the pile: a perspective view (vertical field of view, near and
// far planes) standing at a point and looking at another, the world's z upwards. It
// takes world points to the canvas and a point of the canvas back to the table.

export class PileCamera {
  readonly fov: number;
  readonly near: number;
  readonly far: number;
  aspect = 1;
  /** Where it stands. */
  readonly eye = [0, 0, 10];
  /** Rows of the view's rotation: its right, its up and its backward axes in world terms. */
  readonly axes = new Float64Array([1, 0, 0, 0, 1, 0, 0, 0, 1]);
  /** The projection's scale on each axis: 1 / tan(fov / 2), divided by the aspect on x. */
  #sy = 1;
  #sx = 1;

  constructor(fov: number, near: number, far: number) {
    this.fov = fov;
    this.near = near;
    this.far = far;
    this.setAspect(1);
  }

  setAspect(aspect: number): void {
    this.aspect = aspect;
    this.#sy = 1 / Math.tan((this.fov * Math.PI) / 360);
    this.#sx = this.#sy / aspect;
  }

  /** Stands at (x, y, z) looking at (tx, ty, tz), the world's z up. */
  lookFrom(x: number, y: number, z: number, tx: number, ty: number, tz: number): void {
    this.eye[0] = x;
    this.eye[1] = y;
    this.eye[2] = z;
    // Backward: from the target to the eye.
    let bx = x - tx;
    let by = y - ty;
    let bz = z - tz;
    const bl = Math.hypot(bx, by, bz) || 1;
    bx /= bl;
    by /= bl;
    bz /= bl;
    // Right: up × backward, the up being the world's z.
    let rx = -by;
    let ry = bx;
    const rz = 0;
    const rl = Math.hypot(rx, ry, rz);
    if (rl < 1e-9) {
      // Straight down or up: any right will do.
      rx = 1;
      ry = 0;
    } else {
      rx /= rl;
      ry /= rl;
    }
    const a = this.axes;
    a[0] = rx;
    a[1] = ry;
    a[2] = rz;
    // Up: backward × right.
    a[3] = by * rz - bz * ry;
    a[4] = bz * rx - bx * rz;
    a[5] = bx * ry - by * rx;
    a[6] = bx;
    a[7] = by;
    a[8] = bz;
  }

  /**
   * Projects a world point onto a canvas of `width` × `height` pixels, y downwards:
   * writes (x, y, 1 / depth) into `out` at `at`, the depth being the distance in front
   * of the camera (not positive behind it).
   */
  project(px: number, py: number, pz: number, width: number, height: number, out: Float32Array | number[], at = 0): void {
    const a = this.axes;
    const dx = px - this.eye[0];
    const dy = py - this.eye[1];
    const dz = pz - this.eye[2];
    const vx = a[0] * dx + a[1] * dy + a[2] * dz;
    const vy = a[3] * dx + a[4] * dy + a[5] * dz;
    const depth = -(a[6] * dx + a[7] * dy + a[8] * dz);
    const inv = depth > 0 ? 1 / depth : 0;
    out[at] = (vx * this.#sx * inv + 1) * 0.5 * width;
    out[at + 1] = (1 - vy * this.#sy * inv) * 0.5 * height;
    out[at + 2] = depth > 0 ? inv : -1;
  }

  /**
   * Where the ray through a point of the view (−1 to 1 each way, y upwards) meets the
   * horizontal plane at height `z`; null when it does not, in front of the camera.
   */
  hitPlane(nx: number, ny: number, z: number): { x: number; y: number } | null {
    const a = this.axes;
    // The ray's direction in view terms is (nx / sx, ny / sy, −1).
    const vx = nx / this.#sx;
    const vy = ny / this.#sy;
    const dx = a[0] * vx + a[3] * vy - a[6];
    const dy = a[1] * vx + a[4] * vy - a[7];
    const dz = a[2] * vx + a[5] * vy - a[8];
    if (Math.abs(dz) < 1e-12) return null;
    const t = (z - this.eye[2]) / dz;
    if (t <= 0) return null;
    return { x: this.eye[0] + dx * t, y: this.eye[1] + dy * t };
  }

  /**
   * The rays through the pixels of a canvas of `width` × `height`: the ray through the
   * centre of pixel (px, py) runs from the eye along o + (px + 0.5) x + (py + 0.5) y, a
   * direction whose length in front of the camera is 1 (a point at t along it lies at
   * depth t).
   */
  rays(width: number, height: number): { o: number[]; x: number[]; y: number[] } {
    const a = this.axes;
    const kx = 2 / (width * this.#sx);
    const ky = -2 / (height * this.#sy);
    // At the canvas's corner (0, 0): view direction (−1 / sx, 1 / sy, −1).
    const cx = -1 / this.#sx;
    const cy = 1 / this.#sy;
    return {
      o: [0, 1, 2].map((i) => a[i] * cx + a[3 + i] * cy - a[6 + i]),
      x: [0, 1, 2].map((i) => a[i] * kx),
      y: [0, 1, 2].map((i) => a[3 + i] * ky),
    };
  }

  /** The same view: the eye, the axes and the projection unchanged. */
  sameAs(other: { eye: number[]; axes: Float64Array; aspect: number }): boolean {
    for (let i = 0; i < 9; i++) if (this.axes[i] !== other.axes[i]) return false;
    return this.eye[0] === other.eye[0] && this.eye[1] === other.eye[1] && this.eye[2] === other.eye[2] && this.aspect === other.aspect;
  }

  /** Pixels per world unit at a distance `depth` in front of the camera, on a drawing `height` pixels tall. */
  pixelsPerUnit(height: number, depth: number): number {
    return (height * this.#sy) / (2 * depth);
  }
}
