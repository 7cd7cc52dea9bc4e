// The CRDT engine's code. The application's page is built with the engine's web
// build: its 4.5 MB of WebAssembly is fetched and compiled (streaming, off the
// page's main thread) when `loadCrdt` is first called, or by another thread of the
// page that offers the page its module, so the library window, which needs no
// document, never waits for it. No document may be made before
// `loadCrdt` resolved; the other builds (Node, the test pages) load at import,
// and `loadCrdt` then resolves at once.
import * as engine from 'loro-crdt';
import { messageOf, report } from './report';

type Initialise = ((options?: { module_or_path: WebAssembly.Module }) => Promise<unknown>) & { __wbindgen_wasm_module?: WebAssembly.Module };

/** The web build's initialiser; the other builds have none (or a module object in its place). */
const initialise = (engine as unknown as { default?: unknown }).default;

let loading: Promise<void> | null = null;
let loaded = typeof initialise !== 'function';
/** The module another thread of the page is compiling for the page (see `offerCrdtModule`). */
let offered: { module: Promise<WebAssembly.Module | null>; taken: () => void } | null = null;
/** The module last offered, kept after the page's loading took it (see `crdtModuleSoon`). */
let offeredModule: Promise<WebAssembly.Module | null> | null = null;

/** What of the engine's WebAssembly exports keeping room in its memory uses. */
interface EngineMemory {
  memory: WebAssembly.Memory;
  __wbindgen_malloc(size: number, align: number): number;
  __wbindgen_free(at: number, size: number, align: number): void;
}

/** The web build's exports once loaded (the other builds keep their memory to themselves). */
let engineMemory: EngineMemory | null = null;
/** The engine's memory size at the last look (bytes). */
let seenSize = 0;
/** The engine's WebAssembly memory, kept for `crdtMemoryBytes` even where no room is kept. */
let memoryOfEngine: WebAssembly.Memory | null = null;

function asEngineMemory(exports: unknown): EngineMemory | null {
  const e = exports as Partial<EngineMemory> | null | undefined;
  if (!e || !(e.memory instanceof WebAssembly.Memory) || typeof e.__wbindgen_malloc !== 'function' || typeof e.__wbindgen_free !== 'function') return null;
  return e as EngineMemory;
}

function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:crdt:${step}`);
}

/**
 * Loads the engine once per page (or worker); every caller waits for the same loading. A
 * failed loading is tried again at the next call. `compiled`: the engine's module as
 * another thread of the page compiled it (see `crdtModule`), instead of compiling it anew.
 */
export function loadCrdt(compiled?: WebAssembly.Module): Promise<void> {
  if (loaded) return Promise.resolve();
  loading ??= (async () => {
    mark('start');
    try {
      const offer = compiled ? null : offered;
      // Offered once: a loading tried again after a failure compiles its own.
      offered = null;
      const module = compiled ?? (await offer?.module.catch(() => null)) ?? undefined;
      if (offer && module) offer.taken();
      const exports = await (initialise as Initialise)(module ? { module_or_path: module } : undefined);
      if (typeof WebAssembly !== 'undefined') engineMemory = asEngineMemory(exports);
      memoryOfEngine = engineMemory?.memory ?? null;
      seenSize = engineMemory?.memory.buffer.byteLength ?? 0;
    } catch (failure) {
      loading = null;
      throw failure;
    }
    loaded = true;
    mark('ready');
  })();
  return loading;
}

/**
 * The engine's module as another thread of the page compiles it (the engine's warm-up):
 * the page's loading, when it comes, instantiates that module instead of compiling its
 * own, runs the code compiled for the other thread's work, and calls `taken` as it takes
 * it (the page's own work has begun: the other thread can stop). A loading waiting for it
 * compiles its own when it resolves null or fails. Once the page's loading began, the
 * offer is not taken, and `taken` is called all the same (after the offering code has
 * run): the page's own work has begun, and a warm-up beside it would only slow it.
 */
export function offerCrdtModule(module: Promise<WebAssembly.Module | null>, taken: () => void = () => {}): void {
  if (loaded || loading) {
    queueMicrotask(taken);
    return;
  }
  offered = { module, taken };
  offeredModule = module;
}

/**
 * The engine's compiled module as soon as it is known, for a worker that should not wait
 * for the page's own loading: the page's once loaded, else the one another thread offered
 * the page (`offerCrdtModule`); null when there is neither.
 */
export function crdtModuleSoon(): Promise<WebAssembly.Module | null> {
  const now = crdtModule();
  if (now || !offeredModule) return Promise.resolve(now);
  return offeredModule.catch(() => null);
}

/** Whether documents can be made now. */
export function crdtLoaded(): boolean {
  return loaded;
}

/**
 * The engine's compiled module once loaded, for a worker of the page: a worker given it
 * (`loadCrdt(module)`) skips its own compilation. Null where the engine is not loaded or
 * its build has no such module (Node, the test pages).
 */
export function crdtModule(): WebAssembly.Module | null {
  if (!loaded || typeof initialise !== 'function') return null;
  return (initialise as Initialise).__wbindgen_wasm_module ?? null;
}

/** The size of this thread's engine memory (bytes; 0 where the build keeps it to itself): it grows and never shrinks. */
export function crdtMemoryBytes(): number {
  return memoryOfEngine?.buffer.byteLength ?? 0;
}

/**
 * Grows the engine's memory to hold `bytes` more at once, ahead of work known to need
 * about that much (a thread decoding a whole book): grown a page at a time instead, each
 * growth a new buffer for the collector to count (see `keepCrdtRoom`), a decode of a long
 * book runs nearly twice as long. Pages the engine never writes stay out of the resident
 * memory. Answers whether the room was taken.
 */
export function reserveCrdtRoom(bytes: number): boolean {
  const e = engineMemory;
  if (!e || bytes <= 0) return false;
  try {
    e.__wbindgen_free(e.__wbindgen_malloc(bytes, 8), bytes, 8);
  } catch {
    // Not that much room: the engine grows as it needs.
    return false;
  }
  seenSize = e.memory.buffer.byteLength;
  return true;
}

/** Room given at a growth: this share of the memory's size, at least `ROOM_MIN` bytes. */
const ROOM_SHARE = 0.5;
const ROOM_MIN = 8 << 20;

/**
 * Gives the engine room ahead once its memory grew. Its allocator grows the memory a
 * 64 KB page at a time, and every growth hands the page a new buffer of the whole
 * memory, which WebKit's collector counts at its full size until a full collection: a
 * long book read for the first time while scrolling through it grew the memory 270
 * times and collected every second, each collection pausing the page 10-30 ms. Room for
 * half the memory's size is taken and given back at once, so that the allocator keeps
 * it free for what it allocates next; pages it never wrote stay out of the resident
 * memory. Cheap when nothing grew: called after work that reads much of a document.
 */
export function keepCrdtRoom(): void {
  const e = engineMemory;
  if (!e) return;
  const size = e.memory.buffer.byteLength;
  if (size === seenSize) return;
  const room = Math.max(ROOM_MIN, Math.round(size * ROOM_SHARE));
  try {
    e.__wbindgen_free(e.__wbindgen_malloc(room, 8), room, 8);
  } catch (failure) {
    // The engine's memory is near its limit: it grows as it needs from now on.
    engineMemory = null;
    report('crdt', `no room could be kept ahead in the engine's memory: ${messageOf(failure)}`);
    return;
  }
  seenSize = e.memory.buffer.byteLength;
  mark('room');
}
