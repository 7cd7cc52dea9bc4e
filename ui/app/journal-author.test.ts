// A real writing session over a real open book: what the writer set as their name in
// the settings is the author in the header of this computer's journal the book saves.
// @vitest-environment happy-dom
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { TextBlock } from '../editor';
import type { BookEntry } from '../lib/core';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import { createBookEditor } from '../book/book-editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { IdentityService } from '../structure/identity';
import { WritingJournal } from '../structure/journal';
import { WritingSession } from '../structure/session.svelte';
import { MemoryEntries } from '../structure/testing/entries';
import { answerIdentity } from '../structure/testing/fake-identity';
import { AppSettings } from './settings.svelte';
import { markCreated } from '../book/app-data';
import { OpenBook } from '../book/open-book.svelte';
import { FakeBookCore } from '../book/testing/fake-core';

const OWN = 'c'.repeat(32);
const ID = '6b0c7a52-3f1e-4d0a-9c1b-2e5f8a7d4c30';
const entry: BookEntry = {
  id: ID,
  path: '/books/Hiver.velnor',
  manifest: { format: 1, id: ID, title: 'Hiver', schema: 3, createdAt: '2026-01-01T00:00:00.000Z' },
  missing: false,
  tooNew: false,
};

/** Lets the session's loading (the identity, the journals) finish; no clock is involved. */
const settle = () => new Promise((r) => setTimeout(r, 0));

let undo: () => void;
beforeEach(() => {
  const fake = new FakeBridge();
  undo = installBridge(fake);
  answerIdentity(fake, OWN);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  undo();
  vi.restoreAllMocks();
  localStorage.clear();
});

it('names the writer of the settings in the saved journal header', async () => {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  markCreated(editor.doc, '0.3.3');
  const core = new FakeBookCore(entry, editor.doc.export({ mode: 'snapshot' }));
  editor.destroy();
  const settings = new AppSettings({ i18n: { useSystemLocale() {}, setLocale() {} } });
  settings.setAuthor('Élise Roy');
  const app = { identity: new IdentityService(), settings };
  const book = new OpenBook(app, entry, {
    api: core,
    session: (b) => new WritingSession(b, { offsetAt: () => 60, entries: new MemoryEntries() }),
    goals: () => ({ load() {}, stop() {} }),
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.20.0' }),
  });
  await book.open();
  await settle();
  const block = book.editor!.edits.insertPending('paragraph') as TextBlock;
  block.text.insert(0, 'Il neigeait sur la ville.');
  book.editor!.doc.commit();
  await settle();
  await book.flush();
  const journal = core.saves.at(-1)?.entries?.[`journals/${OWN}.loro`];
  expect(journal).toBeDefined();
  expect(WritingJournal.fromBytes(OWN, journal!).author()).toBe('Élise Roy');
  book.release();
});
