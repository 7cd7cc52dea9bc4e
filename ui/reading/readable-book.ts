// A book read without opening it for writing, as the assistant connection reads
// books: the open book itself when it is the one asked for, else a private copy
// migrated in memory. Nothing of such a reading is written back, and it makes no
// backup copy: an assistant paging through a closed book would otherwise push the
// day's real copies out of the rotation.

import { type Editor, editorWordCount } from '../editor';
import { coreApi, type BookEntry } from '../lib/core';
import { loadCrdt } from '../lib/crdt';
import { messageOf, report } from '../lib/report';
import { createBookEditor, readStoredRegionTypes } from '../book/book-editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { loadBookJournals } from '../structure/journals';
import { timezoneOffsetMinutes } from '../structure/journal';
import { legacyWritingDays, writingStats, type LegacyStats, type WritingStats } from '../structure/stats';
import type { IdentityService } from '../structure/identity';
import { migrateBook, readLegacyStats } from '../book/app-data';
import type { OpenBook } from '../book/open-book.svelte';

export interface ReadableBook {
  title: string;
  editor: Editor;
  regionTypes: RegionTypes;
  typography: null;
  writing: WritingStats;
  words: number;
}

export interface ReadingApp {
  readonly identity: IdentityService;
  readonly library: { readonly open: OpenBook | null };
}

/** The writing statistics of a book that is not open. */
export async function writingSummaryOf(app: ReadingApp, id: string, legacyStats: LegacyStats): Promise<WritingStats> {
  await loadCrdt();
  const journals = await loadBookJournals(app, id);
  const now = Date.now();
  return writingStats({
    journals: journals ? journals.lists() : [],
    legacy: legacyWritingDays(legacyStats),
    now,
    offset: timezoneOffsetMinutes(now),
  });
}

export async function withReadableBook<T>(app: ReadingApp, entry: BookEntry, fn: (book: ReadableBook) => T | Promise<T>): Promise<T> {
  const open = app.library.open;
  if (open && open.id === entry.id && open.editor) {
    const session = open.session as unknown as { summary: WritingStats; words: number };
    return fn({
      title: open.title,
      editor: open.editor,
      regionTypes: open.regionTypes ?? RegionTypes.fromTemplate(),
      typography: null,
      writing: session.summary,
      words: session.words,
    });
  }
  const loading = loadCrdt();
  loading.catch(() => {});
  const snapshot = await coreApi.readBook(entry.id);
  // A crash journal that cannot be read leaves the book as it was last saved.
  const updates = await coreApi.journalRead(entry.id).then(
    (read) => read.updates,
    (failure) => {
      report('book', `the crash journal of ${entry.id} could not be read: ${messageOf(failure)}`);
      return [];
    },
  );
  await loading;
  const migrated = (await migrateBook(snapshot, updates)).snapshot;
  const regionTypes = readStoredRegionTypes(migrated) ?? RegionTypes.fromTemplate();
  const editor = createBookEditor(migrated, regionTypes);
  try {
    return await fn({
      title: entry.manifest.title,
      editor: editor,
      regionTypes,
      typography: null,
      writing: await writingSummaryOf(app, entry.id, readLegacyStats(editor.doc)),
      words: editorWordCount(editor),
    });
  } finally {
    editor.destroy();
  }
}
