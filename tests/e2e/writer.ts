// What several end-to-end suites do as a writer would in the real window: find a row of
// the library, open a book by clicking it, type in the manuscript, wait for a condition.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { deflateSync } from 'node:zlib';
import { By, Key, type WebElement } from 'selenium-webdriver';
import type { VelnorApp } from './harness';
import { openByClick, rowOf } from './books';
import { sleep, until } from './wait';
export { backToLibrary, openByClick, rowOf, statusOf, typeInManuscript } from './books';
export { sleep, until } from './wait';

/** The first element matching `css`, once there is one. */
export const element = (app: VelnorApp, css: string, timeoutMs?: number): Promise<WebElement> =>
  until(css, async () => (await app.driver.findElements(By.css(css)))[0], timeoutMs);

/** Keys typed where the focus is. */
export async function press(app: VelnorApp, ...keys: string[]): Promise<void> {
  await (await app.driver.switchTo().activeElement()).sendKeys(...keys);
}

/** Chords typed on the keyboard through the X server (xdotool), where the window's focus is. */
export const keys = (...chords: string[]) =>
  spawnSync('xdotool', ['key', '--clearmodifiers', ...chords], { stdio: 'ignore', timeout: 10_000 });

/** The open book's plan, shown with Ctrl+J typed from the manuscript, once its rows are drawn. */
export async function showPlan(app: VelnorApp): Promise<void> {
  activateWindow(app);
  await app.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
  keys('ctrl+j');
  await until('the plan’s rows', () => app.script<boolean>(`return !!document.querySelector('.plan:not(.hidden) [role="treeitem"][data-place]')`));
}

/** A new book made from the library window's title field. */
export async function newBook(app: VelnorApp, title: string): Promise<void> {
  const field = await element(app, 'input.title-field');
  await field.sendKeys(title, Key.RETURN);
  await rowOf(app, title);
}

/**
 * Brings the application's windows to the front, as the task bar does: the keyboard then
 * types into them. Only its own windows (shown or minimized) are asked: the toolkit's leader
 * window and its popups never become active, and a wait on them only runs out.
 */
export function activateWindow(app: VelnorApp): void {
  const windows = spawnSync('xdotool', ['search', '--pid', String(app.pid)], { encoding: 'utf8', timeout: 10_000 }).stdout.split(/\s+/).filter(Boolean);
  const own = (id: string) =>
    /_NET_WM_WINDOW_TYPE_(NORMAL|DIALOG)\b/.test(spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', timeout: 10_000 }).stdout ?? '');
  for (const id of windows.filter(own)) spawnSync('xdotool', ['windowactivate', '--sync', id], { stdio: 'ignore', timeout: 10_000 });
}

/** The real pointer (xdotool): moves, presses and releases through the X server. */
export const pointer = (...args: string[]) => spawnSync('xdotool', args, { stdio: 'ignore', timeout: 10_000 });

/** A point of the page on the screen, for the real pointer. */
export async function screenAt(app: VelnorApp, x: number, y: number): Promise<string[]> {
  const [left, top] = await app.script<number[]>('return [window.screenX, window.screenY]');
  return [String(Math.round(left + x)), String(Math.round(top + y))];
}

/** A click of the real pointer at a point of the page. */
export const clickAt = async (app: VelnorApp, at: { x: number; y: number }) => pointer('mousemove', ...(await screenAt(app, at.x, at.y)), 'click', '1');

/** A drag of a plan row with the real pointer, released once the plan shows where the row would land. */
export async function dragInPlan(app: VelnorApp, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  pointer('mousemove', ...(await screenAt(app, from.x, from.y)));
  pointer('mousedown', '1');
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    pointer('mousemove', ...(await screenAt(app, from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps)));
    await sleep(30);
  }
  await until('the drop line', () => app.script<boolean>(`return !!document.querySelector('.plan .drop-line')`));
  pointer('mouseup', '1');
}

/** A key held down on the keyboard for `ms` (xdotool): it repeats at the keyboard's own pace until released. */
export async function holdKey(key: string, ms: number): Promise<void> {
  spawnSync('xdotool', ['keydown', key], { stdio: 'ignore', timeout: 10_000 });
  try {
    await sleep(ms);
  } finally {
    spawnSync('xdotool', ['keyup', key], { stdio: 'ignore', timeout: 10_000 });
  }
}

const clipboardHolders: ChildProcess[] = [];
process.once('exit', () => {
  for (const p of clipboardHolders.splice(0)) p.kill();
});

/**
 * Puts `data` on the desktop's clipboard under the one target `type`, as another program
 * offers it (xclip keeps it there until another program takes the clipboard); resolves
 * once the clipboard offers it.
 */
export async function offerClipboard(type: string, data: string | Buffer): Promise<void> {
  for (const p of clipboardHolders.splice(0)) p.kill();
  const holder = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  clipboardHolders.push(holder);
  holder.stdin!.end(data);
  await until(`the clipboard offering ${type}`, () =>
    spawnSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 5_000 }).stdout.split('\n').includes(type),
  );
}

/** A PNG of one colour. */
export function png(width: number, height: number, rgb: [number, number, number]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** Clicks, in the page, the element that `find` (page code giving it, or null) names, once it is drawn. */
export const clickWhenDrawn = (app: VelnorApp, what: string, find: string): Promise<boolean> =>
  until(what, () => app.script<boolean>(`const el = ${find}; if (!el) return false; el.click(); return true;`));
