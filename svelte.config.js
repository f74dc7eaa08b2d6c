import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// ZORAVIN_FAKE_VOICE_ROOM=1 makes the page tests' second build (vite.config.ts puts the fake voice
// room in the SDK's place); it goes to its own folders and never into the shipped page.
const fakeVoiceRoom = process.env.ZORAVIN_FAKE_VOICE_ROOM === '1';
const pages = fakeVoiceRoom ? 'build/frontend-fake-voice' : 'build/frontend';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    // One prerendered page; every route falls back to it.
    adapter: adapter({ pages, assets: pages, fallback: undefined, strict: true }),
    outDir: fakeVoiceRoom ? 'build/svelte-kit-fake-voice' : '.svelte-kit',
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
