import { describe, expect, it } from 'vitest';
import type { ContentItem } from '../analysis/result';
import type { Role } from '../analysis/options';
import type { RegionTypeMap } from '../../structure/region-types.svelte';
import { importBlocks, regionTypeFor, type ImportBlock } from './import-blocks';

const p = (text: string, more: Partial<{ italic: true; bold: true }> = {}): ContentItem => ({ type: 'paragraph', runs: [{ text, ...more }] });
const brk: ContentItem = { type: 'sceneBreak' };
const h = (placeType: Role, title: string, label = ''): ContentItem => ({
  type: 'heading',
  role: placeType === 'part' ? 'part' : placeType === 'scene' ? 'scene' : 'chapter',
  placeType,
  label,
  title,
});

/** One line per block, indented by depth: `#type title` for a region, the text for a paragraph. */
function outline(blocks: readonly ImportBlock[], depth = 0): string[] {
  return blocks.flatMap((b) => {
    const pad = '  '.repeat(depth);
    const text = b.content.map((r) => r.text).join('');
    const line = b.type === 'region' ? `${pad}#${b.props!.regionType}${text ? ` ${text}` : ''}` : `${pad}${text}`;
    return [line, ...outline(b.children ?? [], depth + 1)];
  });
}

describe('importBlocks', () => {
  const cases: { name: string; content: ContentItem[]; tree: string[]; refs: (number | null)[] }[] = [
    {
      name: 'paragraphs, a break, paragraphs: two untitled scenes at the root, the first without an item',
      content: [p('a'), brk, p('b')],
      tree: ['#scene', '  a', '#scene', '  b'],
      refs: [null, 0, 1, 2],
    },
    {
      name: 'paragraphs then a chapter then a break: the paragraphs stay, the empty chapter gets an empty scene first',
      content: [p('a'), h('chapter', 'One'), brk, p('b')],
      tree: ['a', '#chapter One', '  #scene', '  #scene', '    b'],
      refs: [0, 1, null, 2, 3],
    },
    {
      name: 'a break closes a titled scene and opens an untitled one beside it',
      content: [h('scene', 'S'), p('a'), brk, p('b')],
      tree: ['#scene S', '  a', '#scene', '  b'],
      refs: [0, 1, 2, 3],
    },
    {
      name: 'a chapter with text then breaks: wrapped once, each break opens the next scene',
      content: [h('chapter', 'C'), p('a'), brk, p('b'), brk, p('c')],
      tree: ['#chapter C', '  #scene', '    a', '  #scene', '    b', '  #scene', '    c'],
      refs: [0, null, 1, 2, 3, 4, 5],
    },
    {
      name: 'a part closes every chapter and scene; a chapter closes a scene',
      content: [h('chapter', 'C1'), h('scene', 'S'), p('a'), h('part', 'P'), p('b'), h('chapter', 'C2'), h('scene', 'T'), h('chapter', 'C3'), p('c')],
      tree: ['#chapter C1', '  #scene S', '    a', '#part P', '  b', '  #chapter C2', '    #scene T', '  #chapter C3', '    c'],
      refs: [0, 1, 2, 3, 4, 5, 6, 7, 8],
    },
    {
      name: 'a section is a place titled with its label and title; an empty label is left out',
      content: [h('section', 'Lieux', ' Annexe '), h('section', 'Lieux'), h('epilogue', '')],
      tree: ['#lieu Annexe: Lieux', '#lieu Lieux', '#epilogue'],
      refs: [0, 1, 2],
    },
    {
      name: 'empty runs are dropped, a paragraph left without runs yields nothing',
      content: [{ type: 'paragraph', runs: [{ text: '' }] }, { type: 'dialogue', runs: [{ text: '' }, { text: '— Oui', italic: true }] }, p('b')],
      tree: ['— Oui', 'b'],
      refs: [1, 2],
    },
  ];

  it.each(cases)('$name', ({ content, tree, refs }) => {
    const built = importBlocks(content);
    expect(outline(built.blocks)).toEqual(tree);
    expect(built.refs).toEqual(refs);
    expect(built.notes).toEqual([]);
  });

  it('keeps the marks that are set and writes the interchange form of a region', () => {
    const { blocks } = importBlocks([h('chapter', 'Un'), { type: 'dialogue', runs: [{ text: 'a', italic: true }, { text: 'b', bold: true }, { text: 'c' }] }]);
    expect(blocks).toEqual([
      {
        type: 'region',
        props: { regionType: 'chapter', fields: {} },
        content: [{ text: 'Un' }],
        children: [{ type: 'dialogue', content: [{ text: 'a', italic: true }, { text: 'b', bold: true }, { text: 'c' }] }],
      },
    ]);
  });

  it("takes the book's own type of the same level when the book lacks the heading's", () => {
    const types = { part: { level: 1, name: 'Part' }, chapitre: { level: 2, name: 'Chapitre' }, scene: { level: 3, name: 'Scene' } } as RegionTypeMap;
    const { blocks } = importBlocks([h('prologue', 'Avant'), brk, p('a')], types);
    expect(outline(blocks)).toEqual(['#chapitre Avant', '  #scene', '  #scene', '    a']);
  });
});

describe('regionTypeFor', () => {
  const types = { part: { level: 1, name: 'Part' }, chapter: { level: 2, name: 'Chapter' }, acte: { level: 2, name: 'Acte' } } as RegionTypeMap;
  it.each([
    ['the id itself when the book has it', 'acte', 2, types, 'acte'],
    ['else the first id of that level', 'prologue', 2, types, 'chapter'],
    ['else the first id', 'scene', 3, types, 'part'],
    ['else the id given', 'scene', 3, {} as RegionTypeMap, 'scene'],
  ])('%s', (_name, id, level, map, want) => {
    expect(regionTypeFor(id, level, map)).toBe(want);
  });
});
