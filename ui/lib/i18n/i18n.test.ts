import { afterEach, describe, expect, it, vi } from 'vitest';
import { setCurrentI18n } from './current';
import { resolveLocale } from './dictionaries';
import { everyDictionary as dictionaries } from './testing/every-language';
import { I18n } from './i18n.svelte';
import { lookupMessage, t } from './lookup';
import { pluralize } from './plural';

const NNBSP = '\u202f'; // how the French locale groups digits

function registered(locale: 'en' | 'fr'): I18n {
  const i18n = new I18n({});
  i18n.setLocale(locale);
  setCurrentI18n(i18n);
  return i18n;
}

afterEach(() => setCurrentI18n(null));

/**
 * Runs `check` on a freshly imported `I18n` in `locale` while the platform's `Intl[kind]`
 * counts how many of it are made, with one made before for the check to compare against.
 */
async function withCounted<K extends 'NumberFormat' | 'PluralRules'>(
  kind: K,
  locale: 'en' | 'fr',
  check: (i18n: I18n, platform: InstanceType<(typeof Intl)[K]>, made: () => number) => void,
): Promise<void> {
  vi.resetModules();
  // A mixin's constructor takes `any[]`: the platform's own signatures differ by kind.
  const intl = Intl as unknown as Record<K, new (...args: any[]) => object>;
  const Platform = intl[kind];
  const platform = new Platform(locale) as InstanceType<(typeof Intl)[K]>;
  let made = 0;
  intl[kind] = class extends Platform {
    constructor(...args: any[]) {
      super(...args);
      made++;
    }
  };
  try {
    const { I18n: Fresh } = await import('./i18n.svelte');
    const i18n = new Fresh({});
    i18n.setLocale(locale);
    await i18n.ready();
    expect(i18n.locale).toBe(locale);
    check(i18n, platform, () => made);
  } finally {
    intl[kind] = Platform;
  }
}

describe('resolveLocale', () => {
  it.each([
    ['fr-CA', 'fr'],
    ['FR', 'fr'],
    ['fr', 'fr'],
    ['en-GB', 'en'],
    ['de-DE', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    [null, 'en'],
    ['constructor', 'en'],
  ])('%s resolves to %s', (tag, locale) => {
    expect(resolveLocale(tag)).toBe(locale);
  });
});

describe('pluralize', () => {
  const words = { one: '# word', other: '# words' };

  it('takes one for exactly 1 and writes plain digits before an instance is registered', () => {
    expect([1, 0, 2, 1200].map((n) => pluralize(n, words))).toEqual(['1 word', '0 words', '2 words', '1200 words']);
  });

  it('follows the English rule and grouping', () => {
    registered('en');
    expect([1, 0, 1200].map((n) => pluralize(n, words))).toEqual(['1 word', '0 words', '1,200 words']);
  });

  it('puts 0 and 1 in one in French, and groups as French does', () => {
    registered('fr');
    const mots = { one: '# mot', other: '# mots' };
    expect([0, 1, 2].map((n) => pluralize(n, mots))).toEqual(['0 mot', '1 mot', '2 mots']);
    expect(pluralize(1200, mots)).toBe(`1${NNBSP}200 mots`);
    // French puts a million in "many", which the forms lack: other serves.
    expect(pluralize(1_000_000, mots)).toBe(`1${NNBSP}000${NNBSP}000 mots`);
  });

  it('writes every number as the language’s own formatter does, the small whole ones without it', () => {
    for (const locale of ['en', 'fr'] as const) {
      const i18n = registered(locale);
      const formatter = new Intl.NumberFormat(locale);
      const numbers = [...Array.from({ length: 1001 }, (_, i) => i), -1, -999, 1000.5, 0.5, 12345, 999.9];
      expect(numbers.map((n) => i18n.formatNumber(n))).toEqual(numbers.map((n) => formatter.format(n)));
    }
  });

  it.each(['en', 'fr'] as const)('groups every whole count as the platform does without making its number formatter, dear on a first screen (%s)', async (locale) => {
    await withCounted('NumberFormat', locale, (i18n, platform, made) => {
      const edges = [1, 10, 100, 1000, 10_000, 100_000, 1e6, 1e9, 1e12, 1e15].flatMap((p) => [p - 1, p, p + 1]);
      const whole = [...edges, 1200, 12_345, 80_000, 250_000, 1_234_567, 987_654_321, Number.MAX_SAFE_INTEGER];
      const mismatches = whole.filter((n) => i18n.formatNumber(n) !== platform.format(n));
      expect(mismatches).toEqual([]);
      expect(made()).toBe(0);
      // A fraction, a negative number or one past exact integers asks the platform's formatter.
      const others = [1000.5, 0.25, -1, -1234, 2 ** 60, 1e21];
      expect(others.map((n) => i18n.formatNumber(n))).toEqual(others.map((n) => platform.format(n)));
      expect(made()).toBe(1);
    });
  });

  it.each(['en', 'fr'] as const)('gives every whole count the platform’s plural category without making its plural rules, dear on a first screen (%s)', async (locale) => {
    await withCounted('PluralRules', locale, (i18n, platform, made) => {
      const millions = [1, 2, 3, 10, 999, 1000].flatMap((m) => [m * 1_000_000 - 1, m * 1_000_000, m * 1_000_000 + 1]);
      const whole = [...Array.from({ length: 2101 }, (_, i) => i), ...millions, -0, -1, -2, -1_000_000, 1e9, Number.MAX_SAFE_INTEGER];
      const mismatches = whole.filter((n) => i18n.pluralRule(n) !== platform.select(n));
      expect(mismatches).toEqual([]);
      expect(made()).toBe(0);
      // A fraction, or a number past exact integers, asks the platform's rules.
      const fractions = [0.5, 1.5, 1.0004, 1.0005, 2.25, -1.5, 1e21, 2 ** 60];
      expect(fractions.map((n) => i18n.pluralRule(n))).toEqual(fractions.map((n) => platform.select(n)));
      expect(made()).toBe(1);
    });
  });

  it('replaces every # in the form', () => {
    expect(pluralize(3, { other: '# of #' })).toBe('3 of 3');
  });
});

describe('relative', () => {
  // Local wall-clock moments, so the cases hold in any time zone.
  const at = (d: number, h: number, m = 0, s = 0) => new Date(2026, 2, d, h, m, s);
  const iso = (date: Date) => date.toISOString();

  it.each([
    ['30 seconds ago', at(10, 8, 0, 0), at(10, 7, 59, 30), 'just now'],
    ['in the future', at(10, 8), at(10, 9), 'just now'],
    ['59 minutes ago', at(10, 8), at(10, 7, 1), '59 minutes ago'],
    ['20 minutes ago across midnight', at(10, 0, 10), at(9, 23, 50), '20 minutes ago'],
    ['11:00 read at 23:30 the same day', at(10, 23, 30), at(10, 11, 0), '12 hours ago'],
    ['22:00 the evening before, read at 08:00', at(10, 8), at(9, 22), 'yesterday'],
    ['23:00 the evening before, read at 00:30', at(10, 0, 30), at(9, 23), 'yesterday'],
    ['two calendar days back, 26 hours ago', at(10, 1), at(8, 23), '2 days ago'],
    ['3 days ago', at(10, 12), at(7, 12), '3 days ago'],
    ['20 days ago', at(30, 12), at(10, 12), '3 weeks ago'],
    ['40 days ago in the same year', at(30, 12), new Date(2026, 1, 18, 12), 'in February'],
    ['40 days ago in another year', new Date(2026, 0, 20, 12), new Date(2025, 11, 11, 12), 'in December 2025'],
  ])('%s', (_, now, moment, text) => {
    expect(registered('en').relative(iso(moment), now)).toBe(text);
  });

  it('counts calendar days across a change of daylight-saving time', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Europe/Paris'; // clocks went forward in the night of 28 to 29 March 2026
    try {
      const en = registered('en');
      const now = new Date(2026, 2, 30, 0, 30);
      expect(now.getTimezoneOffset()).toBe(-120);
      expect(en.relative(iso(new Date(2026, 2, 29, 0, 15)), now)).toBe('yesterday');
      expect(en.relative(iso(new Date(2026, 2, 28, 23, 45)), now)).toBe('2 days ago');
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  it('speaks French', () => {
    const fr = registered('fr');
    expect(fr.relative(iso(at(9, 22)), at(10, 8))).toBe('hier');
    expect(fr.relative(iso(at(10, 7, 59, 30)), at(10, 8))).toBe('à l’instant');
    expect(fr.relative(iso(new Date(2025, 11, 11, 12)), new Date(2026, 0, 20, 12))).toBe('en décembre 2025');
  });

  it.each(['en', 'fr'] as const)('words every moment of the last five weeks as the platform’s relative-time formatting does (%s)', (locale) => {
    const i18n = registered(locale);
    const rtf = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
    const now = at(30, 12);
    const days = (a: Date, b: Date) =>
      Math.round((new Date(a.getFullYear(), a.getMonth(), a.getDate()).getTime() - new Date(b.getFullYear(), b.getMonth(), b.getDate()).getTime()) / 86_400_000);
    const platform = (moment: Date) => {
      const s = (moment.getTime() - now.getTime()) / 1000;
      if (s > -3600) return rtf.format(Math.round(s / 60), 'minute');
      const d = days(moment, now);
      if (d === 0) return rtf.format(Math.round(s / 3600), 'hour');
      if (d > -7) return rtf.format(Math.min(-1, d), 'day');
      return rtf.format(Math.round(d / 7), 'week');
    };
    // Every half minute from one minute back: the halves are where rounding could differ.
    const mismatches: string[] = [];
    for (let back = 60; ; back += 30) {
      const moment = new Date(now.getTime() - back * 1000);
      if (days(moment, now) <= -35) break;
      const [ours, theirs] = [i18n.relative(iso(moment), now), platform(moment)];
      if (ours !== theirs) mismatches.push(`${back} s: ${ours} ≠ ${theirs}`);
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
  });

  it.each(['en', 'fr'] as const)('names every month, with its year when another, as the platform’s date formatting does (%s)', (locale) => {
    const i18n = registered(locale);
    const now = new Date(2026, 5, 15, 12);
    const mismatches: string[] = [];
    for (const year of [1999, 2025, 2026, 2027]) {
      for (let m = 0; m < 12; m++) {
        const moment = new Date(year, m, 28, 23, 30);
        const theirs = new Intl.DateTimeFormat(locale, { month: 'long', year: year === 2026 ? undefined : 'numeric' }).format(moment);
        const ours = i18n.month(iso(moment), now);
        if (ours !== theirs) mismatches.push(`${year}-${m + 1}: ${ours} ≠ ${theirs}`);
      }
    }
    expect(mismatches).toEqual([]);
  });

  it('tells every moment without making the relative-time or date formatter, dear to make on a first screen', async () => {
    vi.resetModules();
    const [Relative, DateTime] = [Intl.RelativeTimeFormat, Intl.DateTimeFormat];
    const intl = Intl as { RelativeTimeFormat: typeof Relative; DateTimeFormat: typeof DateTime };
    let made = 0;
    intl.RelativeTimeFormat = class extends Relative {
      constructor(...args: ConstructorParameters<typeof Relative>) {
        super(...args);
        made++;
      }
    };
    intl.DateTimeFormat = function (...args: ConstructorParameters<typeof DateTime>) {
      made++;
      return new DateTime(...args);
    } as unknown as typeof DateTime;
    try {
      const { I18n: Fresh } = await import('./i18n.svelte');
      const en = new Fresh({});
      const moments = [at(10, 7, 59, 30), at(10, 7, 1), at(10, 1), at(9, 8), at(2, 8), new Date(2026, 0, 20), new Date(2025, 11, 11)];
      expect(moments.map((moment) => en.relative(iso(moment), at(10, 8)))).toEqual([
        'just now',
        '59 minutes ago',
        '7 hours ago',
        'yesterday',
        'last week',
        'in January',
        'in December 2025',
      ]);
      expect(made).toBe(0);
    } finally {
      intl.RelativeTimeFormat = Relative;
      intl.DateTimeFormat = DateTime;
    }
  });

  it('gives an empty text for an empty or unreadable moment', () => {
    const en = registered('en');
    expect(en.relative('', at(10, 8))).toBe('');
    expect(en.relative('not a date', at(10, 8))).toBe('');
    expect(en.month('', at(10, 8))).toBe('');
    expect(en.day(undefined, at(10, 8))).toBe('');
  });
});

describe('month and day', () => {
  it('write the year only when it differs from now', () => {
    const en = registered('en');
    const now = new Date(2026, 5, 1, 12);
    expect(en.month(new Date(2026, 2, 3, 12).toISOString(), now)).toBe('March');
    expect(en.month(new Date(2024, 2, 3, 12).toISOString(), now)).toBe('March 2024');
    expect(en.day(new Date(2026, 2, 3, 12).toISOString(), now)).toBe('March 3');
    const fr = registered('fr');
    expect(fr.day(new Date(2024, 2, 3, 12).toISOString(), now)).toBe('3 mars 2024');
  });
});

describe('the message accessor', () => {
  it('reads leaves, groups and lists in the current language', () => {
    const i18n = registered('en');
    expect(t.library.trashLink).toBe('Trash');
    expect(typeof t.library).toBe('object');
    expect(t.import.summary.numbers[3]).toBe('three');
    expect(t.import.summary.numbers.length).toBe(13);
    expect([...t.export.net.holdsList]).toEqual(['The text', 'The plan', 'The goals']);
    expect(t.export.net.holdsList.map((s) => s.length)).toEqual([8, 8, 9]);
    expect(t.session.words(2)).toBe('2 words');
    expect((t.library as unknown as Record<string, unknown>).trashLnk).toBeUndefined();
    expect((t as unknown as Record<string, Record<string, unknown>>).nope?.key).toBeUndefined();
    i18n.setLocale('fr');
    expect(t.library.trashLink).toBe('Corbeille');
    expect(t.session.words(2)).toBe('2 mots');
  });

  it('falls back to English for a key French lacks', () => {
    registered('fr');
    const group = dictionaries.fr.time as Record<string, unknown>;
    const kept = group.justNow;
    delete group.justNow;
    try {
      expect(lookupMessage(['time', 'justNow'])).toBe('just now');
      expect(t.time.justNow).toBe('just now');
    } finally {
      group.justNow = kept;
    }
  });

  it('reads English before an instance is registered', () => {
    expect(t.window.close).toBe('Close');
    expect(lookupMessage(['window', 'missing'])).toBeUndefined();
    expect(lookupMessage(['window', 'close', 'deeper'])).toBeUndefined();
  });
});

describe('I18n', () => {
  it('follows the system language', () => {
    const i18n = new I18n({});
    const original = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
    Object.defineProperty(globalThis, 'navigator', {
      configurable: true,
      value: { languages: ['fr-BE', 'en'], language: 'en-US' },
    });
    try {
      i18n.useSystemLocale();
      expect(i18n.locale).toBe('fr');
      Object.defineProperty(globalThis, 'navigator', { configurable: true, value: { languages: [], language: 'de' } });
      i18n.useSystemLocale();
      expect(i18n.locale).toBe('en');
    } finally {
      if (original) Object.defineProperty(globalThis, 'navigator', original);
    }
  });

  it('derives the dictionary from the locale', () => {
    const i18n = new I18n({});
    expect(i18n.dictionary).toBe(dictionaries.en);
    i18n.setLocale('fr-FR');
    expect(i18n.dictionary).toBe(dictionaries.fr);
  });
});

describe('a language loaded when first asked', () => {
  // Fresh modules: the page's own start, where only English is at hand.
  async function freshPage() {
    vi.resetModules();
    const { dictionaries } = await import('./dictionaries');
    const { I18n: FreshI18n } = await import('./i18n.svelte');
    const { setCurrentI18n: setFresh } = await import('./current');
    const { t: freshT } = await import('./lookup');
    const i18n = new FreshI18n({});
    setFresh(i18n);
    return { dictionaries, i18n, t: freshT };
  }

  it('is not read by a page in English; asked, it shows once its texts are there, never before', async () => {
    const { dictionaries, i18n, t: texts } = await freshPage();
    expect(dictionaries.fr).toBeUndefined();
    i18n.setLocale('fr-FR');
    expect(i18n.locale).toBe('en');
    expect(texts.library.newBook).toBe(dictionaries.en.library.newBook);
    await i18n.ready();
    expect(i18n.locale).toBe('fr');
    expect(i18n.dictionary).toBe(dictionaries.fr);
    expect(texts.library.newBook).toBe(dictionaries.fr!.library.newBook);
    expect(texts.library.newBook).not.toBe(dictionaries.en.library.newBook);
  });

  it('keeps the language asked last when an earlier one loads after it', async () => {
    const { i18n } = await freshPage();
    i18n.setLocale('fr');
    const french = i18n.ready();
    i18n.setLocale('en');
    await french;
    await i18n.ready();
    expect(i18n.locale).toBe('en');
  });
});
