import type { NumberLocale } from './current';
import { dictionaries, loadDictionary, resolveLocale, type Dictionary, type Locale } from './dictionaries';
import { lookupIn } from './lookup';

interface Formatters {
  number: Intl.NumberFormat;
  plural: Intl.PluralRules;
}

// One of each per language, each made when first used (a formatter is dear to make:
// the first screen needs few of them) and kept for the page's life.
const formatters = new Map<Locale, Partial<Formatters>>();
const makers: { [K in keyof Formatters]: (locale: Locale) => Formatters[K] } = {
  number: (locale) => new Intl.NumberFormat(locale),
  plural: (locale) => new Intl.PluralRules(locale),
};

function formatterOf<K extends keyof Formatters>(locale: Locale, kind: K): Formatters[K] {
  let f = formatters.get(locale);
  if (!f) formatters.set(locale, (f = {}));
  return (f[kind] ??= makers[kind](locale));
}

/**
 * The plural category of a whole number, zero or more, per language (the common
 * language data's cardinal rules with no fraction digits and no exponent).
 */
const wholeRules: Record<Locale, (i: number) => Intl.LDMLPluralRule> = {
  en: (i) => (i === 1 ? 'one' : 'other'),
  fr: (i) => (i === 0 || i === 1 ? 'one' : i % 1_000_000 === 0 ? 'many' : 'other'),
};

/** The separator of each group of three digits, as the common language data writes whole numbers. */
const groupSeparators: Record<Locale, string> = { en: ',', fr: '\u202f' };

/** A whole number's digits in groups of three from the right, joined by `separator`. */
function groupedDigits(n: number, separator: string): string {
  const digits = String(n);
  const head = digits.length % 3 || 3;
  const groups = [digits.slice(0, head)];
  for (let i = head; i < digits.length; i += 3) groups.push(digits.slice(i, i + 3));
  return groups.join(separator);
}

const DAY_MS = 86_400_000;

/** Days from the local calendar date of `b` to that of `a` (negative when `a` is earlier). */
function calendarDays(a: Date, b: Date): number {
  const da = new Date(a.getFullYear(), a.getMonth(), a.getDate()).getTime();
  const db = new Date(b.getFullYear(), b.getMonth(), b.getDate()).getTime();
  return Math.round((da - db) / DAY_MS); // a daylight-saving day is 23 or 25 hours
}

function parse(iso: string | null | undefined): Date | null {
  if (!iso) return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** What the translations are made with: the application root, which they keep and need nothing of. */
export type I18nOwner = object;

/** The language of the interface and its number, plural and date formatting. */
export class I18n implements NumberLocale {
  readonly app: I18nOwner;
  /** The language shown: always one whose dictionary is at hand. */
  locale = $state<Locale>('en');
  readonly dictionary: Dictionary = $derived(dictionaries[this.locale] ?? dictionaries.en);
  /** The language asked last, and the load of its dictionary while it is not at hand. */
  #asked: Locale = 'en';
  #loading: Promise<void> | null = null;

  constructor(app: I18nOwner) {
    this.app = app;
  }

  /**
   * Sets the language of the interface; the page's own `lang` follows it. A language
   * whose texts are not loaded yet shows once they are (the one before stays until then,
   * never a mix of the two); `ready()` tells when.
   */
  setLocale(tag: string | null | undefined): void {
    const locale = (this.#asked = resolveLocale(tag));
    if (dictionaries[locale]) {
      this.#loading = null;
      this.#show(locale);
      return;
    }
    const loading = loadDictionary(locale).then((dictionary) => {
      if (this.#asked === locale && dictionary) this.#show(locale);
      if (this.#loading === loading) this.#loading = null;
    });
    this.#loading = loading;
  }

  /** Resolves once the language asked last shows (or its texts failed to load, English serving). */
  ready(): Promise<void> {
    return this.#loading ?? Promise.resolve();
  }

  #show(locale: Locale): void {
    this.locale = locale;
    if (typeof document !== 'undefined') document.documentElement.lang = locale;
  }

  useSystemLocale(): void {
    const nav = typeof navigator === 'undefined' ? undefined : navigator;
    this.setLocale(nav?.languages?.[0] ?? nav?.language);
  }

  formatNumber(n: number): string {
    // Whole numbers under a thousand read the same in both languages, and larger whole
    // counts only group their digits: the number formatter (dear to make, about 40 ms on
    // a first screen, which shows a book's words) is made for fractions and negatives.
    if (Number.isInteger(n) && n >= 0 && n < 1000) return String(n);
    if (Number.isSafeInteger(n) && n > 0) return groupedDigits(n, groupSeparators[this.locale]);
    return formatterOf(this.locale, 'number').format(n);
  }

  pluralRule(n: number): Intl.LDMLPluralRule {
    // A count is a whole number, whose category the language's rule gives as the plural
    // rules object would: that object (the first one costs about 5 ms on a first screen,
    // where every count is whole) is made for fractions and numbers past exact integers.
    return Number.isSafeInteger(n) ? wholeRules[this.locale](Math.abs(n)) : formatterOf(this.locale, 'plural').select(n);
  }

  /**
   * A past moment told relatively. Days are counted between local calendar
   * dates, so 11:00 read at 23:30 the same day is hours ago, and 22:00 read
   * at 08:00 the next morning is yesterday. The words are the dictionary's,
   * the same as the platform's relative-time formatting gives: that formatter
   * costs about 10 ms to make on a first screen, which shows these texts.
   */
  relative(iso: string | null | undefined, now: Date = new Date()): string {
    const moment = parse(iso);
    if (!moment) return '';
    const s = (moment.getTime() - now.getTime()) / 1000;
    if (s > -60) return this.text(['time', 'justNow']);
    if (s > -3600) return this.ago('minutesAgo', -Math.round(s / 60));
    const days = calendarDays(moment, now);
    if (days === 0) return this.ago('hoursAgo', -Math.round(s / 3600));
    if (days > -7) return this.ago('daysAgo', Math.max(1, -days));
    if (days > -35) return this.ago('weeksAgo', -Math.round(days / 7));
    const inMonth = lookupIn(this.locale, ['time', 'inMonth']);
    const month = this.month(iso, now);
    return typeof inMonth === 'function' ? (inMonth as (m: string) => string)(month) : month;
  }

  private ago(key: 'minutesAgo' | 'hoursAgo' | 'daysAgo' | 'weeksAgo', n: number): string {
    const leaf = lookupIn(this.locale, ['time', key]);
    return typeof leaf === 'function' ? (leaf as (n: number) => string)(n) : '';
  }

  /** The month of a moment, with its year when that is not this year's (named from the dictionary, as the date formatter, dear to make, would). */
  month(iso: string | null | undefined, now: Date = new Date()): string {
    const moment = parse(iso);
    if (!moment) return '';
    const months = lookupIn(this.locale, ['time', 'months']);
    const name = Array.isArray(months) ? String(months[moment.getMonth()]) : '';
    return moment.getFullYear() !== now.getFullYear() ? `${name} ${moment.getFullYear()}` : name;
  }

  day(iso: string | null | undefined, now: Date = new Date()): string {
    const moment = parse(iso);
    if (!moment) return '';
    const year = moment.getFullYear() !== now.getFullYear() ? 'numeric' : undefined;
    return new Intl.DateTimeFormat(this.locale, { day: 'numeric', month: 'long', year }).format(moment);
  }

  private text(path: string[]): string {
    const value = lookupIn(this.locale, path);
    return typeof value === 'string' ? value : '';
  }
}
