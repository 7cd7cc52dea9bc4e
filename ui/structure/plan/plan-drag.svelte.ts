// Dragging rows of the plan: a press arms a drag, 5 px of movement starts it; closed
// places open under a held pointer; the drop is recomputed at every move and drawn as
// a line; releasing runs the move. Rows the drag opened close again unless it dropped.

import { messageOf, report } from '../../lib/report';
import type { OutlineNode } from '../outline';
import { dropChoice, type Drop, type Dragged, type RowRect } from './plan-drop';
import type { PlanRow } from './plan-rows';

export const dragThreshold = 5;
export const openAfterMs = 850;

export interface DragHost {
  rows(): readonly PlanRow[];
  /** The page rectangle of each row, in the order of `rows()`. */
  rects(): RowRect[];
  list(): HTMLElement | null;
  tree(): OutlineNode;
  order(): ReadonlyMap<string, number>;
  /** The blocks a block row drags: the chosen ones when it is among them. */
  chosenFor(row: PlanRow): string[];
  isOpen(row: PlanRow): boolean;
  open(id: string): void;
  close(id: string): void;
  /** Runs the drop; resolves to whether it applied. */
  run(drop: Drop, dragged: Dragged, row: PlanRow): Promise<boolean>;
}

export class PlanDragController {
  active = $state(false);
  drop = $state.raw<Drop | null>(null);
  /** Keys of the rows that travel with the drag. */
  lifted = $state.raw<Set<string>>(new Set());
  #armed: { row: PlanRow; x: number; y: number; pointer: number } | null = null;
  #dragged: Dragged | null = null;
  #opened: string[] = [];
  #hover: { key: string; timer: ReturnType<typeof setTimeout> } | null = null;
  #last = { x: 0, y: 0 };
  #swallowClick = false;
  #tree: OutlineNode | null = null;
  #order: ReadonlyMap<string, number> | null = null;
  readonly #host: DragHost;

  constructor(host: DragHost) {
    this.#host = host;
  }

  /** A press on a row (not on its chevron or tag) arms a drag. */
  down(event: PointerEvent, row: PlanRow): void {
    // The click a drag's release may be followed by comes before any new press: one that
    // never came (the row moved away under the pointer) must not eat the next real click.
    this.#swallowClick = false;
    if (event.button !== 0 || !event.isPrimary || row.kind === 'ghost') return;
    const target = event.target as Element | null;
    if (target?.closest?.('[data-chevron], [data-tag]')) return;
    this.#armed = { row, x: event.clientX, y: event.clientY, pointer: event.pointerId };
  }

  move(event: PointerEvent): void {
    const armed = this.#armed;
    if (!armed || event.pointerId !== armed.pointer) return;
    this.#last = { x: event.clientX, y: event.clientY };
    if (!this.active) {
      if (Math.hypot(event.clientX - armed.x, event.clientY - armed.y) < dragThreshold) return;
      this.#start(armed.row);
    }
    this.#follow();
  }

  up(event: PointerEvent): void {
    const armed = this.#armed;
    if (!armed || event.pointerId !== armed.pointer) return;
    this.#armed = null;
    if (!this.active) return;
    this.#swallowClick = true;
    const drop = this.drop;
    const dragged = this.#dragged!;
    this.#stop();
    if (!drop) {
      this.#closeOpened();
      return;
    }
    this.#opened = [];
    this.#host.run(drop, dragged, armed.row).catch((failure) => report('plan', `plan drop: ${messageOf(failure)}`));
  }

  /** Escape during a drag. */
  cancel(): boolean {
    if (!this.active) {
      this.#armed = null;
      return false;
    }
    this.#armed = null;
    this.#swallowClick = true;
    this.#stop();
    this.#closeOpened();
    return true;
  }

  /** The click that ends a drag does nothing; answers whether this one is it. */
  takeClick(): boolean {
    const swallow = this.#swallowClick;
    this.#swallowClick = false;
    return swallow;
  }

  destroy(): void {
    this.#armed = null;
    this.#stop();
  }

  #start(row: PlanRow): void {
    this.active = true;
    this.#tree = this.#host.tree();
    this.#order = this.#host.order();
    if (row.kind === 'place' || row.kind === 'sub') this.#dragged = { region: row.region!.block.id };
    else if (row.kind === 'run') this.#dragged = { blocks: row.all.map((b) => b.id) };
    else this.#dragged = { blocks: this.#host.chosenFor(row) };
    this.lifted = this.#liftedKeys(row);
  }

  #liftedKeys(row: PlanRow): Set<string> {
    const rows = this.#host.rows();
    const out = new Set<string>([row.key]);
    if (row.kind === 'block') for (const id of this.#host.chosenFor(row)) out.add(id);
    if (row.kind === 'place' || row.kind === 'sub') {
      for (let i = rows.indexOf(row) + 1; i < rows.length && rows[i].depth > row.depth; i++) out.add(rows[i].key);
    }
    return out;
  }

  #stop(): void {
    this.active = false;
    this.drop = null;
    this.lifted = new Set();
    this.#dragged = null;
    this.#tree = null;
    this.#order = null;
    this.#clearHover();
  }

  #closeOpened(): void {
    for (const id of this.#opened.reverse()) this.#host.close(id);
    this.#opened = [];
  }

  #clearHover(): void {
    if (this.#hover) clearTimeout(this.#hover.timer);
    this.#hover = null;
  }

  /** The row under the pointer, and its index. */
  #rowAt(y: number): number {
    const rects = this.#host.rects();
    return rects.findIndex((r) => y >= r.top && y < r.bottom);
  }

  #follow(): void {
    const rows = this.#host.rows();
    const at = this.#rowAt(this.#last.y);
    const under = at >= 0 ? rows[at] : null;
    // Places the drag opened close again once the pointer leaves their branch.
    for (let k = this.#opened.length - 1; k >= 0; k--) {
      const id = this.#opened[k];
      const start = rows.findIndex((r) => r.key === id);
      let end = start + 1;
      while (start >= 0 && end < rows.length && rows[end].depth > rows[start].depth) end++;
      if (start >= 0 && at >= start && at < end) continue;
      this.#opened.splice(k, 1);
      this.#host.close(id);
    }
    const openable =
      under && under.kind !== 'block' && under.kind !== 'ghost' && under.chevron !== 'none' && !this.lifted.has(under.key) && !this.#host.isOpen(under);
    if (!openable) this.#clearHover();
    else if (this.#hover?.key !== under.key) {
      this.#clearHover();
      const key = under.key;
      this.#hover = {
        key,
        timer: setTimeout(() => {
          this.#hover = null;
          if (!this.active) return;
          this.#host.open(key);
          this.#opened.push(key);
          queueMicrotask(() => this.#follow());
        }, openAfterMs),
      };
    }
    this.drop = this.#compute();
  }

  #compute(): Drop | null {
    const list = this.#host.list();
    if (!list || !this.#dragged || !this.#tree || !this.#order) return null;
    const box = list.getBoundingClientRect();
    return dropChoice({
      rows: this.#host.rows(),
      rects: this.#host.rects(),
      pointer: this.#last,
      list: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
      tree: this.#tree,
      order: this.#order,
      dragged: this.#dragged,
    });
  }
}
