// Waiting in end-to-end tests: on a condition the page or the disk reaches, never on a guessed time.
// The page is read only through these: a wait for a value (`until`, `pageUntil`), an
// assertion made once the page shows it (`soon`), or a check that something keeps
// holding (`holds`).
import { expect } from 'vitest';

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it gives a value, which it returns; fails naming `what` past the timeout. */
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs = 30_000,
  everyMs = 100,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value as T;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

/** Runs `script` in the page until it answers a value, which it returns; fails naming `what` past the timeout. */
export function pageUntil<T>(
  page: { script<U>(source: string): Promise<U> },
  what: string,
  script: string,
  timeoutMs = 60_000,
  everyMs = 20,
): Promise<T> {
  return until(what, () => page.script<T>(script), timeoutMs, everyMs);
}

/**
 * Checks that `probe` keeps holding for `ms` (something that must not happen, such as a
 * window that must not show): fails naming `what` the first time it does not.
 */
export async function holds(what: string, probe: () => Promise<boolean> | boolean, ms: number, everyMs = 50): Promise<void> {
  const end = Date.now() + ms;
  do {
    if (!(await probe())) throw new Error(`no longer true: ${what}`);
    await sleep(everyMs);
  } while (Date.now() < end);
}

/**
 * An assertion on a read of the page, made once the page shows it: `read` is asked again
 * until the matcher holds; past the timeout the matcher's own failure is reported.
 *
 *   await soon(() => app.script('return document.title')).toBe('Velnor');
 */
export const soon = <T>(read: () => T | Promise<T>, message?: string, timeoutMs = 30_000) =>
  expect.poll(read, { timeout: timeoutMs, interval: 50, ...(message ? { message } : {}) });
