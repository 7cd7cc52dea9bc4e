// The writer's settings that apply to every book: the language (read at start, applied
// to the translations, stored when the writer changes it), the author name, what the
// island's counter shows, and which section of the settings sheet is asked for.
import type { AppRoot } from './app-root.svelte';
import { readStored, writeStored } from '../lib/storage';
import { counterAnchor } from '../structure/island/island-model';

export { counterAnchor };

export const settingsSections = ['general', 'updates', 'privacy', 'goals', 'assistant', 'about'] as const;
export type SettingsSection = (typeof settingsSections)[number];

export const languageChoices = ['system', 'en', 'fr'] as const;
export type LanguageChoice = (typeof languageChoices)[number];

export const islandCounts = ['book', 'written'] as const;
export type IslandCount = (typeof islandCounts)[number];

export const languageKey = 'velnor.settings.language';
export const islandCountKey = 'velnor.settings.islandCount';
export const authorKey = 'velnor.export.author';

/** A stored language the interface does not know reads as the system's. */
export function readLanguage(stored: string): LanguageChoice {
  return (languageChoices as readonly string[]).includes(stored) ? (stored as LanguageChoice) : 'system';
}

export function readIslandCount(stored: string): IslandCount {
  return (islandCounts as readonly string[]).includes(stored) ? (stored as IslandCount) : 'book';
}

export class AppSettings {
  readonly app: AppRoot;
  language = $state<LanguageChoice>('system');
  /** The writer's name as typed, untrimmed. */
  author = $state('');
  islandCount = $state<IslandCount>('book');
  /** Whether the settings sheet is asked to show, on which section, and which row to highlight. */
  open = $state(false);
  section = $state<SettingsSection>('general');
  focusAnchor = $state<string | null>(null);

  constructor(app: AppRoot) {
    this.app = app;
  }

  start(): void {
    this.language = readLanguage(readStored(languageKey, 'system'));
    this.islandCount = readIslandCount(readStored(islandCountKey, 'book'));
    this.author = readStored(authorKey, '');
    this.applyLanguage();
  }

  setLanguage(value: LanguageChoice): void {
    this.language = value;
    writeStored(languageKey, value);
    this.applyLanguage();
  }

  setIslandCount(value: IslandCount): void {
    this.islandCount = value;
    writeStored(islandCountKey, value);
  }

  toggleIslandCount(): void {
    this.setIslandCount(this.islandCount === 'book' ? 'written' : 'book');
  }

  /** Asks the settings sheet to open on a section with the row of `anchor` highlighted. */
  showAt(section: SettingsSection, anchor: string): void {
    this.section = section;
    this.focusAnchor = anchor;
    this.open = true;
  }

  private applyLanguage(): void {
    if (this.language === 'system') this.app.i18n.useSystemLocale();
    else this.app.i18n.setLocale(this.language);
  }
}
