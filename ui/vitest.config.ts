import { defineConfig } from 'vitest/config';

// Unit tests of the page's pure modules and of its flow; they run in Node without a browser.
export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
