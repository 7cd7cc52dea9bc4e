// @vitest-environment happy-dom
// A Velnor the system's package manager installed, or one whose program cannot be
// written: the corner and its card tell of the new version and who installs it, the
// settings say so, in English and in French, and nothing offers to install.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setCurrentI18n } from '../lib/i18n/current';
import { I18n } from '../lib/i18n/i18n.svelte';
import type { FoundUpdate, Replaceable } from '../lib/framework';
import type { AppRoot } from './app-root.svelte';
import UpdateCorner from './UpdateCorner.svelte';
import UpdatesSection from './settings/UpdatesSection.svelte';
import { UpdateService } from './updater.svelte';

let views: ReturnType<typeof mount>[] = [];
afterEach(() => {
  for (const view of views.splice(0)) unmount(view);
  document.body.innerHTML = '';
  setCurrentI18n(null);
  localStorage.clear();
});

async function installed(replaceable: Replaceable, locale: 'en' | 'fr') {
  const i18n = new I18n({});
  i18n.setLocale(locale);
  setCurrentI18n(i18n);
  const download = vi.fn(async () => {});
  const update: FoundUpdate = { version: '0.3.4', currentVersion: '0.3.3', date: '', body: '- Steadier piles', download, install: vi.fn(async () => {}) };
  const service = new UpdateService(
    { i18n: { locale }, library: { books: [], open: null, openBook: vi.fn(), flush: vi.fn(async () => {}) } },
    {
      inFramework: () => true,
      checkForUpdate: async () => update,
      getAppVersion: async () => '0.3.3',
      replaceable: async () => replaceable,
      restartApp: async () => {},
      watchWindowClose: () => () => {},
      destroyWindow: async () => {},
      updateEndpoint: () => 'https://u.example/alpha/latest.json',
    },
  );
  await service.start();
  await service.check();
  service.stop();
  const settings = { checkStatus: 'idle', open: true, close: vi.fn(), checkNow: vi.fn(async () => {}) };
  const app = { updater: service, settings } as unknown as AppRoot;
  views.push(mount(UpdateCorner, { target: document.body, props: { app } }));
  views.push(mount(UpdatesSection, { target: document.body, props: { app } }));
  flushSync();
  return { service, download, settings };
}

const text = (selector: string) => document.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;

describe('an update for a program Velnor does not replace', () => {
  it.each([
    ['package', 'en', 'Velnor 0.3.4 is out', 'The system’s package manager updates Velnor: install the new version from there.', 'The system’s package manager updates Velnor. Velnor tells you when a new version is out.'],
    ['package', 'fr', 'Velnor 0.3.4 est sorti', 'Le gestionnaire de paquets du système met Velnor à jour : installe la nouvelle version depuis lui.', 'Le gestionnaire de paquets du système met Velnor à jour. Velnor te dit quand une nouvelle version sort.'],
    ['unwritable', 'en', 'Velnor 0.3.4 is out', 'Velnor cannot write its own program here, so it does not update itself.', 'Velnor cannot write its own program here, so it does not update itself. It tells you when a new version is out.'],
    ['unwritable', 'fr', 'Velnor 0.3.4 est sorti', 'Velnor ne peut pas écrire son propre programme ici, il ne se met donc pas à jour tout seul.', 'Velnor ne peut pas écrire son propre programme ici, il ne se met donc pas à jour tout seul. Il te dit quand une nouvelle version sort.'],
  ] as const)('%s, in %s: the card and the settings say who updates Velnor, with no installation offered', async (replaceable, locale, headline, help, lede) => {
    const { service, download, settings } = await installed(replaceable, locale);
    expect(download).not.toHaveBeenCalled();
    expect(text('[data-updates-lede]')).toBe(lede);
    // The settings' button opens the card rather than checking again.
    const button = document.querySelector<HTMLButtonElement>('[data-check]')!;
    expect([button.textContent?.trim(), button.disabled]).toEqual([headline, false]);
    button.click();
    flushSync();
    expect([settings.close.mock.calls.length, settings.checkNow.mock.calls.length, service.cardOpen]).toEqual([1, 0, true]);

    expect(document.querySelector('[data-update-corner]')).not.toBeNull();
    expect(text('.update-card .headline')).toBe(`${headline} · ${locale === 'en' ? '0.3.3 today' : '0.3.3 aujourd’hui'}`);
    expect(text('[data-update-by]')).toBe(help);
    expect(document.querySelector('.update-card .install')).toBeNull();
    expect([...document.querySelectorAll('.update-card button')].map((b) => b.textContent?.trim())).toEqual([locale === 'en' ? 'Later' : 'Plus tard']);
  });

  it('a program Velnor may replace keeps its lede and its "Install and restart"', async () => {
    const { download } = await installed('yes', 'en');
    expect(download).toHaveBeenCalledTimes(1);
    expect(text('[data-updates-lede]')).toBe('Velnor updates itself, without ever interrupting your writing.');
    expect(text('.update-card .install')).toBe('Install and restart');
  });
});
