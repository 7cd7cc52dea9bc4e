export { I18n } from './i18n.svelte';
export { setCurrentI18n, currentI18n } from './current';
export { dictionaries, resolveLocale, type Dictionary, type Locale } from './dictionaries';
export { lookupMessage, t } from './lookup';
export { pluralize, counted, isCountText, type PluralForms, type CountText } from './plural';
