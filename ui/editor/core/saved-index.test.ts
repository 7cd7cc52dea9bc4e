// @vitest-environment happy-dom
// A saved index is read back only when it is whole and fits: anything malformed, of
// another form, or not fitting the document and the editor's block types is refused,
// and the editor then reads the tree.
import { LoroDoc, LoroText } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from './editor';
import { readSavedIndex, savedIndexFits, savedIndexSteps, savedIndexVersion, writeSavedIndex, type Frontier } from './saved-index';
import { createEditor, fullPreset } from '../presets';
import { regionsExtension } from '../regions/index';
import { build, novelTypes, regionEditor } from '../testing/regions';

const made: Editor[] = [];
afterEach(() => {
  for (const e of made.splice(0)) e.destroy();
});

async function book(): Promise<Editor> {
  const e = regionEditor();
  made.push(e);
  await build(e, `
    #chapter One
      p one two three
      toggle four
        p five six
    p seven`);
  e.wordCounts.total;
  // The regions' types known, as the outline knows them once read.
  void e.regions.list;
  return e;
}

/** The editor of a book opened again from its snapshot and the index written with it. */
function reopened(e: Editor, index: string): Editor {
  const doc = new LoroDoc();
  doc.import(e.doc.export({ mode: 'snapshot' }));
  const again = regionEditorOn(doc, readSavedIndex(index)!);
  made.push(again);
  return again;
}

const regionEditorOn = (doc: LoroDoc, index: ReturnType<typeof readSavedIndex> & object) =>
  createEditor({ preset: fullPreset.filter((x) => x.name !== 'region'), extensions: [regionsExtension({ types: novelTypes })], doc, stableIds: true, saved: { index, since: [] } });

const withoutDetails = (text: string) => {
  const json = JSON.parse(text);
  delete json.details;
  return JSON.stringify(json);
};

const kinds = (e: Editor) => ({ isContainer: (type: string) => ['region', 'toggle', 'list', 'list-item', 'callout'].includes(type) && !!e.registries.blockTypes.get(type) });

describe('saved indexes', () => {
  it('read back whole: the structure, the types, the counts and the uids naming another node', async () => {
    const e = await book();
    const paragraph = e.index.childIds(e.index.childIds('')[0])[0];
    // A uid that names another node (a split at the start swaps them).
    e.uids.write(e.tree.getNodeByID(paragraph as never)!, 'u:7@7');
    await e.commit();
    const saved = readSavedIndex(writeSavedIndex(e, e.doc.frontiers() as Frontier[]))!;
    expect(saved.at).toEqual(e.doc.frontiers());
    const ids = (parent: string): unknown[] => (saved.kids.get(parent) ?? []).map((id) => [saved.type.get(id), ...(saved.kids.has(id) ? [ids(id)] : [])]);
    expect(ids('')).toEqual([['region', [['paragraph'], ['toggle', [['paragraph']]]]], ['paragraph']]);
    expect([...saved.words.values()].reduce((a, b) => a + b, 0)).toBe(7);
    expect(saved.sound).toBe(true);
    expect(saved.uids).toEqual([['u:7@7', paragraph]]);
    expect(saved.details.get('regionType')).toEqual(new Map([[e.index.childIds('')[0], 'chapter']]));
    expect(savedIndexFits(saved, e.doc, kinds(e))).toBe(true);
  });

  it.each([
    ['text that is not JSON', () => '{'],
    ['another form', (t: string) => t.replace(`"v":${savedIndexVersion}`, '"v":99')],
    ['nodes cut short', (t: string) => t.replace(/"nodes":\[(\d+,){4}/, '"nodes":[')],
    ['a peer that is not listed', (t: string) => t.replace(/"nodes":\[(-?\d+),\d+/, '"nodes":[$1,9')],
    ['a child count past the end', (t: string) => t.replace(/,-1\],"sound"/, ',3],"sound"')],
    ['a uid that is not one', (t: string) => t.replace('"uids":[', '"uids":[["x",0],')],
    ['a uid of no node', (t: string) => t.replace('"uids":[', '"uids":[["u:1@1",99],')],
    ['a region type of no node', (t: string) => t.replace('"nodes":[0,0]}', '"nodes":[99,0]}')],
    ['a region type not listed', (t: string) => t.replace('"nodes":[0,0]}', '"nodes":[0,3]}')],
    ['region types not in pairs', (t: string) => t.replace('"nodes":[0,0]}', '"nodes":[0,0,1]}')],
    ['a node given two region types', (t: string) => t.replace('"nodes":[0,0]}', '"nodes":[0,0,0,0]}')],
    ['details that are not a table', (t: string) => t.replace(/"details":\{.*\}\}$/, '"details":7}')],
  ])('refused: %s', async (_name, damage) => {
    const e = await book();
    const text = writeSavedIndex(e, e.doc.frontiers() as Frontier[]);
    expect(readSavedIndex(text)).not.toBeNull();
    expect(readSavedIndex(damage(text))).toBeNull();
  });

  it('opens a book from an index in the form books already saved hold, written out by hand', () => {
    const doc = new LoroDoc();
    doc.setPeerId('7');
    const tree = doc.getTree('blocks');
    const chapter = tree.createNode();
    chapter.data.set('type', 'region');
    chapter.data.set('regionType', 'chapter');
    chapter.data.set('uid', `u:${chapter.id}`);
    const p = tree.createNode(chapter.id);
    p.data.set('type', 'paragraph');
    p.data.set('uid', `u:${p.id}`);
    p.data.setContainer('text', new LoroText()).insert(0, 'one two three');
    doc.commit();
    const counter = (id: string) => Number(id.split('@')[0]);
    const text = JSON.stringify({
      v: 1,
      at: (doc.frontiers() as Frontier[]).map((f) => [f.peer, f.counter]),
      peers: ['7'],
      types: ['region', 'paragraph'],
      // Per node: counter less the previous one's, peer, type, own words (-1: not counted), children (-1: none held).
      nodes: [counter(chapter.id), 0, 0, 0, 1, counter(p.id) - counter(chapter.id), 0, 1, 3, -1],
      sound: true,
      uids: [],
      details: { regionType: { values: ['chapter'], nodes: [0, 0] } },
    });
    const reopen = new LoroDoc();
    reopen.import(doc.export({ mode: 'snapshot' }));
    const again = regionEditorOn(reopen, readSavedIndex(text)!);
    made.push(again);
    expect(again.fromSavedIndex).toBe(true);
    expect(again.index.childIds('')).toEqual([chapter.id]);
    expect(again.index.childIds(chapter.id)).toEqual([p.id]);
    expect(again.wordCounts.known(p.id)).toBe(3);
    expect(again.regions.list.map((r) => r.type)).toEqual(['chapter']);
    expect(again.blocks.get(p.id)?.textBehaviour?.string).toBe('one two three');
  });

  it('does not fit another document, nor an editor whose types hold children otherwise', async () => {
    const e = await book();
    const saved = readSavedIndex(writeSavedIndex(e, e.doc.frontiers() as Frontier[]))!;
    expect(savedIndexFits(saved, new LoroDoc(), kinds(e))).toBe(false);
    expect(savedIndexFits(saved, e.doc, { isContainer: () => false })).toBe(false);
    // An editor given one that does not fit reads the tree, and the document is whole.
    const plain = createEditor({ preset: fullPreset.filter((x) => x.name !== 'toggle'), doc: e.doc, stableIds: true, saved: { index: saved, since: [] } });
    made.push(plain);
    expect(plain.fromSavedIndex).toBe(false);
    expect(reopened(e, writeSavedIndex(e, e.doc.frontiers() as Frontier[])).fromSavedIndex).toBe(true);
    expect(plain.index.childIds('').length).toBe(2);
    expect(plain.index.typeOf(plain.index.childIds('')[0])).toBe('region');
  });

  it('is held once: the opened editor keeps what was read back as its own index and counts, not a copy beside it', async () => {
    const e = await book();
    const doc = new LoroDoc();
    doc.import(e.doc.export({ mode: 'snapshot' }));
    const saved = readSavedIndex(writeSavedIndex(e, e.doc.frontiers() as Frontier[]))!;
    const again = regionEditorOn(doc, saved);
    made.push(again);
    const first = again.index.childIds('')[0];
    const node = again.tree.createNode(first as never, 0);
    node.data.set('type', 'paragraph');
    await again.commit();
    // What was read back is the editor's own: it follows the change.
    expect(saved.parent.get(node.id)).toBe(first);
    expect(saved.kids.get(first)?.[0]).toBe(node.id);
    expect(again.index.childIds(first)[0]).toBe(node.id);
    expect(again.wordCounts.total).toBe(7);
    expect(saved.words.has(again.index.childIds(first)[1])).toBe(true);
  });

  it.each([
    ['with the region types it kept: none is read from the document', (t: string) => t, 0],
    ['written before region types were kept: each is read from the document', withoutDetails, 4],
  ])('a book opened from a saved index %s', async (_name, form, reads) => {
    const e = regionEditor();
    made.push(e);
    await build(e, `
      #chapter One
        #scene
          p one
        #scene
          p two
      #chapter
        p three`);
    void e.regions.list;
    const again = reopened(e, form(writeSavedIndex(e, e.doc.frontiers() as Frontier[])));
    const looked = vi.spyOn(again.doc, 'getContainerById');
    expect(again.regions.list.map((r) => [r.type, r.level])).toEqual(e.regions.list.map((r) => [r.type, r.level]));
    const regionIds = new Set(e.regions.list.map((r) => `cid:${r.id}:Map`));
    expect(looked.mock.calls.filter(([cid]) => regionIds.has(String(cid))).length).toBe(reads);
  });
});

describe('saved indexes written in steps', () => {
  /** A book of `paragraphs` paragraphs in chapters of 50, every block counted. */
  async function longBook(paragraphs: number): Promise<Editor> {
    const e = regionEditor();
    made.push(e);
    const lines: string[] = [];
    for (let i = 0; i < paragraphs; i++) {
      if (i % 50 === 0) lines.push(`#chapter Chapter ${i / 50 + 1}`);
      lines.push(`  p the wind turned over the moor ${i}`);
    }
    await build(e, lines.join('\n'));
    e.wordCounts.total;
    return e;
  }

  /**
   * The most work any one step of the index's writing does, on a clock that advances per
   * unit of work: a read of the editor's tree or counts, a character of numbers or JSON
   * written out as text.
   */
  function mostPerStep(e: Editor): { most: number; text: string } {
    let units = 0;
    const count = (n: number) => (units += n);
    const spies = [
      ...(['childIds', 'typeOf', 'holdsChildren'] as const).map((name) => {
        const read = e.index[name].bind(e.index) as (id: string) => unknown;
        return vi.spyOn(e.index, name).mockImplementation(((id: string) => (count(1), read(id))) as never);
      }),
      (() => {
        const known = e.wordCounts.known.bind(e.wordCounts);
        return vi.spyOn(e.wordCounts, 'known').mockImplementation((id) => (count(1), known(id)));
      })(),
      (() => {
        const stringify = JSON.stringify;
        return vi.spyOn(JSON, 'stringify').mockImplementation(((...args: Parameters<typeof JSON.stringify>) => {
          const text = stringify(...args);
          count(text?.length ?? 0);
          return text;
        }) as typeof JSON.stringify);
      })(),
      (() => {
        const join = Array.prototype.join;
        // Numbers written out as text (a join of texts already written copies them only).
        return vi.spyOn(Array.prototype, 'join').mockImplementation(function (this: unknown[], separator?: string) {
          const text = join.call(this, separator);
          if (typeof this[0] === 'number') count(text.length);
          return text;
        });
      })(),
    ];
    try {
      const steps = savedIndexSteps(e, e.doc.frontiers() as Frontier[]);
      let most = 0;
      for (;;) {
        units = 0;
        const step = steps.next();
        most = Math.max(most, units);
        if (step.done) return { most, text: step.value };
      }
    } finally {
      for (const spy of spies) spy.mockRestore();
    }
  }

  it('do no more work in any step of a book ten times as long, and write the same index', async () => {
    const short = mostPerStep(await longBook(300));
    const long = await longBook(3000);
    const { most, text } = mostPerStep(long);
    expect(most).toBeLessThanOrEqual(short.most * 1.2);
    expect(text).toBe(writeSavedIndex(long, long.doc.frontiers() as Frontier[]));
    const read = readSavedIndex(text)!;
    expect(read.words.size).toBe(3000 + 60);
    expect([...read.words.values()].reduce((a, b) => a + b, 0)).toBe(long.wordCounts.total);
  });
});
