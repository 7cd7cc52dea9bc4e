// The configuration of the regions extension: region types with their level,
// name, label template, numbering and typed fields, normalised once; the
// field kinds and the values each accepts; the extension's messages.
import type { Delta } from '../text/delta';

export const FIELD_KINDS = ['text', 'richtext', 'number', 'boolean', 'enum', 'date'] as const;
export type FieldKind = (typeof FIELD_KINDS)[number];
export const NUMBERINGS = ['parent', 'document', 'none'] as const;
export type Numbering = (typeof NUMBERINGS)[number];

export interface RegionField {
  name: string;
  kind: FieldKind;
  values?: string[];
}

export interface RegionType {
  id: string;
  level: number;
  name: string;
  label: string;
  numbering: Numbering;
  fields: Map<string, RegionField>;
}

export type MessageValue = string | ((...params: any[]) => string);

export interface RegionsOptions {
  types?: Record<string, unknown>;
  messages?: Record<string, MessageValue>;
}

export interface RegionsConfig {
  types: Map<string, RegionType>;
  defaultType: RegionType;
  maxLevel: number;
}

const DEFAULT_TYPES: Record<string, unknown> = {
  'section-1': { level: 1, name: 'Section', label: '{path}. {title}' },
  'section-2': { level: 2, name: 'Subsection', label: '{path} {title}' },
  'section-3': { level: 3, name: 'Sub-subsection', label: '{path} {title}' },
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function normalizeField(typeId: string, name: string, raw: unknown): RegionField {
  const given = isObject(raw) ? raw.type : raw;
  if (typeof given !== 'string' || !(FIELD_KINDS as readonly string[]).includes(given)) {
    throw new Error(`Region type "${typeId}": field "${name}" has an unknown kind ${JSON.stringify(given) ?? 'undefined'} (expected one of ${FIELD_KINDS.join(', ')}).`);
  }
  const kind = given as FieldKind;
  if (kind !== 'enum') return { name, kind };
  const values = isObject(raw) ? raw.values : undefined;
  if (!Array.isArray(values) || values.length === 0 || !values.every((v) => typeof v === 'string')) {
    throw new Error(`Region type "${typeId}": enum field "${name}" needs a non-empty \`values\` array of strings.`);
  }
  return { name, kind, values: [...values] };
}

function normalizeType(id: string, raw: unknown): RegionType {
  const def = isObject(raw) ? raw : {};
  const level = def.level;
  if (typeof level !== 'number' || !Number.isInteger(level) || level < 1) {
    throw new Error(`Region type "${id}": \`level\` must be an integer >= 1.`);
  }
  const numbering = def.numbering === undefined ? 'parent' : def.numbering;
  if (!(NUMBERINGS as readonly unknown[]).includes(numbering)) {
    throw new Error(`Region type "${id}": \`numbering\` must be one of parent, document, none.`);
  }
  const name = typeof def.name === 'string' && def.name.trim() !== '' ? def.name.trim() : id;
  const label = typeof def.label === 'string' ? def.label : numbering === 'none' ? '{title}' : '{path} {title}';
  const fields = new Map<string, RegionField>();
  if (isObject(def.fields)) {
    for (const [fieldName, kind] of Object.entries(def.fields)) {
      if (fieldName === 'title') continue;
      fields.set(fieldName, normalizeField(id, fieldName, kind));
    }
  }
  return { id, level, name, label, numbering: numbering as Numbering, fields };
}

/** Normalises a configuration; the first fault throws, naming its type. */
export function normalizeConfig(options: RegionsOptions = {}): RegionsConfig {
  const given = isObject(options.types) && Object.keys(options.types).length > 0 ? options.types : DEFAULT_TYPES;
  const types = new Map<string, RegionType>();
  for (const [id, raw] of Object.entries(given)) types.set(id, normalizeType(id, raw));
  let defaultType: RegionType | null = null;
  let maxLevel = 1;
  for (const type of types.values()) {
    if (!defaultType || type.level < defaultType.level) defaultType = type;
    maxLevel = Math.max(maxLevel, type.level);
  }
  return { types, defaultType: defaultType!, maxLevel };
}

/** The level a region of this type id counts as: its type's, else the deepest. */
export function levelOfType(config: RegionsConfig, id: unknown): number {
  return (typeof id === 'string' ? config.types.get(id)?.level : undefined) ?? config.maxLevel;
}

// ---- field values ---------------------------------------------------------------

const DATE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-](\d{2}):?(\d{2}))?)?$/;

function daysIn(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Whether a text is a date (and time) naming a real calendar day. */
export function isDateText(text: string): boolean {
  const m = DATE.exec(text);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return false;
  if (m[4] !== undefined && (Number(m[4]) > 23 || Number(m[5]) > 59)) return false;
  if (m[6] !== undefined && Number(m[6]) > 59) return false;
  if (m[8] !== undefined && (Number(m[8]) > 23 || Number(m[9]) > 59)) return false;
  return true;
}

export function isDelta(value: unknown): value is Delta {
  return Array.isArray(value) && value.every((run) => isObject(run) && 'insert' in run);
}

export type Accepted = { ok: true; value: unknown } | { ok: false };

/** The value a field of this kind stores for `value` (a rich text keeps its string or delta). */
export function acceptFieldValue(field: RegionField, value: unknown): Accepted {
  switch (field.kind) {
    case 'text':
      return typeof value === 'string' ? { ok: true, value } : { ok: false };
    case 'richtext':
      return typeof value === 'string' || isDelta(value) ? { ok: true, value } : { ok: false };
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? { ok: true, value } : { ok: false };
    case 'boolean':
      return typeof value === 'boolean' ? { ok: true, value } : { ok: false };
    case 'enum':
      return typeof value === 'string' && field.values!.includes(value) ? { ok: true, value } : { ok: false };
    case 'date':
      if (value instanceof Date) return Number.isNaN(value.getTime()) ? { ok: false } : { ok: true, value: value.toISOString() };
      return typeof value === 'string' && isDateText(value) ? { ok: true, value } : { ok: false };
  }
}

/** JSON of a refused value for a warning (undefined and functions have none). */
export function valueText(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

// ---- labels -----------------------------------------------------------------------

export interface LabelValues {
  index: number | null;
  path: string;
  title: string;
  type: string;
  level: number;
}

/** A label template filled in: white space collapsed and trimmed; unknown braces stay. */
export function fillTemplate(template: string, v: LabelValues): string {
  return template
    .replace(/\{(index|path|title|type|level)\}/g, (_, key: string) => {
      switch (key) {
        case 'index':
          return v.index === null ? '' : String(v.index);
        case 'path':
          return v.path;
        case 'title':
          return v.title;
        case 'type':
          return v.type;
        default:
          return String(v.level);
      }
    })
    .replace(/\s+/g, ' ')
    .trim();
}

// ---- messages ---------------------------------------------------------------------

const lowerFirst = (s: string) => (s ? s[0].toLowerCase() + s.slice(1) : s);

export const regionMessages: Record<string, (...p: any[]) => string> = {
  split: () => 'Split here',
  insert: () => 'Insert a region',
  mergePrevious: (title: string) => `Merge with “${title}”`,
  mergeNext: (title: string) => `Merge “${title}” into this region`,
  mergePreviousGeneric: () => 'Merge with the previous region',
  mergeNextGeneric: () => 'Merge the next region into this one',
  dissolve: (title: string) => `Dissolve “${title}”`,
  exit: () => 'Leave the region',
  unwrap: () => 'Dissolve the region',
  move: () => 'Move region',
  moveUp: () => 'Move region up',
  moveDown: () => 'Move region down',
  promote: () => 'Promote region',
  demote: () => 'Demote region',
  next: () => 'Go to the next region',
  prev: () => 'Go to the previous region',
  parent: () => 'Go to the parent region',
  create: () => 'Create a region',
  chooser: (count: number) => `Create a region: ${count} types. Arrow keys and Enter, or a number, to choose. Escape cancels.`,
  createOption: (name: string) => name,
  createNext: (name: string) => `Next ${lowerFirst(name)}`,
  slash: (name: string) => name,
  closeCommand: () => 'Close the region here',
  closeOption: (typeName: string, prefix: string, title: string) => {
    const head = prefix && prefix.toLowerCase().startsWith(typeName.toLowerCase()) ? prefix : prefix ? `${typeName} ${prefix}` : typeName;
    return `Close ${head}${title ? ` — ${title}` : ''}`;
  },
  closeChooser: (count: number) => `Close a region: ${count} choices. Arrow keys and Enter, or a number, to choose. Escape cancels.`,
  closeFooter: () => '↑↓ choose · ↵ close · Esc cancel',
  chooserFooter: () => '↑↓ choose · ↵ create · Esc cancel',
  groupHere: () => 'Here',
  groupNext: () => 'Next',
  endOf: (name: string) => `End of ${name}`,
  backTo: (name: string) => `back to ${name}`,
  outside: () => 'outside regions',
  untitled: () => 'Untitled',
  hold: (keys: string, label: string) => `Hold ${keys} to ${lowerFirst(label)}`,
};

export type Messages = (key: string, ...params: unknown[]) => string;

/** The message function of a configuration: overrides first, the defaults when one is missing or throws. */
export function messagesOf(overrides: Record<string, MessageValue> | undefined): Messages {
  return (key, ...params) => {
    const own = overrides?.[key];
    if (typeof own === 'string') return own;
    if (typeof own === 'function') {
      try {
        const text = own(...params);
        if (typeof text === 'string') return text;
      } catch {
        // the default below
      }
    }
    return regionMessages[key]?.(...params) ?? key;
  };
}
