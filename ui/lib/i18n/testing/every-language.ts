// Tests read every language at once, as the page does once a language was loaded: the
// dictionaries other than English are put at hand before any test runs.
import { dictionaries, loadDictionary, type Dictionary, type Locale } from '../dictionaries';

for (const locale of ['fr'] satisfies Locale[]) await loadDictionary(locale);

/** Every language's dictionary, all of them at hand. */
export const everyDictionary = dictionaries as Record<Locale, Dictionary>;
