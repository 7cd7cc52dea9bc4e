import { currentI18n } from './current';

/** Plural forms: `other` always, `one` when the language has it. `#` stands for the count. */
export interface PluralForms {
  one?: string;
  other: string;
}

/** The form of `n` in the current language, every `#` replaced by the formatted `n`. */
export function pluralize(n: number, forms: PluralForms): string {
  const i18n = currentI18n();
  const category = i18n ? i18n.pluralRule(n) : n === 1 ? 'one' : 'other';
  const form = (category === 'one' ? forms.one : undefined) ?? forms.other;
  const text = i18n ? i18n.formatNumber(n) : String(n);
  return form.split('#').join(text);
}

/** A count text: a leaf of one count argument formed through plural forms. */
export type CountText = ((n: number) => string) & { readonly forms: PluralForms };

export function counted(one: string, other: string = one): CountText {
  const forms: PluralForms = { one, other };
  return Object.assign((n: number) => pluralize(n, forms), { forms });
}

/** Formats a bare number through the current language (`#` with `other` alone). */
export function num(n: number): string {
  return pluralize(n, { other: '#' });
}

export function isCountText(value: unknown): value is CountText {
  return typeof value === 'function' && 'forms' in value;
}
