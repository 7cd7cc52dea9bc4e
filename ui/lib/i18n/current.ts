// The one translations instance of the page. `pluralize`, `lookupMessage`
// and `t` read it, so views never pass the language around.

export interface NumberLocale {
  readonly locale: 'en' | 'fr';
  formatNumber(n: number): string;
  pluralRule(n: number): Intl.LDMLPluralRule;
}

let current: NumberLocale | null = null;

export function setCurrentI18n(instance: NumberLocale | null): void {
  current = instance;
}

export function currentI18n<T extends NumberLocale = NumberLocale>(): T | null {
  return current as T | null;
}
