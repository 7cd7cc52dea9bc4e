// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18n } from './i18n.svelte';

describe('the page language', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['fr', 'fr'],
    ['fr-CA', 'fr'],
    ['en-GB', 'en'],
    ['de', 'en'],
  ])('a choice of %s makes the page %s', (tag, lang) => {
    document.documentElement.lang = 'xx';
    new I18n({}).setLocale(tag);
    expect(document.documentElement.lang).toBe(lang);
  });

  it('follows the system language too', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-BE']);
    document.documentElement.lang = 'en';
    new I18n({}).useSystemLocale();
    expect(document.documentElement.lang).toBe('fr');
  });
});
