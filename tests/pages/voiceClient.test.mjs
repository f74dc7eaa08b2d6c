// The voice client's microphone gain stage on Chromium's real (fake-device) microphone.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { ARTIFACTS_DIR, openPage, withBrowser } from './harness.mjs';
import { buildVoiceLab, fakeMicrophoneArgs, writeToneWav } from './voiceLab.mjs';

const env = withBrowser({
  buildDir: buildVoiceLab,
  browserArgs: fakeMicrophoneArgs(join(ARTIFACTS_DIR, 'voice-tone.wav'))
});

test('the gain stage scales the microphone: 0 silent, 3 about three times 1; restart and destroy leave no live track', async () => {
  writeToneWav(join(ARTIFACTS_DIR, 'voice-tone.wav'), { amplitude: 0.2 });
  const lab = await openPage(env.browser, env.server.url('/'));
  try {
    await lab.page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const result = await lab.page.evaluate(async () => {
      const { MicGainProcessor } = window.voiceLab;
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false }
      });
      const [track] = stream.getAudioTracks();
      const audioContext = new AudioContext();
      await audioContext.resume();
      const options = { kind: 'audio', track, audioContext };

      // RMS level of a track, the loudest of several analyser reads over half a second
      const level = async (processed) => {
        const analyser = audioContext.createAnalyser();
        analyser.fftSize = 2048;
        const source = audioContext.createMediaStreamSource(new MediaStream([processed]));
        source.connect(analyser);
        const buffer = new Float32Array(analyser.fftSize);
        let loudest = 0;
        await sleep(300);
        for (let i = 0; i < 10; i++) {
          analyser.getFloatTimeDomainData(buffer);
          loudest = Math.max(loudest, Math.sqrt(buffer.reduce((sum, x) => sum + x * x, 0) / buffer.length));
          await sleep(40);
        }
        source.disconnect();
        return loudest;
      };

      const levels = {};
      for (const gain of [0, 1, 3]) {
        const processor = new MicGainProcessor(gain);
        await processor.init(options);
        levels[gain] = await level(processor.processedTrack);
        await processor.destroy();
      }

      const processor = new MicGainProcessor(1);
      await processor.init(options);
      const first = processor.processedTrack;
      await processor.restart(options);
      const second = processor.processedTrack;
      const afterRestart = { first: first.readyState, second: second.readyState, same: first === second };
      const restartedLevel = await level(second);
      await processor.destroy();
      const afterDestroy = { second: second.readyState, kept: processor.processedTrack ?? null };
      track.stop();
      await audioContext.close();
      return { levels, afterRestart, restartedLevel, afterDestroy };
    });

    const { levels } = result;
    assert.ok(levels[1] > 0.05, `reference level ${levels[1]}`);
    assert.ok(levels[0] < 0.001, `gain 0 level ${levels[0]}`);
    const ratio = levels[3] / levels[1];
    assert.ok(ratio > 2.7 && ratio < 3.3, `gain 3 is ${ratio.toFixed(2)} times gain 1`);
    assert.deepEqual(result.afterRestart, { first: 'ended', second: 'live', same: false });
    assert.ok(result.restartedLevel > 0.05, 'the restarted stage carries the microphone');
    assert.deepEqual(result.afterDestroy, { second: 'ended', kept: null });
    await lab.assertNoViolations();
  } finally {
    await lab.close();
  }
});
