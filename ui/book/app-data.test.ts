import { describe, expect, it, vi } from 'vitest';
import { LoroDoc, LoroText } from 'loro-crdt';
import { makeEditor, plainParagraph } from '../editor';
import {
  BookError,
  BookTooNewError,
  formatSteps,
  getAppData,
  markCreated,
  migrateBook,
  newManifest,
  readerFormat,
  readStoredCaret,
  schemaVersion,
  setAppDataMany,
  writerVersions,
  type FormatStep,
} from './app-data';

/** A document with two paragraphs and the given markers, as an older version left it. */
function bookAt(markers: string[], texts = ['Il pleuvait.', 'Marthe attendait.']): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  for (const t of texts) {
    const node = tree.createNode();
    node.data.set('type', 'paragraph');
    node.data.set('uid', `u:${node.id}`);
    node.data.setContainer('text', new LoroText()).insert(0, t);
  }
  const map = doc.getMap('velnor');
  for (const m of markers) map.set(m, { app: '0.1.0' });
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

function messagesOf(snapshot: Uint8Array): string[] {
  const doc = new LoroDoc();
  doc.import(snapshot);
  const out: string[] = [];
  for (const changes of doc.getAllChanges().values()) for (const c of changes) if (c.message) out.push(c.message);
  return out.sort();
}

function docOf(snapshot: Uint8Array): LoroDoc {
  const doc = new LoroDoc();
  doc.import(snapshot);
  return doc;
}

describe('format markers', () => {
  it('reads the highest integer marker, ignoring keys that name none, never below 1', () => {
    const doc = new LoroDoc();
    expect([schemaVersion(doc), readerFormat(doc)]).toEqual([1, 1]);
    const map = doc.getMap('velnor');
    for (const k of ['schema:x', 'schema:2.5', 'schema:', 'schema:-4', 'reader:0']) map.set(k, {});
    expect([schemaVersion(doc), readerFormat(doc)]).toEqual([1, 1]);
    for (const k of ['schema: 007 ', 'schema:3.0', 'reader:2']) map.set(k, {});
    expect([schemaVersion(doc), readerFormat(doc)]).toEqual([7, 2]);
  });
});

describe('migrateBook', () => {
  it.each([
    { markers: [], from: 1, messages: ['velnor:migrate:1>2', 'velnor:migrate:2>3'] },
    { markers: ['schema:2'], from: 2, messages: ['velnor:migrate:2>3'] },
  ])('brings a schema-$from book to 3, keeping a copy first', async ({ markers, from, messages }) => {
    const order: string[] = [];
    const keep = vi.fn(async (schema: number) => {
      order.push(`keep ${schema}`);
    });
    const result = await migrateBook(bookAt(markers), [], formatSteps, { keep, app: '0.3.3' });
    expect(keep).toHaveBeenCalledTimes(1);
    expect(keep).toHaveBeenCalledWith(from);
    expect(result).toMatchObject({ migrated: true, from, to: 3 });
    const doc = docOf(result.snapshot);
    expect(getAppData(doc, 'schema:3')).toEqual({ app: '0.3.3' });
    if (from === 1) expect(getAppData(doc, 'schema:2')).toEqual({ app: '0.3.3' });
    expect([...doc.getMap('velnor').keys()].filter((k) => k.startsWith('reader:'))).toEqual([]);
    expect(messagesOf(result.snapshot)).toEqual(messages);
  });

  it('returns the very bytes of a current book when nothing changed', async () => {
    const snapshot = bookAt(['schema:2', 'schema:3']);
    const keep = vi.fn(async () => {});
    const result = await migrateBook(snapshot, [], formatSteps, { keep });
    expect(result.snapshot).toBe(snapshot);
    expect(result).toMatchObject({ migrated: false, from: 3, to: 3 });
    expect(keep).not.toHaveBeenCalled();
  });

  it('heals duplicated uids of a current book and then exports anew', async () => {
    const doc = docOf(bookAt(['schema:3']));
    const [a, b] = doc.getTree('blocks').roots();
    b.data.set('uid', a.data.get('uid') as string);
    doc.commit();
    const result = await migrateBook(doc.export({ mode: 'snapshot' }));
    const uids = docOf(result.snapshot).getTree('blocks').roots().map((n) => n.data.get('uid'));
    expect(new Set(uids).size).toBe(2);
    expect(result.migrated).toBe(false);
    expect(messagesOf(result.snapshot)).toContain('velnor:heal');
  });

  it('leaves the uids to the editor that opens the document, which repairs them as its blocks load', async () => {
    const doc = docOf(bookAt(['schema:3']));
    const [a, b] = doc.getTree('blocks').roots();
    b.data.set('uid', a.data.get('uid') as string);
    doc.commit();
    const result = await migrateBook(doc.export({ mode: 'snapshot' }), [], formatSteps, { uidsInEditor: true });
    expect(result.verifiedUids).toBeUndefined();
    expect(result.doc.getTree('blocks').roots().map((n) => n.data.get('uid'))).toEqual([a.data.get('uid'), a.data.get('uid')]);
    const editor = makeEditor({ doc: result.doc, extensions: [plainParagraph], stableIds: true });
    expect(new Set(editor.children.map((block) => block.uid)).size).toBe(2);
  });

  it.each([
    { name: 'sound uids', duplicate: false },
    { name: 'uids it healed', duplicate: true },
  ])('hands over its document and the index of its $name', async ({ duplicate }) => {
    const doc = docOf(bookAt(['schema:3']));
    const [a, b] = doc.getTree('blocks').roots();
    if (duplicate) b.data.set('uid', a.data.get('uid') as string);
    doc.commit();
    const result = await migrateBook(doc.export({ mode: 'snapshot' }));
    const tree = result.doc.getTree('blocks');
    for (const node of tree.roots()) {
      expect(result.verifiedUids?.live(node.data.get('uid') as string, tree)).toEqual([node.id]);
    }
    expect(docOf(result.snapshot).toJSON()).toEqual(result.doc.toJSON());
    expect(result.snapshot).toBe(result.snapshot);
  });

  it('refuses reader format 2, from the snapshot or from a journal update, and keeps nothing', async () => {
    const keep = vi.fn(async () => {});
    await expect(migrateBook(bookAt(['reader:2']), [], formatSteps, { keep })).rejects.toEqual(new BookTooNewError(2, 1));
    const base = bookAt([]);
    const doc = docOf(base);
    const before = doc.oplogVersion();
    doc.getMap('velnor').set('reader:2', { app: '9' });
    doc.commit();
    const update = doc.export({ mode: 'update', from: before });
    const refusal = migrateBook(base, [update], formatSteps, { keep });
    await expect(refusal).rejects.toBeInstanceOf(BookTooNewError);
    await expect(refusal).rejects.toThrow(
      'This book was written with a newer Velnor (it needs format 2, this one knows 1). Update Velnor to open it.',
    );
    expect(keep).not.toHaveBeenCalled();
  });

  it('builds the document from the updates alone when the snapshot is empty', async () => {
    const doc = new LoroDoc();
    doc.getText('t').insert(0, 'hello');
    doc.commit();
    const result = await migrateBook(new Uint8Array(), [doc.export({ mode: 'update' })]);
    expect(docOf(result.snapshot).getText('t').toString()).toBe('hello');
    expect(result.to).toBe(3);
  });

  it('fails a step that changes the text or the blocks, and a broken chain', async () => {
    const retext: FormatStep[] = [
      { to: 2, run: () => {} },
      { to: 3, run: (doc) => (doc.getTree('blocks').roots()[1].data.get('text') as LoroText).insert(0, 'x') },
    ];
    await expect(migrateBook(bookAt(['schema:2']), [], retext)).rejects.toThrow('the migration changed block 1 (the text or the order)');
    const add: FormatStep[] = [{ to: 2, run: (doc) => void doc.getTree('blocks').createNode() }];
    await expect(migrateBook(bookAt([]), [], add)).rejects.toThrow('the migration changed the number of blocks (2 to 3)');
    const boom: FormatStep[] = [{ to: 2, run: () => { throw new Error('no room'); } }];
    await expect(migrateBook(bookAt([]), [], boom)).rejects.toThrow(new BookError('Step 1>2 failed', new Error('no room')));
    expect(new BookError('Step 1>2 failed', new Error('no room')).message).toBe('Step 1>2 failed: no room');
    await expect(migrateBook(bookAt([]), [], [{ to: 3, run: () => {} }])).rejects.toThrow(
      'the steps are not a chain: step 0 goes to 3, not 2',
    );
  });

  it('lets a failed copy stop the migration before any step', async () => {
    const run = vi.fn();
    const steps: FormatStep[] = [{ to: 2, run }];
    await expect(migrateBook(bookAt([]), [], steps, { keep: async () => Promise.reject('disk full') })).rejects.toBe('disk full');
    expect(run).not.toHaveBeenCalled();
  });

  it('passes refused journal updates to the caller, or fails without one', async () => {
    const bad = new Uint8Array([1, 2, 3]);
    await expect(migrateBook(bookAt(['schema:3']), [bad])).rejects.toThrow(/Decode error/);
    const refused = vi.fn();
    const result = await migrateBook(bookAt(['schema:3']), [new Uint8Array(), bad], formatSteps, { refused });
    expect(refused.mock.calls.map((c) => c[0])).toEqual([0, 1]);
    expect(docOf(result.snapshot).getTree('blocks').roots()).toHaveLength(2);
  });

  it('refuses exactly the damaged records of a journal, each with its decode error, and keeps every other', async () => {
    const snapshot = bookAt(['schema:3']);
    const typing = docOf(snapshot);
    const records: Uint8Array[] = [];
    typing.subscribeLocalUpdates((u) => records.push(u));
    const text = typing.getTree('blocks').roots()[1].data.get('text') as LoroText;
    for (const word of [' Un', ' deux', ' trois', ' quatre']) {
      text.insert(text.length, word);
      typing.commit();
    }
    const torn = records[3].slice(0, records[3].length - 2);
    const journals: [string, Uint8Array[]][] = [
      ['whole', records],
      ['a torn last record', [...records.slice(0, 3), torn]],
      ['bytes that are no record, among good ones', [records[0], new Uint8Array([9, 9, 9]), ...records.slice(1)]],
      ['an empty record first', [new Uint8Array(), ...records]],
      ['two damaged records', [records[0], new Uint8Array(), records[1], new Uint8Array([9, 9, 9]), records[2], records[3]]],
    ];
    for (const [what, journal] of journals) {
      // What each record does on its own, in order, on the book as saved.
      const alone = docOf(snapshot);
      const failures = new Map<number, string>();
      journal.forEach((record, index) => {
        try {
          alone.import(record);
        } catch (failure) {
          failures.set(index, String(failure));
        }
      });
      const refused = new Map<number, string>();
      const result = await migrateBook(snapshot, journal, formatSteps, { refused: (index, failure) => refused.set(index, String(failure)) });
      expect([...refused.keys()], what).toEqual([...failures.keys()]);
      for (const message of refused.values()) expect(message, what).toMatch(/^Decode error: \S/);
      expect(result.doc.toJSON(), what).toEqual(alone.toJSON());
      if (failures.size > 0) await expect(migrateBook(snapshot, journal), what).rejects.toThrow(/Decode error/);
    }
  });
});

describe('application data', () => {
  it('deletes undefined keys and commits once; a caret needs a text block and a finite offset', () => {
    const doc = new LoroDoc();
    const map = doc.getMap('velnor');
    map.set('goal', 5);
    map.set('caret', { block: 5, offset: 2 });
    doc.commit();
    expect(readStoredCaret(doc)).toBeNull();
    const before = doc.oplogVersion();
    setAppDataMany(doc, { goal: undefined, caret: { block: 'u:1@2', offset: 4 } }, 'kelto:silent:goal');
    expect(getAppData(doc, 'goal')).toBeUndefined();
    expect(readStoredCaret(doc)).toEqual({ block: 'u:1@2', offset: 4 });
    expect(doc.exportJsonUpdates(before).changes).toHaveLength(1);
    map.set('caret', { block: 'u:1@2', offset: Number.NaN });
    expect(readStoredCaret(doc)).toBeNull();
  });

  it('marks a new document at the current schema and makes identical times in a new manifest', () => {
    const doc = new LoroDoc();
    markCreated(doc, '0.3.3');
    expect(schemaVersion(doc)).toBe(3);
    expect(messagesOf(doc.export({ mode: 'snapshot' }))).toEqual(['velnor:create']);
    const m = newManifest('');
    expect(Object.keys(m)).toEqual(['format', 'schema', 'id', 'title', 'words', 'createdAt', 'updatedAt']);
    expect(m).toMatchObject({ format: 1, schema: 3, title: '', words: 0 });
    expect(m.createdAt).toBe(m.updatedAt);
  });
});

describe('writer versions', () => {
  it('names the CRDT library that is bundled, as its package gives its version', async () => {
    const { readFileSync } = await import('node:fs');
    const { createRequire } = await import('node:module');
    const manifest = createRequire(import.meta.url).resolve('loro-crdt/package.json');
    const bundled = JSON.parse(readFileSync(manifest, 'utf8')).version;
    expect((await writerVersions()).loro).toBe(bundled);
  });
});
