import { LoroDoc, LoroText } from 'loro-crdt';
import { describe, expect, it } from 'vitest';
import type { Manifest } from '../lib/core';
import { getAppData, setAppData } from '../structure/app-data';
import { netCopy, stripPrivateState } from './net-copy';
import { bookOf, regionTitled } from '../reading/testing/export-books';

const manifest: Manifest = { format: 1, id: 'b0000000-0000-4000-8000-000000000001', title: 'Nuit', words: 1234, lastSentence: 'Il pleuvait.', writtenBy: { velnor: '0.3.3' }, caret: { block: 'x', offset: 0 }, sessions: 4 };
const now = new Date('2026-03-05T09:00:00.000Z');

/** A book holding every kind of private state, two regions having reached their goals. */
async function privateBook() {
  const book = await bookOf(`
    #chapter Un
      p Il pleuvait.
    #chapter Deux
      p Encore.
    #chapter Trois`);
  const doc = book.editor.doc;
  for (const [key, value] of Object.entries({ stats: { sessions: 1 }, caret: { block: 'x', offset: 2 }, planOpen: true, exportSettings: { format: 'md' }, goalReached: '2026-03-01', goal: 50000 })) {
    setAppData(doc, key, value);
  }
  book.editor.regions.of(regionTitled(book, 'Un'))!.setField('goalReached', '2026-03-02', { commit: true });
  book.editor.regions.of(regionTitled(book, 'Trois'))!.setField('goalReached', '2026-03-03', { commit: true });
  book.editor.regions.of(regionTitled(book, 'Deux'))!.setField('goal', 3000, { commit: true });
  await book.editor.commit();
  return book;
}

describe('the private state', () => {
  it('is removed in one commit, each name noted', async () => {
    const book = await privateBook();
    const copy = new LoroDoc();
    copy.import(book.editor.doc.export({ mode: 'snapshot' }));
    const origins: (string | undefined)[] = [];
    copy.subscribe((e) => origins.push(e.origin));
    expect(stripPrivateState(copy)).toEqual(['stats', 'caret', 'planOpen', 'exportSettings', 'goalReached', 'region.goalReached', 'region.goalReached']);
    expect(origins).toEqual(['velnor:net']);
    expect(getAppData(copy, 'goal')).toBe(50000);
    expect(getAppData(copy, 'caret')).toBeUndefined();
  });

  it('commits nothing when only some keys are there', () => {
    const doc = new LoroDoc();
    setAppData(doc, 'caret', { block: 'x', offset: 0 });
    setAppData(doc, 'planOpen', false);
    const origins: (string | undefined)[] = [];
    doc.subscribe((e) => origins.push(e.origin));
    expect(stripPrivateState(doc)).toEqual(['caret', 'planOpen']);
    expect(stripPrivateState(doc)).toEqual([]);
    expect(origins).toEqual(['velnor:net']);
  });
});

describe('the clean copy', () => {
  it('holds the text, the plan and the goals, and leaves the open book as it was', async () => {
    const book = await privateBook();
    const doc = book.editor.doc;
    const before = doc.oplogVersion();
    const copy = netCopy({ snapshot: doc.export({ mode: 'snapshot' }), manifest, suffix: '(clean)', newId: 'n1', now });
    expect(copy.removed).toEqual(['stats', 'caret', 'planOpen', 'exportSettings', 'goalReached', 'region.goalReached', 'region.goalReached']);
    expect(doc.oplogVersion().compare(before)).toBe(0);
    expect(getAppData(doc, 'caret')).toEqual({ block: 'x', offset: 2 });

    const read = new LoroDoc();
    read.import(copy.snapshot);
    const shown = read.getTree('blocks').toJSON() as { meta: { regionType?: string; text?: string; fields?: Record<string, unknown> }; children: unknown[] }[];
    expect(shown.map((n) => [n.meta.regionType, n.meta.fields])).toEqual([
      ['chapter', {}],
      ['chapter', { goal: 3000 }],
      ['chapter', {}],
    ]);
    expect(JSON.stringify(read.toJSON())).toContain('Il pleuvait.');
    expect(getAppData(read, 'goal')).toBe(50000);
    expect(getAppData(read, 'regionTypes')).toEqual(getAppData(doc, 'regionTypes'));
  });

  it('has no earlier state: a deleted passage cannot be checked out', () => {
    const doc = new LoroDoc();
    const text = doc.getTree('blocks').createNode().data.setContainer('text', new LoroText());
    text.insert(0, 'Kept. A secret passage.');
    doc.commit();
    const withSecret = doc.frontiers();
    text.delete(5, 18);
    doc.commit();
    const copy = netCopy({ snapshot: doc.export({ mode: 'snapshot' }), manifest, suffix: '(clean)', now });
    const read = new LoroDoc();
    read.import(copy.snapshot);
    expect((read.getTree('blocks').roots()[0].data.get('text') as LoroText).toString()).toBe('Kept.');
    expect(() => read.checkout(withSecret)).toThrow();
    expect(read.isShallow()).toBe(true);
    // The original still can.
    doc.checkout(withSecret);
    expect(text.toString()).toBe('Kept. A secret passage.');
  });

  it.each([
    ['a full manifest', manifest, { words: 1234, lastSentence: 'Il pleuvait.', writtenBy: { velnor: '0.3.3' } }],
    ['no words, an empty last sentence, no writers', { format: 1, id: 'x', title: 'Nuit', lastSentence: '' }, { words: 0 }],
    ['words that are not a count', { format: 1, id: 'x', title: 'Nuit', words: -3 }, { words: 0 }],
  ] as [string, Manifest, Partial<Manifest>][])('gets a manifest of its own from %s', (_name, given, kept) => {
    const doc = new LoroDoc();
    const copy = netCopy({ snapshot: doc.export({ mode: 'snapshot' }), manifest: given, suffix: '(net)', newId: 'n1', now });
    expect(copy.manifest).toEqual({
      format: 1,
      schema: 1,
      id: 'n1',
      title: 'Nuit (net)',
      createdAt: '2026-03-05T09:00:00.000Z',
      updatedAt: '2026-03-05T09:00:00.000Z',
      ...kept,
    });
  });

  it('takes its schema and format from the migrated document, and a new id each time', () => {
    const doc = new LoroDoc();
    for (const key of ['schema:2', 'schema:3', 'reader:2']) doc.getMap('velnor').set(key, { app: '0.3.3' });
    doc.commit();
    const snapshot = doc.export({ mode: 'snapshot' });
    const a = netCopy({ snapshot, manifest: { ...manifest, title: '' }, suffix: '(clean)' });
    const b = netCopy({ snapshot, manifest, suffix: '(clean)' });
    expect(a.manifest).toMatchObject({ format: 2, schema: 3, title: ' (clean)' });
    expect(a.manifest.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(a.manifest.id).not.toBe(b.manifest.id);
  });
});
