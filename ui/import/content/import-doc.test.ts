import { describe, expect, it } from 'vitest';
import { bindRegionTypes, createBookEditor } from '../../book/book-editor';
import { countWordsInText, type Editor } from '../../editor';
import { loadCrdt } from '../../lib/crdt';
import type { SliceClock } from '../../lib/slices';
import { RegionTypes } from '../../structure/region-types.svelte';
import type { ContentItem } from '../analysis/result';
import { importContent } from './import-blocks';
import { writeImportDoc } from './import-doc';

const content: ContentItem[] = [
  { type: 'paragraph', runs: [{ text: 'Avant ' }, { text: 'tout', italic: true }, { text: '.', bold: true }] },
  { type: 'heading', role: 'part', placeType: 'part', label: '', title: 'Le départ' },
  { type: 'heading', role: 'chapter', placeType: 'chapter', label: 'Chapitre 1', title: 'Une\nligne' },
  { type: 'paragraph', runs: [{ text: 'Il pleuvait.' }] },
  { type: 'sceneBreak' },
  { type: 'dialogue', runs: [{ text: '— Viens.' }, { text: '', bold: true }] },
  { type: 'paragraph', runs: [{ text: '' }] },
  { type: 'heading', role: 'chapter', placeType: 'prologue', label: '', title: '' },
  { type: 'heading', role: 'chapter', placeType: 'section', label: 'Annexe', title: 'Lieux' },
  { type: 'paragraph', runs: [{ text: 'Fin', bold: true, italic: true }] },
];

/** Every node's data as the document holds it, depth first, with its content item; ids and uids left out. */
function nodesOf(editor: Editor, blockIds: Map<number, string>): unknown[] {
  const itemOf = new Map([...blockIds].map(([index, id]) => [id, index]));
  const out: unknown[] = [];
  type Node = ReturnType<Editor['tree']['roots']>[number];
  const walk = (nodes: readonly Node[], depth: number) => {
    for (const node of nodes) {
      const data = node.data.toJSON() as Record<string, unknown>;
      const uid = data.uid;
      delete data.uid;
      const text = node.data.get('text') as { toDelta(): unknown } | undefined;
      out.push({ depth, item: itemOf.get(String(node.id)) ?? null, ownUid: uid === `u:${node.id}`, ...data, delta: text?.toDelta() });
      walk(node.children() ?? [], depth + 1);
    }
  };
  walk(editor.tree.roots(), 0);
  return out;
}

async function throughJsonImport(): Promise<unknown[]> {
  const types = RegionTypes.fromTemplate();
  const editor = createBookEditor(undefined, types);
  bindRegionTypes(editor, types);
  const { blockIds } = await importContent(editor, content, types);
  const nodes = nodesOf(editor, blockIds);
  editor.destroy();
  return nodes;
}

describe('writeImportDoc', () => {
  it('writes the nodes, data, marks and item pairs that the JSON import makes', async () => {
    await loadCrdt();
    const types = RegionTypes.fromTemplate();
    const written = await writeImportDoc(content, types.types);
    const editor = createBookEditor(undefined, types, { doc: written.doc, verifiedUids: written.uids });
    bindRegionTypes(editor, types);
    expect(nodesOf(editor, written.blockIds)).toEqual(await throughJsonImport());
    // The opened editor has a block for each node, and nothing to undo: the import is no step of the writer's.
    expect([...written.blockIds.values()].every((id) => editor.blocks.has(id))).toBe(true);
    expect(editor.history.manager.canUndo()).toBe(false);
    editor.destroy();
  });

  it("counts each text block's words as the editor counts them itself, and the editor takes them only from types that count text", async () => {
    await loadCrdt();
    const types = RegionTypes.fromTemplate();
    const written = await writeImportDoc(content, types.types, { countWords: (text) => countWordsInText(text) });
    const editor = createBookEditor(undefined, types, { doc: written.doc, verifiedUids: written.uids });
    bindRegionTypes(editor, types);
    // Runs joined ("Avant tout."), a dash that counts nothing and an empty run ("— Viens.").
    const texts = [0, 3, 5, 9].map((i) => written.blockIds.get(i)!);
    expect(texts.map((id) => written.words!.get(id))).toEqual([2, 2, 1, 1]);
    expect(texts.map((id) => editor.wordCounts.own(id))).toEqual([2, 2, 1, 1]);
    // Regions count their children, never their title: none is among the counts.
    expect([1, 2, 4, 7, 8].map((i) => written.words!.has(written.blockIds.get(i)!))).toEqual([false, false, false, false, false]);
    expect([...written.textTypes!].sort()).toEqual(['dialogue', 'paragraph']);
    editor.destroy();

    const taking = (textTypes: string[]) => {
      const opened = createBookEditor(undefined, types, { doc: written.doc.fork(), verifiedUids: written.uids });
      const taken = opened.wordCounts.seedTexts(new Map([[texts[0], 7]]), textTypes);
      const known = opened.wordCounts.known(texts[0]);
      opened.destroy();
      return { taken, known };
    };
    expect(taking(['paragraph', 'dialogue'])).toEqual({ taken: true, known: 7 });
    expect(taking(['paragraph', 'region'])).toEqual({ taken: false, known: undefined });
    expect(taking(['no-such-block'])).toEqual({ taken: false, known: undefined });
  });

  it('gives the page a turn whenever a slice has run its time, and writes the same document', async () => {
    await loadCrdt();
    let turns = 0;
    const everyBlock: SliceClock = { due: true, pause: async () => {}, turn: async () => void turns++ };
    const types = RegionTypes.fromTemplate();
    const sliced = await writeImportDoc(content, types.types, { slices: everyBlock });
    const whole = await writeImportDoc(content, types.types);
    expect(turns).toBe(whole.doc.getTree('blocks').nodes().length);
    const shape = (written: typeof whole) =>
      JSON.stringify(written.doc.getTree('blocks').toJSON(), (k, v) => (['id', 'parent', 'uid', 'fractional_index'].includes(k) ? undefined : v));
    expect(shape(sliced)).toBe(shape(whole));
  });

  it('stops at the turn after which it is no longer wanted, freeing what it wrote', async () => {
    await loadCrdt();
    let turns = 0;
    const everyBlock: SliceClock = { due: true, pause: async () => {}, turn: async () => void turns++ };
    const writing = writeImportDoc(content, RegionTypes.fromTemplate().types, { slices: everyBlock, stopped: () => turns >= 3 });
    await expect(writing).rejects.toThrow('no longer wanted');
    expect(turns).toBe(3);
  });
});
