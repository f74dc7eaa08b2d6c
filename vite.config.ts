import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { SKIN_PREVIEW_PASSPHRASE_PATTERN } from './frontend/lib/settings';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

// Every copy of the page must share one well-formed passphrase to read the others' preview codes.
const skinPassphrase = process.env.VITE_SKIN_PREVIEW_PASSPHRASE?.trim();
if (skinPassphrase && !SKIN_PREVIEW_PASSPHRASE_PATTERN.test(skinPassphrase)) {
  throw new Error('VITE_SKIN_PREVIEW_PASSPHRASE must be 34 characters of A-Z, 0-9 and "_"');
}

// The page tests' second build only (see svelte.config.js): the fake voice room replaces the SDK.
const fakeVoiceRoom = process.env.ZORAVIN_FAKE_VOICE_ROOM === '1';
const fakeVoiceAlias: Record<string, string> = fakeVoiceRoom
  ? { 'livekit-client': fileURLToPath(new URL('./frontend/voice/testing/fakeRoom.ts', import.meta.url)) }
  : {};

export default defineConfig({
  plugins: [sveltekit()],
  resolve: { alias: fakeVoiceAlias },
  define: {
    // The version a plain browser shows; inside the shell the shell's own answer is used.
    __ZORAVIN_APP_VERSION__: JSON.stringify(pkg.version)
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    include: ['frontend/**/*.test.ts', 'tools/**/*.test.{ts,mjs}'],
    environment: 'node',
    // Generous: some cases (property runs, large pictures) take seconds on a loaded 2-core machine.
    testTimeout: 60_000
  }
});
