import { describe, expect, it } from 'vitest';
import type { TextBlock } from '../editor';
import { loadCrdt } from '../lib/crdt';
import type { ContentItem } from './analysis/result';
import { RegionTypes } from '../structure/region-types.svelte';
import { PreparedPreview, PreviewBook } from './preview-book';
import { readMarkdown } from './text/read-markdown';
import { AnalysisThread } from './work/analysis-thread';

const app = { identity: { id: () => 'install' }, settings: { author: '' } } as never;

const content: ContentItem[] = [
  { type: 'paragraph', runs: [{ text: 'Avant tout.' }] },
  { type: 'heading', role: 'chapter', placeType: 'chapter', label: 'Chapitre 1', title: 'Le départ' },
  { type: 'sceneBreak' },
  { type: 'paragraph', runs: [{ text: '' }] },
  { type: 'dialogue', runs: [{ text: '— Viens.' }] },
  { type: 'heading', role: 'part', placeType: 'part', label: '', title: '' },
  { type: 'paragraph', runs: [{ text: 'Dans la partie.', italic: true }] },
];

function blockText(book: PreviewBook, id: string): string {
  const block = book.editor!.blocks.get(id) as TextBlock | undefined;
  return block?.textBehaviour ? String(block.textBehaviour.container.toString()) : `(no text block ${id})`;
}

describe('PreviewBook', () => {
  it("pairs every content item with the editor's block made from it, empty scenes and dropped items included", async () => {
    await loadCrdt();
    const book = await PreviewBook.from(app, () => 'Le Grand Hiver', content);
    expect([...book.blockIds.keys()]).toEqual([0, 1, 2, 4, 5, 6]);
    expect(blockText(book, book.blockIds.get(0)!)).toBe('Avant tout.');
    expect(blockText(book, book.blockIds.get(1)!)).toBe('Le départ');
    expect(blockText(book, book.blockIds.get(4)!)).toBe('— Viens.');
    expect(blockText(book, book.blockIds.get(6)!)).toBe('Dans la partie.');
    const types = [2, 5].map((i) => (book.editor!.blocks.get(book.blockIds.get(i)!) as unknown as { regionType: string }).regionType);
    expect(types).toEqual(['scene', 'part']);
    expect(book.id).toBe('preview');
    expect(book.title).toBe('Le Grand Hiver');
    expect(book.planOpen).toBe(true);
    expect(book.edited).toBe(false);
    book.release();
  });

  it('opens with the words counted as its document was written: the same counts, and no text read for them', async () => {
    await loadCrdt();
    const book = await PreviewBook.from(app, () => '', content);
    const counts = book.editor!.wordCounts;
    const texts = [0, 4, 6].map((i) => book.blockIds.get(i)!);
    expect(texts.map((id) => counts.known(id))).toEqual([2, 1, 3]);
    const places = [1, 2, 5].map((i) => book.blockIds.get(i)!);
    const given = [...places.map((id) => counts.of(id)), counts.total];
    expect(given).toEqual([1, 1, 3, 6]);
    counts.reset();
    expect([...places.map((id) => counts.of(id)), counts.total]).toEqual(given);
    book.release();
  });

  it("takes each text block's words from the analysis's count of its item, and counts itself when the list is not the content's", async () => {
    await loadCrdt();
    const markdown = '# Un\n\nIl *pleuvait* fort ce soir-là.\n\n— Viens, dit-elle.\n\n* * *\n\nTrois mots ici.\n\n# Deux\n\nFin.';
    const analysed = await new AnalysisThread({ worker: false }).text('markdown', markdown, {});
    const content = analysed.result.content;
    const opened = async (itemWords: Uint32Array) => {
      const book = await PreviewBook.from(app, () => '', content, new PreparedPreview(content, () => {}, itemWords));
      const counts = book.editor!.wordCounts;
      const texts = [...book.blockIds].filter(([i]) => 'runs' in content[i]);
      const known = texts.map(([, id]) => counts.known(id));
      counts.reset();
      const recounted = texts.map(([, id]) => counts.of(id));
      book.release();
      return { known, recounted };
    };
    // The analysis's own counts are the editor's: each item's, not its neighbour's.
    const counted = await opened(analysed.itemWords);
    expect(counted.known).toEqual(counted.recounted);
    expect(new Set(counted.known).size).toBeGreaterThan(2);
    // Given counts are taken as they stand, by item.
    const marked = await opened(analysed.itemWords.map((n, i) => n + 100 * i));
    const indexes = content.map((item, i) => ('runs' in item ? i : -1)).filter((i) => i >= 0);
    expect(marked.known).toEqual(indexes.map((i) => analysed.itemWords[i] + 100 * i));
    // A list that is not the content's is not taken.
    const short = await opened(analysed.itemWords.map((n) => n + 100).slice(1));
    expect(short.known).toEqual(counted.recounted);
  });

  it('has no file: opening throws, saving and flushing do nothing', async () => {
    const book = await PreviewBook.from(app, () => '', content);
    await expect(book.open()).rejects.toThrow('a preview has no file to open');
    await expect(book.save()).resolves.toBeUndefined();
    await expect(book.flush()).resolves.toBeUndefined();
    book.setPlanOpen(false);
    expect(book.planOpen).toBe(true);
    book.release();
  });

  it('comes back from its snapshot edited when it was edited, even before a new change', async () => {
    const book = await PreviewBook.from(app, () => 'T', content);
    const first = book.editor!.blocks.get(book.blockIds.get(0)!) as TextBlock;
    first.textBehaviour!.container.insert(0, 'Tout ');
    await book.editor!.commit();
    expect(book.edited).toBe(true);
    const snapshot = book.editor!.doc.export({ mode: 'snapshot' });
    const saved = { blockIds: [...book.blockIds], edited: book.edited };
    book.release();

    const resumed = await PreviewBook.fromSnapshot(app, () => 'T', snapshot, saved);
    expect(resumed.edited).toBe(true);
    expect(blockText(resumed, resumed.blockIds.get(0)!)).toBe('Tout Avant tout.');
    expect(resumed.regionTypes!.types.lieu).toBeDefined();
    resumed.release();

    const untouched = await PreviewBook.fromSnapshot(app, () => 'T', snapshot, { ...saved, edited: false });
    expect(untouched.edited).toBe(false);
    untouched.release();
  });

  it('opens the document written ahead for its content, once: another content or a second preview writes its own', async () => {
    await loadCrdt();
    const prepared = new PreparedPreview(content);
    const ahead = (await prepared.built).doc;
    const book = await PreviewBook.from(app, () => 'T', content, prepared);
    expect(book.editor!.doc).toBe(ahead);
    expect(blockText(book, book.blockIds.get(0)!)).toBe('Avant tout.');
    const second = await PreviewBook.from(app, () => 'T', content, prepared);
    expect(second.editor!.doc).not.toBe(ahead);
    // Dropping it once taken leaves the book whole: it still makes its snapshot.
    prepared.discard();
    expect((await book.snapshot()).length).toBeGreaterThan(0);
    const other = new PreparedPreview(content);
    const third = await PreviewBook.from(app, () => 'T', [...content], other);
    expect(third.editor!.doc).not.toBe((await other.built).doc);
    other.discard();
    for (const b of [book, second, third]) b.release();
  });
});

describe('PreparedPreview and its thread', () => {
  const long: ContentItem[] = Array.from({ length: 60 }, (_, i) => ({ type: 'paragraph', runs: [{ text: `Paragraphe ${i}.` }] }));

  it('releases the held frames once the document is written, and once only', async () => {
    await loadCrdt();
    let released = 0;
    const prepared = new PreparedPreview(long, () => released++);
    expect(released).toBe(0);
    const built = await prepared.built;
    await Promise.resolve();
    expect(released).toBe(1);
    expect(built.doc.getTree('blocks').nodes().length).toBe(long.length);
    prepared.discard();
  });

  it('stops a write in the page when closed during it, writes nothing afresh, and refuses a later build', async () => {
    await loadCrdt();
    const { PreviewDocThread } = await import('./work/preview-doc-thread');
    const types = RegionTypes.fromTemplate().forKelto;
    let turns = 0;
    // The page's turn, between two slices: the writer's cancel lands in the third.
    const thread: InstanceType<typeof PreviewDocThread> = new PreviewDocThread({
      slices: () => ({ due: true, pause: async () => {}, turn: async () => void (++turns === 3 && thread.close()) }),
    });
    await expect(thread.build(long, types)).rejects.toThrow();
    expect(turns).toBe(3);
    await expect(thread.build(long, types)).rejects.toThrow('closed');
    expect(turns).toBe(3);
    await expect(thread.snapshot()).rejects.toThrow('the preview has no document');
  });

  it('writes the whole document when nothing stops it, yielding to the page between slices', async () => {
    await loadCrdt();
    const { PreviewDocThread } = await import('./work/preview-doc-thread');
    let turns = 0;
    const thread = new PreviewDocThread({ slices: () => ({ due: true, pause: async () => {}, turn: async () => void turns++ }) });
    const built = await thread.build(long, RegionTypes.fromTemplate().forKelto);
    expect(turns).toBe(long.length);
    expect(built.doc.getTree('blocks').nodes().length).toBe(long.length);
    thread.close();
    built.doc.free();
  });
});
