// The region types of a book (part, chapter, scene…): book data kept under the app-data
// key `regionTypes`, validated, healed from the template, and handed to the editor's
// regions extension.

import type { LoroDoc } from 'loro-crdt';
import { messageOf, report } from '../lib/report';
import { regionsExtension } from '../editor';
import { getAppData, setAppData } from './app-data';
import { numberStyles } from './region-labels';
import { defaultTemplateName, templateTypes } from './region-template';

export const regionTypesKey = 'regionTypes';
export const numberings = ['parent', 'document', 'none'] as const;

export interface RegionTypeDef {
  level: number;
  name: string;
  plural?: string;
  label?: string;
  numbering?: (typeof numberings)[number];
  numberStyle?: (typeof numberStyles)[number];
  glyph?: string;
  optionalTitle?: boolean;
  newName?: string;
  [key: string]: unknown;
}

export type RegionTypeMap = Record<string, RegionTypeDef>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function plainCopy(types: RegionTypeMap): RegionTypeMap {
  return JSON.parse(JSON.stringify(types)) as RegionTypeMap;
}

/** Keeps a template value for `key` where the stored type lacks it and matches the template's. */
export function healFromTemplate(types: RegionTypeMap, key: string, sameNameRequired: boolean): RegionTypeMap {
  const template = templateTypes();
  const out: RegionTypeMap = {};
  for (const [id, def] of Object.entries(types)) {
    const t = template[id];
    const heals =
      def[key] === undefined && t !== undefined && Boolean(t[key]) && t.level === def.level && (!sameNameRequired || t.name === def.name);
    out[id] = heals ? { ...def, [key]: t[key] } : def;
  }
  return out;
}

export function withTemplateStyles(types: RegionTypeMap): RegionTypeMap {
  return healFromTemplate(types, 'numberStyle', false);
}

export function withTemplatePlurals(types: RegionTypeMap): RegionTypeMap {
  return healFromTemplate(types, 'plural', true);
}

export function withTemplateKeys(types: RegionTypeMap): RegionTypeMap {
  return withTemplatePlurals(withTemplateStyles(types));
}

/** Adds the template's types of the levels the stored types use; template ids first, in order. */
export function withTemplateTypes(types: RegionTypeMap): RegionTypeMap {
  const template = templateTypes();
  const levels = new Set(Object.values(types).map((d) => d.level));
  const merged: RegionTypeMap = { ...types };
  for (const [id, def] of Object.entries(template)) {
    if (!(id in merged) && levels.has(def.level)) merged[id] = def;
  }
  const out: RegionTypeMap = {};
  for (const id of Object.keys(template)) if (id in merged) out[id] = merged[id];
  for (const id of Object.keys(merged)) if (!(id in out)) out[id] = merged[id];
  return out;
}

export class RegionTypes {
  types = $state<RegionTypeMap>({});
  completed: boolean;

  constructor(types: RegionTypeMap, completed = false) {
    this.types = plainCopy(types);
    this.completed = completed;
  }

  /** A plain copy of the types: what the regions extension is configured with and what is stored. */
  get forKelto(): RegionTypeMap {
    return plainCopy($state.snapshot(this.types) as RegionTypeMap);
  }

  static fromTemplate(name: string = defaultTemplateName): RegionTypes {
    return new RegionTypes(templateTypes(name));
  }

  static validate(types: unknown): void {
    if (!isPlainObject(types) || Object.keys(types).length === 0) throw new Error('a book needs at least one region type');
    for (const [id, raw] of Object.entries(types)) {
      const def = isPlainObject(raw) ? raw : {};
      const fail = (rest: string) => {
        throw new Error(`type "${id}": ${rest}`);
      };
      if (def.optionalTitle !== undefined && typeof def.optionalTitle !== 'boolean') fail('optionalTitle must be a boolean');
      if (def.newName !== undefined && typeof def.newName !== 'string') fail('newName must be a string');
      if (def.plural !== undefined && (typeof def.plural !== 'string' || def.plural.trim() === '')) {
        fail('plural must be a non-empty string');
      }
      if (def.numberStyle !== undefined && !(numberStyles as readonly unknown[]).includes(def.numberStyle)) {
        fail('numberStyle must be one of arabic, roman');
      }
    }
    // The editor's own configuration check, with its own messages.
    regionsExtension({ types });
  }

  /** The stored types of a document, healed and completed, or null (the caller then uses the template). */
  static read(doc: LoroDoc): RegionTypes | null {
    const stored = getAppData(doc, regionTypesKey);
    if (!isPlainObject(stored) || Object.keys(stored).length === 0) return null;
    try {
      RegionTypes.validate(stored);
    } catch (failure) {
      report('structure', `stored region types are invalid: ${messageOf(failure)}`);
      return null;
    }
    const healed = withTemplateKeys(plainCopy(stored as RegionTypeMap));
    const completed = withTemplateTypes(healed);
    return new RegionTypes(completed, Object.keys(completed).length > Object.keys(healed).length);
  }

  set(id: string, definition: RegionTypeDef): void {
    const next = { ...this.forKelto, [id]: JSON.parse(JSON.stringify(definition)) as RegionTypeDef };
    RegionTypes.validate(next);
    this.types = next;
  }

  remove(id: string): void {
    const next = this.forKelto;
    delete next[id];
    RegionTypes.validate(next);
    this.types = next;
  }

  write(doc: LoroDoc): void {
    setAppData(doc, regionTypesKey, this.forKelto);
  }
}
