// Tests read every language at once, as the page does once a language was loaded: the
// dictionaries other than English are put at hand before any test runs.
import { loadDictionary, type Locale } from '../dictionaries';

for (const locale of ['fr'] satisfies Locale[]) await loadDictionary(locale);
