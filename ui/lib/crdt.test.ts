import { afterEach, describe, expect, it, vi } from 'vitest';

/** `loadCrdt` over an engine build whose initialiser answers `outcomes` in turn (its exports, else a failure). */
async function withInitialiser(outcomes: (Error | object | null)[]) {
  const calls = { count: 0, given: [] as unknown[] };
  vi.resetModules();
  vi.doMock('loro-crdt', () => ({
    default: async (options?: { module_or_path: unknown }) => {
      calls.given.push(options?.module_or_path);
      const outcome = outcomes[calls.count++];
      await Promise.resolve();
      if (outcome instanceof Error) throw outcome;
      return outcome ?? undefined;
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

  it('keeps to its own loading once begun, telling a late offer to stop, and to a module given by the caller', async () => {
    const first = await withInitialiser([null]);
    const loading = first.loadCrdt();
    let stopped = 0;
    first.offerCrdtModule(Promise.resolve(warmed), () => stopped++);
    // Told after the offering code has run, not inside the offer.
    expect(stopped).toBe(0);
    await loading;
    expect(first.calls.given).toEqual([undefined]);
    expect(stopped).toBe(1);
    first.offerCrdtModule(Promise.resolve(warmed), () => stopped++);
    await Promise.resolve();
    expect(stopped).toBe(2);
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

const PAGE = 64 * 1024;

/**
 * The engine's exports over a real memory and an allocator like its own: it takes from
 * the free space at the top of the memory, grows the memory by the pages it lacks, and
 * what is given back at the top is free again.
 */
function engineExports(failing = false) {
  const memory = new WebAssembly.Memory({ initial: 16, maximum: 4096 });
  let top = 8 * PAGE;
  const grown = { times: 0 };
  const malloc = vi.fn((size: number, align: number) => {
    if (failing) throw new WebAssembly.RuntimeError('unreachable');
    top = Math.ceil(top / align) * align;
    const lacking = top + size - memory.buffer.byteLength;
    if (lacking > 0) {
      memory.grow(Math.ceil(lacking / PAGE));
      grown.times++;
    }
    const at = top;
    top += size;
    return at;
  });
  const free = vi.fn((at: number, size: number) => {
    if (at + size === top) top = at;
  });
  return { exports: { memory, __wbindgen_malloc: malloc, __wbindgen_free: free }, grown, malloc, memory };
}

describe('keepCrdtRoom', () => {
  afterEach(() => {
    vi.doUnmock('loro-crdt');
    vi.doUnmock('./report');
    vi.resetModules();
  });

  it('lets a long read grow the memory a few times instead of a page at a time', async () => {
    const engine = engineExports();
    const { loadCrdt, keepCrdtRoom } = await withInitialiser([engine.exports]);
    await loadCrdt();
    // A scroll through a long book: blocks read for the first time, a look after each turn of drawing.
    for (let turn = 0; turn < 400; turn++) {
      for (let block = 0; block < 4; block++) engine.exports.__wbindgen_malloc(PAGE / 2, 8);
      keepCrdtRoom();
    }
    expect(engine.memory.buffer.byteLength).toBeGreaterThan(100 * PAGE);
    // Without room kept: a growth at every other block (about 800).
    expect(engine.grown.times).toBeLessThan(20);
  });

  it('takes nothing while the memory did not grow', async () => {
    const engine = engineExports();
    const { loadCrdt, keepCrdtRoom } = await withInitialiser([engine.exports]);
    await loadCrdt();
    for (let i = 0; i < 5; i++) keepCrdtRoom();
    expect(engine.malloc).not.toHaveBeenCalled();
  });

  it('reports once when the engine has no room to give, and the engine goes on growing as it needs', async () => {
    const sentences: string[] = [];
    vi.doMock('./report', async (real) => ({ ...(await real<typeof import('./report')>()), report: (area: string, sentence: string) => sentences.push(`[${area}] ${sentence}`) }));
    const engine = engineExports(true);
    const { loadCrdt, keepCrdtRoom } = await withInitialiser([engine.exports]);
    await loadCrdt();
    engine.memory.grow(1);
    expect(() => keepCrdtRoom()).not.toThrow();
    engine.memory.grow(1);
    keepCrdtRoom();
    expect(engine.malloc).toHaveBeenCalledTimes(1);
    expect(sentences).toEqual([expect.stringMatching(/^\[crdt\] no room could be kept ahead in the engine's memory: unreachable/)]);
  });

  it('does nothing over a build that keeps its memory to itself', async () => {
    const { loadCrdt, keepCrdtRoom } = await withInitialiser([null]);
    await loadCrdt();
    expect(() => keepCrdtRoom()).not.toThrow();
  });
});
