// @vitest-environment happy-dom
// The turns of drawing after a frame: units that came near the view are drawn, the
// nearest first, as the turn's time allows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { LazyView, type LazyUnit } from './lazy-view';

let now = 0;
let frames: FrameRequestCallback[] = [];
let observers: { callback: IntersectionObserverCallback; observed: Set<Element> }[] = [];

class FakeObserver {
  readonly entry: { callback: IntersectionObserverCallback; observed: Set<Element> };
  constructor(callback: IntersectionObserverCallback) {
    this.entry = { callback, observed: new Set() };
    observers.push(this.entry);
  }
  observe(el: Element) {
    this.entry.observed.add(el);
  }
  unobserve(el: Element) {
    this.entry.observed.delete(el);
  }
  disconnect() {
    this.entry.observed.clear();
  }
}

beforeEach(() => {
  now = 0;
  frames = [];
  observers = [];
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => frames.push(fn));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

/** One frame: its callbacks, then the tasks they queued (the turn after it). */
function frame(): void {
  const due = frames;
  frames = [];
  for (const fn of due) fn(now);
  vi.runOnlyPendingTimers();
}

/** The page's layout is out of date: a unit was drawn since sizes were last read. */
let changed = false;

/** A unit of the list whose drawing takes `drawMs` of script. */
function unit(root: HTMLElement, name: string, drawn: string[], drawMs = 0): LazyUnit & { built: boolean } {
  const placeholder = document.createElement('div');
  root.append(placeholder);
  const u = {
    built: false,
    placeholder,
    extent: () => null,
    holds: () => false,
    build() {
      now += drawMs;
      changed = true;
      u.built = true;
      drawn.push(name);
    },
    unbuild() {
      u.built = false;
    },
  };
  return u;
}

/** A view over a root whose layout takes `layoutMs` each time a size is read after a change. */
function view(layoutMs: number): { lazy: LazyView; root: HTMLElement } {
  const root = document.createElement('div');
  document.body.append(root);
  changed = false;
  Object.defineProperty(root, 'offsetHeight', {
    get() {
      if (changed) now += layoutMs;
      changed = false;
      return 0;
    },
  });
  const editor = { composing: false } as unknown as Editor;
  return { lazy: new LazyView(editor, root), root };
}

/** Tells the view that `units` came near it, the first nearest to its middle. */
function near(units: LazyUnit[]): void {
  const [observer] = observers;
  const entries = units.map((u, i) => ({
    target: u.placeholder,
    isIntersecting: true,
    boundingClientRect: { top: 100 + i * 1000, bottom: 200 + i * 1000 },
    rootBounds: { top: 0, bottom: 800 },
  }));
  observer.callback(entries as unknown as IntersectionObserverEntry[], observer as unknown as IntersectionObserver);
}

describe('the turns of drawing', () => {
  it.each([
    // Cheap to lay out: the turn's time holds all three.
    ['quick script, quick layout', 0, 0, [['a', 'b', 'c']]],
    // The script's own time fills the turn: one unit a turn.
    ['slow script', 5, 0, [['a'], ['a', 'b'], ['a', 'b', 'c']]],
  ] as const)('%s', (_name, drawMs, layoutMs, turns) => {
    const { lazy, root } = view(layoutMs);
    const drawn: string[] = [];
    const units = ['a', 'b', 'c'].map((n) => unit(root, n, drawn, drawMs));
    for (const u of units) lazy.watch(u);
    // The units are watched from the first frame on.
    frame();
    near(units);
    for (const after of turns) {
      frame();
      expect(drawn).toEqual(after);
    }
    lazy.destroy();
  });

  it('leaves a unit the view has passed on its way down until the view stops, then draws it', () => {
    let scrolled = 0;
    vi.spyOn(window, 'scrollY', 'get').mockImplementation(() => scrolled);
    const { lazy, root } = view(0);
    const drawn: string[] = [];
    const at = (u: LazyUnit, top: number) => (u.placeholder.getBoundingClientRect = () => ({ top, bottom: top + 100 }) as DOMRect);
    // Behind: wholly above the view; straddling: across its top edge, partly seen; ahead: below it.
    const [behind, straddling, ahead] = ['behind', 'straddling', 'ahead'].map((n) => unit(root, n, drawn));
    at(behind, -600);
    at(straddling, -50);
    at(ahead, 900);
    for (const u of [behind, straddling, ahead]) lazy.watch(u);
    frame();
    // A turn where the view stands, then the view moves down with all three due.
    window.dispatchEvent(new Event('scroll'));
    frame();
    scrolled = 400;
    near([ahead, behind, straddling]);
    frame();
    expect(drawn).toEqual(['straddling', 'ahead']);
    scrolled = 800;
    frame();
    expect(drawn).toEqual(['straddling', 'ahead']);
    // The view stopped: what it passed within reach is drawn.
    frame();
    expect(drawn).toEqual(['straddling', 'ahead', 'behind']);
    lazy.destroy();
  });

  it('draws the nearest unit first, and one at least in a turn whatever it costs', () => {
    const { lazy, root } = view(0);
    const drawn: string[] = [];
    const far = unit(root, 'far', drawn, 40);
    const close = unit(root, 'close', drawn, 40);
    for (const u of [far, close]) lazy.watch(u);
    frame();
    near([close, far]);
    frame();
    expect(drawn).toEqual(['close']);
    frame();
    expect(drawn).toEqual(['close', 'far']);
    lazy.destroy();
  });
});
