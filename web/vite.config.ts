import { defineConfig } from 'vitest/config';

// The built files are embedded into the program, so the output must not
// depend on anything outside this folder: no remote fonts, no CDN, no
// inline scripts (the page's content security policy forbids them).
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Keep every asset a separate file: inlined data: URLs would bypass the
    // embedded table's media types and the script hash list.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  // Development server address that development builds of the desktop window
  // may load instead of the embedded files.
  server: { host: 'localhost', port: 8085, strictPort: true },
  // A test waits on its own conditions; the run's limit only catches one that
  // hangs. Five seconds (the default) failed whole-table tests on a loaded
  // machine while they were still making progress.
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
    setupFiles: ['src/test_support/languages.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
