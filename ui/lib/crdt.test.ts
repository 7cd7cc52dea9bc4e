import { afterEach, describe, expect, it, vi } from 'vitest';

/** `loadCrdt` over an engine build whose initialiser answers `outcomes` in turn. */
async function withInitialiser(outcomes: (Error | null)[]) {
  const calls = { count: 0, given: [] as unknown[] };
  vi.resetModules();
  vi.doMock('loro-crdt', () => ({
    default: async (options?: { module_or_path: unknown }) => {
      calls.given.push(options?.module_or_path);
      const outcome = outcomes[calls.count++];
      await Promise.resolve();
      if (outcome) throw outcome;
    },
  }));
  const crdt = await import('./crdt');
  return { ...crdt, calls };
}

const warmed = { warmed: true } as unknown as WebAssembly.Module;

describe('loadCrdt', () => {
  afterEach(() => {
    vi.doUnmock('loro-crdt');
    vi.resetModules();
  });

  it('loads the engine once for every caller, and answers at once after', async () => {
    const { loadCrdt, crdtLoaded, calls } = await withInitialiser([null]);
    expect(crdtLoaded()).toBe(false);
    await Promise.all([loadCrdt(), loadCrdt()]);
    await loadCrdt();
    expect(calls.count).toBe(1);
    expect(crdtLoaded()).toBe(true);
  });

  it('rejects every caller of a loading that failed, and tries again at the next call', async () => {
    const { loadCrdt, crdtLoaded, calls } = await withInitialiser([new Error('compile failed'), null]);
    const both = [loadCrdt(), loadCrdt()];
    for (const waiting of both) await expect(waiting).rejects.toThrow('compile failed');
    expect(crdtLoaded()).toBe(false);
    await loadCrdt();
    expect(calls.count).toBe(2);
    expect(crdtLoaded()).toBe(true);
  });

  it.each([
    ['the offered module once it is compiled', () => Promise.resolve(warmed), warmed],
    ['a module of its own when the offer comes to nothing', () => Promise.resolve(null), undefined],
    ['a module of its own when the offer fails', () => Promise.reject(new Error('worker stopped')), undefined],
  ])('instantiates %s', async (_, offer, expected) => {
    const { loadCrdt, offerCrdtModule, calls } = await withInitialiser([null]);
    let taken = 0;
    offerCrdtModule(offer(), () => taken++);
    await loadCrdt();
    expect(calls.given).toEqual([expected]);
    // The offering thread learns that the page took its module, and only then.
    expect(taken).toBe(expected ? 1 : 0);
  });

  it('compiles its own module when the offered one fails to instantiate, at the next call', async () => {
    const { loadCrdt, offerCrdtModule, calls } = await withInitialiser([new Error('instantiation failed'), null]);
    offerCrdtModule(Promise.resolve(warmed));
    await expect(loadCrdt()).rejects.toThrow('instantiation failed');
    await loadCrdt();
    expect(calls.given).toEqual([warmed, undefined]);
  });

  it('keeps to its own loading once begun, and to a module given by the caller', async () => {
    const first = await withInitialiser([null]);
    const loading = first.loadCrdt();
    first.offerCrdtModule(Promise.resolve(warmed));
    await loading;
    expect(first.calls.given).toEqual([undefined]);
    const second = await withInitialiser([null]);
    second.offerCrdtModule(Promise.resolve(warmed));
    const own = { own: true } as unknown as WebAssembly.Module;
    await second.loadCrdt(own);
    expect(second.calls.given).toEqual([own]);
  });

  it('resolves at once with a build that loaded at import', async () => {
    vi.resetModules();
    const { loadCrdt, crdtLoaded } = await import('./crdt');
    expect(crdtLoaded()).toBe(true);
    await loadCrdt();
  });
});
