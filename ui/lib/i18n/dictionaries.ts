import { en } from './en';
import { loadPart } from '../parts';

export type Dictionary = typeof en;
export type Locale = 'en' | 'fr';

const locales: readonly string[] = ['en', 'fr'] satisfies Locale[];

/**
 * The dictionaries at hand: English always (the fallback of every lookup), the others
 * once loaded from their own chunks (`loadDictionary`), so that a page in English never
 * reads the French texts.
 */
export const dictionaries: { en: Dictionary } & Partial<Record<Locale, Dictionary>> = { en };

const loaders: Record<Exclude<Locale, 'en'>, () => Promise<Dictionary>> = {
  fr: async () => (await loadPart('French texts', () => import('./fr'))).fr,
};
const loading = new Map<Locale, Promise<Dictionary>>();

/** Makes a dictionary at hand, for code that imports it itself (the export writes a French book's texts). */
export function provideDictionary(locale: Locale, dictionary: Dictionary): void {
  dictionaries[locale] ??= dictionary;
}

/**
 * Loads a language's dictionary once. A failure is reported as any part's is (the
 * start-up guard shows it) and answers null: English then serves.
 */
export function loadDictionary(locale: Locale): Promise<Dictionary | null> {
  const have = dictionaries[locale];
  if (have) return Promise.resolve(have);
  let load = loading.get(locale);
  if (!load) {
    load = loaders[locale as Exclude<Locale, 'en'>]().then((dictionary) => {
      provideDictionary(locale, dictionary);
      return dictionaries[locale]!;
    });
    loading.set(locale, load);
    // A failed load may be asked again later.
    load.catch(() => loading.delete(locale));
  }
  return load.catch(() => null);
}

/** A language tag (fr-CA, EN, empty, missing) to one of the dictionaries' languages. */
export function resolveLocale(tag?: string | null): Locale {
  const base = (tag ?? '').toLowerCase().split('-')[0];
  return locales.includes(base) ? (base as Locale) : 'en';
}
