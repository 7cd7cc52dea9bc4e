// The five callout variants.
export const CALLOUT_VARIANTS = ['note', 'tip', 'important', 'warning', 'caution'] as const;
export type CalloutVariant = (typeof CALLOUT_VARIANTS)[number];

/** A variant in any case; anything unrecognised is `note`. */
export function calloutVariant(value: unknown): CalloutVariant {
  const v = typeof value === 'string' ? value.toLowerCase() : '';
  return (CALLOUT_VARIANTS as readonly string[]).includes(v) ? (v as CalloutVariant) : 'note';
}
