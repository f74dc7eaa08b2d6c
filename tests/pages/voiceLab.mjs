// Builds the voice test page (tests/pages/voice-lab) into build/voice-lab: the voice client and
// the fake room bundled on their own, for the page tests and the benchmark in Chromium.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'vite';
import { ROOT } from './harness.mjs';

export const VOICE_LAB_DIR = join(ROOT, 'build/voice-lab');

export async function buildVoiceLab() {
  await build({
    configFile: false,
    root: join(ROOT, 'tests/pages/voice-lab'),
    logLevel: 'warn',
    resolve: { alias: { $frontend: join(ROOT, 'frontend') } },
    build: { outDir: VOICE_LAB_DIR, emptyOutDir: true, reportCompressedSize: false, chunkSizeWarningLimit: 4096 }
  });
  return VOICE_LAB_DIR;
}

/** Chromium switches for audio without a user gesture and a fake microphone playing `wavFile`. */
export function fakeMicrophoneArgs(wavFile) {
  return [
    '--autoplay-policy=no-user-gesture-required',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wavFile}`
  ];
}

/** Writes a mono 16-bit WAV file holding a steady sine tone. */
export function writeToneWav(file, { hz = 440, amplitude = 0.25, seconds = 2, rate = 48000 } = {}) {
  const samples = seconds * rate;
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20); // PCM
  data.writeUInt16LE(1, 22); // mono
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    data.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  }
  writeFileSync(file, data);
  return file;
}
