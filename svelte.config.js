import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // One prerendered page; every route falls back to it.
    adapter: adapter({ pages: 'build/frontend', assets: 'build/frontend', fallback: undefined, strict: true }),
    files: {
      routes: 'frontend/routes',
      lib: 'frontend/lib',
      appTemplate: 'frontend/app.html',
      errorTemplate: 'frontend/error.html',
      assets: 'static',
      hooks: { client: 'frontend/hooks.client', server: 'frontend/hooks.server', universal: 'frontend/hooks' },
      params: 'frontend/params',
      serviceWorker: 'frontend/service-worker'
    },
    alias: { $frontend: 'frontend' },
    paths: { relative: true },
    // Split bundles: sections with heavy libraries (three.js, the voice SDK) load them on first use.
    output: { bundleStrategy: 'split' }
  }
};
