// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from './app-root.svelte';
import { authorKey, islandCountKey, languageKey, readLanguage } from './settings.svelte';

describe('the language setting', () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it.each([
    ['system', 'system'],
    ['en', 'en'],
    ['fr', 'fr'],
    ['de', 'system'],
    ['', 'system'],
  ])('stored %j reads as %j', (stored, choice) => {
    expect(readLanguage(stored)).toBe(choice);
  });

  it('follows the system when nothing is stored, and a stored choice over it', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-CA', 'en']);
    const app = new AppRoot();
    app.settings.start();
    expect(app.i18n.locale).toBe('fr');
    localStorage.setItem(languageKey, 'en');
    app.settings.start();
    expect(app.i18n.locale).toBe('en');
  });

  it('switches at once and keeps the choice for the next start', () => {
    const app = new AppRoot();
    app.settings.start();
    app.settings.setLanguage('fr');
    expect(app.i18n.locale).toBe('fr');
    expect(localStorage.getItem(languageKey)).toBe('fr');
    const next = new AppRoot();
    next.settings.start();
    expect(next.i18n.locale).toBe('fr');
  });
});

describe('the counter and the author', () => {
  afterEach(() => localStorage.clear());

  it('reads the counter mode and the author name, toggles and keeps the mode', () => {
    localStorage.setItem(islandCountKey, 'pie');
    localStorage.setItem(authorKey, ' Élise Marrec ');
    const app = new AppRoot();
    app.settings.start();
    expect([app.settings.islandCount, app.settings.author]).toEqual(['book', ' Élise Marrec ']);
    app.settings.toggleIslandCount();
    expect(localStorage.getItem(islandCountKey)).toBe('written');
    const next = new AppRoot();
    next.settings.start();
    expect(next.settings.islandCount).toBe('written');
  });
});
