#!/usr/bin/env node
// CPU cost of the visible overlay, in the real launcher (WebKitGTK, on a private Xvfb display) and
// in Debian's Chromium (the engine of WebView2, drawing in software) showing the same built page
// in the overlay window's place: signed in as the stand-in's online account whose position moves,
// all six widgets, the cosmic-glass style, the big map open. User + system time of each contender's
// processes over a period with the overlay shown against the same period with it hidden; the
// contenders take turns (one visible or hidden period each, the others hidden meanwhile), rounds
// repeat the turns, and medians are reported with the load average of each round. In Chromium a
// third period keeps the page visible and polling with its widgets undrawn, to part the polls'
// cost from the drawing's.
// Usage: node tools/bench/overlay-cpu.mjs [seconds]
// Env: BENCH_ROUNDS (default 3); BENCH_BASELINE_LAUNCHER (an earlier test build of the launcher)
// and BENCH_BASELINE_PAGE (an earlier built page folder) add those as contenders, for before/after
// figures in one run.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { launchBrowser, openPage, startPageServer, startStandIn } from '../../tests/pages/harness.mjs';
import { LAUNCHER, startLauncher, tapKey, until } from '../../tests/program/harness.mjs';
import { TICKS_PER_SECOND, launcherPid, processTreeTimes } from './launcher-processes.mjs';

const SECONDS = Number(process.argv[2] ?? 30);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const SETTLE_MS = 3000;
// Of one core, added by the visible overlay.
const GOAL_LAUNCHER_PCT = 2;
const GOAL_CHROMIUM_PCT = 5; // Chromium's software path
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// What a process of a contender's tree is: the page's renderer, the GPU (display compositor)
// process, or any other (browser / launcher, network, utilities).
function processKind(pid, comm) {
  if (comm.startsWith('WebKitWebProces')) return 'renderer';
  let cmdline = '';
  try {
    cmdline = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
  } catch {
    /* ended */
  }
  if (cmdline.includes('--type=renderer')) return 'renderer';
  if (cmdline.includes('--type=gpu-process')) return 'gpu';
  return 'other';
}

// CPU of a process tree over one period, in % of one core, by kind; and its PSS at the end (MiB).
async function measure(rootPid) {
  const before = processTreeTimes(rootPid);
  await delay(SECONDS * 1000);
  const after = processTreeTimes(rootPid);
  const pct = { renderer: 0, gpu: 0, other: 0, all: 0 };
  let pssKiB = 0;
  for (const [pid, { comm, ticks }] of after) {
    const used = ((ticks - (before.get(pid)?.ticks ?? 0)) * 100) / (SECONDS * TICKS_PER_SECOND);
    pct[processKind(pid, comm)] += used;
    pct.all += used;
    try {
      pssKiB += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      /* ended */
    }
  }
  return { pct, pssMiB: pssKiB / 1024, processes: after.size };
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

// The page's widgets and style once all six are drawn, else null.
const SHOWN_SCRIPT = `const ids = [...document.querySelectorAll('.ov-box')].map((b) => b.dataset.widget);
  const style = document.querySelector('.overlay-canvas')?.className.match(/style-([\\w-]+)/)?.[1];
  return ids.length === 6 && !document.querySelector('.ov-hud.preview') ? { ids, style } : null;`;

// The real launcher (test build), signed in from its main window; the overlay is switched on and
// off natively and the big map opened with its key, as a player does.
async function launcherContender(name, binary) {
  const s = await startLauncher({ binary });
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
  let overlay = null;
  const sync = async (enabled) => {
    await s.switchTo(main);
    const answer = await s.invoke('sync_overlay_runtime', syncInput(enabled));
    if (!answer.ok) throw new Error(`sync_overlay_runtime: ${answer.error}`);
    overlay ??= await s.switchToLabel('ingame-overlay');
    await s.switchTo(overlay);
  };
  return {
    name,
    engine: 'WebKitGTK',
    pid,
    async show() {
      await sync(true);
      await until('the live widgets', () => s.execute(`return !!document.querySelector('.ov-hud:not(.preview)')`));
      if (!(await s.execute(`return !!document.querySelector('.box-bigmap')`))) {
        // The big map opens on its key (toggle mode), held long enough for the key poll to see it.
        process.env.DISPLAY = s.display;
        try {
          await tapKey('m');
        } finally {
          delete process.env.DISPLAY;
        }
      }
      return until('all six widgets', () => s.execute(SHOWN_SCRIPT));
    },
    async hide() {
      // Asked again until it holds: right after sign-in the dashboard may still apply the account's
      // record (overlay on) after the first ask.
      await until('the overlay hidden', async () => {
        await sync(false);
        await delay(500);
        return s.execute(`return !document.querySelector('[data-overlay-page]')`);
      });
    },
    viewport: () => s.execute('return { width: window.innerWidth, height: window.innerHeight }'),
    stop: () => s.stop(),
  };
}

// The chromium processes started by this script that are not known yet.
function newChromiumRoots(known) {
  return [...processTreeTimes(process.pid)]
    .filter(([pid, { comm, ppid }]) => ppid === process.pid && comm.startsWith('chrom') && !known.has(pid))
    .map(([pid]) => pid);
}

// Debian's Chromium drawing in software, the page served as the shell serves it, in the overlay
// window's place (its size, the shell's bridge with the overlay's label and its native state).
async function chromiumContender(name, buildDir, viewport, known) {
  const server = await startPageServer({ buildDir });
  const browser = await launchBrowser();
  const [pid] = newChromiumRoots(known);
  if (!pid) throw new Error('the Chromium process was not found');
  known.add(pid);
  const state = (visibleNow) => ({ editMode: false, visibleNow, bigmapActive: true });
  const view = await openPage(browser, 'about:blank', {
    viewport,
    bridge: {
      label: 'ingame-overlay',
      commands: {
        get_overlay_runtime_state: { value: state(false) },
        save_overlay_prefs_disk: { value: null },
        load_overlay_prefs_disk: { value: null },
        broadcast_overlay_config: { value: null },
        sync_overlay_runtime: { value: null },
      },
    },
  });
  await view.page.goto(server.url('/'));
  await view.page.evaluate(
    ([token, key]) => {
      localStorage.setItem('zoravin.token', token);
      localStorage.setItem(key, JSON.stringify({ enabled: true, bigmapMode: 'toggle', updatedAt: new Date().toISOString() }));
    },
    [ACCOUNTS.online.token, `zoravin.overlay.v2.${ACCOUNTS.online.steamId}`],
  );
  await view.page.goto(server.url('/?mode=ingame-overlay'));
  return {
    name,
    engine: 'Chromium',
    pid,
    async show() {
      await view.fire('overlay-runtime-state', state(true));
      await view.page.waitForFunction(new Function(SHOWN_SCRIPT), null, { timeout: 120_000 });
      return view.page.evaluate(new Function(SHOWN_SCRIPT));
    },
    async hide() {
      await view.fire('overlay-runtime-state', state(false));
      await view.page.locator('[data-overlay-page]').waitFor({ state: 'detached' });
    },
    // The visible page with its widgets left undrawn: what its polls and their handling cost alone.
    async drawWidgets(drawn) {
      await view.page.evaluate((draw) => {
        document.getElementById('bench-undrawn')?.remove();
        if (draw) return;
        const style = Object.assign(document.createElement('style'), { id: 'bench-undrawn', textContent: '.ov-box { display: none; }' });
        document.head.append(style);
      }, drawn);
    },
    async stop() {
      await view.close();
      await browser.close();
      await server.close();
    },
  };
}

delete process.env.DISPLAY; // private displays, never the user's screen
const standIn = await startStandIn();
const contenders = [];
try {
  await standIn.control('/test/reset');
  await standIn.control('/test/live', { running: true });
  contenders.push(await launcherContender('launcher', LAUNCHER));
  if (process.env.BENCH_BASELINE_LAUNCHER) {
    if (basename(process.env.BENCH_BASELINE_LAUNCHER) !== basename(LAUNCHER)) throw new Error(`the baseline launcher must be named ${basename(LAUNCHER)}`);
    contenders.push(await launcherContender('launcher (baseline)', process.env.BENCH_BASELINE_LAUNCHER));
  }
  for (const c of contenders) await c.hide();
  // Chromium's page takes the overlay window's size on the launcher's display.
  await contenders[0].show();
  const viewport = await contenders[0].viewport();
  await contenders[0].hide();
  const known = new Set();
  contenders.push(await chromiumContender('Chromium', undefined, viewport, known));
  if (process.env.BENCH_BASELINE_PAGE) contenders.push(await chromiumContender('Chromium (baseline)', process.env.BENCH_BASELINE_PAGE, viewport, known));

  console.log(`overlay CPU: ${contenders.map((c) => c.name).join(', ')}; ${viewport.width}x${viewport.height}; ${ROUNDS} rounds of ${SECONDS} s visible and ${SECONDS} s hidden each`);
  const results = new Map(contenders.map((c) => [c.name, []]));
  for (let round = 1; round <= ROUNDS; round++) {
    const loadBefore = loadAverage();
    for (const c of contenders) {
      const shown = await c.show();
      if (shown.style !== 'cosmic-glass') throw new Error(`${c.name}: style ${shown.style}, not cosmic-glass`);
      await delay(SETTLE_MS);
      const visible = await measure(c.pid);
      let undrawn = null;
      if (c.drawWidgets) {
        await c.drawWidgets(false);
        await delay(SETTLE_MS);
        undrawn = await measure(c.pid);
        await c.drawWidgets(true);
      }
      await c.hide();
      await delay(SETTLE_MS);
      const hidden = await measure(c.pid);
      results.get(c.name).push({ visible, hidden, undrawn });
      const kinds = (m) => `renderer ${m.pct.renderer.toFixed(2)}, gpu ${m.pct.gpu.toFixed(2)}, other ${m.pct.other.toFixed(2)}`;
      console.log(
        `  round ${round} ${c.name}: visible ${visible.pct.all.toFixed(2)}% (${kinds(visible)}; ${visible.pssMiB.toFixed(0)} MiB PSS), ` +
          `hidden ${hidden.pct.all.toFixed(2)}% (${kinds(hidden)}; ${hidden.pssMiB.toFixed(0)} MiB PSS)` +
          (undrawn ? `, widgets undrawn ${undrawn.pct.all.toFixed(2)}% (${kinds(undrawn)})` : ''),
      );
    }
    console.log(`  round ${round} load average: ${loadBefore} before, ${loadAverage()} after`);
  }

  for (const c of contenders) {
    const runs = results.get(c.name);
    const med = (pick) => median(runs.map(pick));
    const added = (kind) => med((r) => r.visible.pct[kind] - r.hidden.pct[kind]);
    console.log(
      `${c.name} (${c.engine}): the visible overlay adds ${added('all').toFixed(2)}% of one core (median of ${runs.length}; ` +
        `renderer ${added('renderer').toFixed(2)}, gpu ${added('gpu').toFixed(2)}, other ${added('other').toFixed(2)}); ` +
        `visible ${med((r) => r.visible.pct.all).toFixed(2)}%, hidden ${med((r) => r.hidden.pct.all).toFixed(2)}%; ` +
        `PSS visible ${med((r) => r.visible.pssMiB).toFixed(0)} MiB, hidden ${med((r) => r.hidden.pssMiB).toFixed(0)} MiB`,
    );
    if (runs[0].undrawn) {
      const polls = (kind) => med((r) => r.undrawn.pct[kind] - r.hidden.pct[kind]);
      console.log(
        `  of which the polls and their handling, the widgets undrawn: ${polls('all').toFixed(2)}% ` +
          `(renderer ${polls('renderer').toFixed(2)}, gpu ${polls('gpu').toFixed(2)}, other ${polls('other').toFixed(2)})`,
      );
    }
  }
  const addedAll = (name) => median(results.get(name).map((r) => r.visible.pct.all - r.hidden.pct.all));
  for (const [name, label, goal] of [
    ['launcher', 'launcher (WebKitGTK)', GOAL_LAUNCHER_PCT],
    ['Chromium', 'Chromium (software)', GOAL_CHROMIUM_PCT],
  ]) {
    const added = addedAll(name);
    console.log(
      `SUMMARY what the visible overlay adds (all six widgets), ${label}: ${added.toFixed(2)}% of one core (median of ${ROUNDS} rounds), ` +
        `goal at most ${goal}%: ${added <= goal ? 'met' : 'not met'}`,
    );
  }
  const polls = median(results.get('Chromium').map((r) => r.undrawn.pct.all - r.hidden.pct.all));
  console.log(`SUMMARY of that in Chromium, the polls and their handling alone (the widgets undrawn): ${polls.toFixed(2)}% of one core`);
} finally {
  for (const c of contenders.reverse()) await c.stop().catch(() => {});
  await standIn.close();
}
