// The plan panel mounted over a book editor: the keys of a row, the book's title renamed once per edit
// (Enter and the blur it causes are one, Escape renames nothing), and a row's goal
// popover committed when another row's count is clicked, as a press outside does.
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../../editor';
import { setCurrentI18n } from '../../lib/i18n/current';
import { I18n } from '../../lib/i18n/i18n.svelte';
import { setReportSink } from '../../lib/report';
import { boundRegionTypes } from '../bound-types';
import { Features } from '../features.svelte';
import { Goals } from '../goals.svelte';
import { Placement } from '../placement/placement.svelte';
import type { StructureBook } from '../structure-book';
import { blockWithText, bookEditor, bookOf, outline, tidy } from '../testing/book-editor';
import { installStorage } from '../testing/memory-storage';
import type { PlanPanelApp } from '../views-app';
import PlanPanel from './PlanPanel.svelte';

const twoChapters = `
  #chapter Alpha
    p Le vent tournait sur la lande.
  #chapter Beta
    p Marthe regardait la mer.`;

let view: ReturnType<typeof mount> | null = null;
let editor: Editor | null = null;
let goals: Goals;
let renames: [string, string][];
let refuse: boolean;
let reported: string[];
let uninstall: () => void;

beforeEach(() => {
  ({ uninstall } = installStorage());
  setCurrentI18n(new I18n({}));
  renames = [];
  refuse = false;
  reported = [];
  setReportSink((m) => reported.push(m));
  // Reduced motion: views leave at once, without animations the test would have to wait out.
  vi.spyOn(window, 'matchMedia').mockImplementation((query: string) => ({ matches: query.includes('reduce'), media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList);
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  goals?.stop();
  editor?.destroy();
  editor = null;
  document.body.innerHTML = '';
  setCurrentI18n(null);
  setReportSink(null);
  uninstall();
  vi.restoreAllMocks();
});

async function show(spec: string | Editor = twoChapters): Promise<void> {
  editor = typeof spec === 'string' ? await bookOf(spec) : spec;
  const regionTypes = boundRegionTypes(editor)!;
  goals = new Goals({ editor: editor });
  goals.load();
  const features = new Features();
  features.start();
  const i18n = new I18n({});
  const library = {
    rename: (id: string, title: string) => {
      renames.push([id, title]);
      return refuse ? Promise.reject(new Error('disk full')) : Promise.resolve();
    },
  };
  const app: PlanPanelApp = { features, i18n, library };
  const book = {
    id: 'b1',
    title: 'Le Plan',
    editor: editor,
    regionTypes,
    goals,
    session: null,
    caret: null,
    readCaret: () => {},
    placeCaret: () => Promise.resolve(),
  } as unknown as StructureBook;
  const placement = new Placement({ editor: editor, regionTypes });
  const target = document.createElement('div');
  document.body.append(target);
  view = mount(PlanPanel, { target, props: { app, book, placement, open: true, onGo: () => {} } });
  flushSync();
  await tick();
}

const $ = <E extends Element = HTMLElement>(selector: string) => document.querySelector<E>(selector);
const key = (target: Element, k: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
async function settle(): Promise<void> {
  flushSync();
  await tick();
}

async function startRename(text: string): Promise<HTMLInputElement> {
  $('.plan .head .title')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  await settle();
  const field = $<HTMLInputElement>('.plan input.rename')!;
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  return field;
}

describe('renaming the book from the plan’s title', () => {
  it.each([
    ['Enter, then the blur it causes: one rename', ['Enter', 'blur'], 'La Lande', [['b1', 'La Lande']]],
    ['a blur alone renames', ['blur'], 'La Lande', [['b1', 'La Lande']]],
    ['Escape, then its blur: nothing', ['Escape', 'blur'], 'La Lande', []],
    ['the same title, trimmed: nothing', ['Enter', 'blur'], '  Le Plan ', []],
    ['a blank title: nothing', ['Enter', 'blur'], '   ', []],
  ])('%s', async (_name, steps, typed, want) => {
    await show();
    const field = await startRename(typed);
    for (const step of steps) {
      if (step === 'blur') field.dispatchEvent(new FocusEvent('blur'));
      else key(field, step);
      flushSync();
    }
    await settle();
    expect(renames).toEqual(want);
    expect($('.plan input.rename')).toBeNull();
  });

  it('a rename the library refuses is reported, not lost in silence', async () => {
    await show();
    refuse = true;
    key(await startRename('La Lande'), 'Enter');
    await settle();
    await Promise.resolve();
    expect(reported).toEqual([expect.stringContaining('rename: disk full')]);
  });
});

describe('a row’s goal popover', () => {
  const countOf = (title: string) =>
    [...document.querySelectorAll<HTMLElement>('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === title)!.querySelector<HTMLElement>('[data-count]')!;
  const type = (text: string) => {
    const field = $<HTMLInputElement>('.goal-popover input')!;
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  const goalOf = (title: string) => goals.goalOf(editor!.regions.of(blockWithText(editor!, title).id)!);

  it('is committed when another row’s count opens its own', async () => {
    await show();
    countOf('Alpha').click();
    await settle();
    type('500');
    countOf('Beta').click();
    await settle();
    expect(goalOf('Alpha')).toBe(500);
    expect(goalOf('Beta')).toBeNull();
    expect(document.querySelectorAll('.goal-popover')).toHaveLength(1);
    expect($('.plan .row.editing .name')?.textContent).toBe('Beta');
  });

  it('is committed and closed by a second click on its own count; Escape keeps the goal', async () => {
    await show();
    countOf('Alpha').click();
    await settle();
    type('3 000');
    countOf('Alpha').click();
    await settle();
    expect(goalOf('Alpha')).toBe(3000);
    expect($('.plan .row.editing')).toBeNull();

    countOf('Alpha').click();
    await settle();
    type('10');
    key($('.goal-popover input')!, 'Escape');
    await settle();
    expect(goalOf('Alpha')).toBe(3000);
  });
});

describe('the keys of a place’s row', () => {
  const spec = `
    #chapter One
      p x
    #scene
      p s
    #chapter Two
      p y`;
  const indented = '#chapter One\n  p x\n  #scene\n    p s\n#chapter Two\n  p y';
  it.each([
    ['Tab indents a scene into the chapter before it', 's', { key: 'Tab' }, indented, true],
    ['Tab on a chapter after a place of its level changes nothing', 'Two', { key: 'Tab' }, null, true],
    ['Shift+Tab on a top-level place changes nothing', 's', { key: 'Tab', shiftKey: true }, null, true],
    ['Ctrl+Tab is left alone', 's', { key: 'Tab', ctrlKey: true }, null, false],
    ['Alt+Up swaps a chapter with the place above it', 'Two', { key: 'ArrowUp', altKey: true }, '#chapter One\n  p x\n#chapter Two\n  p y\n#scene\n  p s', true],
    ['Alt+Down on the last place changes nothing', 'Two', { key: 'ArrowDown', altKey: true }, null, true],
  ])('%s', async (_name, title, init: KeyboardEventInit, want: string | null, taken) => {
    await show(spec);
    const block = title === 's' ? blockWithText(editor!, 's').parent! : blockWithText(editor!, title);
    const row = $(`.plan [role="treeitem"][data-key="${block.id}"]`)!;
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    row.dispatchEvent(event);
    await vi.waitFor(() => expect(outline(editor!)).toBe(tidy(want ?? spec)));
    await settle();
    expect(outline(editor!)).toBe(tidy(want ?? spec));
    expect(event.defaultPrevented).toBe(taken);
  });
});

describe('the rows drawn', () => {
  const chapters = Array.from({ length: 5 }, (_, i) => `#chapter C${i + 1}\n  p Texte ${i + 1}.`).join('\n');
  // The rows are drawn one after another: their order on the page is the order shown.
  const shown = () => [...document.querySelectorAll('.plan [role="treeitem"]')].map((r) => `${r.querySelector('.num')!.textContent} ${r.querySelector('.name')!.textContent}`);

  it('follow moves and renamed titles, each row with the number and name of its place', async () => {
    await show(chapters);
    expect(shown()).toEqual(['1 C1', '2 C2', '3 C3', '4 C4', '5 C5']);
    const row = $(`.plan [role="treeitem"][data-key="${blockWithText(editor!, 'C2').id}"]`)!;
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true, cancelable: true }));
    // Read as soon as the book has changed, before the pause after which every row is counted again.
    await vi.waitFor(() => expect(editor!.children[1].id).toBe(blockWithText(editor!, 'C3').id));
    await settle();
    expect(shown()).toEqual(['1 C1', '2 C3', '3 C2', '4 C4', '5 C5']);
    // A title written in the manuscript reaches its row after the pause in the writing.
    vi.useFakeTimers();
    try {
      blockWithText(editor!, 'C4').textBehaviour!.insert(2, ' bis');
      await editor!.commit();
      vi.advanceTimersByTime(500);
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(() => expect(shown()).toEqual(['1 C1', '2 C3', '3 C2', '4 C4 bis', '5 C5']));
  });

  it('of a book opened from its file show titles, excerpts and goals without making a block', async () => {
    const written = await bookOf(`
      #chapter Un
        #scene
          p
          p Le vent tournait sur la lande et la mer montait.
        #scene Le phare
          p Marthe.
      #chapter Deux
        p y`);
    const written_goals = new Goals({ editor: written });
    written_goals.setPlaceGoal(written.regions.list[0], 500);
    await written.commit();
    const snapshot = written.doc.export({ mode: 'snapshot' });
    written_goals.stop();
    written.destroy();

    await show(bookEditor(snapshot));
    const un = $(`.plan [role="treeitem"][data-key="${editor!.regions.list[0].id}"]`)!;
    un.querySelector<HTMLElement>('[data-chevron]')!.click();
    await settle();
    expect(shown()).toEqual(['1 Un', '1 Le vent tournait sur la lande…', '2 Le phare', '2 Deux']);
    expect(un.querySelector('.ring-slot svg')).not.toBeNull();
    expect(editor!.blocks.size).toBe(0);
  });
});

describe('the plan of a book opened without its saved index', () => {
  it('draws at once, says nothing of an empty plan, and shows its rows once the rest of the index is read', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      // Long enough that the opening reads only its top level at once.
      const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `    p Paragraphe ${i}.`).join('\n');
      const written = await bookOf(`\n  #chapter Alpha\n${paragraphs(500)}\n  #chapter Beta\n${paragraphs(500)}`);
      const snapshot = written.doc.export({ mode: 'snapshot' });
      written.destroy();
      const opened = bookEditor(snapshot);
      expect(opened.index.pending).toBe(true);
      await show(opened);
      expect($('.plan .head .title')?.textContent).toBe('Le Plan');
      expect($('.plan .empty')).toBeNull();
      expect(document.querySelectorAll('.plan [role="treeitem"]')).toHaveLength(0);
      for (let i = 0; i < 20 && !$('.plan [role="treeitem"]'); i++) {
        await vi.advanceTimersByTimeAsync(20);
        await settle();
      }
      expect(opened.index.pending).toBe(false);
      expect([...document.querySelectorAll('.plan [role="treeitem"] .name')].map((n) => n.textContent)).toEqual(['Alpha', 'Beta']);
      expect($('.plan .empty')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the rows around the view', () => {
  it('are drawn once the first frame is painted, not in that frame', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    try {
      // More places than the view holds (800 px of 28 px rows: 29) and the 12 drawn below them.
      await show(Array.from({ length: 60 }, (_, i) => `\n  #chapter Chapitre ${i + 1}\n    p Texte ${i + 1}.`).join(''));
      const drawn = () => document.querySelectorAll('.plan [role="treeitem"]').length;
      expect(drawn()).toBe(29);
      // The frame's callbacks run before its paint: the rows added there would hold it up.
      await vi.advanceTimersToNextFrame();
      await tick();
      expect(drawn()).toBe(29);
      await vi.advanceTimersByTimeAsync(1);
      await tick();
      expect(drawn()).toBe(41);
    } finally {
      vi.useRealTimers();
    }
  });
});
