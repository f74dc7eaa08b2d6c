import { readFileSync } from 'node:fs';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  plugins: [sveltekit()],
  define: {
    // The version a plain browser shows; inside the shell the shell's own answer is used.
    __ZORAVIN_APP_VERSION__: JSON.stringify(pkg.version)
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    include: ['frontend/**/*.test.ts', 'tools/**/*.test.{ts,mjs}'],
    environment: 'node'
  }
});
