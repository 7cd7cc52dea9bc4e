// What one save takes of the document at one version: the snapshot (made by the save
// replica, else on the page), the manifest and the saved index, written in slices.

import { sameFrontiers, savedIndexSteps, type Editor, type Frontier } from '../editor';
import type { Manifest } from '../lib/core';
import { messageOf, report } from '../lib/report';
import { inOneGo, type SliceClock } from '../lib/slices';
import { savedIndexEntry } from './book-editor';
import { clock, timed } from './book-timeline';
import type { SaveReplica } from './save-replica';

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

/** What the take reads of the book. */
export interface TakenBook {
  /** The crash journal's records now. */
  readonly journaled: number;
  manifest(): Manifest;
}

/**
 * The snapshot, manifest and index of the document at one version, with the count of
 * the journal's records then: the snapshot asked of the replica when it can make it
 * (`replica`), else exported here; the index written in slices between the page's
 * frames. A change of the writer's while the index is written takes it all again at the
 * new version; after `slicedTakes` of them the index is written in one go.
 */
export async function takeSave(
  book: TakenBook,
  editor: Editor,
  retired: string[],
  replica: (() => SaveReplica | null) | null,
  newSlices: () => SliceClock,
): Promise<Taken> {
  let pageMs = 0;
  let longestMs = 0;
  // The manifest's words: the blocks not counted yet (a save soon after the opening) are
  // counted in slices first, whatever the version, rather than all in the take.
  const counts = editor.wordCounts;
  if (counts && !counts.complete) {
    const slices = newSlices();
    let started = clock();
    while (!counts.countSome(() => !slices.due)) {
      const ran = clock() - started;
      pageMs += ran;
      longestMs = Math.max(longestMs, ran);
      await slices.turn();
      started = clock();
    }
    pageMs += clock() - started;
    longestMs = Math.max(longestMs, clock() - started);
  }
  for (let attempt = 0; ; attempt++) {
    const slices = attempt < slicedTakes ? newSlices() : inOneGo;
    let started = clock();
    const count = book.journaled;
    let snapshot: Taken['snapshot'];
    let at: Frontier[];
    const asked = replica && !retired.length ? askReplica(replica(), editor) : null;
    if (asked) ({ at, snapshot } = asked);
    else ({ at, bytes: snapshot } = timed('snapshot', () => snapshotWithout(editor, retired)));
    /**
     * Gives the page its turn once the slice ran its time, or with `fresh` once it ran
     * at all (what comes next runs unbroken: it starts a slice of its own, after a
     * frame); false when the writer changed the book meanwhile.
     */
    const breathe = async (fresh = false): Promise<boolean> => {
      if (!slices.due && !(fresh && (slices.spent ?? 0) >= freshSliceMs)) return true;
      const ran = clock() - started;
      pageMs += ran;
      longestMs = Math.max(longestMs, ran);
      await slices.turn();
      started = clock();
      return sameFrontiers(at, editor.doc.frontiers() as Frontier[]);
    };
    let index: Record<string, Uint8Array> | null = null;
    let manifest: Manifest | null = null;
    if (await breathe(true)) {
      // The manifest first: its count of the words leaves every block's count in the index.
      manifest = timed('manifest', () => book.manifest());
      index = await indexInSlices(editor, at, breathe);
      // The sending follows the take at once, in a slice of its own.
      if (index && !(await breathe(true))) index = null;
    }
    const ran = clock() - started;
    pageMs += ran;
    longestMs = Math.max(longestMs, ran);
    if (index && manifest) return { at, snapshot, manifest, index, count, pageMs, longestMs };
    // The writer changed the book meanwhile: a snapshot asked for the older version is not waited for.
    if (snapshot instanceof Promise) snapshot.catch(() => {});
  }
}

/**
 * The index entry at `at`, written in steps with `breathe` between them; null when the
 * writer changed the book meanwhile, none when it cannot be written (reported: that
 * opening then reads the tree).
 */
async function indexInSlices(editor: Editor, at: Frontier[], breathe: () => Promise<boolean>): Promise<Record<string, Uint8Array> | null> {
  try {
    const steps = savedIndexSteps(editor, at);
    if (!(await breathe())) return null;
    for (;;) {
      const step = steps.next();
      if (step.done) return { [savedIndexEntry]: new TextEncoder().encode(step.value) };
      if (!(await breathe())) return null;
    }
  } catch (failure) {
    report('book', `the index of the manuscript could not be written, the next opening reads the whole book: ${messageOf(failure)}`);
    return {};
  }
}

function askReplica(replica: SaveReplica | null, editor: Editor): { at: Frontier[]; snapshot: Promise<Uint8Array> } | null {
  if (!replica?.ready) return null;
  return timed('update', () => {
    const at = editor.doc.frontiers() as Frontier[];
    const snapshot = replica.snapshot(editor.doc, at);
    return snapshot ? { at, snapshot } : null;
  });
}
