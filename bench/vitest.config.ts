import { defineConfig } from 'vitest/config';

// Measurements of the real binary (not tests: nothing here fails on a slow figure).
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
