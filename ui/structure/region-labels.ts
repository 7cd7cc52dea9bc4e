// The number and label texts of a region, as the plan, the export and the assistant
// show places.

import type { RegionTypeDef, RegionTypeMap } from './region-types.svelte';
import { isTemplateTypeId } from './region-template';

export const numberStyles = ['arabic', 'roman'] as const;
export type NumberStyle = (typeof numberStyles)[number];

/** What the labels need of a region entry of the editor. */
export interface LabelledRegion {
  type: string;
  index: number | null;
  level: number;
  title?: string;
  prefix?: string;
  label?: string;
}

/** A `RegionTypes`, or anything holding a type map the same way. */
type TypesLike = { readonly types: RegionTypeMap };

function typeMap(types: TypesLike): RegionTypeMap {
  return types.types;
}

const ROMAN: [number, string][] = [
  [1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'],
  [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I'],
];

export function romanNumeral(n: number): string {
  if (!Number.isInteger(n) || n < 1 || n > 3999) return String(n);
  let rest = n;
  let out = '';
  for (const [value, letters] of ROMAN) {
    while (rest >= value) {
      out += letters;
      rest -= value;
    }
  }
  return out;
}

export function numberText(index: number | null | undefined, style: string = 'arabic'): string {
  if (index === null || index === undefined) return '';
  return style === 'roman' ? romanNumeral(index) : String(index);
}

export function numberStyleOf(region: LabelledRegion, types: TypesLike): NumberStyle {
  const style = typeMap(types)[region.type]?.numberStyle;
  return style === 'roman' ? 'roman' : 'arabic';
}

export interface LabelValues {
  index: number | null | undefined;
  style?: string;
  type: string;
  level: number;
}

export function fillLabel(template: string, { index, style = 'arabic', type, level }: LabelValues): string {
  return template
    .replace(/\{(\w+)\}/g, (whole, word: string) => {
      switch (word) {
        case 'index': return numberText(index, style);
        case 'title': return '';
        case 'type': return type;
        case 'level': return String(level);
        default: return whole;
      }
    })
    .replace(/\s+/g, ' ')
    .trim();
}

export function regionNumber(region: LabelledRegion, types: TypesLike): string {
  if (region.index === null || region.index === undefined) return typeMap(types)[region.type]?.glyph ?? '';
  return numberText(region.index, numberStyleOf(region, types));
}

export function regionLabel(region: LabelledRegion, types: TypesLike): string {
  const def = typeMap(types)[region.type];
  if (def && typeof def.label === 'string') {
    return fillLabel(def.label, { index: region.index, style: numberStyleOf(region, types), type: region.type, level: region.level });
  }
  return region.prefix || region.label || '';
}

/** The label the n-th region of a type will have. */
export function newRegionLabel(typeId: string, index: number, types: TypesLike): string {
  const def = typeMap(types)[typeId];
  if (!def || typeof def.label !== 'string') return '';
  return fillLabel(def.label, { index, style: def.numberStyle ?? 'arabic', type: typeId, level: def.level });
}

export function isBaseRegionType(id: string, definition: RegionTypeDef): boolean {
  return isTemplateTypeId(id) && definition.numbering !== 'none';
}
