// The plan's rows kept from one derivation to the next: after a change, only the stretches
// of rows it touched are made again (a top-level place with everything below it, or a run
// of text between places); every other row is the same object as before, so the plan's
// list redraws only the rows that changed. The rows are always those `planRows` gives.

import type { LoroEventBatch } from 'loro-crdt';
import { type Editor, TOP, type RegionEntry } from '../../editor';
import { planRows, renumberedRow, type KeptStretches, type OpenState, type PlanRow, type PlanRowsInput } from './plan-rows';

/** A place's row as it was made: it holds while its entry still numbers, names and nests the same. */
interface Seen {
  entry: RegionEntry;
  index: number | null;
  type: string;
  def: unknown;
  level: number;
}

interface Stretch {
  rows: PlanRow[];
  /** A run's top-level ids; null for a place. */
  ids: readonly string[] | null;
  seen: Seen[];
}

interface Derived {
  editor: Editor;
  types: unknown;
  version: number;
  levels: string;
  open: OpenState;
}

const symmetric = (a: ReadonlySet<string>, b: ReadonlySet<string>, into: (id: string) => void) => {
  if (a === b) return;
  for (const id of a) if (!b.has(id)) into(id);
  for (const id of b) if (!a.has(id)) into(id);
};

export class KeptPlanRows {
  #last: Derived | null = null;
  #stretches = new Map<string, Stretch>();
  /** Blocks a change named since the last derivation, and those it deleted. */
  #named = new Set<string>();
  #deleted = new Set<string>();
  /** Something changed that is not tied to one block: the next derivation makes every row. */
  #all = true;
  /** How many derivations made every row, and how many kept what held (tests and benchmarks read them). */
  full = 0;
  patched = 0;

  /** Notes what a batch of the document's changes touched; every batch is to come here. */
  follow(batch: LoroEventBatch): void {
    if (this.#all) return;
    for (const event of batch.events) {
      const path = event.path;
      if (path[0] !== 'blocks') {
        this.#all = true;
        return;
      }
      const diff = event.diff;
      if (diff.type === 'tree' && path.length === 1) {
        for (const item of diff.diff) {
          if (item.action === 'delete') this.#deleted.add(item.target);
          else this.#named.add(item.target);
          if ('parent' in item && item.parent !== undefined) this.#named.add(item.parent);
          if ('oldParent' in item && item.oldParent !== undefined) this.#named.add(item.oldParent);
        }
      } else if (path.length >= 2) this.#named.add(String(path[1]));
      else {
        this.#all = true;
        return;
      }
    }
  }

  /** The next derivation makes every row (a host that starts following the document calls it). */
  forget(): void {
    this.#all = true;
  }

  /** The plan's rows for `input`; `version` moves when the words or titles are to be read again. */
  rows(input: PlanRowsInput, version: number): PlanRow[] {
    const { editor, open } = input;
    const last = this.#last;
    const types = input.types.types;
    const whole =
      this.#all || !last || input.marks || input.placing || last.editor !== editor || last.types !== types || last.version !== version;
    const touched = whole ? null : this.#touched(editor, last.open, open);
    const stretches = this.#stretches;
    const next = new Map<string, Stretch>();
    let levels = '';
    const keeper: KeptStretches = {
      begin: (inUse) => {
        levels = inUse.join();
      },
      place: (entry) => {
        if (!touched || levels !== last!.levels || touched.has(entry.id)) return null;
        const stretch = stretches.get(entry.id);
        if (!stretch || stretch.ids || stretch.seen[0]?.entry !== entry) return null;
        const kept = renumbered(stretch);
        if (kept) next.set(entry.id, kept);
        return kept?.rows ?? null;
      },
      run: (key, ids) => {
        if (!touched || levels !== last!.levels || touched.has(key)) return null;
        const stretch = stretches.get(key);
        if (!stretch?.ids || stretch.ids.length !== ids.length) return null;
        for (let i = 0; i < ids.length; i++) if (ids[i] !== stretch.ids[i] || touched.has(ids[i])) return null;
        next.set(key, stretch);
        return stretch.rows;
      },
      made: (key, rows, ids) => {
        const seen: Seen[] = [];
        for (const row of rows) {
          if ((row.kind === 'place' || row.kind === 'sub') && row.region) {
            const entry = row.region;
            seen.push({ entry, index: entry.index, type: entry.type, def: entry.def, level: entry.level });
          }
        }
        next.set(key, { rows, ids, seen });
      },
    };
    // A review's marks and a region being placed are drawn over every row: made afresh.
    const keeping = !input.marks && !input.placing;
    const rows = planRows(input, keeping ? keeper : null);
    if (touched) this.patched++;
    else this.full++;
    this.#stretches = keeping ? next : new Map();
    this.#last = keeping ? { editor, types, version, levels, open } : null;
    this.#named.clear();
    this.#deleted.clear();
    this.#all = false;
    return rows;
  }

  /**
   * The top-level blocks and run keys whose stretch a change since `was` may have changed;
   * null when one cannot be told (every row is made again).
   */
  #touched(editor: Editor, was: OpenState, open: OpenState): Set<string> | null {
    const index = editor.index;
    const out = new Set<string>();
    const topOf = (id: string): string | undefined => {
      for (let at = id; ; ) {
        const parent = index.parentOf(at);
        if (parent === undefined) return undefined;
        if (parent === TOP) return at;
        at = parent;
      }
    };
    let known = true;
    const mark = (id: string) => {
      const top = topOf(id);
      if (top !== undefined) out.add(top);
      else if (!this.#deleted.has(id)) known = false;
    };
    for (const id of this.#named) mark(id);
    symmetric(was.opened, open.opened, mark);
    symmetric(was.closed, open.closed, mark);
    symmetric(was.runs, open.runs, (key) => {
      // A run's key names its place ("run:<id>") or, at the top level, the run itself.
      if (key.startsWith('run:book')) out.add(key);
      else mark(key.slice('run:'.length));
    });
    if (was.here !== open.here) {
      // The places around the caret unfold: those around where it was and where it is.
      if (was.here) mark(was.here);
      if (open.here) mark(open.here);
    }
    return known ? out : null;
  }
}

/**
 * A place's stretch as it stands now that nothing inside it changed: the same when every
 * place in it numbers, names and nests as when it was made; with new rows for the places
 * whose number alone changed (a chapter moved renumbers those after it); null otherwise.
 */
function renumbered(stretch: Stretch): Stretch | null {
  let rows: PlanRow[] | null = null;
  let seen: Seen[] | null = null;
  let at = 0;
  for (let i = 0; i < stretch.rows.length; i++) {
    const row = stretch.rows[i];
    if ((row.kind !== 'place' && row.kind !== 'sub') || !row.region) continue;
    const was = stretch.seen[at++];
    const entry = was.entry;
    if (entry !== row.region || entry.type !== was.type || entry.def !== was.def || entry.level !== was.level) return null;
    if (entry.index === was.index) continue;
    const fresh = renumberedRow(row);
    if (!fresh) return null;
    rows ??= stretch.rows.slice();
    seen ??= stretch.seen.slice();
    rows[i] = fresh;
    seen[at - 1] = { ...was, index: entry.index };
  }
  return rows ? { rows, ids: null, seen: seen! } : stretch;
}
