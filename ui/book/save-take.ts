// What one save takes of the document at one version: the snapshot (made by the save
// replica, else on the page), the manifest and the saved index, written in slices.

import type { Editor, Frontier } from '../editor';
import type { Manifest } from '../lib/core';

/**
 * The snapshot to save. Older-layout entries whose bytes this save writes as
 * files of the book leave the document in the same save, never before: they
 * are removed in a copy of the document only, and from the document itself
 * once the save succeeded.
 */
export function snapshotWithout(editor: Editor, retired: string[]): { bytes: Uint8Array; at: Frontier[] } {
  if (!retired.length) {
    const bytes = editor.doc.export({ mode: 'snapshot' });
    return { bytes, at: editor.doc.frontiers() as Frontier[] };
  }
  const copy = editor.doc.fork();
  try {
    const legacy = copy.getMap('assets');
    for (const key of retired) legacy.delete(key);
    copy.commit({ origin: 'kelto:silent:files' });
    return { bytes: copy.export({ mode: 'snapshot' }), at: copy.frontiers() as Frontier[] };
  } finally {
    copy.free();
  }
}

/** What a save writes besides the files, all standing for the document at `at`. */
export interface Taken {
  at: Frontier[];
  snapshot: Promise<Uint8Array> | Uint8Array;
  manifest: Manifest;
  index: Record<string, Uint8Array>;
  /** The journal's records then. */
  count: number;
  /** The page's time spent taking it, and its longest stretch without a turn of the page (ms). */
  pageMs: number;
  longestMs: number;
}

/**
 * A save's slices run this long, one after each frame of the page: a scroll's frame has
 * room for one beside its own rendering and the view's drawing of what nears it.
 */
export const indexSliceMs = 3;
/** A slice that ran this long (ms) leaves an unbroken step of a save (the manifest, the sending) to a slice of its own. */
export const freshSliceMs = 1;
/** Takes of a save whose index is written in slices before a writer's steady changes have it written in one go. */
export const slicedTakes = 2;
