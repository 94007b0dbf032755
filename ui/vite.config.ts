import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The build gives exactly what the executable embeds: index.html naming one
// module script and one stylesheet under /assets/, with no inline script or
// style, and the window-button icons inlined into the script as image data.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The icons are imported from src/assets and must end up as data: URLs.
    assetsInlineLimit: 64 * 1024,
    cssCodeSplit: false,
    // No module-preload polyfill: the page is one chunk and needs none.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
        inlineDynamicImports: true,
      },
    },
  },
});
