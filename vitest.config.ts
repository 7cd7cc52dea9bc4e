import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// Fast unit tests of the user interface's logic (Node or happy-dom).
export default defineConfig({
  plugins: [svelte()],
  test: {
    include: ['ui/**/*.test.ts'],
    exclude: ['**/*.engine.test.ts', '**/node_modules/**'],
    environment: 'node',
  },
});
