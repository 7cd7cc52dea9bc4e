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

/** Kills the application the moment `path` appears on disk; false when it never did. */
async function killWhenWritten(a: VelnorApp, path: string, timeoutMs = 90_000): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (existsSync(path)) {
      process.kill(a.pid, 'SIGKILL');
      return true;
    }
    await new Promise((r) => setImmediate(r));
  }
  return false;
}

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
  const whole = readFileSync(earlier.path);

  for (const format of ['docx', 'epub']) {
    const temp = join(exportsFolder, `.Nuit.${format}.writing`);
    const writing = a.invoke('export_file', { model, format }).catch(() => undefined);
    expect(await killWhenWritten(a, temp), `the ${format} export began`).toBe(true);
    await a.kill();
    await writing;
    expect(existsSync(temp), 'the kill left the partial file').toBe(true);

    a = await startApp({ home });
    app = a;
    expect(unfinished(exportsFolder)).toEqual([]);
    expect(readFileSync(earlier.path).equals(whole)).toBe(true);
  }
});

test('a save killed midway leaves no partial file at the next start, and the book is as last saved', async () => {
  let a = await startApp();
  app = a;
  const home = a.home;
  const manifest = { format: 1, id: randomUUID(), title: 'La Mer' };
  const saved = new Uint8Array(randomBytes(256 * 1024));
  await createBook(a, manifest, saved);
  const temp = join(a.libraryFolder, '.La Mer.velnor.writing');
  const writing = a.invoke('book_save', frameBook(manifest, new Uint8Array(randomBytes(24 * 1024 * 1024)))).catch(() => undefined);
  expect(await killWhenWritten(a, temp), 'the save began').toBe(true);
  await a.kill();
  await writing;
  expect(existsSync(temp), 'the kill left the partial file').toBe(true);

  a = await startApp({ home });
  app = a;
  expect(unfinished(a.libraryFolder)).toEqual([]);
  const snapshot = await a.invoke<Buffer>('book_open', { id: manifest.id });
  expect(Buffer.compare(snapshot, Buffer.from(saved))).toBe(0);
});
