// The built-in region types, built afresh at each use from the dictionary of the
// interface language, so a book created in French stores French names.

import { lookupMessage } from '../lib/i18n/lookup';
import type { RegionTypeMap } from './region-types.svelte';

export type Translate = (key: string) => string;

export const defaultTemplateName = 'novel';

// The template's ids in their order; the order decides how completed maps are ordered.
export const templateTypeIds = ['part', 'chapter', 'scene', 'prologue', 'interlude', 'epilogue', 'lieu'] as const;

export function isTemplateTypeId(id: string): boolean {
  return (templateTypeIds as readonly string[]).includes(id);
}

/** The dictionary's text of a key in the current interface language. */
export const dictionaryTexts: Translate = (key) => {
  const value = lookupMessage(key.split('.'));
  return typeof value === 'string' ? value : key;
};

let translate: Translate = dictionaryTexts;

/** Where the template's texts come from; the dictionary unless replaced (tests). */
export function useTemplateTexts(next: Translate): void {
  translate = next;
}

function novel(tr: Translate): RegionTypeMap {
  return {
    part: { level: 1, name: tr('structure.part'), plural: tr('structure.partPlural'), label: tr('structure.partLabel'), numbering: 'document', numberStyle: 'roman' },
    chapter: { level: 2, name: tr('structure.chapter'), plural: tr('structure.chapterPlural'), label: tr('structure.chapterLabel'), numbering: 'document' },
    scene: { level: 3, name: tr('structure.scene'), plural: tr('structure.scenePlural'), label: tr('structure.sceneLabel'), numbering: 'parent' },
    prologue: { level: 2, name: tr('structure.prologue'), plural: tr('structure.prologuePlural'), label: tr('structure.prologue'), numbering: 'none', glyph: 'α', optionalTitle: true, newName: tr('placement.newPrologue') },
    interlude: { level: 2, name: tr('structure.interlude'), plural: tr('structure.interludePlural'), label: tr('structure.interlude'), numbering: 'none', glyph: '≈', optionalTitle: true, newName: tr('placement.newInterlude') },
    epilogue: { level: 2, name: tr('structure.epilogue'), plural: tr('structure.epiloguePlural'), label: tr('structure.epilogue'), numbering: 'none', glyph: 'Ω', optionalTitle: true, newName: tr('placement.newEpilogue') },
    lieu: { level: 2, name: tr('structure.place'), plural: tr('structure.placePlural'), label: '', numbering: 'none', newName: tr('placement.newPlace') },
  };
}

export const regionTypeTemplates: Record<string, (tr?: Translate) => RegionTypeMap> = {
  novel: (tr = translate) => novel(tr),
};

/** A fresh copy of a template (the novel when the name is unknown). */
export function templateTypes(name: string = defaultTemplateName): RegionTypeMap {
  return (regionTypeTemplates[name] ?? regionTypeTemplates[defaultTemplateName])();
}
