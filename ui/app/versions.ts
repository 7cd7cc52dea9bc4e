// Release versions: a core of dot-separated numbers, a pre-release after a hyphen,
// build data after a plus ignored. The core's updater orders versions the same way.

export interface ParsedVersion {
  core: number[];
  pre: string[];
}

export function parseVersion(text: string): ParsedVersion {
  let v = text.trim();
  if (v.startsWith('v')) v = v.slice(1);
  const plus = v.indexOf('+');
  if (plus >= 0) v = v.slice(0, plus);
  const [core = '', pre = ''] = v.split('-');
  return {
    core: core.split('.').map((piece) => {
      const digits = /^\d+/.exec(piece);
      return digits ? Number(digits[0]) : 0;
    }),
    pre: pre === '' ? [] : pre.split('.'),
  };
}

const numeric = (id: string) => /^\d+$/.test(id);

/** Below 0, 0 or above 0 as identifier a comes before, with or after b. */
function compareIdentifiers(a: string, b: string): number {
  const na = numeric(a);
  const nb = numeric(b);
  if (na && nb) return Number(a) - Number(b);
  if (na !== nb) return na ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** True when version a comes after version b. */
export function isNewerVersion(a: string, b: string): boolean {
  const x = parseVersion(a);
  const y = parseVersion(b);
  for (let i = 0; i < Math.max(x.core.length, y.core.length); i++) {
    const d = (x.core[i] ?? 0) - (y.core[i] ?? 0);
    if (d !== 0) return d > 0;
  }
  if (x.pre.length === 0 || y.pre.length === 0) return x.pre.length === 0 && y.pre.length > 0;
  for (let i = 0; i < Math.max(x.pre.length, y.pre.length); i++) {
    if (i >= x.pre.length) return false;
    if (i >= y.pre.length) return true;
    const c = compareIdentifiers(x.pre[i], y.pre[i]);
    if (c !== 0) return c > 0;
  }
  return false;
}
