// The updater flow: check at start and every four hours, download a found update at
// once, install it when the writer asks ("Install and restart") or, silently, when the
// window closes, after the import review and the open book have saved. A program Velnor
// cannot replace (the system's package manager's, or one that cannot be written) is only
// told of: nothing is downloaded, nothing offered to install. The core does
// the checking, the verified download and the install; this model decides when, and
// shows where the flow stands.

import type { AppRoot } from './app-root.svelte';
import {
  checkForUpdate,
  destroyWindow,
  endpoints,
  getAppVersion,
  replaceable,
  restartApp,
  watchWindowClose,
  type CloseRequest,
  type FoundUpdate,
  type Replaceable,
} from '../lib/framework';
import { inFramework } from '../lib/bridge';
import { messageOf, report } from '../lib/report';
import { readStored, removeStored, writeStored } from '../lib/storage';
import { noteLines, pickReleaseNotes } from './release-notes';
import { isNewerVersion } from './versions';

export const updateCheckMs = 14_400_000;
export const upToDateMs = 6000;
export const lastVersionKey = 'velnor.update.lastVersion';
export const reopenKey = 'velnor.update.reopenBook';

export type UpdateState = 'idle' | 'available' | 'downloading' | 'ready' | 'installing';
export type CheckResult = 'found' | 'none' | 'failed';

/** The channel word of an endpoint ending in `/latest.json` ("alpha" for …/alpha/latest.json); else empty. */
export function updateChannel(endpoint: string): string {
  let path = endpoint;
  try {
    path = new URL(endpoint).pathname;
  } catch {
    // not an absolute address: read it as a path
  }
  if (!path.endsWith('/latest.json')) return '';
  const parts = path.split('/');
  return (parts[parts.length - 2] ?? '').toLowerCase();
}

/** The framework calls the flow makes; the shell's by default. */
export interface UpdaterFramework {
  inFramework(): boolean;
  checkForUpdate(): Promise<FoundUpdate | null>;
  getAppVersion(): Promise<string>;
  replaceable(): Promise<Replaceable>;
  restartApp(): Promise<void>;
  watchWindowClose(handler: (request: CloseRequest) => void): () => void;
  destroyWindow(): Promise<void>;
  updateEndpoint(): string;
}

const shellFramework: UpdaterFramework = {
  inFramework,
  checkForUpdate,
  getAppVersion,
  replaceable,
  restartApp,
  watchWindowClose,
  destroyWindow,
  updateEndpoint: () => endpoints().update,
};

/** What the flow needs of the application root. */
export type UpdaterApp = {
  readonly i18n: Pick<AppRoot['i18n'], 'locale'>;
  readonly library: Pick<AppRoot['library'], 'books' | 'open' | 'openBook' | 'flush'>;
  /** A running import review stores what it has waiting before the window goes. */
  readonly imports?: { readonly reviewing: unknown; saveBeforeEnding(): Promise<void> } | null;
  /** Asked before a close that would lose text no file holds; true: close anyway. */
  readonly closeQuestion?: { ask(words: number): Promise<boolean> };
};

export class UpdateService {
  state = $state<UpdateState>('idle');
  version = $state('');
  currentVersion = $state('');
  notes = $state('');
  cardOpen = $state(false);
  upToDate = $state('');
  /** Set by the book view while the writer types: the corner button fades out. */
  quiet = $state(false);
  /** Whether Velnor may replace its own program; anything but "yes" only tells of an update. */
  replaceable = $state<Replaceable>('yes');
  readonly channel: string;
  readonly app: UpdaterApp;
  news: string[] = $derived(noteLines(pickReleaseNotes(this.notes, this.#locale()), 3));
  ready: boolean = $derived(this.state === 'ready');
  /** An update the corner and the card show: ready to install, or found for a program Velnor cannot replace. */
  shown: boolean = $derived(this.state === 'ready' || (this.state === 'available' && this.replaceable !== 'yes'));

  #update: FoundUpdate | null = null;
  #checking: Promise<CheckResult> | null = null;
  #timer: ReturnType<typeof setInterval> | null = null;
  #closing = false;
  readonly #fw: UpdaterFramework;

  constructor(app: UpdaterApp, framework: UpdaterFramework = shellFramework) {
    this.app = app;
    this.#fw = framework;
    this.channel = updateChannel(framework.updateEndpoint());
  }

  async start(): Promise<void> {
    await this.#reopen();
    try {
      this.currentVersion = await this.#fw.getAppVersion();
    } catch (e) {
      report('update', `the version is unknown: ${messageOf(e)}`);
    }
    if (!this.#fw.inFramework()) return;
    try {
      this.replaceable = await this.#fw.replaceable();
    } catch (e) {
      // The core refuses the download of a program it cannot replace all the same.
      report('update', `whether Velnor may replace itself is unknown: ${messageOf(e)}`);
    }
    this.#noteVersion();
    try {
      this.#fw.watchWindowClose((request) => this.#onClose(request));
    } catch (e) {
      report('update', `the close is not watched: ${messageOf(e)}`);
    }
    void this.check();
    this.#timer = setInterval(() => void this.check(), updateCheckMs);
  }

  /** The check under way, or a new one. */
  check(): Promise<CheckResult> {
    if (this.#checking) return this.#checking;
    const running = this.#runCheck().finally(() => {
      this.#checking = null;
    });
    this.#checking = running;
    return running;
  }

  toggleCard(open = !this.cardOpen): void {
    if (open && !this.shown) return;
    this.cardOpen = open;
  }

  async installAndRestart(): Promise<void> {
    const update = this.#update;
    if (this.state !== 'ready' || !update) return;
    this.state = 'installing';
    try {
      await this.app.library.flush();
      const open = this.app.library.open;
      if (open) writeStored(reopenKey, open.id);
      await update.install();
      await this.#fw.restartApp();
    } catch (e) {
      report('update', `the installation failed: ${messageOf(e)}`);
      removeStored(reopenKey);
      this.state = 'ready';
    }
  }

  #locale(): string {
    return this.app.i18n.locale;
  }

  /** Stops the periodic check (the page is going away). */
  stop(): void {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }

  async #runCheck(): Promise<CheckResult> {
    if (this.state !== 'idle') return 'found';
    try {
      const update = await this.#fw.checkForUpdate();
      if (!update) return 'none';
      this.#update = update;
      this.version = update.version;
      if (update.currentVersion) this.currentVersion = update.currentVersion;
      this.notes = update.body ?? '';
      this.state = 'available';
      // Told of only: the system's package manager (or whoever may write the program) installs it.
      if (this.replaceable !== 'yes') return 'found';
      this.state = 'downloading';
      await update.download();
      this.state = 'ready';
      return 'found';
    } catch (e) {
      report('update', `no update this time: ${messageOf(e)}`);
      this.state = 'idle';
      this.#update = null;
      return 'failed';
    }
  }

  async #reopen(): Promise<void> {
    const id = readStored(reopenKey, '');
    removeStored(reopenKey);
    const library = this.app.library;
    if (!id || library.open || !library.books.some((b) => b.id === id)) return;
    try {
      await library.openBook(id);
    } catch (e) {
      report('update', `the book did not reopen: ${messageOf(e)}`);
    }
  }

  #noteVersion(): void {
    const current = this.currentVersion;
    if (!current) return;
    const last = readStored(lastVersionKey, '');
    if (!writeStored(lastVersionKey, current)) report('update', 'the last version is not kept: the storage refused it');
    if (last && isNewerVersion(current, last)) {
      this.upToDate = current;
      setTimeout(() => {
        if (this.upToDate === current) this.upToDate = '';
      }, upToDateMs);
    }
  }

  #onClose(request: CloseRequest): void {
    // An installation on close is under way: this close waits for it, it starts no other.
    if (this.#closing) {
      request.preventDefault();
      return;
    }
    const update = this.state === 'ready' ? this.#update : null;
    const imports = this.app.imports?.reviewing ? this.app.imports : null;
    const book = this.app.library.open;
    if (!update && !imports && !book) return;
    request.preventDefault();
    this.#closing = true;
    void (async () => {
      // Never fails: a save that does not go through is reported by the imports model.
      if (imports) await imports.saveBeforeEnding();
      // The open book closes the writer's stretch and saves it: the crash journal keeps
      // the text, never the writing days.
      if (book || update) {
        try {
          await this.app.library.flush();
        } catch (e) {
          report('update', `the book was not saved before the window closed: ${messageOf(e)}`);
        }
      }
      // Text that neither the book file nor the crash journal holds would go with the
      // window: the writer is asked first, and a window kept open installs nothing.
      const words = (await this.app.library.open?.wordsAtStake?.()) ?? null;
      if (words !== null && this.app.closeQuestion && !(await this.app.closeQuestion.ask(words))) {
        this.#closing = false;
        return;
      }
      if (update) {
        try {
          await update.install();
        } catch (e) {
          report('update', `the installation on exit failed: ${messageOf(e)}`);
        }
      }
      // Whatever happened above, the writer asked for the window to close.
      try {
        await this.#fw.destroyWindow();
      } catch (e) {
        report('update', `the window did not close: ${messageOf(e)}`);
        this.#closing = false;
      }
    })();
  }
}
