// The clean copy: the book as it is now in a separate document, without the writer's
// private state and without any earlier state (a shallow snapshot), under a new id
// and a new manifest. The open book's document is never touched.

import { LoroDoc, LoroMap } from 'loro-crdt';
import type { Manifest } from '../lib/core';
import { appDataKey } from '../structure/app-data';
import { blocksInOrder, blockType, readerFormat, schemaVersion } from '../book/app-data';

/** App-data keys of the writer's own state, removed in this order. */
export const privateKeys = ['stats', 'caret', 'planOpen', 'exportSettings', 'goalReached'] as const;
export const netOrigin = 'velnor:net';

/** Removes the private state from a document in one commit; answers the names removed. */
export function stripPrivateState(doc: LoroDoc): string[] {
  const removed: string[] = [];
  const data = doc.getMap(appDataKey);
  for (const key of privateKeys) {
    if (data.get(key) === undefined) continue;
    data.delete(key);
    removed.push(key);
  }
  for (const node of blocksInOrder(doc)) {
    if (blockType(node) !== 'region') continue;
    const fields = node.data.get('fields');
    if (!(fields instanceof LoroMap) || fields.get('goalReached') === undefined) continue;
    fields.delete('goalReached');
    removed.push('region.goalReached');
  }
  if (removed.length > 0) doc.commit({ origin: netOrigin });
  return removed;
}

export interface NetCopyInput {
  /** A full snapshot of the book's document. */
  snapshot: Uint8Array;
  /** The book's current manifest. */
  manifest: Manifest;
  /** Put after the title: "(clean)". */
  suffix: string;
  newId?: string;
  now?: Date;
}

export interface NetCopy {
  manifest: Manifest;
  snapshot: Uint8Array;
  removed: string[];
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function netCopy({ snapshot, manifest, suffix, newId = crypto.randomUUID(), now = new Date() }: NetCopyInput): NetCopy {
  const doc = new LoroDoc();
  try {
    doc.import(snapshot);
    const removed = stripPrivateState(doc);
    const shallow = doc.export({ mode: 'shallow-snapshot', frontiers: doc.oplogFrontiers() });
    const time = now.toISOString();
    const copy: Manifest = {
      format: readerFormat(doc),
      schema: schemaVersion(doc),
      id: newId,
      title: `${manifest.title} ${suffix}`,
      words: isCount(manifest.words) ? manifest.words : 0,
      createdAt: time,
      updatedAt: time,
    };
    if (manifest.writtenBy !== undefined) copy.writtenBy = manifest.writtenBy;
    if (typeof manifest.lastSentence === 'string' && manifest.lastSentence !== '') copy.lastSentence = manifest.lastSentence;
    return { manifest: copy, snapshot: shallow, removed };
  } finally {
    doc.free();
  }
}
