export type TabMode = 'focus' | 'stay' | 'indent';

/** A valid Tab mode, or the fallback with a warning. */
export function normalizeTab(value: unknown, fallback: TabMode, warn: (m: string) => void): TabMode {
  if (value === undefined) return fallback;
  if (value === 'focus' || value === 'stay' || value === 'indent') return value;
  if (value === 'nest') warn(`Option "tab": 'nest' is not implemented yet, using '${fallback}'`);
  else warn(`Ignoring invalid option "tab" (${JSON.stringify(value)}; expected 'focus', 'stay' or 'indent'), using '${fallback}'`);
  return fallback;
}
