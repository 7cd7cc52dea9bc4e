import { afterEach, describe, expect, it, vi } from 'vitest';

/** `loadCrdt` over an engine build whose initialiser answers `outcomes` in turn. */
async function withInitialiser(outcomes: (Error | null)[]) {
  const calls = { count: 0 };
  vi.resetModules();
  vi.doMock('loro-crdt', () => ({
    default: async () => {
      const outcome = outcomes[calls.count++];
      await Promise.resolve();
      if (outcome) throw outcome;
    },
  }));
  const crdt = await import('./crdt');
  return { ...crdt, calls };
}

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

  it('resolves at once with a build that loaded at import', async () => {
    vi.resetModules();
    const { loadCrdt, crdtLoaded } = await import('./crdt');
    expect(crdtLoaded()).toBe(true);
    await loadCrdt();
  });
});
