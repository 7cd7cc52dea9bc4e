import { LoroDoc } from 'loro-crdt';
import { describe, expect, it } from 'vitest';
import { getAppData, setAppData } from '../structure/app-data';
import { epubExcerpt } from './excerpt';
import type { ExportBlock, ExportModel } from '../reading/export-model';
import { exportSettingsKey, readExportSettings, writeExportSettings } from './export-settings';
import { exportPlaces, placeState, togglePlace, type PlaceRow } from './places';
import { bookOf, madeOfTypes, reopened } from '../reading/testing/export-books';

const novel = `
  p Preamble.
  #part Hiver
    #chapter Neige
      #scene
        p one two
    #chapter
      #scene
        p three
  #part Été
    #chapter Sable
      p four five six
  #prologue Prologue
  #lieu Paris
`;

describe('the place rows', () => {
  it('list parts with their chapters, scenes hidden below two levels, names and words', async () => {
    const book = await bookOf(novel);
    const rows = exportPlaces(book);
    const id = (i: number) => rows[i].id;
    expect(rows.map((r) => [r.kind, r.n, r.name, r.words])).toEqual([
      ['part', '', 'Part I · Hiver', 3],
      ['place', '1', 'Neige', 2],
      ['place', '2', 'Chapter 2', 1],
      ['part', '', 'Part II · Été', 3],
      ['place', '3', 'Sable', 3],
      ['place', 'α', 'Prologue', 0],
      ['place', '', 'Paris', 0],
    ]);
    expect(rows[0].leaves).toEqual([id(1), id(2)]);
    expect(rows[3].leaves).toEqual([id(4)]);
    expect(rows[1].leaves).toEqual([id(1)]);
  });

  // A long book has thousands of places: listed, none of their blocks is made (and kept).
  it('read the same from the book just opened, no region block made', async () => {
    const book = await bookOf(novel);
    const opened = reopened(book);
    expect(exportPlaces(opened)).toEqual(exportPlaces(book));
    expect(madeOfTypes(opened.editor, ['region'])).toEqual([]);
  });

  it('list every region of a book of two levels, and an untitled simple place by its type’s name', async () => {
    const book = await bookOf(`
      #chapter Un
        #scene Aube
      #lieu`);
    expect(exportPlaces(book).map((r) => [r.kind, r.name])).toEqual([
      ['part', 'Chapter 1 · Un'],
      ['place', 'Aube'],
      ['place', 'Simple place'],
    ]);
  });

  // A part row p with places a, b, and a place c on its own.
  const rows: PlaceRow[] = [
    { id: 'p', kind: 'part', n: '', name: 'P', words: 0, leaves: ['a', 'b'] },
    { id: 'a', kind: 'place', n: '1', name: 'A', words: 0, leaves: ['a'] },
    { id: 'b', kind: 'place', n: '2', name: 'B', words: 0, leaves: ['b'] },
    { id: 'c', kind: 'place', n: '3', name: 'C', words: 0, leaves: ['c'] },
  ];
  const row = (id: string) => rows.find((r) => r.id === id)!;

  it.each([
    ['p', null, 'on'],
    ['p', [], 'off'],
    ['p', ['b'], 'mixed'],
    ['p', ['a', 'b'], 'on'],
    ['c', ['a', 'b'], 'off'],
    ['c', ['c'], 'on'],
  ] as const)('%s with %j checked is %s', (id, checked, state) => {
    expect(placeState(row(id), checked as string[] | null)).toBe(state);
  });

  it.each([
    ['unchecking a part while everything is chosen', 'p', null, ['c']],
    ['unchecking a place', 'a', null, ['b', 'c']],
    ['checking a mixed part', 'p', ['b'], ['a', 'b']],
    ['checking the last place left out gives everything', 'c', ['b', 'a'], null],
    ['checking an unchecked part, in list order', 'p', ['c'], null],
    ['unchecking the only checked place', 'c', ['c'], []],
  ] as const)('%s', (_name, id, checked, next) => {
    expect(togglePlace(row(id), rows, checked as string[] | null)).toEqual(next);
  });
});

describe('the stored choices', () => {
  it.each([
    ['nothing stored', undefined, { format: 'pdf', style: 'manuscript', titlePage: true, selection: null }],
    ['"odt" and "poster"', { format: 'odt', style: 'poster', titlePage: 'yes', selection: 'all' }, { format: 'pdf', style: 'manuscript', titlePage: true, selection: null }],
    ['a good record', { format: 'epub', style: 'book', titlePage: false, selection: ['1@2', 7, null, '3@4'] }, { format: 'epub', style: 'book', titlePage: false, selection: ['1@2', '3@4'] }],
    ['not an object', ['net'], { format: 'pdf', style: 'manuscript', titlePage: true, selection: null }],
  ])('read %s', (_name, stored, read) => {
    const doc = new LoroDoc();
    if (stored !== undefined) setAppData(doc, exportSettingsKey, stored);
    expect(readExportSettings(doc)).toEqual(read);
  });

  it('are written whole in one silent commit', () => {
    const doc = new LoroDoc();
    const origins: (string | undefined)[] = [];
    doc.subscribe((e) => origins.push(e.origin));
    writeExportSettings(doc, { format: 'md', style: 'book', titlePage: false, selection: ['1@2'] });
    doc.commit();
    expect(getAppData(doc, exportSettingsKey)).toEqual({ format: 'md', style: 'book', titlePage: false, selection: ['1@2'] });
    expect(origins).toEqual(['kelto:silent:exportSettings']);
  });
});

describe('the e-reader excerpt', () => {
  const heading = (role: 'part' | 'chapter' | 'scene', label: string, title = ''): ExportBlock => ({ type: 'heading', role, depth: 0, label, title });
  const p = (text: string): ExportBlock => ({ type: 'paragraph', runs: [{ text }] });
  const excerptOf = (content: ExportBlock[]) => epubExcerpt({ content } as ExportModel);
  const shape = (content: ExportBlock[]) =>
    excerptOf(content).blocks.map((b) => `${b.break ? 'break' : b.flush ? 'flush' : 'p'} ${b.runs.map((r) => r.text).join('')}`);

  it('opens on the first chapter and stops at the next chapter', () => {
    const content = [
      heading('part', 'Part I', 'Hiver'),
      p('before'),
      heading('chapter', 'Chapter 1', 'Neige'),
      p('a'),
      p('b'),
      heading('scene', 'Scene 2'),
      p('c'),
      { type: 'sceneBreak' } as ExportBlock,
      { type: 'dialogue', runs: [{ text: 'Oui.', italic: true }] } as ExportBlock,
      heading('scene', 'Scene 3', 'Soir'),
      heading('chapter', 'Chapter 2'),
      p('never'),
    ];
    expect(excerptOf(content)).toMatchObject({ label: 'Chapter 1', title: 'Neige' });
    expect(shape(content)).toEqual(['flush a', 'p b', 'break Scene 2', 'flush c', 'break * * *', 'flush — Oui.', 'break Soir']);
    expect(excerptOf(content).blocks[5].runs).toEqual([{ text: '— ' }, { text: 'Oui.', italic: true }]);
  });

  it('opens on the first heading of any role without a chapter, at the start without any, and stops at 40 blocks', () => {
    expect(excerptOf([p('x'), heading('part', 'Part I'), p('y')])).toMatchObject({ label: 'Part I', title: '', blocks: [{ runs: [{ text: 'y' }] }] });
    const long = Array.from({ length: 50 }, (_, i) => p(String(i)));
    const excerpt = excerptOf(long);
    expect(excerpt).toMatchObject({ label: '', title: '' });
    expect(excerpt.blocks).toHaveLength(40);
    expect(excerpt.blocks[0]).toMatchObject({ flush: true, runs: [{ text: '0' }] });
  });
});
