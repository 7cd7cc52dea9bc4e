// The book view in the real application: a book of 250,000 words in 300 chapters of
// scenes, opened from the library window. Key to frame while typing in the middle of
// the book, the hidden re-layout of a face change (Alt+digit), and the frames of a
// scroll through the whole book, 400 px a frame. Prints the figures; asserts nothing
// about speed. For each frame over 33 ms it prints what every thread of the application,
// its web process and the display server ran and waited within it; with
// VELNOR_BENCH_PERF=<file> (perf installed, as root) also the page's thread's stacks
// sampled by perf within each long frame and within the others.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/book-window.bench.ts
import { test } from 'vitest';
import { Key } from 'selenium-webdriver';
import { frameBook } from '../ui/lib/framing';
import { startApp } from '../tests/e2e/harness';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { miniBrowserDriver, serveFolder } from './pages';
import { CHAPTERS, describeMoves, describeTurn, LONG_TURNS, longFrames, makeBook, SCROLL_STEPS, WORDS, type LongTurn, type Scroll } from './book-scroll';
import { describeStacks, describeThreadTimes, mainThread, processNamed, recordStacks, sampleThreads, stacksIn, threadTimes, type WatchedProcess } from './threads';
import { median, webProcessesOf } from './processes';
import { caretInTheMiddle } from './caret';

const KEYS = Number(process.env.VELNOR_BENCH_KEYS ?? 200);
const FACES = ['2', '3', '1', '4', '5', '2', '1', '3', '2', '1'];

/** The floor's scroll, with the median run and wait of its page's thread per frame (ms). */
async function floorScroll(texts: string[]): Promise<Scroll & { thread?: string }> {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-scroll-floor-'));
  const body = texts.filter((t) => t).map((t) => `<p>${t.replace(/[<&]/g, ' ')}</p>`).join('');
  writeFileSync(
    join(dir, 'index.html'),
    `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0;height:100%} .sheet{height:100%;overflow-y:auto} .col{width:640px;margin:0 auto;padding:128px 48px 45vh;font:17px/1.7 Georgia,serif} p{margin:0;text-indent:1.6em}</style></head><body><div class="sheet"><div class="col">${body}</div></div></body></html>`,
  );
  const site = await serveFolder(dir);
  const mini = await miniBrowserDriver();
  try {
    const driver = await mini.connect();
    try {
      await driver.manage().window().setRect({ width: 1280, height: 800 });
      await driver.get(`${site.origin}/`);
      await new Promise((r) => setTimeout(r, 1500));
      await driver.manage().setTimeouts({ script: 300_000 });
      const [pid] = webProcessesOf('MiniBrowser', mini.home);
      const stop = pid ? sampleThreads([{ name: 'web', pid }]) : null;
      const scroll = await driver.executeAsyncScript<Scroll>(SCROLL_STEPS);
      const sampled = await stop?.();
      if (!sampled) return scroll;
      const key = mainThread({ name: 'web', pid });
      const per = scroll.frames.slice(0, -1).map((_, i) => threadTimes(sampled.samples, scroll.starts[i] + scroll.clock, scroll.starts[i + 1] + scroll.clock).get(key));
      const mid = (k: 'run' | 'wait') => median(per.map((t) => t?.[k] ?? 0)).toFixed(1);
      return { ...scroll, thread: `its page's thread per frame, medians of run/wait: ${mid('run')}/${mid('wait')} ms` };
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
    await site.close();
  }
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length})`;
};

// In the page: the caret in a paragraph in the middle of the book, and per key the time
// from its keydown to the frame that shows it (the first animation frame after the input)
// and to the end of that frame's rendering (a message posted from that frame).
const WATCH_KEYS = `${caretInTheMiddle}
  const frame = [], painted = [];
  let t0 = 0;
  const channel = new MessageChannel();
  let sent = 0;
  channel.port1.onmessage = (e) => painted.push(performance.now() - e.data);
  window.addEventListener('keydown', () => (t0 = performance.now()), true);
  root.addEventListener('beforeinput', () => {
    const start = t0;
    requestAnimationFrame(() => {
      frame.push(performance.now() - start);
      channel.port2.postMessage(start);
    });
  });
  window.__bench = { frame, painted };
`;

test(`book view of ${WORDS} words in ${CHAPTERS} chapters, in the window`, async () => {
  const { bytes: snapshot, texts } = makeBook();
  console.log(`book: ${(snapshot.length / 1e6).toFixed(1)} MB snapshot`);
  const setup = await startApp();
  const id = '5a2b7c9d-1e3f-4a6b-8c0d-2e4f6a8b0c1d';
  const manifest = { format: 1, schema: 3, id, title: 'Le Long Été', words: WORDS, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
  await setup.invoke('book_create', frameBook(manifest, snapshot));
  await setup.stop({ keepHome: true });
  const app = await startApp({ home: setup.home });
  try {
    await app.driver.wait(async () => app.script<boolean>(`return !!document.querySelector('.row .title')`), 30_000);
    const opened = performance.now();
    for (let i = 0; i < 20 && !(await app.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] .kelto-paragraph')`)); i++) {
      await app.script(`document.querySelector('.row .title')?.click()`);
      await new Promise((r) => setTimeout(r, 500));
    }
    await app.driver.wait(
      async () => app.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] .kelto-paragraph')`),
      60_000,
    );
    console.log(`opened in ${(performance.now() - opened).toFixed(0)} ms (from the first click, through WebDriver)`);
    // Let the opening's own save and the first layouts pass.
    await new Promise((r) => setTimeout(r, 3000));
    await app.script(WATCH_KEYS);
    const editable = await app.driver.switchTo().activeElement();
    for (let i = 0; i < KEYS; i++) await editable.sendKeys(i % 6 === 5 ? ' ' : 'e');
    await new Promise((r) => setTimeout(r, 500));
    const { frame, painted } = await app.script<{ frame: number[]; painted: number[] }>(`return window.__bench`);
    console.log(`key to next frame over ${frame.length} keys: ${stats(frame)}`);
    console.log(`key to the end of that frame: ${stats(painted)}`);

    const relayouts: number[] = [];
    const keyToFace: number[] = [];
    await app.script(`window.addEventListener('keydown', (e) => { if (e.altKey && /^Digit/.test(e.code)) window.__faceKey = performance.now(); }, true)`);
    for (const digit of FACES) {
      const before = await app.script<number>(`return performance.getEntriesByName('velnor:face:relayout').length`);
      await editable.sendKeys(Key.ALT, digit, Key.NULL);
      await app.driver.wait(async () => (await app.script<number>(`return performance.getEntriesByName('velnor:face:relayout').length`)) > before, 10_000);
      await app.driver.wait(async () => app.script<boolean>(`return document.querySelector('.manuscript').getAnimations().length === 0`), 10_000);
      const [duration, sinceKey] = await app.script<[number, number]>(
        `const m = performance.getEntriesByName('velnor:face:relayout').at(-1); return [m.duration, m.startTime + m.duration - window.__faceKey]`,
      );
      relayouts.push(duration);
      keyToFace.push(sinceKey);
    }
    console.log(`hidden re-layout of a face change: ${stats(relayouts)}`);
    console.log(`Alt+digit to the new face laid out (the 120 ms fade-out included): ${stats(keyToFace)}`);

    // From the top to the end, 400 px a frame: the time between frames (the display's
    // rate when nothing is late), and what is on the page meanwhile. (After the reading
    // position the last face change holds for 600 ms.)
    await new Promise((r) => setTimeout(r, 1000));
    await app.driver.manage().setTimeouts({ script: 300_000 });
    const rooms = `return performance.getEntriesByName('velnor:crdt:room').length`;
    const roomsBefore = await app.script<number>(rooms);
    // Every thread of the application, its web process and the display server, sampled
    // through the scroll: what ran (and what waited for a CPU) within each long frame.
    const watched: WatchedProcess[] = [{ name: 'ui', pid: app.pid }, ...webProcessesOf('velnor', app.home).map((pid) => ({ name: 'web', pid }))];
    const display = processNamed('Xvfb', process.env.DISPLAY);
    if (display) watched.push({ name: 'display', pid: display });
    const stopSampling = sampleThreads(watched);
    const web = watched.find((p) => p.name === 'web');
    const stopStacks = process.env.VELNOR_BENCH_PERF && web ? recordStacks(web.pid, process.env.VELNOR_BENCH_PERF) : null;
    const scroll = await app.driver.executeAsyncScript<Scroll>(SCROLL_STEPS);
    const { samples, names } = await stopSampling();
    const stacks = await stopStacks?.();
    const over = scroll.frames.filter((f) => f > 33).length;
    // The page's clock ticks in whole ms: a frame that missed one refresh reads 33 or 34 ms,
    // one that missed two or more reads 50 ms or more.
    const missedMore = (frames: number[]) => frames.filter((f) => f > 40).length;
    console.log(`scrolling the whole book (${(scroll.height / 1000).toFixed(0)} thousand px) by 400 px a frame: ${stats(scroll.frames)}; frames over 33 ms: ${over} (over 40 ms, two refreshes missed or more: ${missedMore(scroll.frames)}); at most ${scroll.most} blocks on the page; a view of ${scroll.view.join(' × ')}`);
    if (over) console.log(`  the frames over 33 ms: ${longFrames(scroll)}`);
    console.log(`  the text at the view's top moved other than by the scroll, between two painted frames: ${describeMoves(scroll)}`);
    // Each thread's ms on a CPU / ms waiting for one, within the frame.
    const mains = watched.map(mainThread);
    const frameAt = (i: number) => [scroll.starts[i] + scroll.clock, scroll.starts[i + 1] + scroll.clock] as const;
    scroll.frames.forEach((f, i) => {
      if (f > 33 && i + 1 < scroll.starts.length) console.log(`    #${i + 1} ${f.toFixed(0)} ms, threads' run/wait ms: ${describeThreadTimes(samples, names, ...frameAt(i), mains)}`);
    });
    // The view's drawing turns of 10 ms or more, by what they spent their time on.
    const turns = await app.script<LongTurn[]>(`return ${LONG_TURNS(scroll.starts[0])}`);
    console.log(`  the view's turns of 10 ms or more: ${turns.length}${turns.length ? `: ${turns.map(describeTurn).join('; ')}` : ''}`);
    const short = scroll.frames.map((_, i) => i).filter((i) => scroll.frames[i] <= 33 && i + 1 < scroll.starts.length);
    const mid = (key: string, k: 'run' | 'wait' | 'faults') => median(short.map((i) => threadTimes(samples, ...frameAt(i)).get(key)?.[k] ?? 0)).toFixed(k === 'faults' ? 0 : 1);
    console.log(`  the other frames, medians of run/wait ms: ${mains.map((k) => `${k.split(':')[0]} ${names[k] ?? k} ${mid(k, 'run')}/${mid(k, 'wait')} (${mid(k, 'faults')} page faults)`).join(', ')} (${samples.length} samples)`);
    if (stacks) {
      const long = scroll.frames.map((_, i) => i).filter((i) => scroll.frames[i] > 33 && i + 1 < scroll.starts.length);
      const found = stacksIn(stacks, [...long.map(frameAt), ...short.map(frameAt)] as [number, number][]);
      long.forEach((i, k) => console.log(`    #${i + 1} ${scroll.frames[i].toFixed(0)} ms, the page's thread: ${describeStacks(found[k])}`));
      console.log(`  the other frames, the page's thread: ${describeStacks(found.slice(long.length).flat())}`);
    }
    // Each time the engine's memory grew, room ahead is kept in it (a growth a page at a time made the page collect every second).
    console.log(`  room kept ahead in the engine's memory during the scroll: ${(await app.script<number>(rooms)) - roomsBefore} times`);
    // Each save's time on the page's thread, by share, as the open book measures it.
    const saveParts = await app.script<Record<string, number[]>>(
      `const parts = {}; for (const m of performance.getEntriesByType('measure')) if (m.name.startsWith('velnor:save:')) (parts[m.name.slice(12)] ??= []).push(m.duration); return parts;`,
    );
    if (Object.keys(saveParts).length) console.log(`the saves' time on the page (ms, save by save): ${Object.entries(saveParts).map(([part, ms]) => `${part} ${ms.map((m) => m.toFixed(0)).join('/')}`).join('; ')}`);
    const floor = await floorScroll(texts);
    const floorOver = floor.frames.filter((f) => f > 33).length;
    console.log(`the floor, the same text as plain paragraphs in MiniBrowser (${(floor.height / 1000).toFixed(0)} thousand px): ${stats(floor.frames)}; frames over 33 ms: ${floorOver} (over 40 ms: ${missedMore(floor.frames)}); a view of ${floor.view.join(' × ')}${floor.thread ? `; ${floor.thread}` : ''}`);
    if (floorOver) console.log(`  the floor's frames over 33 ms: ${longFrames(floor)}`);
    console.log(`  the floor's text at the view's top moved other than by the scroll: ${describeMoves(floor)}`);
  } finally {
    await app.stop();
    setup.cleanup();
  }
});
