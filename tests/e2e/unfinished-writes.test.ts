// Kills in the middle of an export and of a save, as a crash would, each followed at
// once by a new start: the new start removes the partial file the kill left, and the
// export and the book written before are whole.
import { randomBytes, randomUUID } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, test } from 'vitest';
import { frameBook } from '../../ui/lib/framing';
import { createBook, nightModel } from './books';
import { startApp, type VelnorApp } from './harness';

let app: VelnorApp | undefined;
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

/** Our unfinished writes in a folder. */
const unfinished = (folder: string) => (existsSync(folder) ? readdirSync(folder).filter((n) => n.startsWith('.') && n.endsWith('.writing')) : []);

/**
 * Starts `write` and kills the application the moment its temporary file `temp` shows.
 * Answers whether the kill came while the file was being written. The writing lasts tens
 * of milliseconds: a loaded machine can let all of it pass between two looks, or between
 * the look and the kill, and the file is then whole in its place; the caller tries again.
 * A write refused before the kill is the test's failure.
 */
async function killWhileWriting(a: VelnorApp, temp: string, write: () => Promise<unknown>): Promise<boolean> {
  const state: { ended: boolean; failure?: unknown; killed: boolean } = { ended: false, killed: false };
  const writing = write().then(
    () => void (state.ended = true),
    (failure: unknown) => void Object.assign(state, { ended: true, failure }),
  );
  while (!state.ended && !existsSync(temp)) await new Promise((r) => setImmediate(r));
  if (!state.ended) {
    process.kill(a.pid, 'SIGKILL');
    state.killed = true;
  }
  await a.kill();
  await writing;
  if (!state.killed && 'failure' in state) throw state.failure;
  return existsSync(temp);
}

/** Rounds of a write and its kill until one kill came midway. */
const ATTEMPTS = 5;

// A long book, so that its export takes a while to write.
const model = nightModel(1_200_000, [
  { type: 'heading', role: 'chapter', depth: 0, label: 'Chapitre 1', title: 'La pluie' },
  ...Array.from({ length: 60_000 }, (_, i) => ({
    type: 'paragraph',
    runs: [{ text: `Paragraphe ${i} : la pluie tombait sur les toits de la ville, et personne ne dormait cette nuit-là.` }],
  })),
]);

test('an export killed midway leaves no partial file at the next start, and the last export stays whole', async () => {
  let a = await startApp();
  app = a;
  const home = a.home;
  const exportsFolder = join(a.libraryFolder, 'Exports');
  const earlier = await a.invoke<{ path: string }>('export_file', { model, format: 'docx' });
  let whole = readFileSync(earlier.path);

  for (const format of ['docx', 'epub']) {
    const temp = join(exportsFolder, `.Nuit.${format}.writing`);
    let midway = false;
    for (let attempt = 0; attempt < ATTEMPTS && !midway; attempt++) {
      midway = await killWhileWriting(a, temp, () => a.invoke('export_file', { model, format }));
      // An export that ended before the kill is the last one, whole.
      if (!midway && format === 'docx') whole = readFileSync(earlier.path);
      a = await startApp({ home });
      app = a;
      expect(unfinished(exportsFolder)).toEqual([]);
      expect(readFileSync(earlier.path).equals(whole)).toBe(true);
    }
    expect(midway, `a kill came while the ${format} export was written`).toBe(true);
  }
}, 300_000);

test('a save killed midway leaves no partial file at the next start, and the book is as last saved', async () => {
  let a = await startApp();
  app = a;
  const home = a.home;
  const manifest = { format: 1, id: randomUUID(), title: 'La Mer' };
  const saved = new Uint8Array(randomBytes(256 * 1024));
  await createBook(a, manifest, saved);
  const temp = join(a.libraryFolder, '.La Mer.velnor.writing');
  let last = saved;
  let midway = false;
  for (let attempt = 0; attempt < ATTEMPTS && !midway; attempt++) {
    const larger = new Uint8Array(randomBytes(24 * 1024 * 1024));
    midway = await killWhileWriting(a, temp, () => a.invoke('book_save', frameBook(manifest, larger)));
    // A save that ended before the kill is the last one.
    if (!midway) last = larger;
    a = await startApp({ home });
    app = a;
    expect(unfinished(a.libraryFolder)).toEqual([]);
    const snapshot = await a.invoke<Buffer>('book_open', { id: manifest.id });
    expect(Buffer.compare(snapshot, Buffer.from(last))).toBe(0);
  }
  expect(midway, 'a kill came while the book was saved').toBe(true);
}, 300_000);
