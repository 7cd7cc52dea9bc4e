// Deltas: lists of runs {insert, attributes}. A string insert is text, any
// other insert is an embedded object of length 1.

export type Attributes = Record<string, unknown>;
export interface DeltaRun {
  insert: unknown;
  attributes?: Attributes;
}
export type Delta = DeltaRun[];

export interface TextRun {
  insert: string;
  attributes?: Attributes;
}

export function isTextRun(run: DeltaRun): run is TextRun {
  return typeof run?.insert === 'string';
}

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export function sameAttributes(a: Attributes | undefined, b: Attributes | undefined): boolean {
  const ak = a ? Object.keys(a) : [];
  const bk = b ? Object.keys(b) : [];
  if (ak.length !== bk.length) return false;
  return ak.every((k) => b !== undefined && k in b && sameJson(a![k], b[k]));
}

function hasFalsyAttribute(run: DeltaRun): boolean {
  if (!run.attributes) return false;
  return Object.values(run.attributes).some((v) => v === null || v === false);
}

function isCompact(delta: Delta): boolean {
  for (let i = 0; i < delta.length; i++) {
    const run = delta[i];
    if (isTextRun(run) && run.insert === '') return false;
    if (hasFalsyAttribute(run)) return false;
    if (run.attributes && Object.keys(run.attributes).length === 0) return false;
    const prev = delta[i - 1];
    if (prev && isTextRun(prev) && isTextRun(run) && sameAttributes(prev.attributes, run.attributes)) return false;
  }
  return true;
}

/** Drops empty runs and null/false marks and merges equal neighbours. */
export function compactDelta(delta: Delta): Delta {
  if (isCompact(delta)) return delta;
  const out: Delta = [];
  for (const run of delta) {
    if (isTextRun(run) && run.insert === '') continue;
    let attributes: Attributes | undefined;
    if (run.attributes) {
      for (const [k, v] of Object.entries(run.attributes)) {
        if (v === null || v === false) continue;
        (attributes ??= {})[k] = v;
      }
    }
    const prev = out[out.length - 1];
    if (prev && isTextRun(prev) && isTextRun(run) && sameAttributes(prev.attributes, attributes)) {
      prev.insert += run.insert;
      continue;
    }
    out.push(attributes ? { insert: run.insert, attributes } : { insert: run.insert });
  }
  return out;
}

/**
 * Only the text runs of a delta, ready for the CRDT text's `applyDelta`,
 * which refuses any other entry (foreign clipboard JSON may hold objects).
 */
export function textRunsOnly(delta: unknown): TextRun[] {
  if (!Array.isArray(delta)) return [];
  const out: TextRun[] = [];
  for (const run of delta) {
    if (!run || typeof run !== 'object' || typeof (run as DeltaRun).insert !== 'string') continue;
    const { insert, attributes } = run as TextRun;
    if (insert === '') continue;
    const attrs =
      attributes && typeof attributes === 'object' && !Array.isArray(attributes) && Object.keys(attributes).length
        ? { ...attributes }
        : undefined;
    out.push(attrs ? { insert, attributes: attrs } : { insert });
  }
  return out;
}

export function deltaText(delta: Delta): string {
  let text = '';
  for (const run of delta) if (isTextRun(run)) text += run.insert;
  return text;
}
