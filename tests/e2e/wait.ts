// Waiting in end-to-end tests: on a condition the page or the disk reaches, never on a guessed time.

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
