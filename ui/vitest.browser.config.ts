import { defineConfig } from 'vitest/config';

// The page in a real browser engine: the built dist/ served on 127.0.0.1 and
// driven through playwright-core in Debian's Chromium.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
