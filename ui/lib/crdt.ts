// The CRDT engine's code. The application's page is built with the engine's web
// build: its 4.5 MB of WebAssembly is fetched and compiled (streaming, off the
// page's main thread) only when `loadCrdt` is first called, so the library window,
// which needs no document, never waits for it. No document may be made before
// `loadCrdt` resolved; the other builds (Node, the test pages) load at import,
// and `loadCrdt` then resolves at once.
import * as engine from 'loro-crdt';

type Initialise = ((options?: { module_or_path: WebAssembly.Module }) => Promise<unknown>) & { __wbindgen_wasm_module?: WebAssembly.Module };

/** The web build's initialiser; the other builds have none (or a module object in its place). */
const initialise = (engine as unknown as { default?: unknown }).default;

let loading: Promise<void> | null = null;
let loaded = typeof initialise !== 'function';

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
      await (initialise as Initialise)(compiled ? { module_or_path: compiled } : undefined);
    } catch (failure) {
      loading = null;
      throw failure;
    }
    loaded = true;
    mark('ready');
  })();
  return loading;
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
