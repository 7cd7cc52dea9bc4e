// How every page that holds the CRDT engine is built (the application and its
// benchmark pages alike): with the engine's web build, whose WebAssembly is
// fetched and compiled asynchronously when `loadCrdt` is first called, instead
// of the default browser build that fetches and compiles it synchronously as
// soon as the page imports it.
import { fileURLToPath } from 'node:url';
import type { InlineConfig } from 'vite';

const webBuild = fileURLToPath(new URL('../node_modules/loro-crdt/web/index.js', import.meta.url));

export const crdtBuildOptions: Pick<InlineConfig, 'resolve'> = {
  resolve: { alias: [{ find: /^loro-crdt$/, replacement: webBuild }] },
};
