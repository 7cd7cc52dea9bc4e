// @vitest-environment happy-dom
// The turns of drawing after a frame: units that came near the view are drawn, the
// nearest first, as the turn's time allows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { LazyView, type LazyUnit } from './lazy-view';

let now = 0;
let frames: FrameRequestCallback[] = [];
let observers: { callback: IntersectionObserverCallback; observed: Set<Element> }[] = [];

/** An observer of the page whose callback the test calls, each one made kept in `made`. */
function fakeObserver<C>(made: { callback: C; observed: Set<Element> }[]) {
  return class {
    readonly entry: { callback: C; observed: Set<Element> };
    constructor(callback: C) {
      this.entry = { callback, observed: new Set() };
      made.push(this.entry);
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
  };
}

beforeEach(() => {
  now = 0;
  frames = [];
  observers = [];
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('IntersectionObserver', fakeObserver<IntersectionObserverCallback>(observers));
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

/**
 * A page laid out as one column in a view 800 px tall: each element of the list is as tall
 * as its block (`data-h`) and the space after it (`data-gap`, a margin outside its box), or
 * as its stand-in's block size. The layout is made anew when a size is read after a change;
 * a frame lays it out, tells the resize observers, then paints, where the test sees the page.
 */
class Column {
  readonly scroller = document.createElement('div');
  readonly root = document.createElement('div');
  top = 0;
  /** Layouts made within a turn of drawing, after a change: forced on the page's thread. */
  forced = 0;
  #dirty = true;
  #inTurn = false;
  #boxes = new Map<Element, { top: number; bottom: number }>();
  #watchers: { callback: ResizeObserverCallback; observed: Set<Element> }[] = [];

  constructor() {
    this.scroller.style.overflowY = 'auto';
    this.scroller.append(this.root);
    document.body.append(this.scroller);
    const column = this;
    Object.defineProperty(this.scroller, 'scrollTop', {
      get: () => this.top,
      set: (v: number) => {
        this.#layout();
        this.top = Math.max(0, Math.min(v, this.#height() - 800));
      },
    });
    Object.defineProperty(this.scroller, 'clientHeight', { get: () => 800 });
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      return column.box(this);
    });
    document.elementFromPoint = (_x: number, y: number) => {
      this.#layout();
      for (const [el, at] of this.#boxes) if (!el.classList.contains('kelto-spacer') && at.top - this.top <= y && y < at.bottom - this.top) return el;
      return this.root;
    };
    vi.stubGlobal('ResizeObserver', fakeObserver<ResizeObserverCallback>(this.#watchers));
  }

  changed(): void {
    this.#dirty = true;
  }

  #height(): number {
    let px = 0;
    for (const el of this.root.children) px += this.#extent(el as HTMLElement);
    return px;
  }

  #extent(el: HTMLElement): number {
    if (el.hasAttribute('data-kelto-unbuilt')) return parseFloat(el.style.getPropertyValue('block-size'));
    return Number(el.dataset.h) + Number(el.dataset.gap ?? 0);
  }

  #layout(): void {
    if (!this.#dirty) return;
    if (this.#inTurn) this.forced++;
    this.#dirty = false;
    this.#boxes.clear();
    let y = 0;
    for (const el of this.root.children) {
      const h = el.hasAttribute('data-kelto-unbuilt') ? this.#extent(el as HTMLElement) : Number((el as HTMLElement).dataset.h);
      this.#boxes.set(el, { top: y, bottom: y + h });
      y += this.#extent(el as HTMLElement);
    }
  }

  box(el: Element): DOMRect {
    if (el === this.scroller) return { top: 0, bottom: 800, left: 0, width: 600 } as DOMRect;
    this.#layout();
    const at = el === this.root ? { top: 0, bottom: this.#height() } : (this.#boxes.get(el) ?? { top: 0, bottom: 0 });
    return { top: at.top - this.top, bottom: at.bottom - this.top, left: 0, width: 600 } as DOMRect;
  }

  /** A frame: its callbacks, its layout, the resize observers, the paint (`paint` sees the page); then the turn after it. */
  frame(paint?: () => void): void {
    const due = frames;
    frames = [];
    for (const fn of due) fn(now);
    this.#layout();
    for (const w of this.#watchers) if (w.observed.size) w.callback([], w as unknown as ResizeObserver);
    this.#layout();
    paint?.();
    this.#inTurn = true;
    try {
      vi.runOnlyPendingTimers();
    } finally {
      this.#inTurn = false;
    }
  }

  /** The reader scrolls to `top`; the view hears of it. */
  scroll(top: number): void {
    this.scroller.scrollTop = top;
    this.scroller.dispatchEvent(new Event('scroll'));
  }
}

/** A block of the column: `h` px tall with `gap` px after it. */
function block(id: string, h: number, gap = 0): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('data-block-id', id);
  el.dataset.h = String(h);
  el.dataset.gap = String(gap);
  return el;
}

/** A unit of the column's list: its blocks when drawn, else a stand-in of the height it was given. */
function columnUnit(column: Column, name: string, blocks: HTMLElement[], standIn: number | null, drawn: string[]): LazyUnit & { built: boolean; name: string } {
  const placeholder = document.createElement('div');
  placeholder.className = 'kelto-spacer';
  const u = {
    name,
    built: standIn === null,
    placeholder,
    extent: () => {
      if (!u.built) return null;
      const first = column.box(blocks[0]);
      return { top: first.top, bottom: column.box(blocks[blocks.length - 1]).bottom };
    },
    holds: (node: Node) => blocks.some((b) => b.contains(node)),
    build() {
      u.built = true;
      placeholder.replaceWith(...blocks);
      column.changed();
      drawn.push(name);
    },
    unbuild(height: number) {
      u.built = false;
      blocks[0].before(placeholder);
      for (const b of blocks) b.remove();
      placeholder.setAttribute('data-kelto-unbuilt', '');
      placeholder.style.setProperty('block-size', `${height}px`);
      column.changed();
      drawn.push(`-${name}`);
    },
  };
  if (standIn === null) column.root.append(...blocks);
  else {
    placeholder.setAttribute('data-kelto-unbuilt', '');
    placeholder.style.setProperty('block-size', `${standIn}px`);
    column.root.append(placeholder);
  }
  return u;
}

describe("the reader's place", () => {
  // What stands 3,000 px above, and the text the reader is at (its first block, r1).
  const lead = (c: Column, drawn: string[]) => columnUnit(c, 'lead', [block('l', 3000)], null, drawn);
  const reading = (c: Column, drawn: string[]) => columnUnit(c, 'read', [block('r1', 600.5), block('r2', 900)], null, drawn);
  // Each case: the column's list from the top, where the view stands and where the reader
  // scrolls to, the units that come near, what the turns then draw (name) and take off
  // (-name), and the block read.
  const cases: {
    name: string;
    list: (c: Column, drawn: string[]) => (LazyUnit & { name: string })[];
    from: number;
    to: number;
    nearing: string[];
    changes: string[];
    read: string;
  }[] = [
    {
      name: 'a unit above the view drawn as the reader scrolls up, taller than its stand-in',
      list: (c, drawn) => [
        lead(c, drawn),
        columnUnit(c, 'above', [block('a1', 180.25, 12), block('a2', 157.5, 12)], 100, drawn),
        reading(c, drawn),
      ],
      from: 3300,
      to: 3150,
      nearing: ['above'],
      changes: ['above'],
      read: 'r1',
    },
    {
      name: 'a unit across the top of the view drawn as the reader scrolls down',
      list: (c, drawn) => [
        lead(c, drawn),
        columnUnit(c, 'across', [block('x1', 240.75, 10), block('x2', 90, 10)], 100, drawn),
        reading(c, drawn),
      ],
      from: 2900,
      to: 3050,
      nearing: ['across'],
      changes: ['across'],
      read: 'r1',
    },
    {
      name: 'a unit far above taken off, its last margin outside what it measured',
      list: (c, drawn) => [
        columnUnit(c, 'far', [block('f1', 1200.5, 14), block('f2', 800.25, 14)], null, drawn),
        columnUnit(c, 'between', [block('b', 6000)], null, drawn),
        reading(c, drawn),
        columnUnit(c, 'tail', [block('t', 900)], 9000, drawn),
      ],
      from: 7000,
      to: 8100,
      nearing: [],
      changes: ['-far'],
      read: 'r1',
    },
  ];

  it.each(cases)('$name: the text read stays where it was, and no turn lays the page out', ({ list, from, to, nearing, changes, read }) => {
    const column = new Column();
    const drawn: string[] = [];
    const units = Object.fromEntries(list(column, drawn).map((u) => [u.name, u]));
    const lazy = new LazyView({ composing: false } as unknown as Editor, column.root);
    for (const u of Object.values(units)) lazy.watch(u);
    column.scroll(from);
    column.frame();
    column.frame();
    column.scroll(to);
    const reading = column.root.querySelector(`[data-block-id="${read}"]`)!;
    const seen = column.box(reading).top;
    if (nearing.length) near(nearing.map((n) => units[n]));
    // What each frame paints: the text read where it was.
    const painted: number[] = [];
    for (let i = 0; i < 4; i++) column.frame(() => painted.push(column.box(reading).top - seen));
    expect(painted.filter((moved) => Math.abs(moved) >= 0.5)).toEqual([]);
    expect(drawn).toEqual(changes);
    expect(column.forced).toBe(0);
    lazy.destroy();
  });
});

describe('a row of far chunks', () => {
  it('is told the band to open from its own top as the turn found it, with nothing laid out after a unit drawn in the same turn', () => {
    const column = new Column();
    const drawn: string[] = [];
    const units = [
      columnUnit(column, 'lead', [block('l', 3000)], null, drawn),
      columnUnit(column, 'above', [block('a', 400)], 100, drawn),
      columnUnit(column, 'read', [block('r', 1800)], null, drawn),
    ];
    // The row: far chunks standing as one element 20,000 px tall, below what is read.
    const row = columnUnit(column, 'row', [block('c', 500)], 20_000, drawn);
    const bands: { top: number; bottom: number }[] = [];
    const opened = Object.assign(row, {
      open(band: { top: number; bottom: number }) {
        bands.push(band);
        row.build();
      },
    });
    const lazy = new LazyView({ composing: false } as unknown as Editor, column.root);
    for (const u of [...units, opened]) lazy.watch(u);
    column.scroll(3300);
    column.frame();
    column.scroll(3200);
    // The row's top is 4,900 px down the column: 1,700 px below the view's top.
    near([units[1], opened]);
    column.frame();
    expect(drawn).toEqual(['above', 'row']);
    expect(bands).toEqual([{ top: -1500 - 1700, bottom: 800 + 1500 - 1700 }]);
    expect(column.forced).toBe(0);
    lazy.destroy();
  });
});
