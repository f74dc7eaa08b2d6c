#!/usr/bin/env node
// CPU cost of the open voice page in the real launcher on a private Xvfb display, signed in as
// the stand-in's online account (its position stream running): user + system time of the
// launcher and its web processes over a period with the voice page shown against the same period
// on the home page, the two taking turns for a few rounds.
// Usage: node tools/bench/voice-page-cpu.mjs [seconds]
// Env: BENCH_ROUNDS (default 3).
import { readFileSync } from 'node:fs';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { startStandIn } from '../../tests/pages/harness.mjs';
import { startLauncher, until } from '../../tests/program/harness.mjs';
import { TICKS_PER_SECOND, launcherPid, processTreeTimes } from './launcher-processes.mjs';

const SECONDS = Number(process.argv[2] ?? 10);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const GOAL_PCT = 2; // of one core, added by the open voice page
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// CPU of the launcher's processes over the period, in % of one core.
async function measure(pid) {
  const before = processTreeTimes(pid);
  await delay(SECONDS * 1000);
  const after = processTreeTimes(pid);
  let ticks = 0;
  for (const [p, { ticks: t }] of after) ticks += t - (before.get(p)?.ticks ?? 0);
  return (ticks * 100) / (SECONDS * TICKS_PER_SECOND);
}

delete process.env.DISPLAY; // a private display, never the user's screen
const standIn = await startStandIn();
let s;
try {
  await standIn.control('/test/reset');
  s = await startLauncher();
  const pid = launcherPid(s.dataDir);
  await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', ACCOUNTS.online.token);
  const show = async (section, selector) => {
    await until(`the ${section} section`, () =>
      s.execute(`const b = document.querySelector('.dashboard-shell nav [data-section="${section}"]'); b?.click(); return !!document.querySelector(arguments[0]);`, selector),
    );
    await delay(3000); // let the page settle
  };
  // the two pages take turns, round after round; medians are reported
  const home = [];
  const voice = [];
  for (let round = 1; round <= ROUNDS; round++) {
    await show('home', '.dashboard-main[data-section="home"]');
    home.push(await measure(pid));
    await show('voice', '.voice-page');
    voice.push(await measure(pid));
    console.log(`round ${round} (load ${loadAverage()}): home ${home.at(-1).toFixed(2)}%, voice ${voice.at(-1).toFixed(2)}% of one core over ${SECONDS} s`);
  }
  const added = median(voice) - median(home);
  console.log(
    `SUMMARY voice page open, launcher CPU against the home page: ${median(voice).toFixed(2)}% vs ${median(home).toFixed(2)}% of one core, ` +
      `adds ${added.toFixed(2)}%, goal <= ${GOAL_PCT}%: ${added <= GOAL_PCT ? 'met' : 'not met'}`,
  );
} finally {
  await s?.stop();
  await standIn.close();
}
