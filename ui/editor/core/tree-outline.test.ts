// @vitest-environment happy-dom
// An editor opened with an outline of its tree (read on another thread from the snapshot)
// shows the same blocks in the same order as one that reads the tree, without the tree
// being read: the engine decodes the whole tree at the first look-up of it. The outline
// is set aside when the tree changed after the snapshot, and once the tree changes.
import { LoroDoc, LoroText, LoroTree } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from './editor';
import type { EditorBlock } from './block';
import type { ContainerBlock } from '../blocks/container';
import { outlineKids, readTreeOutline, type OutlineAt, type TreeOutline } from './tree-outline';
import { createEditor, fullPreset } from '../presets';
import { regionsExtension } from '../regions/index';
import { build, novelTypes, regionEditor } from '../testing/regions';

const made: Editor[] = [];
afterEach(() => {
  vi.restoreAllMocks();
  for (const e of made.splice(0)) e.destroy();
});

// Long enough that the opening leaves its nodes to be read as they are asked for, as a book's.
const filler = Array.from({ length: 600 }, (_, i) => `  p filler ${i}`).join('\n');
const spec = `
  #chapter One
    p one two
    toggle three
      p four
${filler}
  #chapter Two
    p five
    p six seven
  p eight`;

async function bookSnapshot(): Promise<Uint8Array> {
  const e = regionEditor();
  made.push(e);
  await build(e, spec);
  return e.doc.export({ mode: 'snapshot' });
}

/** The outline as the other thread reads it: from its own copy of the snapshot. */
function outlineOf(snapshot: Uint8Array): TreeOutline {
  const doc = new LoroDoc();
  doc.import(snapshot);
  try {
    return readTreeOutline(doc);
  } finally {
    doc.free();
  }
}

/** The book's document as the opening reads it: the snapshot, then the journal's records; with the snapshot's version. */
function opened(snapshot: Uint8Array, journal: Uint8Array[] = []): { doc: LoroDoc; at: OutlineAt['version'] } {
  const doc = new LoroDoc();
  doc.import(snapshot);
  const at = doc.oplogVersion();
  if (journal.length) doc.importBatch(journal);
  return { doc, at };
}

function editorOn(doc: LoroDoc, outline?: OutlineAt): Editor {
  const e = createEditor({ preset: fullPreset.filter((x) => x.name !== 'region'), extensions: [regionsExtension({ types: novelTypes })], platform: 'other', doc, stableIds: true, ...(outline ? { outline } : {}) });
  made.push(e);
  return e;
}

/** Counts every call on the engine's tree (its first look-up decodes it whole); subscribing is no look-up. */
function countTreeReads(): () => number {
  let calls = 0;
  const proto = LoroTree.prototype as unknown as Record<string, unknown>;
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (name === 'constructor' || name === 'subscribe' || name === 'unsubscribe' || typeof d?.value !== 'function') continue;
    const original = d.value as (...args: unknown[]) => unknown;
    (vi.spyOn(proto as Record<string, (...args: unknown[]) => unknown>, name) as unknown as { mockImplementation(fn: (...args: unknown[]) => unknown): void }).mockImplementation(function (this: unknown, ...args: unknown[]) {
      calls++;
      return original.apply(this, args);
    });
  }
  return () => calls;
}

/** What a first screen shows at the book's end: the top level's ids, the last chapter's blocks with their texts, the block the caret goes to. */
function firstScreen(e: Editor) {
  const top = [...e.index.childIds('')];
  const chapter = e.children[e.children.length - 2] as ContainerBlock;
  const text = (b: EditorBlock) => [b.id, b.type, b.textBehaviour?.string ?? null];
  return { top, chapter: chapter.children.map(text), last: text(e.lastVisibleBlock!) };
}

/** Journal records written after the snapshot on a copy of the book: one per commit of `change`. */
function journalAfter(snapshot: Uint8Array, change: (doc: LoroDoc) => void): Uint8Array[] {
  const doc = new LoroDoc();
  doc.import(snapshot);
  const records: Uint8Array[] = [];
  doc.subscribeLocalUpdates((u) => records.push(u));
  change(doc);
  return records;
}

const withOutline = (snapshot: Uint8Array, at: OutlineAt['version']): OutlineAt => ({ kids: outlineKids(outlineOf(snapshot))!, version: at });

/** The book opened from its snapshot and journal with the outline of the snapshot, and its first screen; the calls on the tree counted from the editor's making. */
function openedWithOutline(snapshot: Uint8Array, journal: Uint8Array[] = []) {
  const { doc, at } = opened(snapshot, journal);
  const outline = withOutline(snapshot, at);
  const reads = countTreeReads();
  const e = editorOn(doc, outline);
  return { e, screen: firstScreen(e), reads };
}

describe('an opening from an outline of the tree', () => {
  it('shows the first screen the tree would, in order and with its texts, without reading the tree', async () => {
    const snapshot = await bookSnapshot();
    const reference = editorOn(opened(snapshot).doc);
    const expected = firstScreen(reference);
    // In the first chapter's toggle, which the first screen does not show.
    const four = reference.index.childIds(reference.index.childIds(expected.top[0])[1])[0];
    const { e, screen, reads } = openedWithOutline(snapshot);
    expect(reads()).toBe(0);
    expect(e.fromOutline).toBe(true);
    expect(screen).toEqual(expected);
    expect(screen.last).toEqual([expect.any(String), 'paragraph', 'eight']);
    // A block under a container not drawn yet is found by the outline's parents too, by its id or by its uid (a caret kept).
    expect(e.uids.blockByUid(`u:${four}`)?.textBehaviour?.string).toBe('four');
    expect(e.blocks.get(four)?.textBehaviour?.string).toBe('four');
    expect(reads()).toBe(0);
  });

  it('shows what the journal typed after the snapshot; a journal that moved a node has the tree read', async () => {
    const snapshot = await bookSnapshot();
    const typed = journalAfter(snapshot, (doc) => {
      const roots = doc.getTree('blocks').roots();
      const last = roots[roots.length - 1].data.get('text') as LoroText;
      for (const c of ' nine ten') {
        last.insert(last.length, c);
        doc.commit();
      }
      // A type set is a change of data, not of the tree.
      roots[roots.length - 2].children()![0].data.set('type', 'dialogue');
      doc.commit();
    });
    const { e, screen, reads } = openedWithOutline(snapshot, typed);
    expect(reads()).toBe(0);
    expect(e.fromOutline).toBe(true);
    expect(screen.last[2]).toBe('eight nine ten');
    expect(screen.chapter.map(([, type, text]) => [type, text])).toEqual([
      ['dialogue', 'five'],
      ['paragraph', 'six seven'],
    ]);
    vi.restoreAllMocks();

    // A paragraph made in the second chapter and one moved to the top: the outline no longer holds.
    const moved = journalAfter(snapshot, (doc) => {
      const tree = doc.getTree('blocks');
      const roots = tree.roots();
      const node = tree.createNode(roots[roots.length - 2].id, 1);
      node.data.set('type', 'paragraph');
      node.data.setContainer('text', new LoroText()).insert(0, 'inserted');
      doc.commit();
      roots[1].moveBefore(roots[0]);
      doc.commit();
    });
    const again = opened(snapshot, moved);
    const e2 = editorOn(again.doc, withOutline(snapshot, again.at));
    expect(e2.fromOutline).toBe(false);
    expect(firstScreen(e2)).toEqual(firstScreen(editorOn(opened(snapshot, moved).doc)));
    expect(e2.children[0].textBehaviour?.string).toBe('filler 0');
    expect((e2.children[e2.children.length - 2] as ContainerBlock).children.map((b) => b.textBehaviour?.string)).toEqual(['five', 'inserted', 'six seven']);
  });

  it('follows a change of the tree after the opening in a container it had not read yet', async () => {
    const snapshot = await bookSnapshot();
    const { doc, at } = opened(snapshot);
    const e = editorOn(doc, withOutline(snapshot, at));
    const top = e.index.childIds('');
    const [one, two] = [top[0], top[top.length - 2]];
    // Neither chapter's children were asked for: the outline still holds them.
    const node = doc.getTree('blocks').createNode(two as never, 0);
    node.data.set('type', 'paragraph');
    node.data.setContainer('text', new LoroText()).insert(0, 'new');
    doc.commit();
    const texts = (id: string) => e.index.childIds(id).map((kid) => e.blocks.get(kid)?.textBehaviour?.string ?? e.index.typeOf(kid));
    expect(texts(two)).toEqual(['new', 'five', 'six seven']);
    expect(texts(one)).toEqual(['one two', 'three']);
  });

  it.each([
    ['a count past its end', (o: TreeOutline) => ({ ids: o.ids, counts: Int32Array.from(o.counts, (c, i) => (i === o.counts.length - 1 ? 5 : c)) })],
    ['an id twice', (o: TreeOutline) => ({ ids: [...o.ids.slice(0, -1), o.ids[0]], counts: o.counts })],
    ['an id of no form', (o: TreeOutline) => ({ ids: [...o.ids.slice(0, -1), 'x'], counts: o.counts })],
    ['counts not matching the ids', (o: TreeOutline) => ({ ids: o.ids, counts: o.counts.slice(1) })],
    ['a negative count', (o: TreeOutline) => ({ ids: o.ids, counts: Int32Array.from(o.counts, (c, i) => (i === 0 ? -1 : c)) })],
  ])('refuses an outline with %s', async (_, damage) => {
    const outline = outlineOf(await bookSnapshot());
    expect(outlineKids(outline)).not.toBeNull();
    expect(outlineKids(damage(outline))).toBeNull();
  });

  it('takes no outline of another document: the tree is read', async () => {
    const snapshot = await bookSnapshot();
    const other = regionEditor();
    made.push(other);
    await build(other, 'p alone');
    const { doc, at } = opened(snapshot);
    const e = editorOn(doc, withOutline(other.doc.export({ mode: 'snapshot' }), at));
    expect(e.fromOutline).toBe(false);
    expect(e.index.childIds('')).toHaveLength(603);
  });
});
