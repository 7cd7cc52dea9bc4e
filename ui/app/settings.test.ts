// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from './app-root.svelte';
import {
  AppSettings,
  checkAtLeastMs,
  includeTechKey,
  islandCountKey,
  languageKey,
  readIncludeTech,
  readIslandCount,
  readLanguage,
  type SettingsApp,
} from './settings.svelte';
import { folderChip } from './settings/folder-chip';
import { authorCutsKey, authorNameKey } from '../structure/author-names';
import { pressUpdates, updatesButton } from './settings/updates-button';
import { setCurrentI18n } from '../lib/i18n/current';

const roots: AppRoot[] = [];
function root(): AppRoot {
  const app = new AppRoot();
  roots.push(app);
  return app;
}

afterEach(() => {
  for (const app of roots.splice(0)) app.settings.stop();
  localStorage.clear();
  setCurrentI18n(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('stored settings', () => {
  it.each([
    ['language', readLanguage, [['system', 'system'], ['en', 'en'], ['fr', 'fr'], ['de', 'system'], ['', 'system']]],
    ['counter', readIslandCount, [['book', 'book'], ['written', 'written'], ['words', 'book'], ['', 'book']]],
    ['technical information', readIncludeTech, [['1', true], ['0', false], ['no', true], ['', true]]],
  ] as const)('%s: unknown stored values read as the default', (_, read, table) => {
    for (const [stored, value] of table) expect((read as (s: string) => unknown)(stored), stored).toBe(value);
  });

  it('reads every preference and the author name at start, and stores each change under its key', () => {
    localStorage.setItem(languageKey, 'fr');
    localStorage.setItem(includeTechKey, '0');
    localStorage.setItem(islandCountKey, 'written');
    localStorage.setItem(authorNameKey, 'Ana de la Cruz');
    localStorage.setItem(authorCutsKey, JSON.stringify({ 'Ana de la Cruz': 2 }));
    const app = root();
    app.settings.start();
    const s = app.settings;
    expect([s.language, s.includeTech, s.islandCount, s.author, s.authorCuts]).toEqual(['fr', false, 'written', 'Ana de la Cruz', { 'Ana de la Cruz': 2 }]);
    expect(app.i18n.locale).toBe('fr');
    s.setIncludeTech(true);
    s.toggleIslandCount();
    s.setAuthor('Jean Dupont');
    s.setAuthorCut('Jean  Dupont', 1);
    expect([localStorage.getItem(includeTechKey), localStorage.getItem(islandCountKey), localStorage.getItem(authorNameKey)]).toEqual(['1', 'book', 'Jean Dupont']);
    expect(JSON.parse(localStorage.getItem(authorCutsKey)!)).toEqual({ 'Ana de la Cruz': 2, 'Jean Dupont': 1 });
    expect(s.authorCuts).toEqual({ 'Ana de la Cruz': 2, 'Jean Dupont': 1 });
  });

  it('follows the system when no language is stored and keeps a choice for the next start', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-CA', 'en']);
    const app = root();
    app.settings.start();
    expect(app.i18n.locale).toBe('fr');
    app.settings.setLanguage('en');
    const next = root();
    next.settings.start();
    expect([localStorage.getItem(languageKey), next.i18n.locale]).toEqual(['en', 'en']);
  });
});

describe('the sheet and its shortcut', () => {
  let app: AppRoot;
  beforeEach(() => {
    app = root();
    app.settings.start();
  });
  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    const other = vi.fn();
    window.addEventListener('keydown', other);
    document.body.dispatchEvent(event);
    window.removeEventListener('keydown', other);
    return { consumed: event.defaultPrevented && other.mock.calls.length === 0 };
  };

  it('opens with Control+comma, not with Shift, and closes with Escape that no one else then sees', () => {
    expect(press({ key: ',', ctrlKey: true, shiftKey: true }).consumed).toBe(false);
    expect(app.settings.open).toBe(false);
    expect(press({ key: 'Escape' }).consumed).toBe(false);
    expect(press({ key: ',', ctrlKey: true }).consumed).toBe(true);
    expect(app.settings.open).toBe(true);
    expect(press({ key: ',', ctrlKey: true }).consumed).toBe(true);
    expect(app.settings.open).toBe(true);
    expect(press({ key: 'Escape' }).consumed).toBe(true);
    expect(app.settings.open).toBe(false);
  });

  it('re-reads the author name at each opening and gives the focus back only to an element still in the page', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    localStorage.setItem(authorNameKey, 'Élise Roy');
    app.settings.show('privacy');
    expect([app.settings.author, app.settings.section, app.settings.checkStatus]).toEqual(['Élise Roy', 'privacy', 'idle']);
    document.body.focus();
    app.settings.close();
    expect(document.activeElement).toBe(opener);
    app.settings.show();
    opener.remove();
    app.settings.close();
    expect(document.activeElement).not.toBe(opener);
  });
});

describe('checkNow', () => {
  function settingsWith(check: () => Promise<'found' | 'none' | 'failed'>) {
    const app = { i18n: { useSystemLocale() {}, setLocale() {} }, updater: { check: vi.fn(check) } } satisfies SettingsApp;
    return { settings: new AppSettings(app), check: app.updater.check };
  }

  it.each([
    ['none', 'upToDate'],
    ['failed', 'failed'],
    ['found', 'idle'],
  ] as const)('a check answering %s shows %s, after Checking… for at least 600 ms, however fast the answer', async (answer, status) => {
    vi.useFakeTimers();
    const { settings, check } = settingsWith(async () => answer);
    const first = settings.checkNow();
    const second = settings.checkNow();
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(checkAtLeastMs - 1);
    expect(settings.checkStatus).toBe('checking');
    await vi.advanceTimersByTimeAsync(1);
    await Promise.all([first, second]);
    expect(settings.checkStatus).toBe(status);
  });
});

describe('the Updates button', () => {
  it.each([
    ['ready', 'idle', 'Velnor 0.4.0 is ready', false],
    ['ready', 'checking', 'Velnor 0.4.0 is ready', false],
    ['downloading', 'idle', 'Downloading…', true],
    ['installing', 'upToDate', 'Downloading…', true],
    ['idle', 'checking', 'Checking…', true],
    ['idle', 'upToDate', 'Velnor is up to date', false],
    ['idle', 'failed', 'Could not check, try again later', false],
    ['idle', 'idle', 'Check now', false],
  ] as const)('updater %s with the check %s reads %j', (state, check, text, busy) => {
    expect(updatesButton(state, check, '0.4.0')).toEqual({ text, busy });
  });

  it('on a ready update closes the sheet and opens the update card; otherwise checks', () => {
    const app = root();
    const check = vi.spyOn(app.settings, 'checkNow').mockResolvedValue();
    app.settings.show('updates');
    pressUpdates(app);
    expect([check.mock.calls.length, app.settings.open]).toEqual([1, true]);
    Object.assign(app.updater, { state: 'ready', version: '0.4.0' });
    pressUpdates(app);
    expect([check.mock.calls.length, app.settings.open, app.updater.cardOpen]).toEqual([1, false, true]);
  });
});

describe('the folder chip', () => {
  it.each([
    ['/home/ana/Documents/Velnor', 'Documents/Velnor'],
    ['C:\\Users\\Ana\\Documents\\Velnor\\', 'Documents/Velnor'],
    ['/Velnor', 'Velnor'],
    ['/', '/'],
  ])('%s shows as %s', (path, chip) => {
    expect(folderChip(path)).toBe(chip);
  });
});
