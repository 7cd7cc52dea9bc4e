import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getAppData, setAppData } from '../structure/app-data';
import type { ExportModel } from '../reading/export-model';
import type { RichTextBehaviour } from '../editor';
import { ExportSession, errorText, type ExportCommands } from './session.svelte';
import { PreviewCollection } from './after-preview';
import { bookOf, novelTypes, regionTitled, type TestBook } from '../reading/testing/export-books';

interface Pending<T> {
  resolve(value: T): void;
  reject(failure: unknown): void;
}

/** A command client whose answers the test gives, in any order. */
function fakeCore() {
  const previews: (Pending<{ id: number; pages: number }> & { model: ExportModel })[] = [];
  const pages: (Pending<string> & { id: number; index: number })[] = [];
  const files: { model: ExportModel; format: string; markdown?: string | null }[] = [];
  const nets: { manifest: Record<string, unknown>; snapshot: Uint8Array }[] = [];
  let fileAnswer: () => Promise<{ path: string }> = async () => ({ path: '/home/a/Documents/Velnor/Exports/Nuit.pdf' });
  const previewPdfs: number[] = [];
  let previewPdfAnswer: (id: number) => Promise<{ path: string }> = async () => ({ path: '/home/a/Documents/Velnor/Exports/Nuit.pdf' });
  const api: ExportCommands = {
    exportPreview: (model) => new Promise((resolve, reject) => previews.push({ model: model as ExportModel, resolve, reject })),
    exportPageSvg: (id, index) => new Promise((resolve, reject) => pages.push({ id, index, resolve, reject })),
    exportFile: (model, format, markdown) => {
      files.push({ model: model as ExportModel, format, markdown });
      return fileAnswer();
    },
    exportPreviewPdf: (id) => {
      previewPdfs.push(id);
      return previewPdfAnswer(id);
    },
    exportNet: async (manifest, snapshot) => {
      nets.push({ manifest, snapshot });
      return { path: `C:\\Users\\a\\Exports\\${manifest.title}.velnor` };
    },
  };
  return {
    api,
    previews,
    pages,
    files,
    nets,
    previewPdfs,
    answerFiles: (fn: typeof fileAnswer) => (fileAnswer = fn),
    answerPreviewPdfs: (fn: typeof previewPdfAnswer) => (previewPdfAnswer = fn),
  };
}

const words = (n: number) => Array.from({ length: n }, () => 'mot').join(' ');
const app = { i18n: { locale: 'en' as const } };
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc') as () => void;

/** Whether each object is gone after a full collection (a weak reference holds until the task ends). */
async function collected(objects: WeakRef<object>[]): Promise<boolean[]> {
  vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 0));
  gc();
  vi.useFakeTimers();
  return objects.map((o) => o.deref() === undefined);
}

let urls: string[];
let revoked: string[];
beforeEach(() => {
  vi.useFakeTimers();
  urls = [];
  revoked = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:page-${++n}`;
    urls.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function opened(spec = `
  #chapter Un
    p ${words(600)}
  #chapter Deux
    p ${words(400)}`): Promise<{ book: TestBook; core: ReturnType<typeof fakeCore>; session: ExportSession }> {
  const book = await bookOf(spec);
  const core = fakeCore();
  const session = new ExportSession(app, book, core.api);
  session.start();
  return { book, core, session };
}

/** Answers the last preview asked for with `pages` pages and id `id`. */
async function answer(core: ReturnType<typeof fakeCore>, id: number, pages: number, which = core.previews.length - 1) {
  core.previews[which].resolve({ id, pages });
  await flush();
}

describe('the export session', () => {
  it('lays out at once on opening, then 300 ms after the last of several changes, with the last model', async () => {
    const { core, session } = await opened();
    expect(core.previews).toHaveLength(1);
    session.change({ titlePage: false });
    vi.advanceTimersByTime(200);
    session.change({ chosenStyle: 'book' });
    vi.advanceTimersByTime(299);
    expect(core.previews).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(core.previews).toHaveLength(2);
    expect(core.previews[1].model.settings).toMatchObject({ style: 'book', titlePage: false });
  });

  it('ignores a late answer and shows only the last model’s pages', async () => {
    const { core, session } = await opened();
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    await answer(core, 2, 4, 1);
    await answer(core, 1, 9, 0);
    expect(session.shown).toEqual({ id: 2, count: 4, style: 'manuscript', ratio: 297 / 210 });
    expect(session.compiling).toBe(false);
    // A failure of an outdated layout is not shown either.
    session.change({ titlePage: true });
    vi.advanceTimersByTime(300);
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    core.previews[2].reject('export: the layout stopped: gone');
    await flush();
    expect(session.error).toBe('');
    expect(session.compiling).toBe(true);
  });

  it('fetches the pages seen, top first and one at a time, once per preview, and a failed one when seen again', async () => {
    const { core, session } = await opened();
    session.see(2, true);
    session.see(0, true);
    session.see(7, true);
    expect(core.pages).toHaveLength(0);
    await answer(core, 1, 3);
    expect(core.pages.map((p) => [p.id, p.index])).toEqual([[1, 0]]);
    session.see(0, true);
    expect(core.pages).toHaveLength(1);
    core.pages[0].resolve('<svg>0</svg>');
    await flush();
    expect(session.svg(0)).toBe(urls[0]);
    expect(core.pages.map((p) => p.index)).toEqual([0, 2]);
    core.pages[1].reject('bad request: preview 1 is out of date');
    await flush();
    expect(session.svg(2)).toBeNull();
    // Page 7 is past the end; page 2 waits until its box is seen again.
    expect(core.pages).toHaveLength(2);
    session.see(0, false);
    session.see(0, true);
    session.see(2, true);
    expect(core.pages.map((p) => p.index)).toEqual([0, 2, 2]);
    core.pages[2].resolve('<svg>2</svg>');
    await flush();
    expect(core.pages).toHaveLength(3);
    expect(session.svg(2)).toBe(urls[1]);
  });

  it('asks for the first page as the first pages appear, before its box reports itself, and for no other', async () => {
    const { core, session } = await opened();
    await answer(core, 1, 3);
    expect(core.pages.map((p) => [p.id, p.index])).toEqual([[1, 0]]);
    core.pages[0].resolve('<svg>0</svg>');
    await flush();
    expect(core.pages).toHaveLength(1);
    // Once its box says it is out of sight, a new layout does not ask for it.
    session.see(0, false);
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    await answer(core, 2, 3);
    expect(core.pages).toHaveLength(1);
  });

  it('keeps the old page images on screen until the new ones arrive, then lets the oldest go', async () => {
    const { core, session } = await opened();
    const page = (id: number, index: number) => core.pages.find((p) => p.id === id && p.index === index)!;
    session.see(0, true);
    await answer(core, 1, 2);
    page(1, 0).resolve('<svg>old</svg>');
    await flush();
    const old = session.svg(0);

    session.change({ format: 'docx' });
    vi.advanceTimersByTime(300);
    await answer(core, 2, 2);
    expect(session.shown?.id).toBe(2);
    expect(session.svg(0)).toBe(old);
    page(2, 0).resolve('<svg>new</svg>');
    await flush();
    expect(session.svg(0)).not.toBe(old);
    expect(revoked).toEqual([]);

    session.change({ format: 'pdf' });
    vi.advanceTimersByTime(300);
    await answer(core, 3, 2);
    expect(revoked).toEqual([old]);
    session.see(1, true);
    page(3, 0).resolve('<svg>3:0</svg>');
    await flush();
    page(3, 1).resolve('<svg>3:1</svg>');
    await flush();
    expect(Object.keys(session.svgs).sort()).toEqual(['2:0', '3:0', '3:1']);
    session.stop();
    expect(revoked).toHaveLength(4);
    expect(session.svgs).toEqual({});
  });

  it('keeps no page of a preview that is neither shown nor the one before', async () => {
    const { core, session } = await opened();
    session.see(0, true);
    await answer(core, 1, 1);
    for (const id of [2, 3]) {
      session.change({ titlePage: id === 2 });
      vi.advanceTimersByTime(300);
      await answer(core, id, 1);
    }
    // The answer for preview 1 comes after preview 3 is shown.
    core.pages[0].resolve('<svg>late</svg>');
    await flush();
    expect(Object.keys(session.svgs)).not.toContain('1:0');
  });

  it('estimates the pages before the layout: 1,000 words in the manuscript style with a title page make 5', async () => {
    const { core, session } = await opened();
    expect(session.summary()).toEqual({ words: 1000, pages: 5, real: false });
    session.change({ titlePage: false, chosenStyle: 'book' });
    vi.advanceTimersByTime(300);
    expect(session.summary()).toEqual({ words: 1000, pages: 4, real: false });
    await answer(core, 2, 7);
    expect(session.summary()).toEqual({ words: 1000, pages: 7, real: true });
  });

  it('forces the book style for EPUB, keeps the chosen one for later, and lays out no pages for it', async () => {
    const { core, session } = await opened();
    session.change({ format: 'epub' });
    expect([session.style, session.chosenStyle]).toEqual(['book', 'manuscript']);
    vi.advanceTimersByTime(300);
    expect(core.previews).toHaveLength(1);
    expect(session.model?.settings.style).toBe('book');
    session.change({ format: 'md' });
    vi.advanceTimersByTime(300);
    expect(session.style).toBe('manuscript');
    expect(core.previews).toHaveLength(1);
  });

  it('with nothing checked asks for nothing and exports nothing', async () => {
    const { book, core, session } = await opened();
    for (const row of session.places) if (session.stateOf(row) === 'on') session.toggle(row);
    expect(session.checked).toEqual([]);
    expect(session.nothing).toBe(true);
    vi.advanceTimersByTime(300);
    await session.exportNow();
    expect(core.previews).toHaveLength(1);
    expect(core.files).toHaveLength(0);
    expect(getAppData(book.editor.doc, 'exportSettings')).toEqual({ format: 'pdf', style: 'manuscript', titlePage: true, selection: [] });
    // The clean copy goes out whatever is checked.
    session.change({ format: 'net' });
    expect(session.nothing).toBe(false);
    await session.exportNow();
    expect(core.nets[0].manifest.title).toBe('Nuit (clean)');
    expect(session.done).toBe('Nuit (clean).velnor');
    expect(session.summary().words).toBe(1000);
  });

  it('exports the file with its Markdown text, names the file, shows a failure until the next change', async () => {
    const { core, session } = await opened();
    session.change({ format: 'md', checked: [session.places[1].id] });
    await session.exportNow();
    expect(core.files[0].format).toBe('md');
    expect(core.files[0].markdown).toBe('# Nuit\n\n### Chapter 2 · Deux\n\n' + words(400) + '\n');
    expect(session.done).toBe('Nuit.pdf');
    core.answerFiles(() => Promise.reject('bad request: the copy has no title'));
    session.change({ format: 'pdf' });
    await session.exportNow();
    expect(core.files[1].markdown).toBeUndefined();
    expect([session.error, session.done, session.exporting]).toEqual(['bad request: the copy has no title', '', false]);
    session.change({ titlePage: false });
    expect(session.error).toBe('');
  });

  it('exports the PDF of the preview by its id while nothing changed, and a new model after an edit or a choice', async () => {
    const { book, core, session } = await opened();
    await answer(core, 1, 5);
    await session.exportNow();
    expect([core.previewPdfs, core.files.length, session.done]).toEqual([[1], 0, 'Nuit.pdf']);

    // The book edited under the dialog (an assistant's tool): the export reads it again.
    const block = book.editor.children
      .flatMap((b) => [b, ...((b as { children?: (typeof b)[] }).children ?? [])])
      .find((b) => b.type !== 'region' && b.textBehaviour?.string.startsWith('mot'))!;
    (block.textBehaviour as RichTextBehaviour).insert(0, 'Edited ');
    await book.editor.commit();
    await session.exportNow();
    expect(core.previewPdfs).toEqual([1]);
    expect(JSON.stringify(core.files[0].model.content)).toContain('Edited mot');

    // A choice still waiting for its refresh is in the export.
    session.change({ titlePage: false });
    await session.exportNow();
    expect(core.files[1].model.settings.titlePage).toBe(false);
    vi.advanceTimersByTime(300);
    await flush();
    await answer(core, 2, 5);
    expect(core.previews.at(-1)!.model.settings.titlePage).toBe(false);
    await session.exportNow();
    expect(core.previewPdfs).toEqual([1, 2]);
    expect(core.files).toHaveLength(2);

    // The core keeps a later preview by then: the model goes after all. Any other failure is said.
    core.answerPreviewPdfs((id) => Promise.reject(`bad request: preview ${id} is out of date`));
    await session.exportNow();
    expect(core.files[2]).toEqual({ model: core.previews.at(-1)!.model, format: 'pdf', markdown: undefined });
    expect(session.done).toBe('Nuit.pdf');
    core.answerPreviewPdfs(() => Promise.reject('disk: No space left on device'));
    await session.exportNow();
    expect([core.files.length, session.error, session.done]).toEqual([3, 'disk: No space left on device', '']);
    // Another format sends its model.
    session.change({ format: 'docx' });
    vi.advanceTimersByTime(300);
    await flush();
    await answer(core, 3, 5);
    await session.exportNow();
    expect(core.files[3]).toMatchObject({ format: 'docx' });
    expect(core.previewPdfs).toEqual([1, 2, 2, 2]);
  });

  it('builds the model with the trimmed author, the surname of the cut, and the book’s language', async () => {
    const book = await bookOf(`#chapter Un\n  p x`, { types: novelTypes('fr') });
    const session = new ExportSession(app, book, fakeCore().api);
    session.author = '  Ana de la  Cruz ';
    session.cuts = { 'Ana de la Cruz': 3 };
    expect(session.buildModel()).toMatchObject({ author: 'Ana de la  Cruz', surname: 'Cruz', language: 'fr' });
    expect(session.buildModel().content[0]).toMatchObject({ label: 'Chapitre 1' });
  });

  it('starts on the stored choices, dropping places that are gone', async () => {
    const spec = `
      #chapter Un
      #chapter Deux
      #chapter Trois`;
    const book = await bookOf(spec);
    const id = (title: string) => regionTitled(book, title).id;
    const start = (stored: unknown) => {
      setAppData(book.editor.doc, 'exportSettings', stored);
      const session = new ExportSession(app, book, fakeCore().api);
      session.start();
      return session;
    };
    expect(start({ format: 'odt', style: 'poster', selection: ['0@0', id('Deux')] })).toMatchObject({ format: 'pdf', chosenStyle: 'manuscript', checked: [id('Deux')] });
    expect(start({ format: 'epub', style: 'book', titlePage: false, selection: [id('Trois'), '0@0', id('Un'), id('Deux')] })).toMatchObject({
      format: 'epub',
      chosenStyle: 'book',
      titlePage: false,
      checked: null,
    });
  });

  it('ignores every answer once stopped', async () => {
    const { core, session } = await opened();
    session.see(0, true);
    session.stop();
    await answer(core, 1, 3);
    vi.advanceTimersByTime(1000);
    expect([session.shown, core.pages.length, core.previews.length]).toEqual([null, 0, 1]);
  });

  it('keeps its choices in the book silently, and writes an unchanged choice once', async () => {
    const { book, session } = await opened();
    const origins: (string | undefined)[] = [];
    book.editor.doc.subscribe((e) => origins.push(e.origin));
    session.change({ format: 'epub', chosenStyle: 'book' });
    session.change({});
    await flush();
    expect(getAppData(book.editor.doc, 'exportSettings')).toEqual({ format: 'epub', style: 'book', titlePage: true, selection: null });
    expect(origins).toEqual(['kelto:silent:exportSettings']);
  });
});

describe('the export session over a long book', () => {
  // 36 paragraphs of 500 words in three chapters: the opening (24 manuscript pages of
  // 250 words) ends with the first chapter.
  const chapters = ['Un', 'Deux', 'Trois'].map((t) => `#chapter ${t}\n${Array.from({ length: 12 }, () => `  p ${words(500)}`).join('\n')}`);
  const long = () => opened(chapters.join('\n'));

  it('shows the opening’s pages first, then the whole book’s, the opening’s images kept until theirs arrive', async () => {
    const { core, session } = await long();
    expect(core.previews).toHaveLength(1);
    const opening = core.previews[0].model;
    expect(opening.content).toHaveLength(13);
    expect(opening.words).toBe(18_000);
    session.see(0, true);
    await answer(core, 1, 26);
    // Every page of the opening is the book's: the cut falls before a chapter.
    expect(session.shown).toMatchObject({ id: 1, count: 26 });
    expect([session.compiling, session.summary()]).toEqual([true, { words: 18_000, pages: 73, real: false }]);
    expect(core.previews).toHaveLength(2);
    expect(core.previews[1].model.content).toHaveLength(39);
    core.pages[0].resolve('<svg>opening</svg>');
    await flush();
    const first = session.svg(0);

    await answer(core, 2, 80);
    expect(session.shown).toMatchObject({ id: 2, count: 80 });
    expect([session.compiling, session.summary()]).toEqual([false, { words: 18_000, pages: 80, real: true }]);
    expect(session.svg(0)).toBe(first);
    expect(core.pages.map((p) => [p.id, p.index])).toEqual([
      [1, 0],
      [2, 0],
    ]);
    core.pages[1].resolve('<svg>whole</svg>');
    await flush();
    expect(session.svg(0)).not.toBe(first);

    // With pages on screen, a change lays out the whole book only.
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    expect(core.previews[2].model.content).toHaveLength(39);
    await answer(core, 3, 79);
    expect(core.previews).toHaveLength(3);
    expect(session.shown).toMatchObject({ id: 3, count: 79 });
  });

  it('holds no model nor page once stopped, whatever it showed, kept or was still waiting for', async () => {
    const { core, session } = await long();
    session.see(0, true);
    await answer(core, 1, 26);
    core.pages[0].resolve('<svg>opening</svg>');
    await flush();
    await answer(core, 2, 80);
    core.pages[1].resolve('<svg>whole</svg>');
    await flush();
    session.change({ format: 'md' });
    await session.exportNow();
    session.change({ format: 'pdf' });
    vi.advanceTimersByTime(300);
    // The dialog closes while the last layout is under way.
    const models = [...core.previews, ...core.files].map((p) => new WeakRef(p.model));
    expect(models).toHaveLength(4);
    session.stop();
    // What the core was sent is the core's: the fake one lets it go, as the real one answers.
    core.previews.length = 0;
    core.files.length = 0;
    core.pages.length = 0;
    expect(await collected(models)).toEqual([true, true, true, true]);
    expect([session.model, session.shown, session.svgs, session.svg(0)]).toEqual([null, null, {}, null]);
    // A change made as the dialog goes (a field left) lays nothing out again.
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    expect([session.model, core.previews.length]).toEqual([null, 0]);
  });

  it("has the page's heap collected once the whole book's first page arrives, not for the opening's, once per preview, and not after it stopped", async () => {
    const book = await bookOf(chapters.join('\n'));
    const core = fakeCore();
    const asked: number[] = [];
    const tasks: (() => void)[] = [];
    // Every book is long enough here.
    const collection = new PreviewCollection({ collectPageGarbage: async () => (asked.push(1), null) }, (run) => tasks.push(run), 0);
    const session = new ExportSession(app, book, core.api, collection);
    session.start();
    session.see(0, true);
    await answer(core, 1, 26);
    core.pages[0].resolve('<svg>opening</svg>');
    await flush();
    await answer(core, 2, 80);
    expect(tasks).toHaveLength(0);
    session.see(1, true);
    core.pages[1].resolve('<svg>whole</svg>');
    await flush();
    core.pages[2].resolve('<svg>whole, page 2</svg>');
    await flush();
    expect(tasks).toHaveLength(1);
    tasks.splice(0)[0]();
    expect(asked).toHaveLength(1);

    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    await answer(core, 3, 79);
    core.pages[3].resolve('<svg>again</svg>');
    await flush();
    session.stop();
    for (const run of tasks.splice(0)) run();
    expect(asked).toHaveLength(1);
  });

  it('drops both layouts of a refresh that a change made late, and begins again with the opening', async () => {
    const { core, session } = await long();
    session.change({ chosenStyle: 'book' });
    vi.advanceTimersByTime(300);
    await answer(core, 1, 26, 0);
    expect([session.shown, core.previews.length]).toEqual([null, 2]);
    expect(core.previews[1].model.settings.style).toBe('book');
    expect(core.previews[1].model.content.length).toBeLessThan(39);
    await answer(core, 2, 22);
    expect(session.shown).toMatchObject({ id: 2, count: 21, style: 'book' });
  });

  it('shows a failed opening like a failed layout, and the next change begins again with the opening', async () => {
    const { core, session } = await long();
    core.previews[0].reject('export: the layout stopped: gone');
    await flush();
    expect([session.error, session.compiling, core.previews.length]).toEqual(['export: the layout stopped: gone', false, 1]);
    session.change({ titlePage: false });
    vi.advanceTimersByTime(300);
    expect(session.error).toBe('');
    expect(core.previews[1].model.content).toHaveLength(13);
  });
});

describe('errorText', () => {
  it.each([
    [new Error('disk: full'), 'disk: full'],
    ['bad request: the copy has no title', 'bad request: the copy has no title'],
    [42, '42'],
  ])('%j reads %j', (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
