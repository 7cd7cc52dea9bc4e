import { defineConfig } from 'vitest/config';

// End to end: the real velnor binary under Xvfb, driven by WebKitWebDriver.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // Each file starts an X display of its own (own-display.ts), so files run side by side.
    setupFiles: ['tests/e2e/own-display.ts'],
    fileParallelism: true,
    maxWorkers: Number(process.env.VELNOR_E2E_WORKERS) || 3,
  },
});
