// Lint rules of the page: the recommended sets of ESLint, typescript-eslint and
// eslint-plugin-vue; layout is prettier's business (npm run format:check).
import { defineConfig } from 'eslint/config';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import vue from 'eslint-plugin-vue';
import prettier from 'eslint-config-prettier';

export default defineConfig(
  { ignores: ['dist/', 'test-artifacts/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    // The type checker (vue-tsc) already reports unknown names, and knows the
    // browser's and Node's globals.
    rules: { 'no-undef': 'off' },
  },
  prettier,
);
