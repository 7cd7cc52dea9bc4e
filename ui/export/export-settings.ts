// The writer's export choices, kept in the book (app data `exportSettings`) so the next
// opening, on any computer, starts with them. Reading checks every field.

import type { LoroDoc } from 'loro-crdt';
import { getAppData, setAppData } from '../structure/app-data';
import type { ExportStyle } from '../reading/export-model';
import { exportFormatIds, type ExportFormatId } from './formats';

export const exportSettingsKey = 'exportSettings';

export interface StoredExportSettings {
  format: ExportFormatId;
  style: ExportStyle;
  titlePage: boolean;
  /** Chosen place ids; null: everything. */
  selection: string[] | null;
}

export const exportDefaults: Readonly<StoredExportSettings> = Object.freeze({ format: 'pdf', style: 'manuscript', titlePage: true, selection: null });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored choices, each field that is not what it should be replaced by its default. */
export function readExportSettings(doc: LoroDoc): StoredExportSettings {
  const stored = getAppData(doc, exportSettingsKey);
  const value = isObject(stored) ? stored : {};
  const { format, style, titlePage, selection } = value;
  return {
    format: (exportFormatIds as readonly unknown[]).includes(format) ? (format as ExportFormatId) : exportDefaults.format,
    style: style === 'manuscript' || style === 'book' ? style : exportDefaults.style,
    titlePage: typeof titlePage === 'boolean' ? titlePage : exportDefaults.titlePage,
    selection: Array.isArray(selection) ? selection.filter((id): id is string => typeof id === 'string') : null,
  };
}

/** Stores the whole object in one silent commit: not undone, not counted as writing. */
export function writeExportSettings(doc: LoroDoc, value: StoredExportSettings): void {
  setAppData(doc, exportSettingsKey, {
    format: value.format,
    style: value.style,
    titlePage: value.titlePage,
    selection: value.selection === null ? null : [...value.selection],
  });
}
