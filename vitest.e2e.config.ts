import { defineConfig } from 'vitest/config';

// End to end: the real velnor binary under Xvfb, driven by WebKitWebDriver.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
