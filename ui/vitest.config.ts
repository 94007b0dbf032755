import { defineConfig } from 'vitest/config';

// Unit tests of the page's pure modules; they run in Node without a browser.
export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
