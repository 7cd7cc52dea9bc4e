// A book opened as the writer opens it, timed as the writer feels it: its row chosen, a real
// pointer click through the X server on its title once the pile rests on it, and from that
// click's `mousedown` to the frame after the manuscript holds a screenful of text, with the
// pile's pause and the opening's marks.
import { spawnSync } from 'node:child_process';
import { pileEngine } from '../ui/library/pile/settings';
import type { VelnorApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';

/** A screenful of text: what a writer reads at once in the window. */
export const screenful = 2000;
/** The pile's pause before a book replaces the library, as set (ms): the figures are given without it. */
export const openDelayMs = pileEngine.openDelay * 1000;

export interface Press {
  /** From the mousedown to the frame after a screenful of text (ms). */
  total: number;
  /** The pile's pause as it ran, from its start to its timer's end (ms), 0 when there was none. */
  pause: number;
  /** From the mousedown to the frame after the first text of the book came on the page (ms). */
  shown: number;
  /** From the mousedown's own time to its capture listener. */
  heard: number;
  /** From the mousedown to the pause's start: the click's own handling. */
  toPause: number;
  /** The opening's marks, from the mousedown (ms). */
  marks: Record<string, number>;
}

/**
 * Clicks the book's title with the real pointer once its row is chosen and the pile
 * rests on it, and answers the times the page took from that click's mousedown.
 */
export async function pressOpening(app: VelnorApp, id: string): Promise<Press> {
  const title = `document.querySelector('.row[data-id="${id}"] .title')`;
  await pageUntil(app, 'the book’s row', `return !!${title}`);
  // The engine's warm-up on the library is done, as at a click some seconds after the start.
  await pageUntil(app, 'the warm-up', `return performance.getEntriesByName('velnor:engine:warmed').length > 0`);
  await pageUntil(app, 'the row chosen', `const el = ${title}; if (!el) return false; if (!el.closest('.row').classList.contains('selected')) el.click(); return el.closest('.row').classList.contains('selected')`);
  // The pile turns to the chosen book; the press comes once it rests.
  await sleep(1500);
  const at = await app.script<{ x: number; y: number }>(`
    const box = ${title}.getBoundingClientRect();
    window.__press = null;
    const seen = performance.getEntriesByType('mark').length;
    addEventListener('mousedown', (e) => {
      // The event's own time: when the web process took it from the X server.
      const down = e.timeStamp;
      const heard = performance.now() - down;
      let shown = null;
      const watch = new MutationObserver(() => {
        const root = document.querySelector('.manuscript [data-kelto-root]');
        // The first frame with text of the book on the page (what the caret's place shows of it).
        if (root && shown === null && root.textContent.length > 0) {
          shown = -1;
          requestAnimationFrame(() => (shown = performance.now() - down));
        }
        if (!root || root.textContent.length < ${screenful}) return;
        watch.disconnect();
        requestAnimationFrame(() => {
          const marks = performance.getEntriesByType('mark').slice(seen).filter((m) => m.name.startsWith('velnor:open:'));
          window.__press = { total: performance.now() - down, shown, heard, marks: Object.fromEntries(marks.map((m) => [m.name.slice(12), m.startTime - down])) };
        });
      });
      watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    }, { capture: true, once: true });
    return { x: Math.round(window.screenX + box.left + Math.min(40, box.width / 2)), y: Math.round(window.screenY + box.top + box.height / 2) };`);
  spawnSync('xdotool', ['mousemove', String(at.x), String(at.y)], { stdio: 'ignore', timeout: 10_000 });
  await sleep(400);
  spawnSync('xdotool', ['click', '1'], { stdio: 'ignore', timeout: 10_000 });
  const got = await pageUntil<{ total: number; shown: number; heard: number; marks: Record<string, number> }>(app, 'a screenful of the manuscript', `return window.__press`, 120_000);
  const { pause, paused } = got.marks;
  return { total: got.total, shown: got.shown, heard: got.heard, marks: got.marks, pause: pause !== undefined && paused !== undefined ? paused - pause : 0, toPause: pause ?? 0 };
}

