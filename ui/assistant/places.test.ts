import { beforeAll, describe, expect, it } from 'vitest';
import { stableBlockId } from '../book/book-editor';
import type { ReadableBook } from '../reading/readable-book';
import { findPlace, outlinePlaces, placeLabel, placePath } from './places';
import { placeNamed, readableBook } from './testing/book';

let book: ReadableBook;
beforeAll(async () => {
  book = await readableBook(`
    #part La ville
      #chapter The poplars
        #scene
        #scene Chapter 2
      #chapter chapter 2
    #lieu
    #prologue Prologue
  `);
});

describe('the places of a book', () => {
  it('are named by label and title, the title left out when it repeats the label, and by their path', () => {
    const rows = book.editor.regions.list.map((region) => [placeLabel(region, book.regionTypes), placePath(region, book.regionTypes)]);
    expect(rows).toEqual([
      ['Part I · La ville', 'Part I · La ville'],
      ['Chapter 1 · The poplars', 'Part I · La ville › Chapter 1 · The poplars'],
      ['Scene 1', 'Part I · La ville › Chapter 1 · The poplars › Scene 1'],
      ['Scene 2 · Chapter 2', 'Part I · La ville › Chapter 1 · The poplars › Scene 2 · Chapter 2'],
      ['Chapter 2', 'Part I · La ville › Chapter 2'],
      ['Simple place', 'Simple place'],
      ['Prologue', 'Prologue'],
    ]);
  });

  it('are found by their stable id or their tree id, and by nothing else', () => {
    const chapter = placeNamed(book, 'The poplars');
    expect(stableBlockId(chapter.block)).toMatch(/^u:/);
    expect(findPlace(book, stableBlockId(chapter.block))?.block).toBe(chapter.block);
    expect(findPlace(book, chapter.block.id)?.block).toBe(chapter.block);
    expect(findPlace(book, 'The poplars')).toBeNull();
    expect(findPlace(book, '')).toBeNull();
  });

  it('list in reading order with their depth, number and goal', () => {
    placeNamed(book, 'The poplars').setField('goal', 5000);
    placeNamed(book, 'La ville').setField('goal', 0);
    const places = outlinePlaces(book, true).map(({ type, number, title, depth, goal }) => [type, number, title, depth, goal]);
    expect(places).toEqual([
      ['Part', 'I', 'La ville', 0, null],
      ['Chapter', '1', 'The poplars', 1, 5000],
      ['Scene', '1', '', 2, null],
      ['Scene', '2', 'Chapter 2', 2, null],
      ['Chapter', '2', 'chapter 2', 1, null],
      ['Simple place', '', '', 0, null],
      ['Prologue', 'α', 'Prologue', 0, null],
    ]);
    expect(outlinePlaces(book, false).some((p) => 'goal' in p)).toBe(false);
  });
});
