// The writer's settings that apply to every book: the language (read at start, applied
// to the translations, stored when the writer changes it) and the author name with its
// surname cuts, read at start from what the export remembers.
import type { AppRoot } from './app-root.svelte';
import { readStored, writeStored } from '../lib/storage';
import { savedAuthorCuts, savedAuthorName, type AuthorCuts } from '../export/author-names';

export const languageChoices = ['system', 'en', 'fr'] as const;
export type LanguageChoice = (typeof languageChoices)[number];

export const languageKey = 'velnor.settings.language';

/** A stored language the interface does not know reads as the system's. */
export function readLanguage(stored: string): LanguageChoice {
  return (languageChoices as readonly string[]).includes(stored) ? (stored as LanguageChoice) : 'system';
}

export class AppSettings {
  readonly app: AppRoot;
  language = $state<LanguageChoice>('system');
  author = $state('');
  authorCuts = $state<AuthorCuts>({});

  constructor(app: AppRoot) {
    this.app = app;
  }

  start(): void {
    this.language = readLanguage(readStored(languageKey, 'system'));
    this.author = savedAuthorName();
    this.authorCuts = savedAuthorCuts();
    this.applyLanguage();
  }

  setLanguage(value: LanguageChoice): void {
    this.language = value;
    writeStored(languageKey, value);
    this.applyLanguage();
  }

  private applyLanguage(): void {
    if (this.language === 'system') this.app.i18n.useSystemLocale();
    else this.app.i18n.setLocale(this.language);
  }
}
