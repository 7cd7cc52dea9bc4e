// A watchdog of a test page's main thread: a message the page posts to itself, again
// and again; the longest wait between two of them is the longest a key or a click
// would have waited. It reads the real clock (what it measures is time) but waits on
// nothing: the test waits on its own condition and then reads the figure.
import type { Page } from 'playwright-core';

/** The page's side, as source: installs `window.__watchdog` with `start`, `read` and `stop`. */
export function installWatchdog(): void {
  const watch = { running: false, longest: 0, last: 0, pings: 0 };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (!watch.running) return;
    const now = performance.now();
    watch.longest = Math.max(watch.longest, now - watch.last);
    watch.last = now;
    watch.pings++;
    channel.port2.postMessage(null);
  };
  (window as unknown as { __watchdog: unknown }).__watchdog = {
    start() {
      watch.running = true;
      watch.longest = 0;
      watch.pings = 0;
      watch.last = performance.now();
      channel.port2.postMessage(null);
    },
    stop() {
      watch.running = false;
      return { longest: Math.max(watch.longest, performance.now() - watch.last), pings: watch.pings };
    },
  };
}

export interface Watched {
  /** The longest time the page's main thread left a message waiting, in milliseconds. */
  longest: number;
  pings: number;
}

/** Starts the page's watchdog (installing it first when the page has none). */
export async function startWatchdog(page: Page): Promise<void> {
  await page.evaluate(`(() => { if (!window.__watchdog) (${installWatchdog.toString()})(); window.__watchdog.start(); })()`);
}

export function stopWatchdog(page: Page): Promise<Watched> {
  return page.evaluate(() => (window as unknown as { __watchdog: { stop(): Watched } }).__watchdog.stop());
}

/**
 * The bound a test holds the longest gap to. The window's aim is 100 ms and the slices
 * are a sixth of that, but a loaded machine (a test run beside builds) has shown gaps
 * near 400 ms from the test's own 20 MB strings and collections; a freeze (a whole
 * reading, analysis or insertion in one go) is ten seconds or more, so this bound still
 * catches one and never fails on a busy machine.
 */
export const freezeBoundMs = 1500;
