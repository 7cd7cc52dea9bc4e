// The import review over a real preview book and editor, with a fake pending store,
// library and imports model: which decisions become points, how the writer's edits
// answer them, the drawers' lists, the redo confirmation, the save chain and the endings.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isRegion } from '../../editor';
import { outline } from '../../editor/testing';
import { loadCrdt } from '../../lib/crdt';
import { changeRegionType, moveRegion, moveRegionTo } from '../../structure/outline';
import type { AnalysisResult } from '../analysis/result';
import { pendingSaveDelayMs, reviewAnalysisVersion, type ImportReview } from './import-review.svelte';
import { asideItems, shortSample, suggestionsOf } from './points';
import { PreparedPreview, PreviewBook } from '../preview-book';
import { saveAuthorName, savedAuthorName } from '../../structure/author-names';
import { resolveOptions } from '../analysis/options';
import { analysed, content, decisions, FakeImports, FakeStore, read, removed, startedReview } from './testing/fake-import';

beforeEach(async () => {
  await loadCrdt();
});

const reviews: ImportReview[] = [];
afterEach(() => {
  for (const r of reviews.splice(0)) r.dispose();
  vi.useRealTimers();
});

async function review(options: Parameters<typeof startedReview>[0] = {}) {
  const made = await startedReview(options);
  reviews.push(made.review);
  return made;
}

const engineOf = (r: ImportReview) => r.book!.editor!;
const blockOf = (r: ImportReview, index: number) => engineOf(r).blocks.get(r.book!.blockIds.get(index)!)!;
const keys = (r: ImportReview) => r.points.map((p) => p.key);

describe('the points of a review', () => {
  it('lists the doubtful decisions, each with its kind, label and question', async () => {
    const { review: r } = await review();
    expect(r.states.map((s) => [s.key, s.kind, s.open])).toEqual([
      ['openingText:0', 'opening', true],
      ['chapter:1', 'place', true],
      ['chapter:3', 'chapter', true],
      ['part:7', 'other', true],
    ]);
    expect(r.points.map((p) => [p.id, p.label])).toEqual([
      ['0:0', '1 block before the first place'],
      ['1:1', 'UN · read as Chapter'],
      ['3:2', 'La gare · read as Chapter'],
      ['7:3', 'Le retour · read as Part'],
    ]);
    expect(r.questions.map((q) => [q.key, q.kind, q.as, q.other, q.rule, q.count])).toEqual([
      ['openingText:0', 'opening', 'Chapter', 'chapter', 'preamble', 1],
      ['chapter:1', 'place', 'Chapter', 'part', 'headingLevel', 0],
      ['chapter:3', 'chapter', 'Chapter', 'part', 'pageBreak', 0],
      ['part:7', 'other', 'Part', 'chapter', 'headingLevel', 0],
    ]);
    expect(r.planDoubts).toEqual({ marks: new Set([r.book!.blockIds.get(1)]), ghosts: new Set([r.book!.blockIds.get(3)]), opening: true });
  });

  it('gives a "noStructure" decision a point without a question, and none to sure applied headings', async () => {
    const imports = new FakeImports(undefined, () =>
      analysed({ decisions: [decisions[3], { ...decisions[3], kind: 'noStructure', index: 0, confidence: 'possible', applied: false }] }),
    );
    const { review: r } = await review({ imports });
    expect(r.points.map((p) => p.label)).toEqual(['No clear chapters in this file']);
    expect(r.questions).toEqual([]);
  });

  it.each([
    ['deleting the block of the point', async (r: ImportReview) => engineOf(r).edits.delete(blockOf(r, 1))],
    ['changing the region type', async (r: ImportReview) => void (await changeRegionType(engineOf(r), blockOf(r, 1), 'prologue'))],
    ['putting it under another part', async (r: ImportReview) => void (await moveRegionTo(engineOf(r), blockOf(r, 1), { parent: blockOf(r, 7), index: 0 }))],
    ['moving it after another chapter', async (r: ImportReview) => void (await moveRegion(engineOf(r), blockOf(r, 1), 'down'))],
  ])('answers a place point by %s', async (_what, act) => {
    const { review: r } = await review();
    await act(r);
    await engineOf(r).commit();
    expect(keys(r)).not.toContain('chapter:1');
    expect(r.planDoubts.marks.size).toBe(0);
  });

  it('keeps a place point when only a region before it is removed', async () => {
    const imports = new FakeImports(undefined, () => analysed({ decisions: [decisions[3], { ...decisions[4], index: 7, confidence: 'likely' }] }));
    const { review: r } = await review({ imports });
    expect(keys(r)).toEqual(['part:7']);
    await r.unwrap(r.book!.blockIds.get(5)!);
    expect(keys(r)).toEqual(['part:7']);
  });

  it('answers the opening when its text leaves the preamble, and lists it aside when deleted', async () => {
    const { review: r } = await review();
    expect(await r.leaveOpeningAside('openingText:0')).toBe(true);
    expect(keys(r)).not.toContain('openingText:0');
    expect(r.openingLeftAside).toBe(true);
    expect(r.aside.find((i) => i.kind === 'openingText')).toMatchObject({ kept: false });
  });

  it('shows no points for a stored review of another analysis, so no answer acts on another block', async () => {
    const { review: first, imports } = await review();
    const meta = { ...first.savedState(), analysis: reviewAnalysisVersion + 1 };
    const snapshot = engineOf(first).doc.export({ mode: 'snapshot' });
    const { ImportReview } = await import('./import-review.svelte');
    const again = new ImportReview(imports, undefined, { api: new FakeStore() });
    reviews.push(again);
    await again.resume(meta, snapshot);
    expect(again.points).toEqual([]);
    expect(again.questions).toEqual([]);
    expect(again.aside.length).toBeGreaterThan(0);
  });
});

describe('the preview a review opens', () => {
  it('waits on the preview still being written ahead and opens it, writing no second one', async () => {
    const imports = new FakeImports();
    let hand!: (p: PreparedPreview) => void;
    const preparing = new Promise<PreparedPreview | null>((resolve) => (hand = resolve));
    Object.assign(imports, { prepared: null, preparing });
    const from = vi.spyOn(PreviewBook, 'from');
    const started = review({ imports });
    // "Check the plan" came before the written-ahead preview was handed over.
    await new Promise((resolve) => setTimeout(resolve));
    const prepared = new PreparedPreview(imports.result!.content);
    hand(prepared);
    const { review: r } = await started;
    expect(from).toHaveBeenCalledTimes(1);
    expect(r.book!.editor!.doc).toBe((await prepared.built).doc);
    from.mockRestore();
  });
});

describe('answering the questions', () => {
  it('reads an unsure place as text: its title line comes back as read', async () => {
    const { review: r } = await review();
    expect(await r.asText('chapter:1')).toBe(true);
    expect(outline(engineOf(r)).split('\n').slice(0, 3)).toEqual(['p Ce livre est pour toi.', 'p UN', 'p Il pleuvait sur la ville.']);
  });

  it('keeps the current title when the writer renamed the place before dissolving it', async () => {
    const { review: r } = await review();
    const region = blockOf(r, 1);
    if (!isRegion(region)) throw new Error('not a region');
    region.setField('title', 'Premier');
    await engineOf(r).commit();
    await r.unwrap(region.id);
    expect(outline(engineOf(r)).split('\n')[1]).toBe('p Premier');
  });

  it('makes a chapter read as such a part, and a short line a chapter', async () => {
    const { review: r } = await review();
    expect(await r.asOtherLevel('chapter:1')).toBe(true);
    expect((blockOf(r, 1) as unknown as { regionType: string }).regionType).toBe('part');
    expect(await r.lineAsChapter('chapter:3')).toBe(true);
    expect(r.answered.has('chapter:3')).toBe(true);
    expect(outline(engineOf(r))).toContain('#chapter La gare');
  });

  it('starts a chapter at the opening text, which stays text', async () => {
    const { review: r } = await review();
    expect(await r.openingAsChapter('openingText:0')).toBe(true);
    expect(outline(engineOf(r)).split('\n').slice(0, 2)).toEqual(['#chapter', '  p Ce livre est pour toi.']);
    expect(keys(r)).not.toContain('openingText:0');
  });

  it('agrees only with an open point', async () => {
    const { review: r } = await review();
    r.agree('part:7');
    r.agree('chapter:5');
    expect([...r.answered]).toEqual(['part:7']);
  });
});

describe('the drawers', () => {
  it.each([
    ['short', 'Un  \n deux ', 'Un deux'],
    ['exactly 38', 'a'.repeat(38), 'a'.repeat(38)],
    ['longer: cut at 38', `${'a'.repeat(36)} bcd`, `${'a'.repeat(36)} b…`],
    ['longer: cut, trailing space gone', `${'a'.repeat(37)} bcd`, `${'a'.repeat(37)}…`],
    ['blank', ' \n ', ''],
  ])('shortSample, %s', (_what, text, sample) => {
    expect(shortSample(text)).toBe(sample);
  });

  it('lists every removal seen, then the notes and the opening, with what the options keep', () => {
    const seen = new Map([...removed, { kind: 'openingText', count: 1, samples: [] }].map((r) => [r.kind, r]));
    const items = (over: object) => asideItems(seen, analysed(), resolveOptions(over)).map((i) => [i.kind, i.keepable, i.kept]);
    expect(items({})).toEqual([
      ['toc', true, false],
      ['dedication', false, false],
      ['notes', true, true],
      ['openingText', true, true],
    ]);
    expect(items({ keep: ['toc'], notesInText: false, openingText: 'drop' })).toEqual([
      ['toc', true, true],
      ['dedication', false, false],
      ['notes', true, false],
      ['openingText', true, false],
    ]);
  });

  it('offers the blank lines, the exchanges and the underline, with their samples', () => {
    const underline = { index: 2, source: 2, kind: 'underlineAsItalic', rule: 'x', confidence: 'possible', original: '', applied: false, count: 12 } as const;
    const withUnderline = analysed({ decisions: [...decisions, underline] });
    expect(suggestionsOf(withUnderline, read)).toEqual([
      { id: 'blankLines', option: 'blankLineBreaks', count: 1, applied: false, sample: '⏎ ⏎  Après le blanc' },
      { id: 'guillemetExchanges', option: 'guillemetExchanges', count: 3, applied: false, sample: '« Tu viens ? — Oui. »' },
      { id: 'underlineAsItalic', option: 'underlineAsItalic', count: 12, applied: false, sample: 'souligné ici' },
    ]);
    const applied = analysed({ decisions: [{ ...decisions[6], index: 1, applied: true }] });
    expect(suggestionsOf(applied, read)[0].sample).toBe('⏎ ⏎  Il pleuvait sur la ville.');
    expect(suggestionsOf(analysed({ decisions: [] }), read)).toEqual([]);
  });

  it('keeps a removal listed after the writer keeps it, and redoes the preview with the merged options', async () => {
    const imports = new FakeImports(undefined, (o) => analysed({ removed: o.keep?.includes('toc') ? removed.slice(1) : removed }));
    imports.options = { notesInText: false };
    const { review: r } = await review({ imports });
    const before = r.book;
    await r.keep(r.aside.find((i) => i.kind === 'toc')!);
    expect(imports.log).toEqual(['restructure {"notesInText":false,"keep":["toc"]}']);
    expect(r.book).not.toBe(before);
    expect(r.aside.find((i) => i.kind === 'toc')).toMatchObject({ kept: true });
  });

  it('asks before a redo loses the edits; the same switch again, or Redo, confirms', async () => {
    const { review: r, imports } = await review();
    engineOf(r).edits.delete(blockOf(r, 2));
    await engineOf(r).commit();
    const blank = r.suggestions[0];
    await r.apply(blank);
    expect(r.confirming).toBe('suggest:blankLines');
    expect(imports.log).toEqual([]);
    r.toggleDrawer('suggest');
    expect(r.confirming).toBe(null);
    await r.apply(blank);
    await r.apply(blank);
    expect(imports.log).toEqual(['restructure {"blankLineBreaks":true}']);
    expect(r.edited).toBe(false);
    engineOf(r).edits.delete(blockOf(r, 2));
    await engineOf(r).commit();
    await r.keep(r.aside[0]);
    await r.confirm();
    expect(imports.log[1]).toBe('restructure {"blankLineBreaks":true,"keep":["toc"]}');
  });

  it('releases every replaced preview once, even when two answers redo it at once', async () => {
    const { review: r } = await review();
    const release = vi.spyOn(PreviewBook.prototype, 'release');
    const first = r.book;
    await Promise.all([r.keep(r.aside[0]), r.apply(r.suggestions[0])]);
    const second = release.mock.contexts;
    expect(second).toContain(first);
    expect(second).toHaveLength(2);
    expect(second).not.toContain(r.book);
    r.dispose();
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(release.mock.contexts).toHaveLength(3);
    release.mockRestore();
  });
});

describe('saving', () => {
  it('stores the review 1.2 s after the last change, with its meta keys in order', async () => {
    vi.useFakeTimers();
    const { review: r, store, library } = await review();
    r.setAuthor('Jeanne');
    vi.advanceTimersByTime(pendingSaveDelayMs - 1);
    r.rename('  Hiver  ');
    vi.advanceTimersByTime(pendingSaveDelayMs - 1);
    expect(store.saved).toEqual([]);
    vi.advanceTimersByTime(1);
    await vi.runAllTimersAsync();
    expect(store.saved).toHaveLength(1);
    const meta = store.saved[0];
    expect(Object.keys(meta)).toEqual([
      'version', 'analysis', 'id', 'title', 'fileName', 'formatKey', 'source', 'options', 'author', 'answered', 'seen',
      'baseline', 'blockIds', 'edited', 'drawer', 'words', 'points', 'createdAt', 'updatedAt',
    ]);
    expect(meta).toMatchObject({ version: 1, analysis: 1, id: 'imp-1', title: 'Hiver', author: 'Jeanne', words: 42, points: 4, edited: false });
    expect(JSON.parse(JSON.stringify(meta.seen))).toEqual(removed.map((x) => [x.kind, x]));
    expect(library.log).toEqual(['list']);
  });

  it('runs saves one after the other, and a failed one does not stop the next', async () => {
    const { review: r, store } = await review();
    const first = store.hold();
    const one = r.save();
    r.rename('Deux');
    const two = r.save();
    // The first save reaches the store (its snapshot made) once the queued work has run.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.log).toEqual(['save Le Grand Hiver start']);
    first.reject(new Error('disk: full'));
    await expect(one).rejects.toThrow('disk: full');
    await two;
    expect(store.log).toEqual(['save Le Grand Hiver start', 'save Le Grand Hiver failed', 'save Deux start', 'save Deux done']);
  });

  it('drops the pending import only after the save under way, and saves nothing after', async () => {
    const { review: r, store } = await review();
    const held = store.hold();
    const saving = r.save();
    const discarding = r.discard();
    r.rename('Trop tard');
    void r.save();
    held.resolve();
    await saving;
    await discarding;
    expect(store.log).toEqual(['save Le Grand Hiver start', 'save Le Grand Hiver done', 'drop imp-1']);
  });

  it('restores a stored review: drawer, answers, baseline and the edited state', async () => {
    const { review: first, imports } = await review();
    first.toggleDrawer('aside');
    first.agree('part:7');
    await changeRegionType(engineOf(first), blockOf(first, 1), 'prologue');
    const meta = JSON.parse(JSON.stringify(first.savedState()));
    const snapshot = engineOf(first).doc.export({ mode: 'snapshot' });
    const { ImportReview } = await import('./import-review.svelte');
    const again = new ImportReview(imports, undefined, { api: new FakeStore() });
    reviews.push(again);
    await again.resume(meta, snapshot);
    expect(again.drawer).toBe('aside');
    expect(again.edited).toBe(true);
    expect(keys(again)).toEqual(['openingText:0', 'chapter:3']);
    await expect(again.resume({ ...meta, version: 2 }, snapshot)).rejects.toThrow('pending import: version 2 is not known');
  });
});

describe('the author name', () => {
  const stored = new Map<string, string>();
  beforeEach(() => {
    stored.clear();
    vi.stubGlobal('localStorage', { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("starts from the writer's saved name, else the manuscript's, and a created book remembers a new one", async () => {
    const { review: first } = await review();
    expect(first.author).toBe('Jeanne Roux');
    saveAuthorName('  Louise Bec ');
    const { review: second, library } = await review();
    expect(second.author).toBe('Louise Bec');
    second.setAuthor('Louise Bec-Martin');
    await second.createNow();
    expect(library.created).toBe(1);
    expect(savedAuthorName()).toBe('Louise Bec-Martin');
  });
});

describe('the endings', () => {
  it('creates at once without points, else shows the card first', async () => {
    const { review: r, library } = await review();
    await r.create();
    expect(r.card).toBe('create');
    expect(library.log).toEqual([]);
    const none = new FakeImports(undefined, () => analysed({ decisions: [] }));
    const { library: other } = await review({ imports: none });
    await none.reviewing!.create();
    expect(other.log).toEqual(['create Le Grand Hiver', 'list', 'open book-1']);
  });

  it('once the book exists, ends the review even when it cannot open it, and never makes two', async () => {
    const { review: r, imports, store, library } = await review();
    library.failOpen = new Error('open: no such book');
    await Promise.all([r.createNow(), r.createNow()]);
    await r.createNow();
    expect(library.created).toBe(1);
    expect(store.log).toEqual(['drop imp-1']);
    expect(imports.log).toEqual(['cancel']);
    expect(r.creating).toBe(false);
  });

  it('stays in the review when the book cannot be created, the pending import kept', async () => {
    const { review: r, imports, store, library } = await review();
    library.failCreate = new Error('disk: full');
    await r.createNow();
    expect(store.log).toEqual([]);
    expect(imports.log).toEqual([]);
    expect(r.creating).toBe(false);
    expect(r.failure).toContain('disk: full');
    library.failCreate = null;
    r.imports.title = '   ';
    await r.createNow();
    expect(library.created).toBe(0);
  });

  it('"Resume later" leaves only once the review is stored; a failed store keeps the writer in it', async () => {
    const { review: r, imports, store } = await review();
    store.hold().reject(new Error('disk: full'));
    await r.later();
    expect(imports.log).toEqual([]);
    expect(r.failure).toContain('disk: full');
    await r.later();
    expect(imports.log).toEqual(['leave', 'cancel']);
    expect(store.saved).toHaveLength(1);
  });

  it('"Resume later" stores the review even when it is disposed while the store waits', async () => {
    const { review: r, store } = await review();
    const held = store.hold();
    const leaving = r.later();
    r.dispose();
    held.resolve();
    await leaving;
    expect(store.saved).toHaveLength(1);
  });

  it('a review ended by another read first stores the change the timer waited for', async () => {
    vi.useFakeTimers();
    const { review: r, imports, store } = await review();
    r.rename('Dernier titre');
    imports.cancel();
    await vi.runAllTimersAsync();
    expect(store.saved.map((m) => m.title)).toEqual(['Dernier titre']);
  });

  it('abandons: drops the pending import and ends the import; a failed drop keeps the review', async () => {
    const { review: r, imports, store } = await review();
    store.failDrop = new Error('disk: read-only');
    await r.abandon();
    expect(imports.log).toEqual([]);
    expect(r.failure).toContain('disk: read-only');
    store.failDrop = null;
    await r.abandon();
    expect(imports.log).toEqual(['cancel']);
  });
});
