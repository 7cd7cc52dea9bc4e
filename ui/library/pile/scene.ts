// The paper pile drawn with three.js: lights, paper textures, the title on the top
// sheet, soft shadows, a camera that frames the pile. The loop draws every frame only
// while something moves. While the pile only breathes its paper moves by a fraction of
// a pixel a second: it is stepped a few times a second and drawn again, only where it
// moved, once it moved a whole pixel; its shadows likewise. Nothing is
// drawn while the page is hidden, nor the breathing while the window is not focused.
// Without WebGL (or when its context is lost) the panel stays bare and the rest of the
// window works.

import * as THREE from 'three';
import { framesHeld, onFramesResumed } from '../../lib/frame-holds';
import { messageOf, report } from '../../lib/report';
import { prefersReducedMotion } from '../../lib/motion';
import { lerp, smoothstep } from './noise';
import { PaperPile, type ShowMode } from './pile';
import { pileEngine, sheetShape, type PileSettings } from './settings';
import { softPull } from './drag';
import { castBox, joinBoxes, PaperMarks, type WorldBox } from './breath';
import { shadowBlur, shadowMapSide, shadowReach } from './shadow-map';
import { drawTitle, edgeCanvas, makeCanvas, paperCanvas, shadowCanvas, type TitleText } from './textures';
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
  /** The shadow map's side in texels (0 while none is made). */
  readonly shadowSide: number;
  /** Meshes of the previous pile still fading out. */
  readonly ghostCount: number;
}

/** One frame's figures, for a benchmark that asks (`window.__velnorPileTiming`). */
export interface PileFrameTiming {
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
};

export function createPileScene(canvas: HTMLCanvasElement, settings: PileSceneSettings): PileScene {
  let renderer: THREE.WebGLRenderer;
  try {
    // The drawing is kept between frames: a breathing frame draws only where the paper moved.
    renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
  } catch (e) {
    report('pile', `the pile is not drawn: no WebGL (${messageOf(e)})`);
    return inert;
  }
  return new Scene(canvas, renderer, settings);
}

/**
 * The light's shadow map as three.js makes it for percentage-closer filtering, whose
 * depth texture is what the materials sample, but with no colour target: the colour of
 * a shadow pass is never read, and at 4096² even one byte a texel holds 16 MB. Its depth
 * is 16 bits, not 32 (32 MB less at 4096²): over the light's depth range a step of 16
 * bits is about a sixtieth of the shadow's bias, so no shadow moves (a handful of pixels
 * of the whole pile differ by a few levels).
 */
function depthOnlyShadowMap(renderer: THREE.WebGLRenderer, side: number): THREE.WebGLRenderTarget {
  const map = new THREE.WebGLRenderTarget(side, side, { format: THREE.RedFormat, type: THREE.UnsignedByteType });
  const depth = new THREE.DepthTexture(side, side, THREE.UnsignedShortType);
  depth.format = THREE.DepthFormat;
  depth.compareFunction = THREE.LessEqualCompare;
  depth.minFilter = depth.magFilter = THREE.LinearFilter;
  map.depthTexture = depth;
  dropColourTarget(renderer, map);
  return map;
}

/**
 * three.js gives every render target a colour texture; WebGL 2 draws into a framebuffer
 * with a depth attachment alone (a draw buffer with nothing attached is discarded). The
 * target's framebuffer is made here, empty, so three.js only attaches the depth texture
 * to it: the colour's storage is never asked of the driver. Never made and freed rather
 * than freed at once: the C library, once it has given back a block that large, keeps
 * every smaller one of the driver's in its heap, where it stays after the pile stops.
 */
function dropColourTarget(renderer: THREE.WebGLRenderer, map: THREE.WebGLRenderTarget): void {
  const gl = renderer.getContext();
  if (!('drawBuffers' in gl)) return;
  const framebuffer = gl.createFramebuffer();
  (renderer.properties.get(map) as { __webglFramebuffer?: WebGLFramebuffer | null }).__webglFramebuffer = framebuffer;
  // three.js lets go of a target it set up itself; this one goes with its depth texture.
  const release = () => {
    map.removeEventListener('dispose', release);
    gl.deleteFramebuffer(framebuffer);
    map.depthTexture?.dispose();
  };
  map.addEventListener('dispose', release);
}

/** Runs `fn` once the page is idle, or after two seconds at the latest. */
function afterQuiet(fn: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => fn(), { timeout: 2000 });
  else setTimeout(fn, 1500);
}

/**
 * Mesa's software renderer keeps what a finished batch of drawing used (the shadow map's
 * depth texture, 32 MB, among it) until it takes that batch up again, and it always takes
 * the first free one: a batch that last drew the pile may keep its textures for the life
 * of the context, and a lost context lives until it is collected. Batches over the whole
 * canvas flushed one after the other keep the earlier ones busy, so that each takes up
 * the next batch in turn and what the deleted textures left goes.
 */
function letGoOfDeletedTextures(gl: WebGLRenderingContext | WebGL2RenderingContext, batches = 12): void {
  // The renderer asks for WebGL 2; the shaders below are written for it.
  if (!('TEXTURE_3D' in gl)) return;
  const program = gl.createProgram();
  const shaders = [
    [gl.VERTEX_SHADER, '#version 300 es\nvoid main() { gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, 0.0, 1.0); }'],
    [gl.FRAGMENT_SHADER, '#version 300 es\nprecision mediump float; out vec4 colour; void main() { colour = vec4(0.0); }'],
  ].map(([kind, source]) => {
    const shader = gl.createShader(kind as number)!;
    gl.shaderSource(shader, source as string);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
    return shader;
  });
  gl.linkProgram(program);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  for (const state of [gl.DEPTH_TEST, gl.STENCIL_TEST, gl.SCISSOR_TEST, gl.BLEND, gl.CULL_FACE]) gl.disable(state);
  gl.colorMask(true, true, true, true);
  gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
  gl.useProgram(program);
  for (let i = 0; i < batches; i++) {
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.flush();
  }
  gl.useProgram(null);
  for (const shader of shaders) gl.deleteShader(shader);
  gl.deleteProgram(program);
}

interface UnitMeshes {
  unit: PileUnit;
  mesh: THREE.Mesh;
  haze: THREE.Mesh;
}

class Scene implements PileScene {
  readonly pile: PaperPile;
  frames = 0;
  shadowFrames = 0;
  get shadowSide(): number {
    return this.#light.shadow.map ? this.#light.shadow.mapSize.x : 0;
  }
  get ghostCount(): number {
    return this.#ghosts.length;
  }
  readonly #canvas: HTMLCanvasElement;
  readonly #renderer: THREE.WebGLRenderer;
  readonly #scene = new THREE.Scene();
  readonly #camera = new THREE.PerspectiveCamera(24, 1, 0.1, 100);
  readonly #light = new THREE.DirectionalLight(0xffffff, 1.5);
  readonly #ground: THREE.Mesh;
  readonly #contact: THREE.Mesh;
  readonly #groundHaze: THREE.Mesh;
  readonly #paperCanvas: HTMLCanvasElement;
  readonly #titleCanvas: HTMLCanvasElement;
  readonly #textures: THREE.Texture[] = [];
  readonly #paper: THREE.CanvasTexture;
  readonly #titleTexture: THREE.CanvasTexture;
  readonly #hazeTexture: THREE.CanvasTexture;
  readonly #materials: { paper: THREE.MeshStandardMaterial; title: THREE.MeshStandardMaterial; edge: THREE.MeshStandardMaterial };
  readonly #flying: { paper: THREE.MeshStandardMaterial; title: THREE.MeshStandardMaterial; edge: THREE.MeshStandardMaterial };
  readonly #hazeMaterial: THREE.MeshBasicMaterial;
  #meshes: UnitMeshes[] = [];
  #ghosts: THREE.Mesh[] = [];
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
  readonly #drawnCamera = new THREE.Matrix4();
  #stopped = false;
  #lost = false;
  readonly #cleanups: (() => void)[] = [];

  constructor(canvas: HTMLCanvasElement, renderer: THREE.WebGLRenderer, settings: PileSceneSettings) {
    this.#canvas = canvas;
    this.#renderer = renderer;
    this.#titleText = { text: '', placeholder: settings.placeholder, fresh: true, untitled: false, caret: false, caretOn: true };
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    renderer.shadowMap.enabled = true;
    renderer.shadowMap.type = THREE.PCFShadowMap;
    // The shadow map is the dearest part of a frame: while the pile only breathes
    // (its sheets' edges rise a hair) it is drawn again a few times a second, not each frame.
    renderer.shadowMap.autoUpdate = false;
    renderer.setClearColor(0x000000, 0);
    this.#camera.up.set(0, 0, 1);

    this.#scene.add(new THREE.HemisphereLight(0xffffff, 0xf2f2ec, 2.1));
    const light = this.#light;
    light.castShadow = true;
    const box = light.shadow.camera;
    box.left = box.bottom = -shadowReach;
    box.right = box.top = shadowReach;
    box.near = 1;
    box.far = 24;
    light.shadow.bias = -0.001;
    light.shadow.normalBias = 0.02;
    box.updateProjectionMatrix();
    this.#scene.add(light, light.target);

    const anisotropy = renderer.capabilities.getMaxAnisotropy();
    const colour = (c: HTMLCanvasElement, repeat = false) => {
      const t = new THREE.CanvasTexture(c);
      t.colorSpace = THREE.SRGBColorSpace;
      t.anisotropy = anisotropy;
      if (repeat) t.wrapS = t.wrapT = THREE.RepeatWrapping;
      this.#textures.push(t);
      return t;
    };
    this.#paperCanvas = paperCanvas();
    this.#titleCanvas = makeCanvas(512, 768);
    this.#paper = colour(this.#paperCanvas);
    this.#titleTexture = colour(this.#titleCanvas);
    const edge = colour(edgeCanvas(), true);
    const plain = (map: THREE.Texture, roughness: number, transparent: boolean) =>
      new THREE.MeshStandardMaterial({ map, roughness, metalness: 0, side: THREE.DoubleSide, shadowSide: THREE.DoubleSide, transparent });
    this.#materials = { paper: plain(this.#paper, 0.96, false), title: plain(this.#titleTexture, 0.96, false), edge: plain(edge, 1, false) };
    this.#flying = { paper: plain(this.#paper, 0.96, true), title: plain(this.#titleTexture, 0.96, true), edge: plain(edge, 1, true) };

    this.#ground = new THREE.Mesh(new THREE.PlaneGeometry(60, 60), new THREE.ShadowMaterial({ opacity: 0.15 }));
    this.#ground.receiveShadow = true;
    this.#scene.add(this.#ground);
    const contactTexture = new THREE.CanvasTexture(shadowCanvas(256, 360, 38, 11));
    this.#hazeTexture = new THREE.CanvasTexture(shadowCanvas(320, 424, 70, 22));
    this.#textures.push(contactTexture, this.#hazeTexture);
    const soft = (map: THREE.Texture) => new THREE.MeshBasicMaterial({ map, transparent: true, depthWrite: false, opacity: 0 });
    this.#contact = new THREE.Mesh(new THREE.PlaneGeometry((2 * 256) / 180, (3 * 360) / 284), soft(contactTexture));
    this.#contact.position.z = 0.002;
    this.#groundHaze = new THREE.Mesh(new THREE.PlaneGeometry((2 * 320) / 180, (3 * 424) / 284), soft(this.#hazeTexture));
    this.#groundHaze.position.z = 0.0015;
    this.#contact.visible = this.#groundHaze.visible = false;
    this.#scene.add(this.#contact, this.#groundHaze);
    this.#hazeMaterial = new THREE.MeshBasicMaterial({ map: this.#hazeTexture, transparent: true, depthWrite: false });

    this.pile = new PaperPile(settings, prefersReducedMotion());
    this.#redrawTitle();
    this.#listen();
  }

  show(words: number, mode: ShowMode): void {
    if (this.#stopped) return;
    // One generation of ghosts only: a show during a fade drops the old ones first.
    this.#dropGhosts();
    if (this.pile.playing && !this.pile.reduced && pileEngine.fade > 0) {
      for (const { unit, mesh } of this.#meshes) {
        if (!unit.visible) continue;
        const material = (mesh.material as THREE.Material[]).map((m) => {
          const copy = (m === this.#materials.title || m === this.#flying.title ? this.#flying.paper : m).clone();
          copy.transparent = true;
          copy.depthWrite = false;
          return copy;
        });
        const ghost = new THREE.Mesh(mesh.geometry.clone(), material);
        ghost.position.copy(mesh.position);
        ghost.rotation.copy(mesh.rotation);
        ghost.scale.copy(mesh.scale);
        ghost.castShadow = false;
        ghost.renderOrder = 1000;
        ghost.frustumCulled = false;
        this.#ghosts.push(ghost);
        this.#scene.add(ghost);
      }
      this.#fadeFrom = this.#target();
      this.#fade.start();
    }
    if (this.pile.show(words, mode)) this.#rebuild();
    for (const { mesh, haze } of this.#meshes) mesh.visible = haze.visible = false;
    (this.#groundHaze.material as THREE.MeshBasicMaterial).opacity = 0;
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
    this.#dropGhosts();
    this.#clearMeshes();
    for (const t of this.#textures) t.dispose();
    for (const m of [...Object.values(this.#materials), ...Object.values(this.#flying), this.#hazeMaterial]) m.dispose();
    for (const mesh of [this.#ground, this.#contact, this.#groundHaze]) {
      mesh.geometry.dispose();
      (mesh.material as THREE.Material).dispose();
    }
    // The renderer does not let go of a light's shadow map itself.
    this.#light.shadow.dispose();
    this.#renderer.dispose();
    // What the driver still holds goes at the first quiet moment, not while a book opens:
    // letting go of it compiles a shader (about 40 ms in software).
    afterQuiet(() => {
      const gl = this.#renderer.getContext();
      if (!gl.isContextLost()) letGoOfDeletedTextures(gl);
      // The drawing buffers (multisampled, kept between frames) go with it: a lost
      // context's storage is kept until the context is collected, which may be long after.
      this.#canvas.width = this.#canvas.height = 1;
      // Drop the context itself: library windows come and go, contexts are few.
      this.#renderer.forceContextLoss();
    });
  }

  #redrawTitle(): void {
    drawTitle(this.#titleCanvas, this.#paperCanvas, this.#titleText);
    this.#titleTexture.needsUpdate = true;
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
    on(this.#canvas, 'webglcontextlost', (e: Event) => {
      e.preventDefault();
      if (!this.#lost) report('pile', 'the pile is not drawn: the WebGL context was lost');
      this.#lost = true;
      this.#cancel();
    });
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

  #hit(e: PointerEvent): THREE.Vector3 | null {
    const rect = this.#canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return null;
    const x = ((e.clientX - rect.left) / rect.width) * 2 - 1;
    const y = -((e.clientY - rect.top) / rect.height) * 2 + 1;
    this.#pointerCanvas = { x, y, inside: true };
    const ray = new THREE.Raycaster();
    ray.setFromCamera(new THREE.Vector2(x, y), this.#camera);
    const hit = new THREE.Vector3();
    return ray.ray.intersectPlane(new THREE.Plane(new THREE.Vector3(0, 0, 1), 0), hit) ? hit : null;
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
    this.#renderer.setSize(width, height, false);
    const aspect = width / height;
    this.#camera.aspect = aspect;
    this.#camera.updateProjectionMatrix();
    const h = Math.tan((12 * Math.PI) / 180);
    this.#distance = Math.max((3 * 2.2) / (2 * h), (2 * 1.9) / (2 * h * aspect));
    this.pile.reach = { x: this.#distance * h * aspect + 2.4, y: this.#distance * h + 2.8 };
    this.#fitShadowMap();
    this.#wake();
  }

  /**
   * Makes the shadow map the drawing needs, or a larger one once the drawing outgrew it
   * (never a smaller one: a panel that shrinks and grows back makes no map twice).
   */
  #fitShadowMap(): void {
    const shadow = this.#light.shadow;
    const side = shadowMapSide(this.#pixelsPerUnit(), this.#renderer.capabilities.maxTextureSize);
    if (shadow.map && side <= shadow.mapSize.x) return;
    // The renderer does not let go of a light's shadow map itself.
    shadow.map?.dispose();
    shadow.mapSize.set(side, side);
    shadow.radius = shadowBlur(side);
    shadow.map = depthOnlyShadowMap(this.#renderer, side);
    this.#renderer.shadowMap.needsUpdate = true;
  }

  #rebuild(): void {
    this.#clearMeshes();
    for (const unit of this.pile.units) {
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', new THREE.BufferAttribute(unit.points.slice(), 3));
      g.setAttribute('uv', new THREE.BufferAttribute(unit.geometry.uvs, 2));
      g.setIndex(new THREE.BufferAttribute(unit.geometry.indices, 1));
      g.addGroup(0, unit.geometry.topIndexCount, 0);
      if (unit.isReam) g.addGroup(unit.geometry.topIndexCount, unit.geometry.indices.length - unit.geometry.topIndexCount, 1);
      g.computeVertexNormals();
      const mesh = new THREE.Mesh(g, [this.#materials.paper, this.#materials.edge]);
      mesh.frustumCulled = false;
      mesh.visible = false;
      const haze = new THREE.Mesh(new THREE.PlaneGeometry((2 * 320) / 180, (3 * 424) / 284), this.#hazeMaterial.clone());
      haze.renderOrder = 1 + 2 * unit.index;
      haze.visible = false;
      this.#scene.add(mesh, haze);
      this.#meshes.push({ unit, mesh, haze });
    }
  }

  #clearMeshes(): void {
    for (const { mesh, haze } of this.#meshes) {
      this.#scene.remove(mesh, haze);
      mesh.geometry.dispose();
      haze.geometry.dispose();
      (haze.material as THREE.Material).dispose();
    }
    this.#meshes = [];
  }

  #dropGhosts(): void {
    for (const ghost of this.#ghosts) {
      this.#scene.remove(ghost);
      ghost.geometry.dispose();
      for (const m of ghost.material as THREE.Material[]) m.dispose();
    }
    this.#ghosts = [];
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
    if (this.#stopped || this.#lost || this.#frame !== null || document.hidden) return;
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
    const height = this.#renderer.getDrawingBufferSize(new THREE.Vector2()).y;
    return height / (2 * this.#distance * Math.tan(((this.#camera.fov / 2) * Math.PI) / 180));
  }

  #tick(now: number): void {
    this.#frame = null;
    if (this.#stopped || this.#lost) return;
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
    if (redraw && breathing && !this.#faceChanged && this.#camera.matrixWorld.equals(this.#drawnCamera)) {
      region = this.#drawn.box(pile.units);
      if (shadows) region = joinBoxes(region, castBox(this.#shadowed.box(pile.units), this.#light.position));
    }
    if (shadows) {
      this.#renderer.shadowMap.needsUpdate = true;
      this.#shadowed.mark(pile.units);
      this.shadowFrames++;
    }
    const drawn = this.#draw(region);
    const rendered = performance.now();
    // A benchmark (or a test) may ask for each frame's figures by setting this array on the window.
    const timing = (window as { __velnorPileTiming?: PileFrameTiming[] }).__velnorPileTiming;
    const moved = timing ? this.#drawn.moved(pile.units) * this.#pixelsPerUnit() : 0;
    this.#drawn.mark(pile.units);
    this.#lookedMoved = 0;
    this.#rising = false;
    this.#drawnCamera.copy(this.#camera.matrixWorld);
    this.#faceChanged = false;
    this.frames++;
    timing?.push({ simulate: simulated - began, render: rendered - simulated, drawn, shadows, moved });
    if (!pileEngine.sleep && pile.units.length > 0) this.#request();
    else if (breathing) this.#breathe();
    else if (!still) this.#request();
    else this.#last = null;
  }

  /** While only breathing: looks at the pile again in a moment. */
  #breathe(): void {
    if (this.#breath !== null || this.#stopped || this.#lost) return;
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
    if (this.#stopped || this.#lost || document.hidden || !document.hasFocus()) return;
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

  /** Poses every mesh, the lights and the camera for the frame. */
  #place(): void {
    const pile = this.pile;
    const A = (pile.settings.lightAngle * Math.PI) / 180;
    const lx = 4.2 * Math.sin(A);
    const ly = 4.2 * Math.cos(A);
    this.#light.position.set(lx, ly, 5.6);
    const top = pile.units[pile.units.length - 1];
    for (const { unit, mesh, haze } of this.#meshes) {
      mesh.visible = unit.visible;
      if (!unit.visible) {
        haze.visible = false;
        continue;
      }
      mesh.position.set(unit.x, unit.y, unit.z);
      mesh.rotation.set(unit.tiltX, unit.tiltY, unit.rot, 'XYZ');
      mesh.scale.set(1, 1, 1 + unit.squash);
      mesh.castShadow = unit.casts;
      mesh.receiveShadow = unit.receives;
      if (unit.changed) {
        const position = mesh.geometry.getAttribute('position') as THREE.BufferAttribute;
        (position.array as Float32Array).set(unit.points);
        position.needsUpdate = true;
        mesh.geometry.computeVertexNormals();
        unit.changed = false;
      }
      const flying = !unit.landed && !unit.settle;
      const set = flying ? this.#flying : this.#materials;
      mesh.material = [unit === top ? set.title : set.paper, set.edge];
      mesh.renderOrder = flying ? 2 + 2 * unit.index : 0;
      const hazeMaterial = haze.material as THREE.MeshBasicMaterial;
      hazeMaterial.depthTest = unit.landed;
      if (flying && !unit.parent) {
        const h = unit.h;
        hazeMaterial.opacity =
          ((0.2 * smoothstep(0.04, 0.2, h) * (1 - 0.55 * smoothstep(0.2, 1, h))) / (1 + 2.2 * Math.max(0, h - 0.6))) * (1 + 1.4 * unit.mass);
        haze.position.set(unit.x - (lx / 5.6) * h, unit.y - (ly / 5.6) * h, pile.topZ + 0.02);
        haze.rotation.set(0, 0, unit.rot);
        haze.scale.setScalar(1 + 0.25 * h);
        haze.visible = true;
      } else haze.visible = false;
    }
    const f = Math.min(1, pile.total / 0.6);
    const bottom = pile.units[0];
    const bx = bottom?.visible ? bottom.x : 0;
    const by = bottom?.visible ? bottom.y : 0;
    const contact = this.#contact.material as THREE.MeshBasicMaterial;
    this.#contact.visible = Boolean(bottom?.visible);
    if (bottom) {
      const progress = bottom.landed ? 1 : smoothstep(0.8, 1, (pile.clock - bottom.start) / bottom.span);
      contact.opacity = lerp(0.1, 0.17, Math.min(1, pile.total / 0.5)) * progress;
      this.#contact.position.set(bx, by, 0.002);
      this.#contact.rotation.set(0, 0, bottom.rot);
    }
    (this.#ground.material as THREE.ShadowMaterial).opacity = lerp(0.15, 0, f);
    const groundHaze = this.#groundHaze.material as THREE.MeshBasicMaterial;
    this.#groundHaze.visible = Boolean(bottom?.landed);
    groundHaze.opacity = bottom?.landed ? 0.2 * f : 0;
    this.#groundHaze.position.set(bx - (lx / 5.6) * 0.7 * pile.total, by - (ly / 5.6) * 0.7 * pile.total, 0.0015);
    this.#groundHaze.rotation.set(0, 0, -0.03);
    this.#groundHaze.scale.setScalar(1 + 0.12 * pile.total);

    const D = this.#distance;
    this.#camera.position.set(0.22 * this.#eased.x, -0.46 * D + 0.16 * this.#eased.y + 0.5 * pile.jolt.x, 0.89 * D);
    this.#camera.lookAt(0, -0.2, this.#target());
    this.#camera.updateMatrixWorld();
    const ghostOpacity = this.#fade.ghostOpacity;
    for (const ghost of this.#ghosts) for (const m of ghost.material as THREE.Material[]) m.opacity = ghostOpacity;
    if (this.#ghosts.length > 0 && ghostOpacity === 0) this.#dropGhosts();
  }

  /**
   * Renders the scene; inside `region` alone when given (the rest of the kept drawing
   * is unchanged): its box on the canvas, widened by a cell of the sheet's grid (the
   * shading of the cells around a moved point changes too) and two pixels.
   */
  #draw(region: WorldBox | 'all' | null): number {
    const renderer = this.#renderer;
    const size = renderer.getSize(new THREE.Vector2());
    let scissor: THREE.Vector4 | null = null;
    if (region && region !== 'all') {
      const grid = Math.max(sheetShape.width / sheetShape.columns, sheetShape.height / sheetShape.rows);
      const [x0, y0, z0] = region.min.map((v) => v - grid);
      const [x1, y1, z1] = region.max.map((v) => v + grid);
      let left = Infinity;
      let right = -Infinity;
      let bottom = Infinity;
      let top = -Infinity;
      const corner = new THREE.Vector3();
      for (const x of [x0, x1])
        for (const y of [y0, y1])
          for (const z of [z0, z1]) {
            corner.set(x, y, z).project(this.#camera);
            left = Math.min(left, corner.x);
            right = Math.max(right, corner.x);
            bottom = Math.min(bottom, corner.y);
            top = Math.max(top, corner.y);
          }
      const px = (ndc: number, extent: number) => ((ndc + 1) / 2) * extent;
      const x = Math.max(0, Math.floor(px(left, size.x)) - 2);
      const y = Math.max(0, Math.floor(px(bottom, size.y)) - 2);
      const w = Math.min(size.x, Math.ceil(px(right, size.x)) + 2) - x;
      const h = Math.min(size.y, Math.ceil(px(top, size.y)) + 2) - y;
      if (w > 0 && h > 0) scissor = new THREE.Vector4(x, y, w, h);
    }
    if (region === null) return 0;
    if (scissor) {
      renderer.setScissor(scissor);
      renderer.setScissorTest(true);
    }
    renderer.render(this.#scene, this.#camera);
    if (scissor) renderer.setScissorTest(false);
    return scissor ? (scissor.z * scissor.w) / (size.x * size.y) : 1;
  }
}
