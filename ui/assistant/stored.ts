// The writer's assistant settings and the activity log as local storage keeps them.
// Whatever is stored, reading never fails: what cannot be read takes its default.

import { assistantRights, defaultRights, type Rights } from './rights';

export const settingsKey = 'velnor.mcp.settings';
export const logKey = 'velnor.mcp.log';
/** Entries the log keeps, the latest ones. */
export const logLimit = 200;

export interface StoredSettings {
  enabled: boolean;
  rights: Rights;
  books: string[];
}

export interface LogEntry {
  /** ISO 8601 UTC time of the answer. */
  at: string;
  /** The assistant's name as the core reported it with the request. */
  client: string;
  /** The tool name as requested. */
  tool: string;
  /** The line, in the interface language of that moment. */
  text: string;
}

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The stored settings; text that is not JSON, or fields of the wrong type, give their defaults. */
export function readSettings(text: string | null): StoredSettings {
  const settings: StoredSettings = { enabled: false, rights: { ...defaultRights }, books: [] };
  const stored = parse(text ?? '{}');
  if (!isObject(stored)) return settings;
  settings.enabled = stored.enabled === true;
  const rights = isObject(stored.rights) ? stored.rights : {};
  for (const right of assistantRights) {
    const value = rights[right];
    if (typeof value === 'boolean') settings.rights[right] = value;
  }
  if (Array.isArray(stored.books)) settings.books = stored.books.filter((id): id is string => typeof id === 'string');
  return settings;
}

/** The settings as stored: `enabled`, `rights`, `books`, in that order. */
export function settingsText(settings: StoredSettings): string {
  const rights = Object.fromEntries(assistantRights.map((r) => [r, settings.rights[r]]));
  return JSON.stringify({ enabled: settings.enabled, rights, books: settings.books });
}

/**
 * The stored log's latest entries. Items that are not objects with a text `at` and
 * `text` are dropped, so one damaged entry cannot break the log's view.
 */
export function readLog(text: string | null): LogEntry[] {
  const stored = parse(text ?? '[]');
  if (!Array.isArray(stored)) return [];
  const entries = stored.filter((item): item is LogEntry => isObject(item) && typeof item.at === 'string' && typeof item.text === 'string');
  return entries.slice(-logLimit);
}
