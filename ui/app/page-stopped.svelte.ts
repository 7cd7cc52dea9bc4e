// The page loaded again by the shell after its process ended under the writer (the engine
// crashed, the system took its memory): the shell says so in the page's address
// (`?stopped=crashed`, `?stopped=memory`). The book that was open then opens again, from
// its file and its crash journal, at the caret the writer had, and one line says that the
// page stopped and nothing was lost. Any other start forgets the place an earlier page
// kept: it is no place of this page's.

import type { LibraryModel } from '../library/library.svelte';
import { forgetPlace } from '../library/open-place';

/** How long the line stays. */
export const stoppedNoticeMs = 10_000;

/** The reason the shell gave in the address's query, or null for a start of the page's own. */
export function stoppedReason(search: string): string | null {
  return new URLSearchParams(search).get('stopped') || null;
}

/** Where the page stands: its address, and the way to drop the reason from it. */
export interface PageAddress {
  search(): string;
  /** The address without its query: a later reload of this page is no recovery. */
  dropQuery(): void;
}

const pageAddress: PageAddress = {
  search: () => (typeof location === 'undefined' ? '' : location.search),
  dropQuery: () => {
    if (typeof history !== 'undefined' && typeof location !== 'undefined') history.replaceState(history.state, '', location.pathname);
  },
};

export type PageStoppedApp = { readonly library: Pick<LibraryModel, 'resumePlace'> };

export class PageStopped {
  /** The line is shown. */
  shown = $state(false);
  readonly app: PageStoppedApp;
  readonly #address: PageAddress;

  constructor(app: PageStoppedApp, address: PageAddress = pageAddress) {
    this.app = app;
    this.#address = address;
  }

  /** Reopens the writer's book after a stop (settles once it opened, or failed and was reported). */
  start(): Promise<void> {
    const reason = stoppedReason(this.#address.search());
    if (!reason) {
      forgetPlace();
      return Promise.resolve();
    }
    this.#address.dropQuery();
    this.shown = true;
    setTimeout(() => (this.shown = false), stoppedNoticeMs);
    return this.app.library.resumePlace();
  }

  dismiss(): void {
    this.shown = false;
  }
}
