#!/usr/bin/env node
// Cost of one position frame in the voice client: Chromium, a real audio context, the fake room
// with 100 speakers whose gain and pan change every frame, then frames in which 10 of them leave
// and 10 others arrive. Reports microseconds per frame (median of several rounds).
import { launchBrowser, startPageServer } from '../../tests/pages/harness.mjs';
import { buildVoiceLab } from '../../tests/pages/voiceLab.mjs';

const FRAMES = Number(process.env.BENCH_FRAMES ?? 400);
const ROUNDS = Number(process.env.BENCH_RUNS ?? 5);

const server = await startPageServer({ buildDir: await buildVoiceLab() });
const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(server.url('/'));
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  const result = await page.evaluate(
    async ({ frames, rounds }) => {
      const { VoiceRoomClient, FakeRoom } = window.voiceLab;
      let room;
      const client = new VoiceRoomClient({ onState() {}, onMic() {}, onDevices() {} }, (options) => (room = new FakeRoom(options)));
      await client.join(async () => ({ token: 'bench', url: 'wss://voice.example' }));
      if (client.state !== 'live') throw new Error(`join ended ${client.state}`);
      const ids = Array.from({ length: 110 }, (_, i) => `765611980000${String(i).padStart(5, '0')}`);
      for (const id of ids) room.addParticipant(id);
      const frameOf = (set, k) => set.map((steam, i) => ({ steam, gain: (Math.sin(k + i) + 1) / 2, pan: Math.cos(0.7 * k + i) }));
      const setA = ids.slice(0, 100);
      const setB = ids.slice(10, 110);
      client.applyFrame(frameOf(setA, 0));
      await null;

      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const steady = [];
      const churnCall = [];
      const churnTotal = [];
      for (let round = 0; round < rounds; round++) {
        const moving = Array.from({ length: frames }, (_, k) => frameOf(setA, k + 1));
        let start = performance.now();
        for (const frame of moving) client.applyFrame(frame);
        steady.push(((performance.now() - start) * 1000) / frames);

        const churn = Array.from({ length: frames }, (_, k) => frameOf(k % 2 === 0 ? setB : setA, k));
        let call = 0;
        start = performance.now();
        for (const frame of churn) {
          const t = performance.now();
          client.applyFrame(frame);
          call += performance.now() - t;
          await null; // the subscriptions' answers arrive and attach their tracks
        }
        churnTotal.push(((performance.now() - start) * 1000) / frames);
        churnCall.push((call * 1000) / frames);
        client.applyFrame(frameOf(setA, 0));
        await null;
      }
      await client.close();
      return { steady: median(steady), churnCall: median(churnCall), churnTotal: median(churnTotal) };
    },
    { frames: FRAMES, rounds: ROUNDS }
  );
  console.log(`voice frame, 100 speakers moving: ${result.steady.toFixed(1)} µs per frame`);
  console.log(`voice frame, 10 leave and 10 arrive: ${result.churnCall.toFixed(1)} µs per frame (${result.churnTotal.toFixed(1)} µs with the arrivals' tracks attached)`);
  console.log(`(median of ${ROUNDS} rounds of ${FRAMES} frames)`);
} finally {
  await browser.close();
  await server.close();
}
