// The CRDT engine's code is loaded into the page only when a document is needed: the
// library window mounts and lists the books without it, a thread of its own compiles
// and warms it once the library is painted, and the first book opened waits for the
// loading that its opening started, then opens whole and takes typing.
import { LoroDoc, LoroText } from 'loro-crdt';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { createBook, manuscriptText, openByClick, sharedHome, statusOf, typeInManuscript, until, type Entry } from './books';
import { pageUntil, soon } from './wait';

const paragraphs = ['Il neigeait depuis trois jours.', 'Marthe ne sortait plus.', 'Le facteur ne passait plus.'];

function snapshotOf(texts: string[]): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  for (const text of texts) {
    const node = tree.createNode();
    node.data.set('type', 'paragraph');
    node.data.set('uid', `u:${node.id}`);
    node.data.setContainer('text', new LoroText()).insert(0, text);
  }
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

/** The page's marks of a name, in ms from its time origin. */
const marks = (app: VelnorApp, name: string) => app.script<number[]>(`return performance.getEntriesByName(arguments[0]).map((m) => m.startTime)`, name);

describe('the CRDT engine loaded on demand', () => {
  const home = sharedHome('engine');
  let app: VelnorApp;
  beforeAll(async () => {
    const setup = await startApp({ home });
    const book = (title: string) => ({
      format: 1,
      schema: 3,
      id: crypto.randomUUID(),
      title,
      words: 0,
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-01T00:00:00.000Z',
    });
    await createBook(setup, book('La Neige'), snapshotOf(paragraphs));
    await createBook(setup, book('Le Facteur'), snapshotOf(['Un.']));
    await setup.stop({ keepHome: true });
    app = await startApp({ home });
  });
  afterAll(async () => {
    await app?.stop({ keepHome: true });
  });

  it('lists the books in the library window before the engine is loaded', async () => {
    // Taken as the page mounted: nothing of the library window asks for the engine.
    await soon(() =>
      app.script<{ titles: string[]; started: number; wasm: number }>(`return {
        titles: [...document.querySelectorAll('.row .title')].map((t) => t.textContent).sort(),
        started: performance.getEntriesByName('velnor:crdt:start').length,
        wasm: performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.wasm')).length,
      }`),
    ).toEqual({ titles: ['La Neige', 'Le Facteur'], started: 0, wasm: 0 });
  });

  it('warms the engine on a thread of its own once the library is painted, the page loading nothing', async () => {
    const warmed = await pageUntil<{ at: number; ms: number }[]>(
      app,
      "the engine's warm-up",
      `const m = performance.getEntriesByName('velnor:engine:warmed'); return m.length ? m.map((e) => ({ at: e.startTime, ms: e.detail })) : null`,
    );
    expect(warmed).toHaveLength(1);
    expect(warmed[0].ms).toBeGreaterThan(0);
    const [painted] = await marks(app, 'velnor:start:painted');
    expect(warmed[0].at).toBeGreaterThan(painted);
    expect(await marks(app, 'velnor:crdt:start')).toEqual([]);
  });

  it("fetches the code of a book's opening once the warm-up is done, the library still showing", async () => {
    const [prepared] = await pageUntil<number[]>(app, "the opening's code", `const m = performance.getEntriesByName('velnor:start:prepared'); return m.length ? m.map((e) => e.startTime) : null`);
    const [warmed] = await marks(app, 'velnor:engine:warmed');
    expect(prepared).toBeGreaterThan(warmed);
    expect(await app.script<number>(`return document.querySelectorAll('.manuscript').length`)).toBe(0);
    expect(await marks(app, 'velnor:crdt:start')).toEqual([]);
  });

  it('opens a book whose opening began before the engine was loaded, whole and ready for typing', async () => {
    await openByClick(app, 'La Neige');
    await until('the manuscript', async () => (await manuscriptText(app)).includes('facteur'));
    const [opened] = await marks(app, 'velnor:open:start');
    const [started] = await marks(app, 'velnor:crdt:start');
    const [ready] = await marks(app, 'velnor:crdt:ready');
    // The opening itself started the loading, and waited for it.
    expect(started).toBeGreaterThanOrEqual(opened);
    expect(ready).toBeGreaterThan(started);
    expect((await manuscriptText(app)).split('\n').filter(Boolean)).toEqual(paragraphs);

    await typeInManuscript(app, ' Il attendait.');
    await until('the save', async () => (await statusOf(app)) === 'saved' && (await manuscriptText(app)).includes('attendait'));
    const entry = (await app.invoke<Entry[]>('library_list')).find((e) => e.manifest.title === 'La Neige')!;
    expect(entry.manifest.lastSentence).toBe('Il attendait.');
  });
});
