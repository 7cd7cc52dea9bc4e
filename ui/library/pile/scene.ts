// The paper pile drawn on a 2D canvas by the pile's own renderer (renderer.ts): lights,
// paper textures, the title on the top sheet, soft shadows, a camera that frames the
// pile; no graphics driver is asked for anything. The loop draws every frame only
// while something moves. While the pile only breathes its paper moves by a fraction of
// a pixel a second: it is stepped a few times a second and drawn again, only where it
// moved, once it moved a whole pixel; its shadows likewise. Nothing is
// drawn while the page is hidden, nor the breathing while the window is not focused.
// Without a 2D canvas the panel stays bare and the rest of the window works.

import { framesHeld, onFramesResumed } from '../../lib/frame-holds';
import { messageOf, report } from '../../lib/report';
import { prefersReducedMotion } from '../../lib/motion';
import { lerp, smoothstep } from './noise';
import { PaperPile, type ShowMode } from './pile';
import { pileEngine, sheetShape, type PileSettings } from './settings';
import { softPull } from './drag';
import { castBox, joinBoxes, PaperMarks, type WorldBox } from './breath';
import { PileCamera } from './camera';
import { PileRenderer, type Decal, type Ghost, type PixelRect } from './renderer';
import { PileTexture } from './texture';
import { drawTitle, edgeShade, edgeSize, makeCanvas, paperShade, paperSize, shadowCanvas, type RowBand, type TitleText } from './textures';
import type { PileUnit } from './unit';

export interface PileSceneSettings extends Partial<PileSettings> {
  /** The text an empty new book shows on its top sheet. */
  placeholder: string;
}

export interface PileScene {
  show(words: number, mode: ShowMode): void;
  title(text: string, fresh: boolean, untitled: boolean, caret: boolean): void;
  setPlaceholder(text: string): void;
  nudge(): void;
  stop(): void;
  /** What the scene draws; null when it could not start. */
  readonly pile: PaperPile | null;
  /** Frames drawn so far (benchmarks read it). */
  readonly frames: number;
  /** Of those, the frames that drew the shadow map again. */
  readonly shadowFrames: number;
  /** The shadow map's longer side in texels (0 while nothing casts). */
  readonly shadowSide: number;
  /** Meshes of the previous pile still fading out. */
  readonly ghostCount: number;
  /** Bytes the drawing holds: the frame's pixels and depth (none between frames), the shadow map and the paper's pictures. */
  readonly bytes: number;
}

/** One frame's figures, for a benchmark that asks (`window.__velnorPileTiming`). */
export interface PileFrameTiming {
  /** When the frame began (the page's clock, ms). */
  at: number;
  /** Stepping and forming the pile, ms. */
  simulate: number;
  /** Placing and drawing it, ms. */
  render: number;
  /** The share of the canvas drawn (a breathing frame draws only where the paper moved). */
  drawn: number;
  /** Whether the shadow map was drawn again. */
  shadows: boolean;
  /** How far the paper moved since the frame before, in pixels of the drawing (Infinity when a unit appeared or vanished). */
  moved: number;
}

/** The fade of the previous pile and the camera's move between piles. */
export class Fade {
  elapsed = Infinity;
  start(): void {
    this.elapsed = 0;
  }
  get active(): boolean {
    return this.elapsed < Math.max(pileEngine.fade, pileEngine.cameraEase);
  }
  advance(dt: number): void {
    if (this.active) this.elapsed += dt;
  }
  get ghostOpacity(): number {
    return this.elapsed < pileEngine.fade ? 1 - smoothstep(0, 1, this.elapsed / pileEngine.fade) : 0;
  }
  get cameraBlend(): number {
    return this.active ? smoothstep(0, 1, this.elapsed / pileEngine.cameraEase) : 1;
  }
}

const inert: PileScene = {
  show() {},
  title() {},
  setPlaceholder() {},
  nudge() {},
  stop() {},
  pile: null,
  frames: 0,
  shadowFrames: 0,
  shadowSide: 0,
  ghostCount: 0,
  bytes: 0,
};

export function createPileScene(canvas: HTMLCanvasElement, settings: PileSceneSettings): PileScene {
  let context: CanvasRenderingContext2D | null;
  try {
    context = canvas.getContext('2d');
    if (!context) throw new Error('the canvas gives no 2D context');
  } catch (e) {
    report('pile', `the pile is not drawn: no 2D canvas (${messageOf(e)})`);
    return inert;
  }
  return new Scene(canvas, context, settings);
}

/** The pixels of a canvas, for a texture. */
function pixelsOf(canvas: HTMLCanvasElement): ImageData {
  return canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
}

/** The size of the plane a haze picture lies on: its rectangle of 180 × 284 pixels spans a sheet. */
const hazeSize = { width: (2 * 320) / 180, height: (3 * 424) / 284 };
const contactSize = { width: (2 * 256) / 180, height: (3 * 360) / 284 };

class Scene implements PileScene {
  readonly pile: PaperPile;
  frames = 0;
  shadowFrames = 0;
  get shadowSide(): number {
    return this.#renderer.shadowSide;
  }
  get ghostCount(): number {
    return this.#ghosts.length;
  }
  /** Bytes the renderer holds: its frame's pixels and depth, its shadow map and its pictures. */
  get bytes(): number {
    return this.#renderer.bytes + this.#pictures.reduce((sum, t) => sum + t.bytes, 0);
  }
  readonly #canvas: HTMLCanvasElement;
  readonly #context: CanvasRenderingContext2D;
  readonly #renderer: PileRenderer;
  readonly #camera = new PileCamera(24, 0.1, 100);
  readonly #light: [number, number, number] = [0, 0, 1];
  #pixelRatio = 1;
  /** Where the title is written, a band of rows of its picture at a time. */
  readonly #titleCanvas = makeCanvas(1, 1);
  readonly #title: PileTexture;
  /** The rows of the title's picture its writing covered when last drawn. */
  #titleBand: RowBand = { top: 0, bottom: 0 };
  readonly #pictures: PileTexture[];
  readonly #contact: Decal;
  readonly #groundHaze: Decal;
  readonly #haze: PileTexture;
  readonly #hazes = new Map<PileUnit, Decal>();
  #tableShadow = 0;
  #ghosts: Ghost[] = [];
  readonly #fade = new Fade();
  #fadeFrom = 0;
  #titleText: TitleText;
  #distance = 10;
  #eased = { x: 0, y: 0 };
  #pointerCanvas = { x: 0, y: 0, inside: false };
  #dragging: { x: number; y: number } | null = null;
  #frame: number | null = null;
  #last: number | null = null;
  #woken = true;
  /** The next frame draws the pile as it stands, without stepping it. */
  #redraw = false;
  /** While only breathing: the next look at the pile, and when it was last stepped. */
  #breath: ReturnType<typeof setTimeout> | null = null;
  #stepped = 0;
  /** How far the paper had moved since it was drawn, at the last look (pixels), and whether that was growing. */
  #lookedMoved = 0;
  #rising = false;
  /** A frame showed the breath's present swing (since it last turned). */
  #swingDrawn = false;
  /** Where the paper was when last drawn, and when its shadows were. */
  readonly #drawn = new PaperMarks();
  readonly #shadowed = new PaperMarks();
  /** The top sheet's face was drawn again since the last frame. */
  #faceChanged = false;
  /** The camera as last drawn. */
  #drawnCamera = { eye: [0, 0, 0], axes: new Float64Array(9), aspect: 0 };
  /** The drawing was sized anew since it was last drawn whole. */
  #resized = true;
  #stopped = false;
  readonly #cleanups: (() => void)[] = [];

  constructor(canvas: HTMLCanvasElement, context: CanvasRenderingContext2D, settings: PileSceneSettings) {
    this.#canvas = canvas;
    this.#context = context;
    this.#titleText = { text: '', placeholder: settings.placeholder, fresh: true, untitled: false, caret: false, caretOn: true };
    this.#pixelRatio = Math.min(window.devicePixelRatio || 1, 2);
    const paper = new PileTexture({ ...paperSize, shade: paperShade }, 'colour');
    // The title's picture is the paper's but for the rows its writing covers.
    this.#title = PileTexture.over(paper);
    const edge = new PileTexture({ ...edgeSize, shade: edgeShade }, 'colour', true);
    const contact = new PileTexture(pixelsOf(shadowCanvas(256, 360, 38, 11)), 'alpha', false, false);
    this.#haze = new PileTexture(pixelsOf(shadowCanvas(320, 424, 70, 22)), 'alpha', false, false);
    this.#pictures = [paper, this.#title, edge, contact, this.#haze];
    this.#renderer = new PileRenderer({ paper, title: this.#title, edge });
    this.#contact = { texture: contact, ...contactSize, x: 0, y: 0, z: 0.002, rot: 0, scale: 1, opacity: 0, depthTest: true };
    this.#groundHaze = { texture: this.#haze, ...hazeSize, x: 0, y: 0, z: 0.0015, rot: -0.03, scale: 1, opacity: 0, depthTest: true };

    this.pile = new PaperPile(settings, prefersReducedMotion());
    this.#redrawTitle();
    this.#listen();
  }

  show(words: number, mode: ShowMode): void {
    if (this.#stopped) return;
    // One generation of ghosts only: a show during a fade drops the old ones first.
    this.#ghosts = [];
    if (this.pile.playing && !this.pile.reduced && pileEngine.fade > 0) {
      for (const unit of this.pile.units) if (unit.visible) this.#ghosts.push(this.#renderer.ghostOf(unit));
      this.#fadeFrom = this.#target();
      this.#fade.start();
    }
    this.pile.show(words, mode);
    this.#hazes.clear();
    this.#groundHaze.opacity = 0;
    this.#wake();
  }

  title(text: string, fresh: boolean, untitled: boolean, caret: boolean): void {
    const t = this.#titleText;
    if (t.text === text && t.fresh === fresh && t.untitled === untitled && t.caret === caret) return;
    Object.assign(t, { text, fresh, untitled, caret, caretOn: true });
    this.#redrawTitle();
  }

  setPlaceholder(text: string): void {
    if (this.#titleText.placeholder === text) return;
    this.#titleText.placeholder = text;
    this.#redrawTitle();
  }

  nudge(): void {
    this.pile.nudge();
    this.#wake();
  }

  stop(): void {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#cancel();
    for (const cleanup of this.#cleanups.splice(0)) cleanup();
    this.#ghosts = [];
    this.#renderer.release();
    for (const t of this.#pictures) t.release();
    // The canvases' own pixels go with the drawing.
    this.#canvas.width = this.#canvas.height = 1;
    this.#titleCanvas.width = this.#titleCanvas.height = 1;
  }

  #redrawTitle(): void {
    // Only the rows the old or the new writing covers are drawn and read into the texture.
    const { drawn, writing } = drawTitle(this.#titleCanvas, this.#titleText, this.#titleBand);
    this.#titleBand = writing;
    this.#title.update(pixelsOf(this.#titleCanvas), drawn.top);
    this.#faceChanged = true;
    // Only the top sheet's face changed: a pile at rest or breathing is drawn once as it stands.
    if (this.#frame === null) {
      this.#redraw = true;
      this.#request();
    }
  }

  #listen(): void {
    const on = <K extends keyof HTMLElementEventMap>(target: HTMLElement | Window | Document, type: K | string, handler: (e: never) => void) => {
      target.addEventListener(type, handler as EventListener);
      this.#cleanups.push(() => target.removeEventListener(type, handler as EventListener));
    };
    on(this.#canvas, 'pointermove', (e: PointerEvent) => this.#move(e));
    on(this.#canvas, 'pointerenter', (e: PointerEvent) => this.#move(e));
    on(this.#canvas, 'pointerleave', () => {
      this.#pointerCanvas.inside = false;
      if (!this.#dragging) this.pile.pointer.inside = false;
      this.#wake();
    });
    on(this.#canvas, 'pointerdown', (e: PointerEvent) => {
      const hit = this.#hit(e);
      if (!hit) return;
      this.#dragging = { x: hit.x, y: hit.y };
      this.#canvas.style.cursor = 'grabbing';
      this.#wake();
    });
    on(window, 'pointerup', () => {
      if (!this.#dragging) return;
      this.#dragging = null;
      this.pile.held.x = this.pile.held.y = 0;
      this.#canvas.style.cursor = 'grab';
      this.#wake();
    });
    on(document, 'visibilitychange', () => {
      if (document.hidden) this.#cancel();
      else this.#wake();
    });
    // A window in the background does not breathe; it wakes with the focus.
    on(window, 'focus', () => this.#wake());
    this.#cleanups.push(onFramesResumed(() => this.#wake()));
    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(() => this.#resize());
      observer.observe(this.#canvas);
      this.#cleanups.push(() => observer.disconnect());
    }
    this.#canvas.style.cursor = 'grab';
    this.#resize();
    const caret = setInterval(() => {
      if (!this.#titleText.caret) return;
      this.#titleText.caretOn = !this.#titleText.caretOn;
      this.#redrawTitle();
    }, 530);
    this.#cleanups.push(() => clearInterval(caret));
    document.fonts?.load('46px "Geist Serif"').then(
      () => !this.#stopped && this.#redrawTitle(),
      () => {},
    );
  }

  /** Where the pointer points on the table (z = 0), and the pointer's place on the canvas kept for the camera. */
  #hit(e: PointerEvent): { x: number; y: number } | null {
    const rect = this.#canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return null;
    const x = ((e.clientX - rect.left) / rect.width) * 2 - 1;
    const y = -((e.clientY - rect.top) / rect.height) * 2 + 1;
    this.#pointerCanvas = { x, y, inside: true };
    return this.#camera.hitPlane(x, y, 0);
  }

  #move(e: PointerEvent): void {
    const hit = this.#hit(e);
    if (hit) {
      const p = this.pile.pointer;
      if (p.inside) {
        p.vx += (hit.x - p.x) * 0.5;
        p.vy += (hit.y - p.y) * 0.5;
      }
      p.x = hit.x;
      p.y = hit.y;
      p.inside = true;
      if (this.#dragging) {
        this.pile.held.x = softPull(hit.x - this.#dragging.x);
        this.pile.held.y = softPull(hit.y - this.#dragging.y);
      }
    }
    this.#wake();
  }

  #resize(): void {
    const width = Math.max(2, this.#canvas.clientWidth);
    const height = Math.max(2, this.#canvas.clientHeight);
    const w = Math.floor(width * this.#pixelRatio);
    const h = Math.floor(height * this.#pixelRatio);
    if (this.#canvas.width !== w || this.#canvas.height !== h) {
      this.#canvas.width = w;
      this.#canvas.height = h;
    }
    this.#renderer.resize(w, h);
    this.#resized = true;
    const aspect = width / height;
    this.#camera.setAspect(aspect);
    const t = Math.tan((12 * Math.PI) / 180);
    this.#distance = Math.max((3 * 2.2) / (2 * t), (2 * 1.9) / (2 * t * aspect));
    this.pile.reach = { x: this.#distance * t * aspect + 2.4, y: this.#distance * t + 2.8 };
    this.#wake();
  }

  #target(): number {
    const z = 0.4 * this.pile.total;
    return this.#fade.active ? lerp(this.#fadeFrom, z, this.#fade.cameraBlend) : z;
  }

  #wake(): void {
    this.#woken = true;
    this.#redraw = false;
    if (this.#breath !== null) clearTimeout(this.#breath);
    this.#breath = null;
    this.#request();
  }

  #request(): void {
    if (this.#stopped || this.#frame !== null || document.hidden) return;
    // Long work of the page holds the frames; the pile wakes where it stood once it is done.
    if (framesHeld()) return;
    this.#frame = requestAnimationFrame((now) => this.#tick(now));
  }

  #cancel(): void {
    if (this.#frame !== null) cancelAnimationFrame(this.#frame);
    if (this.#breath !== null) clearTimeout(this.#breath);
    this.#frame = this.#breath = null;
  }

  #centred(): boolean {
    return Math.abs(this.#eased.x) < 0.001 && Math.abs(this.#eased.y) < 0.001;
  }

  #quiet(): boolean {
    return !this.#fade.active && !this.#dragging && this.#centred();
  }

  /** Only the breathing is left: no fall or settle to come either (before its first unit leaves, a fall is still). */
  #breathing(): boolean {
    return this.pile.breathOnly() && !this.pile.playing && this.#quiet();
  }

  /** Pixels of the drawing per world unit at the pile. */
  #pixelsPerUnit(): number {
    return this.#camera.pixelsPerUnit(this.#renderer.height, this.#distance);
  }

  #tick(now: number): void {
    this.#frame = null;
    if (this.#stopped) return;
    // A hold taken after this frame was asked for (the book's opening, whose pause must end
    // on time) draws it neither: one frame here can take the thread 30-70 ms on software GL.
    // The release wakes the pile where it stood.
    if (framesHeld()) return;
    const pile = this.pile;
    const redraw = this.#redraw;
    this.#redraw = false;
    const began = performance.now();
    if (!redraw) {
      const dt = this.#woken || this.#last === null ? 1 / 60 : (now - this.#last) / 1000;
      this.#woken = false;
      this.#last = now;
      this.#stepped = began;
      pile.step(dt);
      pile.form();
      const step = Math.min(dt, 0.1);
      const target = this.#pointerCanvas.inside ? this.#pointerCanvas : { x: 0, y: 0 };
      const ease = 1 - Math.exp(-2.5 * step);
      this.#eased.x += (target.x - this.#eased.x) * ease;
      this.#eased.y += (target.y - this.#eased.y) * ease;
      this.#fade.advance(step);
    }
    const simulated = performance.now();
    const breathing = this.#breathing();
    const still = pile.atRest() && this.#quiet();
    // Anything but the breathing (or a new face of the top sheet) casts new shadows.
    const shadows = !(breathing || still) || this.#shadowed.moved(pile.units) * this.#pixelsPerUnit() >= pileEngine.shadowPixels;
    // A breathing frame changes the picture only where the paper moved, and, when it
    // draws the shadows again, where the paper's shadows fall.
    let region: WorldBox | 'all' | null = 'all';
    this.#place();
    if (redraw && breathing && !this.#faceChanged && !this.#resized && this.#camera.sameAs(this.#drawnCamera)) {
      region = this.#drawn.box(pile.units);
      if (shadows) region = joinBoxes(region, castBox(this.#shadowed.box(pile.units), { x: this.#light[0], y: this.#light[1], z: this.#light[2] }));
    }
    if (shadows) {
      this.#shadowed.mark(pile.units);
      this.shadowFrames++;
    }
    const drawn = this.#draw(region, shadows);
    const rendered = performance.now();
    // A benchmark (or a test) may ask for each frame's figures by setting this array on the window.
    const timing = (window as { __velnorPileTiming?: PileFrameTiming[] }).__velnorPileTiming;
    const moved = timing ? this.#drawn.moved(pile.units) * this.#pixelsPerUnit() : 0;
    this.#drawn.mark(pile.units);
    this.#lookedMoved = 0;
    this.#rising = false;
    this.#drawnCamera = { eye: [...this.#camera.eye], axes: this.#camera.axes.slice(), aspect: this.#camera.aspect };
    this.#faceChanged = false;
    this.#resized = false;
    this.frames++;
    timing?.push({ at: began, simulate: simulated - began, render: rendered - simulated, drawn, shadows, moved });
    if (!pileEngine.sleep && pile.units.length > 0) return this.#request();
    if (!breathing && !still) return this.#request();
    // No frame follows at once: the frame's pixels and depth are let go until one does.
    this.#renderer.rest();
    if (breathing) this.#breathe();
    else this.#last = null;
  }

  /** While only breathing: looks at the pile again in a moment. */
  #breathe(): void {
    if (this.#breath !== null || this.#stopped) return;
    this.#breath = setTimeout(() => this.#look(), 1000 / pileEngine.breathFps);
  }

  /**
   * Steps the breathing pile by the time gone since its last step (in frames no
   * longer than the engine takes) and draws it once its paper has moved enough to
   * show, or where it turns back if that swing of the breath was not drawn. A hidden
   * page or a window in the background stops here until it wakes.
   */
  #look(): void {
    this.#breath = null;
    if (this.#stopped || document.hidden || !document.hasFocus()) return;
    const pile = this.pile;
    const now = performance.now();
    for (let left = (now - this.#stepped) / 1000; left > 1e-6; left -= pileEngine.longestFrame) pile.step(Math.min(left, pileEngine.longestFrame));
    this.#stepped = now;
    if (!this.#breathing()) return this.#wake();
    pile.form();
    const moved = this.#drawn.moved(pile.units) * this.#pixelsPerUnit();
    // Coming back towards where it was drawn: the breath has turned.
    const turned = this.#rising && moved < this.#lookedMoved;
    if (moved !== this.#lookedMoved) this.#rising = moved > this.#lookedMoved;
    this.#lookedMoved = moved;
    let draw = moved >= pileEngine.breathPixels;
    if (turned) {
      // A swing that showed in no frame is drawn where it turns, if it went far enough.
      draw ||= !this.#swingDrawn && moved >= pileEngine.breathTurnPixels;
      this.#swingDrawn = false;
    }
    if (!draw) return this.#breathe();
    if (moved >= pileEngine.breathPixels) this.#swingDrawn = true;
    this.#redraw = true;
    this.#request();
  }

  /** Poses the lights, the soft shadows and the camera for the frame. */
  #place(): void {
    const pile = this.pile;
    const A = (pile.settings.lightAngle * Math.PI) / 180;
    const lx = 4.2 * Math.sin(A);
    const ly = 4.2 * Math.cos(A);
    this.#light[0] = lx;
    this.#light[1] = ly;
    this.#light[2] = 5.6;
    for (const unit of pile.units) {
      const flying = !unit.landed && !unit.settle;
      if (!unit.visible || !flying || unit.parent) {
        this.#hazes.delete(unit);
        continue;
      }
      const h = unit.h;
      let haze = this.#hazes.get(unit);
      if (!haze) this.#hazes.set(unit, (haze = { texture: this.#haze, ...hazeSize, x: 0, y: 0, z: 0, rot: 0, scale: 1, opacity: 0, depthTest: false }));
      haze.opacity = ((0.2 * smoothstep(0.04, 0.2, h) * (1 - 0.55 * smoothstep(0.2, 1, h))) / (1 + 2.2 * Math.max(0, h - 0.6))) * (1 + 1.4 * unit.mass);
      haze.x = unit.x - (lx / 5.6) * h;
      haze.y = unit.y - (ly / 5.6) * h;
      haze.z = pile.topZ + 0.02;
      haze.rot = unit.rot;
      haze.scale = 1 + 0.25 * h;
    }
    const f = Math.min(1, pile.total / 0.6);
    const bottom = pile.units[0];
    const bx = bottom?.visible ? bottom.x : 0;
    const by = bottom?.visible ? bottom.y : 0;
    const contact = this.#contact;
    contact.opacity = 0;
    if (bottom?.visible) {
      const progress = bottom.landed ? 1 : smoothstep(0.8, 1, (pile.clock - bottom.start) / bottom.span);
      contact.opacity = lerp(0.1, 0.17, Math.min(1, pile.total / 0.5)) * progress;
      contact.x = bx;
      contact.y = by;
      contact.rot = bottom.rot;
    }
    this.#tableShadow = lerp(0.15, 0, f);
    const groundHaze = this.#groundHaze;
    groundHaze.opacity = bottom?.landed ? 0.2 * f : 0;
    groundHaze.x = bx - (lx / 5.6) * 0.7 * pile.total;
    groundHaze.y = by - (ly / 5.6) * 0.7 * pile.total;
    groundHaze.scale = 1 + 0.12 * pile.total;

    const D = this.#distance;
    this.#camera.lookFrom(0.22 * this.#eased.x, -0.46 * D + 0.16 * this.#eased.y + 0.5 * pile.jolt.x, 0.89 * D, 0, -0.2, this.#target());
    if (this.#ghosts.length > 0 && this.#fade.ghostOpacity === 0) this.#ghosts = [];
  }

  /**
   * Draws the frame; inside `region` alone when given (the rest of the kept drawing
   * is unchanged): its box on the canvas, widened by a cell of the sheet's grid (the
   * shading of the cells around a moved point changes too) and two pixels.
   */
  #draw(region: WorldBox | 'all' | null, shadows: boolean): number {
    if (region === null) return 0;
    const { width: W, height: H } = this.#renderer;
    let rect: PixelRect | null = null;
    if (region !== 'all') {
      const grid = Math.max(sheetShape.width / sheetShape.columns, sheetShape.height / sheetShape.rows);
      const [x0, y0, z0] = region.min.map((v) => v - grid);
      const [x1, y1, z1] = region.max.map((v) => v + grid);
      let left = Infinity;
      let right = -Infinity;
      let top = Infinity;
      let bottom = -Infinity;
      const corner = [0, 0, 0];
      for (const x of [x0, x1])
        for (const y of [y0, y1])
          for (const z of [z0, z1]) {
            this.#camera.project(x, y, z, W, H, corner);
            left = Math.min(left, corner[0]);
            right = Math.max(right, corner[0]);
            top = Math.min(top, corner[1]);
            bottom = Math.max(bottom, corner[1]);
          }
      const x = Math.max(0, Math.floor(left) - 2);
      const y = Math.max(0, Math.floor(top) - 2);
      const w = Math.min(W, Math.ceil(right) + 2) - x;
      const h = Math.min(H, Math.ceil(bottom) + 2) - y;
      if (w <= 0 || h <= 0) return 0;
      rect = { x, y, w, h };
    }
    const pile = this.pile;
    const image = this.#renderer.render(
      {
        camera: this.#camera,
        light: this.#light,
        units: pile.units,
        titled: pile.units[pile.units.length - 1],
        tableShadow: this.#tableShadow,
        table: [this.#contact, this.#groundHaze],
        hazes: this.#hazes,
        ghosts: this.#ghosts,
        ghostOpacity: this.#fade.ghostOpacity,
      },
      rect,
      shadows,
      this.#pixelsPerUnit(),
    );
    if (!image) return 0;
    this.#context.putImageData(image, rect?.x ?? 0, rect?.y ?? 0);
    return rect ? (rect.w * rect.h) / (W * H) : 1;
  }
}
