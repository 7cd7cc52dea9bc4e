import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TextBlock } from '../editor';
import { createBookEditor } from '../book/book-editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { IdentityService } from '../structure/identity';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import { markCreated } from '../book/app-data';
import { withReadableBook } from './readable-book';

let fake: FakeBridge;
let uninstall: () => void;
beforeEach(() => {
  fake = new FakeBridge();
  uninstall = installBridge(fake);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

const ID = '1c9e6d30-6f4b-4b8e-8a8d-3b7a2f1e0c55';
const entry = { id: ID, path: '/b.velnor', manifest: { format: 1, id: ID, title: 'Les Vagues' }, missing: false, tooNew: false };

describe('withReadableBook', () => {
  it('reads a closed book with its journal, writes nothing back and destroys its editor', async () => {
    const writer = createBookEditor(undefined, RegionTypes.fromTemplate());
    markCreated(writer.doc, '0.3.3');
    const snapshot = writer.doc.export({ mode: 'snapshot' });
    const records: Uint8Array[] = [];
    writer.doc.subscribeLocalUpdates((u) => records.push(u));
    (writer.edits.insertPending('paragraph') as TextBlock).text.insert(0, 'La mer montait vite.');
    writer.doc.commit();
    const framed = new Uint8Array(4 + 4 + records[0].length);
    new DataView(framed.buffer).setUint32(0, 1, true);
    new DataView(framed.buffer).setUint32(4, records[0].length, true);
    framed.set(records[0], 8);
    fake.answer('book_read', snapshot).answer('journal_read', framed).answer('identity_get', () => Promise.reject('no identity'));

    let seen: { words: number; title: string; editor: { destroy(): void } } | null = null;
    const destroyed = vi.fn();
    const words = await withReadableBook({ identity: new IdentityService(), library: { open: null } }, entry, (book) => {
      seen = book;
      const destroy = book.editor.destroy.bind(book.editor);
      book.editor.destroy = () => {
        destroyed();
        destroy();
      };
      return book.words;
    });
    expect(words).toBe(4);
    expect(seen!.title).toBe('Les Vagues');
    expect(destroyed).toHaveBeenCalledTimes(1);
    expect(fake.commands().filter((c) => /save|append|trim|keep|book_open/.test(c))).toEqual([]);
  });
});
