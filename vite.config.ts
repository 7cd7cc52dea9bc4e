import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { crdtBuildOptions } from './tools/crdt-build';

/** Whether a file of the bundle is the page's entry (already asked by the page itself). */
function isEntry(file: unknown): boolean {
  return typeof file === 'object' && file !== null && (file as { isEntry?: boolean }).isEntry === true;
}

/**
 * The page's small entry asks the core for the library's listings, then loads the
 * interface's code (the chunk of `ui/app/boot.ts`): the page names that chunk and its
 * styles itself, so that they are fetched with the entry rather than after it.
 */
function fetchInterfaceWithPage(): Plugin {
  return {
    name: 'velnor-fetch-interface-with-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const chunk = Object.values(context.bundle ?? {}).find((c) => c.type === 'chunk' && c.facadeModuleId?.endsWith('/ui/app/boot.ts'));
        if (!chunk || chunk.type !== 'chunk') throw new Error('the build has no chunk for ui/app/boot.ts');
        const styles = [...(chunk.viteMetadata?.importedCss ?? [])];
        // The chunk's own static imports too: else each is asked only once the chunk is parsed.
        const scripts = [chunk.fileName, ...chunk.imports.filter((file) => !isEntry(context.bundle?.[file]))];
        return [
          ...scripts.map((file) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: '', href: `/${file}` }, injectTo: 'head' as const })),
          ...styles.map((file) => ({ tag: 'link', attrs: { rel: 'stylesheet', crossorigin: '', href: `/${file}` }, injectTo: 'head' as const })),
        ];
      },
    },
  };
}

// The page lives in ui/index; the built files go to dist/ and are embedded
// into the executable by the core's build (nothing is read from disk at run time).
export default defineConfig({
  root: 'ui/index',
  base: '/',
  plugins: [svelte(), fetchInterfaceWithPage()],
  ...crdtBuildOptions,
  build: {
    outDir: '../../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  // The import's analysis thread is a module worker, served from the same embedded assets.
  worker: { format: 'es' },
  optimizeDeps: { exclude: ['loro-crdt'] },
  server: { port: 5173, strictPort: true },
});
