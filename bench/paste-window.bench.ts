// Large pastes in the real window, as the writer makes them: another program owns the
// desktop's clipboard (the tests' own owner, which serves every reader), Ctrl+V goes
// through the X server, and the page's thread is watched from the key to the frame that
// shows the paste: the longest a key or a click would have waited (a message the page
// posts to itself again and again), beside the whole time, and each wait of a second and
// more with the paragraphs drawn when it ended. Three pastes: 16.5 MB of HTML (2,800
// paragraphs) into an open book, one paragraph of a million characters with 12,232 italic
// runs into an open book, and the same 16.5 MB into the library (read to the import's
// summary). With VELNOR_BENCH_PROFILE=1 WebKit's timeline and the script profiler's samples
// are taken as well, and the records and functions that held the thread longest are
// printed; VELNOR_BENCH_PROFILE_AT="8,34" takes them from 8 s to 34 s after the key only
// (a whole long paste is too much for the profiler). VELNOR_BENCH_RUNS (default 2);
// VELNOR_BENCH_CASES picks cases by name ("book,paragraph,library"). VELNOR_BIN names the
// binary (the test tools beside it serve the clipboard). Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/paste-window.bench.ts
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { installWatchdog } from '../ui/editor/testing/watchdog';
import { binary, removeTree, startApp } from '../tests/e2e/harness';
import { newBook } from '../tests/e2e/writer';
import { pastedBook as book, pastedSentence as sentence } from '../tests/e2e/pasted-book';
import { sleep } from '../tests/e2e/wait';
import { openBookThrough, startInspected, typeThrough, until, type Inspector } from './heap-snapshot';
import { processOfHome } from './threads';
import { describeSamples, describeTotals, flatten, recordTimeline, type TimelineRecord } from './timeline';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 2);
const profile = process.env.VELNOR_BENCH_PROFILE === '1';
/** VELNOR_BENCH_PROFILE_AT="10,40": only the seconds from 10 to 40 after the key are profiled. */
const profileWindow = process.env.VELNOR_BENCH_PROFILE_AT ? (process.env.VELNOR_BENCH_PROFILE_AT.split(',').map(Number) as [number, number]) : null;
const chosen = (process.env.VELNOR_BENCH_CASES ?? 'book,paragraph,library').split(',');
/** How long a paste may take to show before the run fails. */
const pasteTimeout = 600_000;
const clipboardOwner = join(dirname(binary), 'test-tools', 'clipboard_owner');

/** One paragraph of about a million characters, `italics` of its sentences with an italic word. */
function paragraph(italics: number): { html: string; text: string; last: string } {
  const html: string[] = [];
  const text: string[] = [];
  let chars = 0;
  let n = 0;
  for (; chars < 1_000_000; n++) {
    const s = sentence(n);
    chars += s.length;
    text.push(s);
    html.push(n < italics ? s.replace(' pluie ', ' <i>pluie</i> ') : s);
  }
  return { html: `<html><body><p>${html.join('').trim()}</p></body></html>`, text: text.join('').trim(), last: sentence(n - 1).trim() };
}

interface Case {
  name: string;
  what: string;
  make: () => { html: string; text: string; last: string };
  where: 'book' | 'library';
}

const cases: Case[] = [
  { name: 'book', what: '16.5 MB of HTML (2,800 paragraphs) into an open book', make: () => book(2_800, 100), where: 'book' },
  { name: 'paragraph', what: 'one paragraph of 1 M characters with 12,232 italic runs into an open book', make: () => paragraph(12_232), where: 'book' },
  { name: 'library', what: '16.5 MB of HTML (2,800 paragraphs) into the library', make: () => book(2_800, 100), where: 'library' },
];

/** Owns the clipboard with `html` and `text` until the answer's stop. */
async function own(folder: string, html: string, text: string): Promise<ChildProcess> {
  writeFileSync(join(folder, 'paste.html'), html);
  writeFileSync(join(folder, 'paste.txt'), text);
  const owner = spawn(clipboardOwner, [join(folder, 'paste.html'), join(folder, 'paste.txt')], { stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise<void>((resolve, reject) => {
    owner.stdout!.on('data', (chunk: Buffer) => chunk.toString().includes('owning') && resolve());
    owner.once('exit', (code) => reject(new Error(`the clipboard owner ended (${code})`)));
  });
  return owner;
}

/** Brings the application's window to the front, so that the keys go to it. */
function activate(pid: number): void {
  const windows = spawnSync('xdotool', ['search', '--pid', String(pid)], { encoding: 'utf8', timeout: 10_000 }).stdout.split(/\s+/).filter(Boolean);
  for (const id of windows) {
    if (/_NET_WM_WINDOW_TYPE_(NORMAL|DIALOG)\b/.test(spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', timeout: 10_000 }).stdout ?? '')) {
      spawnSync('xdotool', ['windowactivate', '--sync', id], { stdio: 'ignore', timeout: 10_000 });
    }
  }
}

// In the page: starts the watchdog, and settles once `shown` holds and a frame is drawn
// after it, to the longest wait and the time from the start.
const watchUntil = (shown: string) => `(() => {
  if (!window.__watchdog) (${installWatchdog.toString()})();
  window.__watchdog.start();
  const start = performance.now();
  // The waits of a second and more: when each ended and how many paragraphs were drawn then.
  const gaps = [];
  let last = start;
  let watching = true;
  const beat = () => {
    const now = performance.now();
    if (now - last >= 1000) gaps.push((now - last).toFixed(0) + ' ms ending at ' + ((now - start) / 1000).toFixed(1) + ' s with ' + document.querySelectorAll('.manuscript [data-kelto-root] [data-block-id]').length + ' paragraphs drawn');
    last = now;
    if (watching) setTimeout(beat, 50);
  };
  beat();
  return new Promise((resolve) => {
    const check = () => {
      if (!(${shown})) return setTimeout(check, 250);
      requestAnimationFrame(() => {
        const ms = performance.now() - start;
        watching = false;
        resolve({ ...window.__watchdog.stop(), ms, gaps });
      });
    };
    setTimeout(check, 100);
  });
})()`;

// The last paragraphs drawn (a read of the whole manuscript's text would itself hold the
// thread for long).
const lastDrawn = `(() => { const all = document.querySelectorAll('.manuscript [data-kelto-root] [data-block-id]'); return [...all].slice(-3).map((b) => b.textContent).join(' '); })()`;
const shownInBook = (last: string) => `${lastDrawn}.includes(${JSON.stringify(last)})`;
const shownInLibrary = `document.querySelector('.new-row')?.dataset.import === 'ready'`;

/** A HOME whose library holds one empty book, made through the application itself. */
async function homeWithBook(): Promise<{ home: string; id: string }> {
  const setup = await startApp();
  await newBook(setup, 'Grand');
  const [entry] = await setup.invoke<{ id: string }[]>('library_list');
  await setup.stop({ keepHome: true });
  return { home: setup.home, id: entry.id };
}

async function paste(c: Case, folder: string): Promise<{ longest: number; ms: number; samples: string }> {
  const made = c.make();
  const { home, id } = await homeWithBook();
  const owner = await own(folder, made.html, made.text);
  const { inspector, stop } = await startInspected(home);
  try {
    const evaluate = (s: string) => inspector.evaluate(s);
    if (c.where === 'book') {
      await openBookThrough(evaluate, id);
      await typeThrough(evaluate, 'Début ');
    } else {
      await until(async () => (await evaluate(`performance.getEntriesByName('velnor:start:prepared').length > 0`)) === true, 60_000, 'the start prepared');
      await evaluate(`document.activeElement?.blur?.()`);
    }
    await sleep(3_000);
    const pid = processOfHome('velnor', home);
    if (!pid) throw new Error('no velnor process');
    activate(pid);
    const shown = c.where === 'book' ? shownInBook(made.last) : shownInLibrary;
    const watched = record(inspector, watchUntil(shown));
    await sleep(500);
    spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v'], { stdio: 'ignore', timeout: 10_000 });
    const progress = setInterval(() => {
      void inspector
        .evaluate<string>(`(${lastDrawn}.match(/Phrase \\d+/g) ?? []).slice(-1) + ' drawn last of ' + document.querySelectorAll('.manuscript [data-kelto-root] [data-block-id]').length + ' blocks, status ' + (document.querySelector('.status')?.textContent ?? '') + ', import ' + (document.querySelector('.new-row')?.dataset.import ?? '')`)
        .then((s) => console.log(`  ${c.name}: ${s}`), () => undefined);
    }, 15_000);
    // A window of the paste recorded on its own (a whole long paste is too much for the profiler).
    const part = profileWindow ? sleep(profileWindow[0] * 1000).then(() => recordTimeline<void>(inspector, `new Promise((r) => setTimeout(r, ${(profileWindow[1] - profileWindow[0]) * 1000}))`, true, pasteTimeout)) : null;
    const { value, samples, records } = await watched.finally(() => clearInterval(progress));
    if (part) {
      const recorded = await part;
      console.log(`  ${c.name}, from ${profileWindow![0]} s to ${profileWindow![1]} s after the key: ${describeTotals(recorded.records)}\n  records of 50 ms and more:\n${longRecords(recorded.records)}\n  ${describeSamples(recorded.samples, -Infinity, Infinity, 40)}`);
    }
    if (value.gaps?.length) console.log(`  ${c.name}, waits of a second and more: ${value.gaps.join('; ')}`);
    return { longest: value.longest, ms: value.ms, samples: profile ? `${describeTotals(records)}\n  records of 50 ms and more:\n${longRecords(records)}\n  ${describeSamples(samples, -Infinity, Infinity, 30)}` : '' };
  } finally {
    await stop();
    owner.kill();
    removeTree(home);
  }
}

interface Watched {
  longest: number;
  ms: number;
  gaps?: string[];
}

function record(inspector: Inspector, expression: string) {
  if (profile) return recordTimeline<Watched>(inspector, expression, true, pasteTimeout);
  return inspector.evaluate<Watched>(expression, true, pasteTimeout).then((value) => ({ value, samples: [], records: [] as TimelineRecord[] }));
}

/** The records of at least 50 ms, indented by depth, from the first record's start. */
function longRecords(records: TimelineRecord[]): string {
  const flat = flatten(records);
  const t0 = flat[0]?.record.startTime ?? 0;
  return flat
    .filter(({ record }) => ((record.endTime ?? record.startTime) - record.startTime) * 1000 >= 50)
    .map(({ record, depth }) => `    ${'  '.repeat(depth)}${((record.startTime - t0) * 1000).toFixed(0)} +${(((record.endTime ?? record.startTime) - record.startTime) * 1000).toFixed(0)} ${record.type} ${String(record.data?.type ?? record.data?.scriptName ?? '').split('/').pop()}`)
    .join('\n');
}

test('large pastes in the real window: the longest wait of the page’s thread', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'velnor-paste-bench-'));
  try {
    for (const c of cases.filter((c) => chosen.includes(c.name))) {
      const figures: string[] = [];
      for (let r = 0; r < runs; r++) {
        const got = await paste(c, folder);
        figures.push(`longest ${got.longest.toFixed(0)} ms in ${(got.ms / 1000).toFixed(1)} s`);
        if (got.samples) console.log(`${c.what}, run ${r + 1}:\n  ${got.samples}`);
      }
      console.log(`${c.what}: ${figures.join('; ')}`);
    }
  } finally {
    removeTree(folder);
  }
}, 1_800_000);
