// The writer's settings that apply to every book: language, author name, whether
// problem reports carry technical information, what the writing counter shows. The
// model also owns the shortcut that opens the settings sheet from anywhere, and the
// sheet's state.

import type { AppRoot } from './app-root.svelte';
import { readStored, writeStored } from '../lib/storage';
import { savedAuthorCuts, savedAuthorName, saveAuthorCut, saveAuthorName, type AuthorCuts } from '../structure/author-names';

export const settingsSections = ['general', 'updates', 'privacy', 'goals', 'assistant', 'about'] as const;
export type SettingsSection = (typeof settingsSections)[number];

export const languageChoices = ['system', 'en', 'fr'] as const;
export type LanguageChoice = (typeof languageChoices)[number];

export const islandCounts = ['book', 'written'] as const;
export type IslandCount = (typeof islandCounts)[number];

export const anchorHighlightMs = 1600;
/** The group caption shown in the list before these sections (empty: blank space). */
export const sectionGroups: Partial<Record<SettingsSection, 'features' | 'advanced' | ''>> = {
  goals: 'features',
  assistant: 'advanced',
  about: '',
};

export const languageKey = 'velnor.settings.language';
export const includeTechKey = 'velnor.settings.includeTech';
export const islandCountKey = 'velnor.settings.islandCount';

function oneOf<T extends string>(choices: readonly T[], stored: string, fallback: T): T {
  return (choices as readonly string[]).includes(stored) ? (stored as T) : fallback;
}

/** A stored language the interface does not know reads as the system's. */
export function readLanguage(stored: string): LanguageChoice {
  return oneOf(languageChoices, stored, 'system');
}

export function readIslandCount(stored: string): IslandCount {
  return oneOf(islandCounts, stored, 'book');
}

/** Any stored value but "0" is on. */
export function readIncludeTech(stored: string): boolean {
  return stored !== '0';
}

export type CheckStatus = 'idle' | 'checking' | 'upToDate' | 'failed';
export const checkAtLeastMs = 600;

/** What the settings need of the application root. */
export type SettingsApp = {
  readonly i18n: Pick<AppRoot['i18n'], 'useSystemLocale' | 'setLocale'>;
  readonly updater?: { check(): Promise<'found' | 'none' | 'failed'> } | null;
  readonly feedback?: { readonly open: boolean; toggle(): unknown } | null;
};

export class AppSettings {
  readonly app: SettingsApp;
  open = $state(false);
  section = $state<SettingsSection>('general');
  language = $state<LanguageChoice>('system');
  author = $state('');
  authorCuts = $state<AuthorCuts>({});
  includeTech = $state(true);
  islandCount = $state<IslandCount>('book');
  focusAnchor = $state<string | null>(null);
  checkStatus = $state<CheckStatus>('idle');
  #returnFocus: HTMLElement | null = null;
  #keys: ((e: KeyboardEvent) => void) | null = null;

  constructor(app: SettingsApp) {
    this.app = app;
  }

  start(): void {
    this.language = readLanguage(readStored(languageKey, 'system'));
    this.includeTech = readIncludeTech(readStored(includeTechKey, '1'));
    this.islandCount = readIslandCount(readStored(islandCountKey, 'book'));
    this.author = savedAuthorName();
    this.authorCuts = savedAuthorCuts();
    this.applyLanguage();
    this.#installKeys();
  }

  show(section?: SettingsSection): void {
    if (section) this.section = section;
    if (this.open) return;
    const active = typeof document === 'undefined' ? null : document.activeElement;
    this.#returnFocus = active instanceof HTMLElement ? active : null;
    this.author = savedAuthorName();
    this.authorCuts = savedAuthorCuts();
    this.checkStatus = 'idle';
    this.open = true;
  }

  close(): void {
    if (!this.open) return;
    this.open = false;
    const back = this.#returnFocus;
    this.#returnFocus = null;
    if (back && back.isConnected) back.focus({ preventScroll: true });
  }

  setLanguage(value: LanguageChoice): void {
    this.language = value;
    writeStored(languageKey, value);
    this.applyLanguage();
  }

  setAuthor(name: string): void {
    this.author = name;
    saveAuthorName(name);
  }

  setAuthorCut(name: string, cut: number): void {
    this.authorCuts = saveAuthorCut(name, cut);
  }

  setIncludeTech(on: boolean): void {
    this.includeTech = on;
    writeStored(includeTechKey, on ? '1' : '0');
  }

  setIslandCount(value: IslandCount): void {
    this.islandCount = value;
    writeStored(islandCountKey, value);
  }

  toggleIslandCount(): void {
    this.setIslandCount(this.islandCount === 'book' ? 'written' : 'book');
  }

  showAt(section: SettingsSection, anchor: string): void {
    this.focusAnchor = anchor;
    this.section = section;
    this.show();
  }

  /** Asks the updater for a check; "Checking…" shows for at least 600 ms. */
  async checkNow(): Promise<void> {
    if (this.checkStatus === 'checking') return;
    this.checkStatus = 'checking';
    const updater = this.app.updater;
    const pause = new Promise((resolve) => setTimeout(resolve, checkAtLeastMs));
    const [result] = await Promise.all([updater ? updater.check() : Promise.resolve('failed' as const), pause]);
    this.checkStatus = result === 'none' ? 'upToDate' : result === 'failed' ? 'failed' : 'idle';
  }

  sendWord(): void {
    this.close();
    const feedback = this.app.feedback;
    if (feedback && !feedback.open) feedback.toggle();
  }

  private applyLanguage(): void {
    if (this.language === 'system') this.app.i18n.useSystemLocale();
    else this.app.i18n.setLocale(this.language);
  }

  /** Removes the keyboard handler (a page that goes away; tests). */
  stop(): void {
    if (this.#keys) window.removeEventListener('keydown', this.#keys, true);
    this.#keys = null;
  }

  #installKeys(): void {
    if (this.#keys || typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
    this.#keys = (e) => this.#onKey(e);
    window.addEventListener('keydown', this.#keys, true);
  }

  #onKey(e: KeyboardEvent): void {
    // Command on a Mac, Control elsewhere; either is taken, as the shortcut's text says.
    if ((e.metaKey || e.ctrlKey) && e.key === ',' && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      e.stopImmediatePropagation();
      this.show();
      return;
    }
    if (this.open && e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      this.close();
    }
  }
}
