import { defineConfig } from 'vitest/config';

// Behaviour in a real engine: Debian's Chromium driven by playwright-core.
export default defineConfig({
  test: {
    include: ['ui/**/*.engine.test.ts', 'tests/engine/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Each file builds its page into a folder of its own, serves it on a port of its own and
    // opens a Chromium of its own, so files run side by side.
    fileParallelism: true,
    maxWorkers: Number(process.env.VELNOR_ENGINE_WORKERS) || 3,
  },
});
