// What the structure's views read of the application root, each view no more than it
// uses. The root sits above every area; a view is handed it typed as one of these, so a
// test mounts it with the few members it names.
import type { I18n } from '../lib/i18n/i18n.svelte';
import type { Features } from './features.svelte';
import type { CounterMode } from './island/island-model';

/** Numbers written in the writer's language: the goals' pill, popover and preview. */
export interface NumbersApp {
  readonly i18n: Pick<I18n, 'formatNumber'>;
}

/** The goals' settings section: the feature's switch and its look, with the preview's numbers. */
export interface GoalsApp {
  readonly i18n: Pick<I18n, 'formatNumber'>;
  readonly features: Pick<Features, 'on' | 'set' | 'goalLook' | 'setGoalLook'>;
}

/** The plan: whether goals show and how, the book's rename, the numbers of its rows. */
export interface PlanPanelApp extends NumbersApp {
  readonly features: Pick<Features, 'on' | 'goalLook'>;
  readonly library: { rename(id: string, title: string): Promise<unknown> };
}

/** The authors of a book on this computer and the veil of a new one: the writer's name, their days. */
export interface AuthorsApp {
  readonly i18n: Pick<I18n, 'day'>;
  readonly settings: { readonly author: string };
}

/** The island: its counter's setting, whether goals show, and the library's open book it sizes for. */
export interface IslandApp extends AuthorsApp {
  readonly i18n: Pick<I18n, 'day' | 'formatNumber'>;
  readonly settings: {
    readonly author: string;
    readonly islandCount: CounterMode;
    toggleIslandCount(): void;
    /** Opens the settings at a section, its focus on the anchor named. */
    showAt(section: 'general', anchor: string): void;
  };
  readonly features: Pick<Features, 'on'>;
  readonly library: { readonly open: unknown };
}
