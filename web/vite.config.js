import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The server serves the built assets under /html/static/ and the built index.html as the page template
// of GET /html (scripts/lay_out_web.sh moves it there).
export default defineConfig({
  base: '/html/static/',
  plugins: [vue()],
  build: {
    outDir: process.env.GRADE_WEB_OUT || 'build',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 1000,
    // The bundler's report of slow plugins fires on any busy machine and says nothing about the pages.
    rolldownOptions: { checks: { bundlerTimings: false } },
  },
});
