import { en } from './en';
import { fr } from './fr';

export type Dictionary = typeof en;
export type Locale = 'en' | 'fr';

export const dictionaries: Record<Locale, Dictionary> = { en, fr };

/** A language tag (fr-CA, EN, empty, missing) to one of the dictionaries' languages. */
export function resolveLocale(tag?: string | null): Locale {
  const base = (tag ?? '').toLowerCase().split('-')[0];
  return Object.hasOwn(dictionaries, base) ? (base as Locale) : 'en';
}
