// The book document's map of application data (the CRDT map `velnor`): one plain
// value per key, written with commit origins that keep it out of undo and statistics.
//
// These accessors belong with the open book's file handling; they live here until that
// module exists, and callers import them from here meanwhile.

import type { LoroDoc, LoroMap } from 'loro-crdt';
import { commitSilently } from '../editor';
import { emptyLegacyStats, type LegacyStats } from './stats';

export const appDataKey = 'velnor';
export const statsKey = 'stats';
export const silentOrigin = 'kelto:silent';

function appData(doc: LoroDoc): LoroMap {
  return doc.getMap(appDataKey);
}

export function getAppData(doc: LoroDoc, key: string): unknown {
  return appData(doc).get(key);
}

/** Sets one key and commits silently, with the origin "kelto:silent:" and the key. */
export function setAppData(doc: LoroDoc, key: string, value: unknown): void {
  void commitSilently(doc, () => appData(doc).set(key, value as never), `${silentOrigin}:${key}`);
}

/** Sets each defined value, deletes each key whose value is undefined, and commits once, silently. */
export function setAppDataMany(doc: LoroDoc, changes: Record<string, unknown>, origin: string): void {
  const map = appData(doc);
  void commitSilently(
    doc,
    () => {
      for (const [key, value] of Object.entries(changes)) {
        if (value === undefined) map.delete(key);
        else map.set(key, value as never);
      }
    },
    origin,
  );
}

/** Calls back on every change of the application data; returns the stop function. */
export function subscribeAppData(doc: LoroDoc, callback: () => void): () => void {
  return appData(doc).subscribe(() => callback());
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The whole-day totals kept by books written before journals existed. */
export function readLegacyStats(doc: LoroDoc): LegacyStats {
  const value = getAppData(doc, statsKey);
  if (!isPlainObject(value)) return emptyLegacyStats();
  const days: Record<string, number> = {};
  if (isPlainObject(value.days)) {
    for (const [day, words] of Object.entries(value.days)) {
      if (typeof words === 'number' && Number.isFinite(words)) days[day] = words;
    }
  }
  return {
    sessions: typeof value.sessions === 'number' && Number.isInteger(value.sessions) ? value.sessions : 0,
    firstSessionAt: typeof value.firstSessionAt === 'string' ? value.firstSessionAt : null,
    days,
  };
}
