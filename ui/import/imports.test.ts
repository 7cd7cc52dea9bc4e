import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { framesHeld } from '../lib/frame-holds';
import { I18n } from '../lib/i18n/i18n.svelte';
import { everyDictionary as dictionaries } from '../lib/i18n/testing/every-language';
import type { PendingImportMeta } from '../lib/core';
import { analyseStructure } from './analysis/analyse';
import { readMarkdown } from './text/read-markdown';
import { Imports, readingFloorMs, type ImportsCommands, type ReviewLike } from './imports.svelte';
import type { AnalysedImport } from './flow/read-import';
import { storedForm } from './work/analysis-work';
import { checkPasteSize } from './flow/read-import';
import { maxMarkupTags } from './read/limits';
import { formatLabelOf, importSummary, refusalCode, refusalTextOf, structureCounts } from './flow/import-texts';

const manuscript = '# Le départ\n\nIl neigeait.\n\n— Viens, dit-elle.\n\n* * *\n\nLa nuit.\n\n# Le retour\n\nLe lendemain.';

function analysed(format = 'docx', text = manuscript): AnalysedImport {
  const read = readMarkdown(text);
  return { source: { format, name: 'x' }, read, result: analyseStructure(read) };
}

class FakeReview implements ReviewLike {
  static made: FakeReview[] = [];
  /** What the next review made waits on, and fails with. */
  static gate: Promise<void> = Promise.resolve();
  static fail: Error | null = null;
  events: string[] = [];
  gate = FakeReview.gate;
  fail = FakeReview.fail;
  constructor(readonly imports: unknown) {
    FakeReview.made.push(this);
  }
  async start() {
    this.events.push('start');
    await this.gate;
    if (this.fail) throw this.fail;
  }
  async resume(meta: PendingImportMeta) {
    this.events.push(`resume ${meta.id}`);
    await this.gate;
    if (this.fail) throw this.fail;
  }
  dispose() {
    this.events.push('dispose');
  }
  async flush() {
    this.events.push('flush');
  }
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

function setup(options: { path?: (path: string) => Promise<AnalysedImport>; api?: Partial<ImportsCommands> } = {}) {
  const i18n = new I18n({});
  const calls: string[] = [];
  const library = {
    closeBook: vi.fn(async () => void calls.push('closeBook')),
    loadPending: vi.fn(async () => void calls.push('loadPending')),
    importPreview: vi.fn(),
    openBook: vi.fn(),
  };
  const api: ImportsCommands = {
    importReadBytes: vi.fn(),
    takeOpenedImports: vi.fn(async () => []),
    loadPendingImport: vi.fn(),
    ...options.api,
  } as ImportsCommands;
  const path = vi.fn(options.path ?? (async (p: string) => analysed(p.endsWith('.md') ? 'markdown' : 'docx')));
  const imports = new Imports<FakeReview>({ library, i18n } as never, {
    api,
    readers: {
      path,
      paste: (paste) => {
        checkPasteSize(paste);
        return analysed('text', paste.text ?? '');
      },
    },
    makeReview: (i) => new FakeReview(i),
  });
  return { imports, library, api, path, calls, i18n };
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeReview.made = [];
  FakeReview.gate = Promise.resolve();
  FakeReview.fail = null;
});
afterEach(() => vi.useRealTimers());

describe('Imports: reading', () => {
  it('stays reading for 450 ms, then is ready with the file name as the title and the summary', async () => {
    const { imports } = setup();
    const done = imports.fromPath('/home/ana/Novel.final.docx');
    expect(imports.phase).toBe('reading');
    expect(imports.active).toBe(true);
    expect(imports.fileName).toBe('Novel.final.docx');
    expect(imports.id).toMatch(/^[0-9a-f-]{36}$/);
    await vi.advanceTimersByTimeAsync(readingFloorMs - 1);
    expect(imports.phase).toBe('reading');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(imports.phase).toBe('ready');
    expect(imports.title).toBe('Novel.final');
    expect(imports.formatKey).toBe('docx');
    expect(imports.formatLabel).toBe('Word');
    expect(imports.stats).toEqual({ words: 8, chapters: 2, dialogue: 1 });
    expect(imports.summary).toBe('Two chapters. 1 line of dialogue, 1 scene break.');
  });

  it('keeps only the second of two reads started within 450 ms, even when the first answers last', async () => {
    const first = deferred<AnalysedImport>();
    const { imports } = setup({ path: (p) => (p.includes('one') ? first.promise : Promise.resolve(analysed('markdown'))) });
    const one = imports.fromPath('C:\\Books\\one.docx');
    await vi.advanceTimersByTimeAsync(200);
    const two = imports.fromPath('/b/two.md');
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await two;
    first.resolve(analysed('docx'));
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await one;
    expect(imports).toMatchObject({ phase: 'ready', fileName: 'two.md', title: 'two', formatKey: 'markdown' });
  });

  it('gives a paste an empty title, so the review waits for one', async () => {
    const { imports } = setup();
    const done = imports.fromPaste({ text: manuscript });
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await done;
    expect(imports).toMatchObject({ phase: 'ready', formatKey: 'paste', fileName: '', title: '', source: { format: 'text', name: '' } });
    expect(await imports.review()).toBe(false);
    imports.title = '  Mon livre ';
    expect(await imports.review()).toBe(true);
    expect(imports.reviewing).toBe(FakeReview.made[0]);
  });

  it.each([
    ['a refusal of the core', 'import:legacyDoc', 'legacyDoc', 'Word, old format', ''],
    ['a code the interface does not know', 'import:bogus', 'unsupported', 'File', ''],
    ['a disk failure, shown under the refusal', 'disk: No space left on device', 'unsupported', 'File', 'disk: No space left on device'],
    ['a format no reader takes', 'import:notYet (rtf files cannot be imported yet)', 'notYet', 'File', ''],
  ])('refuses %s', async (_name, message, code, label, detail) => {
    const { imports } = setup({ path: async () => Promise.reject(message) });
    const done = imports.fromPath('/a/file.doc');
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await done;
    expect(imports).toMatchObject({ phase: 'refused', error: code, formatKey: code, formatLabel: label, detail, result: null });
  });

  it('refuses a paste too large to read before reading it, in words of a paste, and a file too large in words of a file', async () => {
    const { imports } = setup({ path: async () => Promise.reject('import:tooLarge') });
    const pasted = imports.fromPaste({ html: '<p>x</p>'.repeat(maxMarkupTags / 2 + 1) });
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await pasted;
    expect(imports).toMatchObject({ phase: 'refused', error: 'tooLarge', refusalText: dictionaries.en.import.pasteTooLarge });
    const file = imports.fromPath('/a/huge.docx');
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await file;
    expect(imports).toMatchObject({ phase: 'refused', error: 'tooLarge', refusalText: dictionaries.en.import.refusal.tooLarge });
    // Bytes of UTF-8 count, not characters.
    expect(() => checkPasteSize({ text: 'é'.repeat(6) }, 11)).toThrow('import:tooLarge');
    expect(() => checkPasteSize({ html: '<p>é</p>', text: 'é'.repeat(5) }, 11)).not.toThrow();
  });

  it('ends with a cancel: idle, every field emptied, the reading dropped', async () => {
    const { imports } = setup();
    const done = imports.fromPath('/a/b.docx');
    imports.cancel();
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await done;
    expect(imports).toMatchObject({ phase: 'idle', id: '', fileName: '', formatKey: '', title: '', result: null, active: false });
  });
});

describe('Imports: reviews', () => {
  async function ready(imports: Imports<FakeReview>) {
    const done = imports.fromPath('/a/Roman.docx');
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await done;
  }

  it("holds the library's frames while a review starts, until it has replaced the library or failed", async () => {
    const { imports } = setup();
    await ready(imports);
    const gate = deferred<void>();
    FakeReview.gate = gate.promise;
    const starting = imports.review();
    expect(framesHeld()).toBe(true);
    gate.resolve();
    await starting;
    expect(imports.reviewing).not.toBeNull();
    await tick();
    expect(framesHeld()).toBe(false);

    imports.cancel();
    await ready(imports);
    FakeReview.gate = Promise.resolve();
    FakeReview.fail = new Error('no book screen');
    await expect(imports.review()).rejects.toThrow('no book screen');
    expect(framesHeld()).toBe(false);
    FakeReview.fail = null;
  });

  it('disposes a review whose start was overtaken by a cancel', async () => {
    const { imports } = setup();
    await ready(imports);
    const gate = deferred<void>();
    FakeReview.gate = gate.promise;
    const starting = imports.review();
    expect(await imports.review()).toBe(true); // a second press while starting does nothing
    imports.cancel();
    gate.resolve();
    expect(await starting).toBe(true);
    expect(imports.reviewing).toBeNull();
    expect(FakeReview.made).toHaveLength(1);
    expect(FakeReview.made[0].events).toEqual(['start', 'dispose']);
  });

  const meta = { id: 'p1', title: 'Le Grand Hiver', fileName: 'hiver.docx', formatKey: 'docx', words: 9, points: 2, createdAt: '', updatedAt: '', options: {}, source: { format: 'docx', name: 'hiver.docx' } };

  it('resumes a stored review, and drops one overtaken by a new read', async () => {
    const read = readMarkdown(manuscript);
    const loadPendingImport = vi.fn(async () => ({ meta, stored: new TextEncoder().encode(JSON.stringify(read)), loro: new Uint8Array([1]), raw: new Uint8Array() }));
    const { imports } = setup({ api: { loadPendingImport } as never });
    await imports.resume('p1');
    expect(imports).toMatchObject({ phase: 'ready', id: 'p1', title: 'Le Grand Hiver', fileName: 'hiver.docx', formatKey: 'docx' });
    expect(imports.reviewing?.events).toEqual(['resume p1']);
    expect(imports.result?.content.length).toBeGreaterThan(0);

    imports.cancel();
    const gate = deferred<void>();
    FakeReview.gate = gate.promise;
    const resuming = imports.resume('p1');
    await vi.waitFor(() => expect(FakeReview.made).toHaveLength(2));
    const newer = imports.fromPath('/a/autre.docx');
    gate.resolve();
    await resuming;
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await newer;
    expect(FakeReview.made[1].events).toEqual(['resume p1', 'dispose']);
    expect(imports).toMatchObject({ phase: 'ready', fileName: 'autre.docx', reviewing: null });
  });

  it('throws a failed resume to the caller and stays idle', async () => {
    const read = readMarkdown(manuscript);
    const { imports } = setup({ api: { loadPendingImport: async () => ({ meta, stored: new TextEncoder().encode(JSON.stringify(read)), loro: new Uint8Array(), raw: new Uint8Array() }) } as never });
    FakeReview.fail = new Error('pending import: version 2 is not known');
    const fail = imports.resume('p1');
    await expect(fail).rejects.toThrow('version 2 is not known');
    expect(imports).toMatchObject({ phase: 'idle', reviewing: null });
    const { imports: other } = setup({ api: { loadPendingImport: async () => Promise.reject('pending import: the meta is missing') } as never });
    await expect(other.resume('p1')).rejects.toBe('pending import: the meta is missing');
    expect(other.phase).toBe('idle');
  });

  it('takes the first handed-over manuscript only, after saving the running review and closing the book', async () => {
    const { imports, library, path, calls } = setup({ api: { takeOpenedImports: async () => ['/m/a.md', '/m/b.docx', '/m/c.txt'] } });
    await ready(imports);
    expect(await imports.review()).toBe(true);
    const review = imports.reviewing!;
    const taking = imports.takeOpened();
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    await taking;
    expect(review.events).toEqual(['start', 'flush', 'dispose']);
    expect(library.closeBook).toHaveBeenCalledTimes(1);
    expect(path.mock.calls.map(([p]) => p)).toEqual(['/a/Roman.docx', '/m/a.md']);
    expect(imports).toMatchObject({ phase: 'ready', fileName: 'a.md', formatKey: 'markdown', reviewing: null });
    expect(calls).toEqual(['closeBook']);
  });

  it('does nothing when the take fails', async () => {
    const { imports, library, path } = setup({ api: { takeOpenedImports: async () => Promise.reject('the core stopped') } });
    await imports.takeOpened();
    expect(library.closeBook).not.toHaveBeenCalled();
    expect(path).not.toHaveBeenCalled();
    expect(imports.phase).toBe('idle');
  });

  it('leaving a review cancels it and lists the stored review', async () => {
    const { imports, calls } = setup();
    await ready(imports);
    await imports.review();
    await imports.leaveReview();
    expect(imports.phase).toBe('idle');
    expect(calls).toEqual(['loadPending']);
  });
});

describe('Imports: the review prepared while the manuscript is read', () => {
  it('loads the book screen and writes the preview before "Check the plan", so the click waits on neither', async () => {
    const analysis = deferred<AnalysedImport>();
    const loadBookScreen = vi.fn(async () => {});
    const imports = new Imports({ library: {}, i18n: new I18n({}), loadBookScreen } as never, {
      api: { takeOpenedImports: vi.fn(async () => []) } as never,
      readers: { path: () => analysis.promise },
    });
    const done = imports.fromPath('/a/Roman.docx');
    expect(imports.phase).toBe('reading');
    expect(loadBookScreen).toHaveBeenCalledTimes(1);
    // The analysis answers after the reading state's shortest time: the summary shows at once.
    await vi.advanceTimersByTimeAsync(readingFloorMs);
    analysis.resolve(analysed());
    await done;
    // The library's frames are held from the summary on, until the preview is written.
    expect(imports.phase).toBe('ready');
    expect(framesHeld()).toBe(true);
    // A review started this moment has the preparation to wait on.
    const preparing = imports.preparing;
    expect(preparing).not.toBeNull();
    await vi.waitFor(() => expect(imports.prepared).not.toBeNull(), { timeout: 20_000 });
    expect(await preparing).toBe(imports.prepared);
    const built = await imports.prepared!.built;
    await Promise.resolve();
    expect(framesHeld()).toBe(false);
    expect(built.blockIds.size).toBe(imports.result!.content.length);
    imports.cancel();
    expect(imports.prepared).toBeNull();
    expect(imports.preparing).toBeNull();
  });
});

describe('refusals and labels', () => {
  it.each([
    ['import:legacyDoc', 'legacyDoc'],
    [new Error('the manuscript is too large to read (import:tooLarge)'), 'tooLarge'],
    ['import:bogus', 'unsupported'],
    ['disk: permission denied', 'unsupported'],
    ['bad request: the import stopped: x', 'unsupported'],
  ])('%s is %s', (failure, code) => {
    expect(refusalCode(failure)).toBe(code);
  });

  it('labels keys outside the format list "File" and gives unknown codes the unsupported text', () => {
    const en = dictionaries.en.import;
    expect(['tooLarge', 'corrupt', 'notYet', 'unsupported'].map((k) => formatLabelOf(k, en))).toEqual(['File', 'File', 'File', 'File']);
    expect(formatLabelOf('', en)).toBe('');
    expect(formatLabelOf('encrypted', dictionaries.fr.import)).toBe('Protégé');
    expect(refusalTextOf('bogus', en)).toBe(en.refusal.unsupported);
    expect(refusalTextOf('legacyDoc', en)).toBe(
      'This is an old Word file (.doc). Open it in Word or LibreOffice, save it as .docx, then come back and drop it here.',
    );
  });

  it('refuses as too large a read the pending store could not keep', () => {
    const read = readMarkdown('é'.repeat(600));
    expect(() => storedForm(read, 1000)).toThrow('import:tooLarge');
    expect(JSON.parse(new TextDecoder().decode(storedForm(read, 10_000)))).toEqual(read);
    expect(refusalCode((() => { try { storedForm(read, 1000); } catch (e) { return e; } })())).toBe('tooLarge');
  });
});

describe('importSummary', () => {
  const format = { en: new Intl.NumberFormat('en').format, fr: new Intl.NumberFormat('fr').format };
  const counts = (parts: number, chapters: number, scenes: number, prologue = 0) => ({ prologue, parts, chapters, scenes });
  it.each([
    ['en', counts(1, 14, 9), 312, 'A part and 14 chapters. 312 lines of dialogue, 9 scene breaks.'],
    ['fr', counts(1, 14, 9), 312, 'Une partie et 14 chapitres. 312 répliques, 9 changements de scène.'],
    ['en', counts(0, 12, 0), 0, 'Twelve chapters.'],
    ['fr', counts(0, 13, 1), 1, '13 chapitres. 1 réplique, 1 changement de scène.'],
    ['en', counts(0, 0, 0, 1), 0, 'A prologue.'],
    ['fr', counts(2, 3, 0, 1), 1500, `Un prologue, deux parties et trois chapitres. ${new Intl.NumberFormat('fr').format(1500)} répliques.`],
    ['en', counts(0, 0, 0), 0, 'No chapter found: you will be able to show them at the check.'],
    ['fr', counts(0, 0, 2), 0, 'Aucun chapitre repéré : tu pourras les montrer à la vérification. 2 changements de scène.'],
  ] as ['en' | 'fr', ReturnType<typeof counts>, number, string][])('%s: %j, %i lines', (lang, c, d, want) => {
    expect(importSummary(c, d, dictionaries[lang].import.summary, format[lang])).toBe(want);
  });

  it('counts scene breaks and scene headings as scenes, and no other heading kind', () => {
    const content = analysed().result.content;
    expect(structureCounts(content)).toEqual({ prologue: 0, parts: 0, chapters: 2, scenes: 1 });
  });
});
