// Where the goal pill of the plan floats and when: beside the hovered or keyboard-focused
// row, after a short wait for a first appearance, and never while a popover is open;
// and the geometry the goal popover opens with.

export const pillDelayMs = 150;
export const quietMs = 600;
export const pillHalfHeight = 12;

export interface PillHost {
  panel(): HTMLElement | null;
  hasGoal(id: string): boolean;
  /** False in the `numbers` look, where the row tells its goal itself. */
  tells(): boolean;
}

export interface PopoverGeometry {
  panelWidth: number;
  rowTop: number;
  rowBottom: number;
  countRight: number;
  planBottom: number;
}

type Timers = { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void; frame: (fn: () => void) => void };

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  frame: (fn) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => fn()) : setTimeout(fn, 16)),
};

const rowOf = (target: EventTarget | null): HTMLElement | null =>
  (target as Element | null)?.closest?.('[data-place]') as HTMLElement | null;

export class GoalPillController {
  pillId = $state<string | null>(null);
  pillEmpty = $state(false);
  pillTop = $state(0);
  pillShown = $state(false);
  pillFirst = $state(true);
  popover = $state<{ id: string; geometry: PopoverGeometry } | null>(null);
  #pending: string | null = null;
  #timer: unknown = null;
  #quietUntil = 0;
  readonly #host: PillHost;
  readonly #now: () => number;
  readonly #timers: Timers;

  constructor(host: PillHost, now: () => number = () => Date.now(), timers: Timers = realTimers) {
    this.#host = host;
    this.#now = now;
    this.#timers = timers;
  }

  over(event: Event): void {
    if (this.#now() < this.#quietUntil) return;
    const row = rowOf(event.target);
    const id = row?.dataset.place;
    if (!row || !id || this.popover) return this.hide();
    if (this.#host.hasGoal(id)) {
      if (this.#host.tells()) return this.request(row, id, false);
      return this.hide();
    }
    const onCount = (event.target as Element | null)?.closest?.('[data-count]');
    if (onCount && row.contains(onCount)) return this.request(row, id, true);
    this.hide();
  }

  focused(event: Event): void {
    const target = event.target as HTMLElement | null;
    const row = rowOf(target);
    const id = row?.dataset.place;
    if (!row || !id || row !== target || !matchesFocusVisible(row)) return;
    this.#quietUntil = this.#now() + quietMs;
    if (this.#host.hasGoal(id) && this.#host.tells() && !this.popover) this.request(row, id, false);
    else this.hide();
  }

  /** After a scroll of the list: false when the pill went (an open popover is then closed by the panel). */
  scrolled(): boolean {
    if (this.popover || this.#now() >= this.#quietUntil) {
      this.hide();
      return false;
    }
    const row = rowOf(typeof document === 'undefined' ? null : document.activeElement);
    const id = row?.dataset.place;
    if (row && id && this.#host.hasGoal(id) && this.#host.tells()) {
      this.#pending = null;
      this.request(row, id, false);
    } else this.hide();
    return true;
  }

  request(row: HTMLElement, id: string, empty: boolean): void {
    const key = empty ? `${id}:empty` : id;
    if (key === this.#pending) return;
    this.#pending = key;
    this.#cancel();
    if (this.pillShown) this.show(row, id, empty, false);
    else this.#timer = this.#timers.set(() => this.show(row, id, empty, true), pillDelayMs);
  }

  show(row: HTMLElement, id: string, empty: boolean, first: boolean): void {
    this.#timer = null;
    const panel = this.#host.panel();
    if (!panel || !row.isConnected) return;
    const key = empty ? `${id}:empty` : id;
    this.pillTop = this.#topBeside(row, panel);
    this.pillId = id;
    this.pillEmpty = empty;
    this.pillFirst = first;
    this.#timers.frame(() => {
      if (this.#pending !== key) return;
      this.pillShown = true;
      this.pillFirst = false;
    });
  }

  /**
   * After the rows were drawn again (a place moved, the list changed): the pill stands
   * beside its place's row where that row is now, and goes when the row is gone or no
   * longer shows one.
   */
  follow(row: HTMLElement | null): void {
    const id = this.pillId;
    if (!this.pillShown || !id) return;
    const panel = this.#host.panel();
    const tells = this.pillEmpty || (this.#host.hasGoal(id) && this.#host.tells());
    if (!panel || !row?.isConnected || row.dataset.place !== id || !tells) return this.hide();
    this.pillTop = this.#topBeside(row, panel);
  }

  /** The pill's top beside a row: centred on its count (or the row). */
  #topBeside(row: HTMLElement, panel: HTMLElement): number {
    const box = ((row.querySelector('[data-count]') as HTMLElement | null) ?? row).getBoundingClientRect();
    return Math.round((box.top + box.bottom) / 2 - panel.getBoundingClientRect().top - pillHalfHeight);
  }

  hide(): void {
    this.#cancel();
    this.#pending = null;
    this.pillShown = false;
  }

  open(row: HTMLElement, id: string, list: HTMLElement): void {
    this.hide();
    const panel = this.#host.panel();
    if (!panel) return;
    const p = panel.getBoundingClientRect();
    const r = row.getBoundingClientRect();
    const count = ((row.querySelector('[data-count]') as HTMLElement | null) ?? row).getBoundingClientRect();
    this.popover = {
      id,
      geometry: {
        panelWidth: p.width,
        rowTop: r.top - p.top,
        rowBottom: r.bottom - p.top,
        countRight: count.right - p.left,
        planBottom: list.getBoundingClientRect().bottom - p.top,
      },
    };
  }

  close(): void {
    this.popover = null;
  }

  destroy(): void {
    this.hide();
    this.popover = null;
  }

  #cancel(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }
}

function matchesFocusVisible(el: Element): boolean {
  try {
    return el.matches(':focus-visible');
  } catch {
    return true;
  }
}

/** Where the popover goes: right-aligned past the count inside the panel, below the row unless it would not fit. */
export function popoverPlace(g: PopoverGeometry, height: number, width = 248): { left: number; top: number; above: boolean } {
  const left = Math.max(4, Math.min(g.panelWidth - 4 - width, g.countRight + 4 - width));
  const above = g.rowBottom + 4 + height > g.planBottom - 8;
  return { left, top: above ? g.rowTop - 4 - height : g.rowBottom + 4, above };
}
