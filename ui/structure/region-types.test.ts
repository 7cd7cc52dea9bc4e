import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setReportSink } from '../lib/report';
import { getAppData, setAppData } from './app-data';
import {
  fillLabel,
  isBaseRegionType,
  newRegionLabel,
  numberText,
  regionLabel,
  regionNumber,
  romanNumeral,
} from './region-labels';
import { lookupIn } from '../lib/i18n/lookup';
import { dictionaryTexts, templateTypeIds, useTemplateTexts } from './region-template';
import { RegionTypes, healFromTemplate, withTemplateTypes, type RegionTypeMap } from './region-types.svelte';

const french = (key: string) => String(lookupIn('fr', key.split('.')));

let logged: string[];
beforeEach(() => {
  logged = [];
  setReportSink((m) => logged.push(m));
});
afterEach(() => {
  setReportSink(null);
  useTemplateTexts(dictionaryTexts);
});

function stored(value: unknown): LoroDoc {
  const doc = new LoroDoc();
  setAppData(doc, 'regionTypes', value);
  return doc;
}

describe('the novel template', () => {
  it('holds seven types in order, with English texts', () => {
    const { types } = RegionTypes.fromTemplate();
    expect(Object.keys(types)).toEqual([...templateTypeIds]);
    expect(types.part).toEqual({ level: 1, name: 'Part', plural: 'parts', label: 'Part {index}', numbering: 'document', numberStyle: 'roman' });
    expect(types.prologue).toMatchObject({ label: 'Prologue', numbering: 'none', glyph: 'α', optionalTitle: true, newName: 'New prologue' });
    expect(types.lieu).toEqual({ level: 2, name: 'Simple place', plural: 'places', label: '', numbering: 'none', newName: 'New simple place' });
    expect(RegionTypes.fromTemplate().completed).toBe(false);
    expect(() => RegionTypes.validate(types)).not.toThrow();
  });
});

describe('validation', () => {
  const ok = { level: 1, name: 'Part' };
  it.each([
    [{}, 'a book needs at least one region type'],
    [{ part: { ...ok, optionalTitle: 'yes' } }, 'type "part": optionalTitle must be a boolean'],
    [{ part: { ...ok, newName: 4 } }, 'type "part": newName must be a string'],
    [{ part: { ...ok, plural: '  ' } }, 'type "part": plural must be a non-empty string'],
    [{ part: { ...ok, plural: 3 } }, 'type "part": plural must be a non-empty string'],
    [{ part: { ...ok, numberStyle: 'greek' } }, 'type "part": numberStyle must be one of arabic, roman'],
    [{ part: { ...ok, level: 0 } }, 'Region type "part": `level` must be an integer >= 1.'],
    [{ part: { ...ok, level: 1.5 } }, 'Region type "part": `level` must be an integer >= 1.'],
    [{ part: { ...ok, numbering: 'book' } }, 'Region type "part": `numbering` must be one of parent, document, none.'],
    // The own checks of every type come before the regions configuration check.
    [{ a: { level: 0 }, b: { ...ok, newName: 1 } }, 'type "b": newName must be a string'],
  ])('%j fails with %s', (types, message) => {
    expect(() => RegionTypes.validate(types)).toThrow(message);
  });

  it('keeps the types as they were when set or remove would make them invalid', () => {
    const types = new RegionTypes({ part: { level: 1, name: 'Part' } });
    expect(() => types.set('scene', { level: 0, name: 'Scene' })).toThrow('`level` must be an integer >= 1.');
    expect(() => types.remove('part')).toThrow('a book needs at least one region type');
    expect(Object.keys(types.types)).toEqual(['part']);
    types.set('scene', { level: 3, name: 'Scene' });
    expect(Object.keys(types.forKelto)).toEqual(['part', 'scene']);
  });
});

describe('reading stored types', () => {
  it.each([[{}], ['novel'], [7], [[{ level: 1 }]]])('reads %j as nothing', (value) => {
    expect(RegionTypes.read(stored(value))).toBeNull();
    expect(RegionTypes.read(new LoroDoc())).toBeNull();
  });

  it('logs invalid types and gives nothing', () => {
    expect(RegionTypes.read(stored({ part: { level: -1, name: 'Part' } }))).toBeNull();
    expect(logged).toEqual(['[structure] stored region types are invalid: Region type "part": `level` must be an integer >= 1.']);
  });

  it('completes parts, chapters and scenes with the template types of their levels', () => {
    const doc = stored({
      scene: { level: 3, name: 'Scene', label: 'Scene {index}' },
      mine: { level: 2, name: 'Letter' },
      part: { level: 1, name: 'Part', label: 'Part {index}', numbering: 'document' },
      chapter: { level: 2, name: 'Chapter', numbering: 'document' },
    });
    const read = RegionTypes.read(doc)!;
    expect(read.completed).toBe(true);
    expect(Object.keys(read.types)).toEqual([...templateTypeIds, 'mine']);
    expect(read.types.part.numberStyle).toBe('roman');
    expect(read.types.chapter.numberStyle).toBeUndefined();
    expect(read.types.scene.plural).toBe('scenes');
    read.write(doc);
    expect(getAppData(doc, 'regionTypes')).toEqual(read.forKelto);
    const again = RegionTypes.read(doc)!;
    expect(again.completed).toBe(false);
    expect(again.types).toEqual(read.types);
  });

  it('adds no scene to a book whose types use levels 1 and 2 only', () => {
    const read = RegionTypes.read(stored({ part: { level: 1, name: 'Part' }, chapter: { level: 2, name: 'Chapter' } }))!;
    expect(Object.keys(read.types)).toEqual(['part', 'chapter', 'prologue', 'interlude', 'epilogue', 'lieu']);
  });

  it('heals a style only at the same level, and a plural only under the same name', () => {
    const types: RegionTypeMap = {
      part: { level: 2, name: 'Part' },
      scene: { level: 3, name: 'Scène' },
    };
    expect(healFromTemplate(types, 'numberStyle', false).part.numberStyle).toBeUndefined();
    expect(healFromTemplate({ part: { level: 1, name: 'x' } }, 'numberStyle', false).part.numberStyle).toBe('roman');
    expect(healFromTemplate(types, 'plural', true).scene.plural).toBeUndefined();
    useTemplateTexts(french);
    expect(healFromTemplate(types, 'plural', true).scene.plural).toBe('scènes');
    // Healing alone never marks the types completed.
    const read = RegionTypes.read(stored({ scene: { level: 3, name: 'Scène' } }))!;
    expect(read.completed).toBe(false);
    expect(read.types.scene.plural).toBe('scènes');
  });

  it('keeps stored ids that the template lacks after the template ids', () => {
    expect(Object.keys(withTemplateTypes({ z: { level: 5, name: 'Z' }, scene: { level: 3, name: 'Scene' } }))).toEqual(['scene', 'z']);
  });
});

describe('numbers and labels', () => {
  const types = RegionTypes.fromTemplate();
  const region = (type: string, index: number | null, extra: object = {}) => ({ type, index, level: types.types[type]?.level ?? 3, ...extra });

  it('writes roman numerals from 1 to 3999 only', () => {
    expect(romanNumeral(3999)).toBe('MMMCMXCIX');
    expect(romanNumeral(1994)).toBe('MCMXCIV');
    expect(romanNumeral(4000)).toBe('4000');
    expect(romanNumeral(0)).toBe('0');
    expect(romanNumeral(2.5)).toBe('2.5');
    expect(numberText(0, 'roman')).toBe('0');
    expect(numberText(null)).toBe('');
    expect(numberText(7)).toBe('7');
  });

  it('fills templates, keeping unknown placeholders', () => {
    expect(fillLabel('{path} {title}', { index: 2, type: 'scene', level: 3 })).toBe('{path}');
    expect(fillLabel('Part {index}', { index: null, type: 'part', level: 1 })).toBe('Part');
    expect(fillLabel(' {type}  {level}:{index} ', { index: 4, style: 'roman', type: 'act', level: 2 })).toBe('act 2:IV');
  });

  it('label places as the plan shows them', () => {
    expect([regionNumber(region('part', 2), types), regionLabel(region('part', 2), types)]).toEqual(['II', 'Part II']);
    expect([regionNumber(region('chapter', 12), types), regionLabel(region('chapter', 12), types)]).toEqual(['12', 'Chapter 12']);
    expect(regionLabel(region('scene', 3), types)).toBe('Scene 3');
    expect([regionNumber(region('prologue', null), types), regionLabel(region('prologue', null), types)]).toEqual(['α', 'Prologue']);
    expect([regionNumber(region('lieu', null), types), regionLabel(region('lieu', null), types)]).toEqual(['', '']);
    expect(regionLabel(region('unknown', 1, { prefix: '1.2', label: '1.2 Title' }), types)).toBe('1.2');
    expect(regionLabel(region('unknown', 1, { label: 'Whole' }), types)).toBe('Whole');
    expect(newRegionLabel('chapter', 5, types)).toBe('Chapter 5');
    expect(newRegionLabel('nothing', 5, types)).toBe('');
    expect(isBaseRegionType('scene', types.types.scene)).toBe(true);
    expect(isBaseRegionType('prologue', types.types.prologue)).toBe(false);
    expect(isBaseRegionType('letter', { level: 2, name: 'Letter' })).toBe(false);
  });
});

describe('the template in French', () => {
  it('stores French names, labels and captions', () => {
    useTemplateTexts(french);
    const { types } = RegionTypes.fromTemplate();
    expect(types.part).toMatchObject({ name: 'Partie', plural: 'parties', label: 'Partie {index}' });
    expect(types.epilogue).toMatchObject({ name: 'Épilogue', label: 'Épilogue', newName: 'Nouvel épilogue' });
    expect(types.lieu).toMatchObject({ name: 'Lieu simple', plural: 'lieux', label: '', newName: 'Nouveau lieu simple' });
  });
});
