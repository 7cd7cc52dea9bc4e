import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { crdtBuildOptions } from './tools/crdt-build';

// The page lives in ui/index; the built files go to dist/ and are embedded
// into the executable by the core's build (nothing is read from disk at run time).
export default defineConfig({
  root: 'ui/index',
  base: '/',
  plugins: [svelte()],
  ...crdtBuildOptions,
  build: {
    outDir: '../../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // Non-ASCII characters written as escapes: a script with none is read by WebKit as one
    // byte a character, which JavaScriptCore reads sooner than a two-byte text (the page's
    // code about 12 ms sooner at a second start).
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  // The import's analysis thread is a module worker, served from the same embedded assets.
  worker: { format: 'es' },
  optimizeDeps: { exclude: ['loro-crdt'] },
  server: { port: 5173, strictPort: true },
});
