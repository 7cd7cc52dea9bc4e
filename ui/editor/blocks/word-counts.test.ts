// @vitest-environment happy-dom
// Containers keep their children's word count between changes: every change that
// moves a count must reach the kept ones, checked against an editor built afresh
// from the same document (which has kept nothing yet).
import { LoroDoc, LoroText, type TreeID } from 'loro-crdt';
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '../core/editor';
import { createEditor, fullPreset } from '../presets';
import { regionsExtension } from '../regions/index';
import { build, novelTypes, settle, textBlocks } from '../testing/regions';
import { countWordsInText, editorWordCount } from '../word-count';

const made: Editor[] = [];
afterEach(() => {
  for (const e of made.splice(0)) e.destroy();
});

function bookEditor(snapshot?: Uint8Array): Editor {
  const e = createEditor({
    snapshot,
    preset: fullPreset.filter((x) => x.name !== 'region'),
    extensions: [regionsExtension({ types: novelTypes })],
    stableIds: true,
    countWords: countWordsInText,
  });
  made.push(e);
  return e;
}

/** The book's count and each region's, in document order. */
const counts = (e: Editor) => ({ book: editorWordCount(e), regions: e.regions.list.map((r) => r.wordCount) });

const textOf = (e: Editor, text: string) => textBlocks(e).find((b) => b.textBehaviour!.string === text)!;

const SPEC = `
  #chapter Un
    #scene
      p one two three
      p four five
    #scene
      p six
      list bullet
        item seven eight
  #chapter Deux
    p nine ten
    toggle eleven
      p twelve`;

const changes: [string, (e: Editor) => unknown][] = [
  ['typing in a paragraph', (e) => textOf(e, 'six').textBehaviour!.insert(3, ' and more')],
  ['typing in a list item', (e) => textOf(e, 'seven eight').textBehaviour!.insert(0, 'zero ')],
  ['typing in a toggle summary and its child', (e) => {
    textOf(e, 'eleven').textBehaviour!.insert(6, ' a b');
    textOf(e, 'twelve').textBehaviour!.delete(0, 6);
  }],
  ['a region title, which counts nothing', (e) => e.regions.list[1].block.textBehaviour!.insert(0, 'Title words')],
  ['deleting a paragraph', (e) => e.edits.delete(textOf(e, 'four five'))],
  ['deleting a scene', (e) => e.edits.delete(e.regions.list[2].block)],
  ['moving a paragraph to the other chapter', (e) => e.tree.move(textOf(e, 'one two three').id as TreeID, e.regions.list[3].block.id as TreeID, 0)],
  ['turning a paragraph into a heading', (e) => textOf(e, 'nine ten').retype('heading')],
];

describe('kept word counts', () => {
  it.each(changes)('follow %s', async (_name, change) => {
    const e = bookEditor();
    await build(e, SPEC);
    expect(counts(e)).toEqual({ book: 12, regions: [8, 5, 3, 4] });
    change(e);
    await e.commit();
    await settle();
    expect(counts(e)).toEqual(counts(bookEditor(e.doc.export({ mode: 'snapshot' }))));
  });

  it('follow undo, a change from another copy and a new counter', async () => {
    const e = bookEditor();
    await build(e, SPEC);
    counts(e);
    textOf(e, 'six').textBehaviour!.insert(3, ' seven');
    await e.commit();
    expect(counts(e).book).toBe(13);
    e.history.undo();
    await settle();
    expect(counts(e)).toEqual({ book: 12, regions: [8, 5, 3, 4] });

    const other = new LoroDoc();
    other.import(e.doc.export({ mode: 'snapshot' }));
    const texts = other.getTree('blocks').getNodes().map((n) => n.data.get('text')).filter((t): t is LoroText => t instanceof LoroText);
    texts.find((t) => t.toString() === 'twelve')!.insert(6, ' thirteen fourteen');
    other.commit();
    e.io.importRemote(other.export({ mode: 'update', from: e.doc.oplogVersion() }));
    await settle();
    expect(counts(e)).toEqual({ book: 14, regions: [8, 5, 3, 6] });

    e.countWords = (text) => (text.trim() ? 1 : 0);
    expect(counts(e)).toEqual({ book: 7, regions: [4, 2, 2, 3] });
  });
});
