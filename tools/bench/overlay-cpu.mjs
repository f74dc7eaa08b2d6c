#!/usr/bin/env node
// CPU cost of the visible overlay in the real launcher on a private Xvfb display, signed in as
// the stand-in's online account whose position moves: user + system time of the launcher and its
// web processes over a period with the overlay shown (all six widgets, the big map opened with
// its key) against the same period with the overlay hidden.
// Usage: node tools/bench/overlay-cpu.mjs [seconds]
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { startStandIn } from '../../tests/pages/harness.mjs';
import { startLauncher, tapKey, until } from '../../tests/program/harness.mjs';
import { TICKS_PER_SECOND, launcherPid, processTreeTimes } from './launcher-processes.mjs';

const SECONDS = Number(process.argv[2] ?? 30);
const GOAL_PCT = 2; // of one core, added by the visible overlay
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU of the launcher's processes over the period, in % of one core.
async function measure(pid) {
  const before = processTreeTimes(pid);
  await delay(SECONDS * 1000);
  const after = processTreeTimes(pid);
  let ticks = 0;
  for (const [p, { ticks: t }] of after) ticks += t - (before.get(p)?.ticks ?? 0);
  return { ms: (ticks * 1000) / TICKS_PER_SECOND, pct: (ticks * 100) / (SECONDS * TICKS_PER_SECOND), processes: after.size };
}

const syncInput = (enabled) => ({
  input: {
    enabled,
    isInitialBoot: false,
    editMode: false,
    alwaysShow: true,
    toggleHotkey: 'F4',
    editHotkey: 'F7',
    bigmapHotkey: 'KeyM',
    bigmapHoldMode: false,
    bigmapWidgetEnabled: true,
  },
});

delete process.env.DISPLAY; // a private display, never the user's screen
const standIn = await startStandIn();
let s;
try {
  await standIn.control('/test/reset');
  await standIn.control('/test/live', { running: true });
  s = await startLauncher();
  const pid = launcherPid(s.dataDir);
  // The account's overlay record has the overlay on and the big map on a toggle: the signed-in
  // dashboard applies its record natively, which would otherwise switch the overlay off again.
  await s.execute(
    `localStorage.setItem(arguments[1], JSON.stringify({ enabled: true, bigmapMode: 'toggle', updatedAt: new Date().toISOString() }));
     localStorage.setItem('zoravin.token', arguments[0]); location.reload(); return true;`,
    ACCOUNTS.online.token,
    `zoravin.overlay.v2.${ACCOUNTS.online.steamId}`,
  );
  const main = await s.switchToLabel('main');
  await until('the signed-in dashboard', () => s.execute(`return !!document.querySelector('.dashboard-shell nav')`));
  const on = await s.invoke('sync_overlay_runtime', syncInput(true));
  if (!on.ok) throw new Error(`sync_overlay_runtime: ${on.error}`);
  const overlay = await s.switchToLabel('ingame-overlay');
  await until('the live widgets', () => s.execute(`return !!document.querySelector('.ov-hud:not(.preview)')`));
  // The big map opens on its key (toggle mode), held long enough for the key poll to see it.
  process.env.DISPLAY = s.display;
  await tapKey('m');
  const shown = await until('all six widgets', () =>
    s.execute(`const ids = [...document.querySelectorAll('.ov-box')].map((b) => b.dataset.widget);
      return ids.length === 6 ? ids : null;`),
  );
  await delay(3000); // let the page settle
  const visible = await measure(pid);

  await s.switchTo(main);
  const off = await s.invoke('sync_overlay_runtime', syncInput(false));
  if (!off.ok) throw new Error(`sync_overlay_runtime: ${off.error}`);
  await s.switchTo(overlay);
  await until('the overlay hidden', () => s.execute(`return !document.querySelector('[data-overlay-page]')`));
  await delay(3000);
  const hidden = await measure(pid);

  const added = visible.pct - hidden.pct;
  const line = (what, m) => `${what}: ${m.ms.toFixed(0)} ms CPU in ${SECONDS} s (${m.pct.toFixed(2)}% of one core, ${m.processes} processes)`;
  console.log(line(`overlay visible (${shown.join(', ')})`, visible));
  console.log(line('overlay hidden', hidden));
  console.log(`the visible overlay adds ${added.toFixed(2)}% of one core (goal: at most ${GOAL_PCT}%): ${added <= GOAL_PCT ? 'within' : 'ABOVE'} the goal`);
} finally {
  await s?.stop();
  await standIn.close();
}
