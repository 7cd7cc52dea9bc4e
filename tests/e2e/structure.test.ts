// The book's structure in the real window: chapters dragged in the plan with the real
// pointer and moved back with the keyboard, a book goal typed in the island and a place
// goal set from its count, chapters placed from the drawer, all still there after a
// restart; a book written on another computer asks whose it is. The island, the plan
// and the question are checked for accessibility faults.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { LoroDoc, LoroText, type LoroTreeNode } from 'loro-crdt';
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { frameSave } from '../../ui/lib/framing';
import { WritingJournal } from '../../ui/structure/journal';
import { backToLibrary, createBook, openByClick, sharedHome, sleep, statusOf, until, type Entry } from './books';
import { startApp, type VelnorApp } from './harness';
import { soon } from './wait';
import { clickWhenDrawn, press } from './writer';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** A book document of chapters, each with its paragraphs. */
function bookOf(chapters: [string, string[]][]): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const text = (node: LoroTreeNode, value: string) => node.data.setContainer('text', new LoroText()).insert(0, value);
  for (const [title, paragraphs] of chapters) {
    const chapter = tree.createNode();
    chapter.data.set('type', 'region');
    chapter.data.set('regionType', 'chapter');
    chapter.data.set('uid', `u:${chapter.id}`);
    text(chapter, title);
    for (const words of paragraphs) {
      const p = tree.createNode(chapter.id);
      p.data.set('type', 'paragraph');
      p.data.set('uid', `u:${p.id}`);
      text(p, words);
    }
  }
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

const manifestOf = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });

/** The chapter titles of the open manuscript, in order. */
const chapterTitles = (app: VelnorApp) =>
  app.script<string[]>(`return [...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"] > .kelto-region-seam .kelto-region-title')].map((t) => t.textContent.trim())`);

/** Whether every chapter of the manuscript bears the mark of its kind the book view gives it. */
const kindsMarked = `const chapters = [...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"]')];
  return chapters.length > 0 && chapters.every((c) => c.getAttribute('data-velnor-kind') === 'chapter');`;

/** Waits until no transition or animation of a finite length runs inside an element. */
const animationsDone = (app: VelnorApp, selector: string) =>
  until(`the views under ${selector} at rest`, () =>
    app.script<boolean>(
      `const root = document.querySelector(arguments[0]);
       return !!root && root.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);`,
      selector,
    ),
  );

/** Accessibility faults inside an element, as "rule: target" lines. */
async function axeFaults(app: VelnorApp, selector: string): Promise<string[]> {
  await animationsDone(app, selector);
  // The page's policy allows no eval: the checker comes in as a script of the driver.
  if (!(await app.script<boolean>('return !!window.axe'))) await app.script(`${axeSource}\n;return true;`);
  return app.driver.executeAsyncScript<string[]>(
    `const [selector, done] = arguments;
     window.axe.run(document.querySelector(selector), { resultTypes: ['violations'] }).then(
       (r) => done(r.violations.flatMap((v) => v.nodes.map((n) => v.id + ': ' + n.target.join(' ') + ' ' + (n.failureSummary || '').replace(/\s+/g, ' ')))),
       (e) => done(['axe failed: ' + e]));`,
    selector,
  );
}

/** Moves the real pointer from one point of the page to another with the button held. */
async function dragOnScreen(app: VelnorApp, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  const [left, top] = await app.script<number[]>('return [window.screenX, window.screenY]');
  const pointer = (...args: (string | number)[]) => spawnSync('xdotool', args.map(String), { stdio: 'ignore' });
  pointer('mousemove', left + from.x, top + from.y);
  await sleep(150);
  pointer('mousedown', 1);
  await sleep(150);
  const steps = 16;
  for (let i = 1; i <= steps; i++) {
    pointer('mousemove', Math.round(left + from.x + ((to.x - from.x) * i) / steps), Math.round(top + from.y + ((to.y - from.y) * i) / steps));
    await sleep(40);
  }
  // Released only once the plan shows where the row would land.
  await until('the drop line', () => app.script<boolean>(`return !!document.querySelector('.plan .drop-line')`));
  pointer('mouseup', 1);
}

const rowCentre = (app: VelnorApp, name: string) =>
  app.script<{ x: number; y: number; top: number } | null>(
    `const row = [...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === arguments[0]);
     if (!row) return null;
     const b = row.getBoundingClientRect();
     return { x: Math.round(b.left + 60), y: Math.round(b.top + b.height / 2), top: Math.round(b.top) };`,
    name,
  );

/** Page code: the block id holding the caret, or ''. */
const caretBlock = `((n) => ((n?.nodeType === 1 ? n : n?.parentElement)?.closest('[data-block-id]')?.dataset.blockId ?? ''))(getSelection().anchorNode)`;

const saved = (app: VelnorApp) => until('the save', async () => (await statusOf(app)) === 'saved');

describe('the structure of a book in the window', () => {
  const home = sharedHome('structure');
  const planId = '5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b';
  const elsewhereId = '6a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d';
  const foreign = 'f'.repeat(32);

  it('reorders, places and sets goals, and keeps them across a restart', async () => {
    // The books are made first: the library lists what it finds when it starts.
    const setup = await startApp({ home });
    try {
      await createBook(setup, manifestOf(planId, 'Le Plan'), bookOf([['Alpha', ['Le vent tournait sur la lande.']], ['Beta', ['Marthe regardait la mer monter.']]]));
      const journal = new WritingJournal(foreign);
      journal.setAuthor('Élise Marrec');
      journal.append({ v: 1, k: 'stretch', from: 1_760_000_000_000, to: 1_760_000_600_000, offset: 60, written: 120, pasted: 0, removed: 0, ms: 600_000 });
      const snapshot = bookOf([['Un', ['Il pleuvait.']]]);
      const created = await createBook(setup, manifestOf(elsewhereId, 'Ailleurs'), snapshot);
      await setup.invoke<Entry>('book_save_with_entries', frameSave(created.manifest, snapshot, { [journal.entryName]: journal.toBytes() }));
    } finally {
      await setup.stop({ keepHome: true });
    }

    const app = await startApp({ home });
    try {
      await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
      await openByClick(app, 'Le Plan');
      await until('the manuscript', async () => (await chapterTitles(app)).length === 2);

      // Ctrl+J shows the plan; the real pointer drags Beta above Alpha.
      await app.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
      await press(app, Key.chord(Key.CONTROL, 'j'));
      await until('the plan', () => app.script<boolean>(`return !!document.querySelector('.plan:not(.hidden)')`));
      await until('the rows', async () => (await rowCentre(app, 'Beta')) !== null);
      await animationsDone(app, '.plan'); // the panel has slid in: its rows stand where they are drawn
      const alpha = (await rowCentre(app, 'Alpha'))!;
      const beta = (await rowCentre(app, 'Beta'))!;
      await dragOnScreen(app, beta, { x: beta.x - 30, y: alpha.top + 3 });
      await until('the manuscript to follow the drop', async () => (await chapterTitles(app)).join() === 'Beta,Alpha');

      // The moved row keeps the focus: Alt+Down puts it back, Alt+Up again before the restart.
      await until('the focus on the moved row', () => app.script<boolean>(`return document.activeElement?.querySelector?.('.name')?.textContent === 'Beta'`));
      await press(app, Key.chord(Key.ALT, Key.ARROW_DOWN));
      await until('Beta back below', async () => (await chapterTitles(app)).join() === 'Alpha,Beta');
      await press(app, Key.chord(Key.ALT, Key.ARROW_UP));
      await until('Beta above again', async () => (await chapterTitles(app)).join() === 'Beta,Alpha');
      await until('the chapters marked with their kind', () => app.script<boolean>(kindsMarked));

      // A book goal typed in the island shows in its chip and ring.
      await clickWhenDrawn(app, 'the island', `document.querySelector('.island [role="button"]')`);
      const field = await until('the goal field', async () => (await app.driver.findElements({ css: '.island input' }))[0]);
      await field.sendKeys('1 000', Key.RETURN);
      await until('the goal chip', () => app.script<boolean>(`return !!document.querySelector('.island .chip') && document.querySelector('.island .ring').dataset.bare === undefined`));
      await soon(() => app.script<string>(`return document.querySelector('.island .chip').textContent`)).toBe('· 1% of the book');
      expect(await axeFaults(app, '.island')).toEqual([]);
      await press(app, Key.ESCAPE);

      // A place goal set from its count.
      await clickWhenDrawn(app, 'the count of Alpha', `[...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === 'Alpha')?.querySelector('[data-count]')`);
      const goal = await until('the goal popover', async () => (await app.driver.findElements({ css: '.goal-popover input' }))[0]);
      await goal.sendKeys('500', Key.RETURN);
      await until('the ring of Alpha', () =>
        app.script<boolean>(`return !!document.querySelector('.plan [data-place] .ring-slot svg')`),
      );
      expect(await axeFaults(app, '.plan')).toEqual([]);

      // A chapter placed from the drawer: +, C, Down, Enter.
      await clickWhenDrawn(app, 'the plan’s +', `document.querySelector('.plan .plus')`);
      await until('the drawer', () => app.script<boolean>(`return !!document.querySelector('.drawer.unfolded')`));
      await press(app, 'c');
      await until('placing', () => app.script<boolean>(`return document.querySelector('.manuscript').classList.contains('placing')`));
      await press(app, Key.ARROW_DOWN);
      await press(app, Key.RETURN);
      await until('the new chapter', async () => (await chapterTitles(app)).length === 3);
      await until('the new chapter marked with its kind', () => app.script<boolean>(kindsMarked));
      await soon(() => app.script<boolean>(`return document.querySelector('.manuscript').classList.contains('placing')`)).toBe(false);
      // The caret goes into the new chapter's title.
      await until('the caret in the new title', () =>
        app.script<boolean>(`const n = getSelection().anchorNode; return !!(n?.nodeType === 1 ? n : n?.parentElement)?.closest('.kelto-region-title.empty')`),
      );

      // Escape cancels another, and the caret comes back where it was.
      const before = await app.script<string>(`return ${caretBlock}`);
      await clickWhenDrawn(app, 'the plan’s +', `document.querySelector('.plan .plus')`);
      await until('the drawer', () => app.script<boolean>(`return !!document.querySelector('.drawer.unfolded')`));
      await press(app, 'c');
      await until('placing', () => app.script<boolean>(`return document.querySelector('.manuscript').classList.contains('placing')`));
      await press(app, Key.ESCAPE);
      await until('the caret back', () =>
        app.script<boolean>(
          `return !document.querySelector('.manuscript').classList.contains('placing') && document.activeElement?.matches('[data-kelto-root]') && ${caretBlock} === arguments[0]`,
          before,
        ),
      );
      await soon(() => chapterTitles(app)).toHaveLength(3);
      await saved(app);
    } finally {
      await app.stop({ keepHome: true });
    }

    const again = await startApp({ home });
    try {
      await openByClick(again, 'Le Plan');
      await until('the manuscript', async () => (await chapterTitles(again)).length === 3);
      await soon(async () => (await chapterTitles(again)).filter((t) => t !== '')).toEqual(['Beta', 'Alpha']);
      await until('the goal chip', () => again.script<boolean>(`return !!document.querySelector('.island .chip')`));
      await until('the plan and its ring', () => again.script<boolean>(`return !!document.querySelector('.plan:not(.hidden) [data-place] .ring-slot svg')`));
    } finally {
      await again.stop({ keepHome: true });
    }
  });

  it('asks whose a book written on another computer is, and keeps the answer', async () => {
    const app = await startApp({ home });
    try {
      await openByClick(app, 'Ailleurs');
      await until('the question', () => app.script<boolean>(`return !!document.querySelector('[role="dialog"][aria-modal="true"]')`));
      await soon(() => app.script<string>(`return document.querySelector('[role="dialog"] .row .name').textContent.trim()`)).toBe('Élise Marrec');
      expect(await axeFaults(app, '.question')).toEqual([]);
      await clickWhenDrawn(app, 'the answer “mine”', `document.querySelector('[role="dialog"] .row .mine')`);
      await until('the question gone', () => app.script<boolean>(`return !document.querySelector('[role="dialog"][aria-modal="true"]')`));
      await until('the identity file', async () => {
        const identity = JSON.parse(readFileSync(join(app.dataFolder, 'identity.json'), 'utf8')) as { mine: string[] };
        return identity.mine.includes(foreign);
      });
      await backToLibrary(app);
    } finally {
      await app.stop();
    }
  });
});
