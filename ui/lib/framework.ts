// The window framework's own calls, as the page uses them: the running version, the
// updater's check, download and install, the restart, the window's buttons and its
// close request.
// Each forwards to the shell through the bridge; outside the shell each rejects.

import { bridge, invoke } from './bridge';
import { listenCore } from './core';

/** What the updater's check found: a newer release, its notes and the running version. */
export interface FoundUpdate {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  /** Fetches the package and verifies its signature with the configured key. */
  download(): Promise<void>;
  /** Puts the downloaded package in place of the program; refused before a download. */
  install(): Promise<void>;
}

interface CheckAnswer {
  version?: unknown;
  currentVersion?: unknown;
  date?: unknown;
  body?: unknown;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The updater's check: the found update, or null when there is none. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  const answer = (await invoke('plugin:updater|check')) as CheckAnswer | null;
  if (!answer || typeof answer !== 'object') return null;
  return {
    version: text(answer.version),
    currentVersion: text(answer.currentVersion),
    date: text(answer.date),
    body: text(answer.body),
    download: async () => {
      await invoke('plugin:updater|download');
    },
    install: async () => {
      await invoke('plugin:updater|install');
    },
  };
}

/**
 * Whether the shell may put a new program in place of this one: "yes"; "package" when the
 * system's package manager installed it (and updates it); "unwritable" when the program
 * or its folder cannot be written.
 */
export type Replaceable = 'yes' | 'package' | 'unwritable';

export async function replaceable(): Promise<Replaceable> {
  const answer = await invoke('plugin:updater|replaceable');
  if (answer !== 'yes' && answer !== 'package' && answer !== 'unwritable') {
    throw new Error('the shell did not say whether Velnor may replace itself');
  }
  return answer;
}

export async function getAppVersion(): Promise<string> {
  const version = await invoke('plugin:app|version');
  if (typeof version !== 'string') throw new Error('the shell did not say its version');
  return version;
}

export async function restartApp(): Promise<void> {
  await invoke('plugin:process|restart');
}

/** What the page's frame asks of the window: its buttons, and a press that moves it. */
export type WindowAction = 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging';

export async function windowAction(action: WindowAction): Promise<void> {
  await invoke(`plugin:window|${action}`);
}

/** Whether the window fills the screen (macOS), as the shell tells it. */
export async function isFullscreen(): Promise<boolean> {
  const value = await invoke('plugin:window|is_fullscreen');
  if (typeof value !== 'boolean') throw new Error('the shell did not say whether the window is full screen');
  return value;
}

/** Closes the window at once, without a further close request. */
export async function destroyWindow(): Promise<void> {
  await invoke('plugin:window|destroy');
}

/** A close request of the window, which the handler may cancel. */
export interface CloseRequest {
  preventDefault(): void;
}

export const closeRequestedEvent = 'velnor://close-requested';

/**
 * Registers a handler of the window's close requests; returns the unsubscribe. While
 * the handler is registered the close is the page's to carry out: unless the handler
 * cancels it, the window is destroyed once the handler has returned.
 */
export function watchWindowClose(handler: (request: CloseRequest) => void): () => void {
  if (!bridge()) throw new Error('the desktop shell is not available');
  return listenCore(closeRequestedEvent, () => {
    let cancelled = false;
    handler({ preventDefault: () => (cancelled = true) });
    if (!cancelled) void destroyWindow().catch(() => {});
  });
}

/** The service addresses of this deployment, as the shell's bridge carries them. */
export interface Endpoints {
  update: string;
  feedback: string;
}

export function endpoints(): Endpoints {
  const given = bridge()?.endpoints;
  return { update: text(given?.update), feedback: text(given?.feedback) };
}
