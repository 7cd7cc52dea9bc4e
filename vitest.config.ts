import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// Fast unit tests of the user interface's logic (Node or happy-dom), and views mounted
// in happy-dom with the framework's browser build (files ending `.view.test.ts`).
export default defineConfig({
  plugins: [svelte()],
  test: {
    // Several tests build or import a whole novel: 2–3 s alone, past vitest's 5 s default on
    // a loaded machine. No test here measures time, so a longer limit only stops false failures.
    testTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['ui/**/*.test.ts'],
          exclude: ['**/*.engine.test.ts', '**/*.view.test.ts', '**/node_modules/**'],
          environment: 'node',
          setupFiles: ['ui/lib/i18n/testing/every-language.ts'],
        },
      },
      {
        extends: true,
        // The framework's browser build mounts components; the CRDT library keeps its
        // Node build, whose WebAssembly Node loads.
        resolve: { conditions: ['browser'], alias: [{ find: /^loro-crdt$/, replacement: 'loro-crdt/nodejs' }] },
        test: {
          name: 'views',
          include: ['ui/**/*.view.test.ts'],
          environment: 'happy-dom',
          setupFiles: ['ui/lib/i18n/testing/every-language.ts'],
        },
      },
    ],
  },
});
