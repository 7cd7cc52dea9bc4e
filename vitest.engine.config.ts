import { defineConfig } from 'vitest/config';

// Behaviour in a real engine: Debian's Chromium driven by playwright-core.
export default defineConfig({
  test: {
    include: ['ui/**/*.engine.test.ts', 'tests/engine/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
