// The screens the library window does not need, loaded when first used: the book
// screen (the book view and its export dialog) while a book or a review opens, the
// settings sheet when it first opens. The window draws a screen only once its code is
// there, so a screen never shows half made.
import type BookView from '../book/BookView.svelte';
import type ExportDialog from '../export/ExportDialog.svelte';
import type SettingsSheet from './settings/SettingsSheet.svelte';
import { loadPart } from '../lib/parts';

/** A part of the window's code, fetched once; `value` is there once loaded. */
export class LazyScreen<T> {
  value = $state.raw<T | null>(null);
  #loading: Promise<T> | null = null;

  constructor(
    readonly name: string,
    readonly fetch: () => Promise<T>,
  ) {}

  /** Loads the part (once; a failed loading is tried again at the next call). */
  load(): Promise<T> {
    this.#loading ??= loadPart(this.name, this.fetch).then(
      (value) => (this.value = value),
      (failure: unknown) => {
        this.#loading = null;
        throw failure;
      },
    );
    return this.#loading;
  }
}

export interface BookScreen {
  BookView: typeof BookView;
  ExportDialog: typeof ExportDialog;
}

export const bookScreen = new LazyScreen<BookScreen>('book screen', async () => {
  const [view, dialog] = await Promise.all([import('../book/BookView.svelte'), import('../export/ExportDialog.svelte')]);
  return { BookView: view.default, ExportDialog: dialog.default };
});

export const settingsSheet = new LazyScreen<typeof SettingsSheet>('settings', async () => (await import('./settings/SettingsSheet.svelte')).default);
