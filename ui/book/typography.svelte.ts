// A book's look on screen: typeface, size, column width, paragraph style and
// spacing. Stored in the book document (silently) and remembered on this
// computer as the look of the next new book.
import type { LoroDoc } from 'loro-crdt';
import { readStored, writeStored } from '../lib/storage';
import { getAppData, setAppData } from '../structure/app-data';

export interface Face {
  id: string;
  family: string;
  stack: string;
  nominal: number;
  leading: number;
}

export const typographyFaces: Face[] = [
  { id: 'serif', family: 'Literata', stack: 'Literata, Georgia, serif', nominal: 19, leading: 1 },
  { id: 'sans', family: 'Inter', stack: 'Inter, system-ui, sans-serif', nominal: 17.5, leading: 1 },
  { id: 'slab', family: 'Bitter', stack: 'Bitter, Georgia, serif', nominal: 18, leading: 1 },
  { id: 'mono', family: 'iA Writer Duo', stack: '"iA Writer Duo", ui-monospace, monospace', nominal: 16.5, leading: 1.03 },
  { id: 'machine', family: 'Courier Prime', stack: '"Courier Prime", "Courier New", monospace', nominal: 17.5, leading: 1.02 },
];
export const typographySizes = [
  { id: 'small', factor: 0.9, glyph: 11 },
  { id: 'medium', factor: 1, glyph: 14 },
  { id: 'large', factor: 1.12, glyph: 17 },
];
export const typographyWidths = [
  { id: 'narrow', px: 540, line: 8 },
  { id: 'normal', px: 640, line: 12 },
  { id: 'wide', px: 760, line: 16 },
];
/** First-line indents of a first and a following paragraph, in icon units. */
export const paragraphIndents: Record<string, [number, number]> = { english: [0, 4], french: [4, 4], block: [0, 0] };
export const spacingStyles = [
  { id: 'tight', em: 0, gap: 0 },
  { id: 'normal', em: 0.45, gap: 2 },
  { id: 'airy', em: 0.9, gap: 4 },
];

export interface TypographyValues {
  face: string;
  size: string;
  width: string;
  paragraphs: string;
  spacing: string;
}

export const typographyDefaults: Readonly<TypographyValues> = Object.freeze({ face: 'serif', size: 'medium', width: 'normal', paragraphs: 'english', spacing: 'tight' });
export const typographyKey = 'typography';
export const lastChoiceKey = 'velnor.typography.lastChoice';
const SIZE_SCALE = 17 / 19;
const BASE_LEADING = 1.7;

const ids: Record<keyof TypographyValues, string[]> = {
  face: typographyFaces.map((f) => f.id),
  size: typographySizes.map((s) => s.id),
  width: typographyWidths.map((w) => w.id),
  paragraphs: Object.keys(paragraphIndents),
  spacing: spacingStyles.map((s) => s.id),
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The five keys, each the given id when its table has it, else the default. */
export function normalizeTypography(value: unknown): TypographyValues {
  const given = isObject(value) ? value : {};
  const out = { ...typographyDefaults };
  for (const key of Object.keys(ids) as (keyof TypographyValues)[]) {
    const v = given[key];
    if (typeof v === 'string' && ids[key].includes(v)) out[key] = v;
  }
  return out;
}

/** The spacing shown: block paragraphs never go without space between them. */
export function effectiveSpacing(values: Pick<TypographyValues, 'paragraphs' | 'spacing'>): string {
  return values.paragraphs === 'block' && values.spacing === 'tight' ? 'normal' : values.spacing;
}

export function readLastTypography(): TypographyValues {
  try {
    const raw = readStored(lastChoiceKey, '');
    return raw ? normalizeTypography(JSON.parse(raw)) : { ...typographyDefaults };
  } catch {
    return { ...typographyDefaults };
  }
}

export function writeLastTypography(values: TypographyValues): void {
  writeStored(lastChoiceKey, JSON.stringify(values));
}

export interface TypographyStyle {
  font: string;
  fontSize: string;
  leading: string;
  columnWidth: number;
  paragraphs: string;
  spacing: string;
}

export class Typography {
  face = $state(typographyDefaults.face);
  size = $state(typographyDefaults.size);
  width = $state(typographyDefaults.width);
  paragraphs = $state(typographyDefaults.paragraphs);
  spacing = $state(typographyDefaults.spacing);

  constructor(values: Partial<TypographyValues> = typographyDefaults) {
    Object.assign(this, normalizeTypography(values));
  }

  get values(): TypographyValues {
    return { face: this.face, size: this.size, width: this.width, paragraphs: this.paragraphs, spacing: this.spacing };
  }

  /** The stored look of a book, or null when it has none (or not an object). */
  static read(doc: LoroDoc): Typography | null {
    const stored = getAppData(doc, typographyKey);
    return isObject(stored) ? new Typography(stored as Partial<TypographyValues>) : null;
  }

  static fromLastChoice(): Typography {
    return new Typography(readLastTypography());
  }

  write(doc: LoroDoc): void {
    setAppData(doc, typographyKey, this.values);
  }

  /** Merges a change, writes all five values to the book and remembers them for the next new book. */
  change(partial: Partial<TypographyValues>, doc: LoroDoc): void {
    Object.assign(this, normalizeTypography({ ...this.values, ...partial }));
    this.write(doc);
    writeLastTypography(this.values);
  }

  /** The concrete values the book view applies. */
  static style(values: TypographyValues): TypographyStyle {
    const face = typographyFaces.find((f) => f.id === values.face) ?? typographyFaces[0];
    const size = typographySizes.find((s) => s.id === values.size) ?? typographySizes[1];
    const width = typographyWidths.find((w) => w.id === values.width) ?? typographyWidths[1];
    const spacing = spacingStyles.find((s) => s.id === effectiveSpacing(values)) ?? spacingStyles[1];
    return {
      font: face.stack,
      fontSize: `${(face.nominal * SIZE_SCALE * size.factor).toFixed(2)}px`,
      leading: (BASE_LEADING * face.leading).toFixed(3),
      columnWidth: width.px,
      paragraphs: values.paragraphs,
      spacing: `${spacing.em}em`,
    };
  }
}
