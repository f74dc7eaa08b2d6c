// The overlay settings of the real launcher on a desktop-like X server, signed in against the
// stand-in, with keys from XTest: the quick-app key bound on the dashboard folds the launcher away
// and brings it back on top; the settings page's real-screen button puts the overlay window into
// edit mode until Escape; the overlay switched on by its toggle key is on again after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { startStandIn } from '../pages/harness.mjs';
import { ROOT, isViewable, netState, stacking, startDesktop, startLauncher, tapKey, until, windowByTitle, xrun as x } from './harness.mjs';

const SHOTS = join(ROOT, 'build/test-screenshots');
const OVERLAY_TITLE = 'ZORAVIN In-Game Overlay';
const { steamId, token } = ACCOUNTS.linked;
const RECORD_KEY = `zoravin.overlay.v2.${steamId}`;
const LAYOUT_FILE = `overlay_configs/overlay_${steamId}.json`;

// One app-data folder for both runs of the launcher.
const dataDir = mkdtempSync(join(tmpdir(), 'zoravin-overlay-studio-'));
const env = { ZORAVIN_APP_DATA_DIR: dataDir };

let desktop;
let standIn;
let s;
let mainWindow;

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const shot = (name) => s.screenshot(join(SHOTS, name));
const runtime = async () => (await s.invoke('get_overlay_runtime_state')).value;
const textOf = (selector) =>
  s.execute('const el = document.querySelector(arguments[0]); return el ? el.innerText.replace(/\\s+/g, " ").trim() : null;', selector);
const clickButton = (text) =>
  s.execute(
    `const b = [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === arguments[0]);
     if (b) b.click(); return !!b;`,
    text,
  );
const storedRecord = async () => JSON.parse(await s.execute('return localStorage.getItem(arguments[0])', RECORD_KEY));
const layoutFile = () => {
  const path = execFileSync('find', [dataDir, '-path', `*/${LAYOUT_FILE}`]).toString().trim();
  return path ? JSON.parse(readFileSync(path, 'utf8')) : null;
};
const section = async (name) => {
  await s.execute(`document.querySelector('.dashboard-shell nav [data-section="${name}"]').click(); return true;`);
  await until(`the ${name} section`, () => s.execute(`return !!document.querySelector('.dashboard-main[data-section="${name}"]')`));
};

// The launcher on the shared data folder, its main window on the dashboard and in front.
async function startSignedIn() {
  s = await startLauncher({ env });
  await s.switchToLabel('main');
  if ((await s.execute('return localStorage.getItem("zoravin.token")')) !== token) {
    await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', token);
  }
  await until('the dashboard', () => s.execute('return !!document.querySelector(".dashboard-shell .quick-tools")'));
  mainWindow = await until('the main window', () => windowByTitle('ZORAVIN Launcher'));
  x('xdotool', 'windowactivate', '--sync', String(mainWindow));
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  standIn = await startStandIn();
  desktop = await startDesktop();
  process.env.DISPLAY = desktop.display;
  await startSignedIn();
});

after(async () => {
  await s?.stop();
  desktop?.stop();
  await standIn?.close();
  rmSync(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('F9 bound on the dashboard folds the launcher away, and a second F9 brings it back on top', async () => {
  await s.execute('document.querySelector(".quick-tools .key").click(); return true;');
  await until('the capture', async () => (await textOf('.quick-tools .key')) === 'กดปุ่มที่ต้องการ... (Esc ยกเลิก)');
  // XTest keys go to the window with the focus.
  await until('the launcher in front', () => {
    x('xdotool', 'windowactivate', '--sync', String(mainWindow));
    return x('xdotool', 'getactivewindow') === String(mainWindow);
  });
  await tapKey('F9');
  await until('F9 bound', async () => (await textOf('.quick-tools .key')) === 'ปุ่มลัด: F9');
  await until('F9 in the native runtime', async () => (await runtime()).quickAppHotkey === 'F9');
  assert.equal((await storedRecord()).quickAppHotkey, 'F9');
  shot('quick-app-bound.png');

  await tapKey('F9');
  await until('the launcher folded away', () => /_NET_WM_STATE_HIDDEN/.test(netState(mainWindow)));
  // The launcher has seen that press by now (on a busy machine maybe late in the hold).
  const folded = Date.now();
  assert.equal((await runtime()).quickAppTopActive, false);
  assert.equal(await s.execute('return document.querySelector(".quick-tools .top-active") === null'), true);
  shot('quick-app-folded.png');

  // Presses closer than the quick-app debounce count once: this one comes well after the
  // press that folded the launcher, so it counts.
  await delay(Math.max(0, 250 - (Date.now() - folded)));
  await tapKey('F9');
  await until('the launcher back', () => !/_NET_WM_STATE_HIDDEN/.test(netState(mainWindow)));
  await until('the top-mode pill', async () => (await textOf('.quick-tools .top-active .pill')) === 'TOP MODE เปิดอยู่');
  assert.match(netState(mainWindow), /_NET_WM_STATE_ABOVE/);
  assert.equal((await runtime()).quickAppTopActive, true);
  await until('the launcher in front', () => x('xdotool', 'getactivewindow') === String(mainWindow));
  shot('quick-app-top.png');
});

test('"จัดตำแหน่งบนจอจริง" puts the overlay window into edit mode on the screen; Escape through XTest ends it', async () => {
  await section('overlay');
  assert.equal(await textOf('[data-testid="overlay-status"]'), 'ปิดอยู่');
  assert.equal(await clickButton('จัดตำแหน่งบนจอจริง (F7)'), true);
  await until('edit mode in the runtime', async () => {
    const r = await runtime();
    return r.enabled && r.editMode && r.visibleNow;
  });
  await until('the badge', async () => (await textOf('[data-testid="overlay-status"]')) === 'กำลังจัดตำแหน่งบนจอจริง');
  const overlayWindow = await until('the overlay window', () => windowByTitle(OVERLAY_TITLE));
  await until('the overlay on screen', () => isViewable(overlayWindow));
  assert.equal((await storedRecord()).enabled, true);
  const order = stacking();
  assert.ok(order.indexOf(overlayWindow) > order.indexOf(mainWindow), `the overlay above the launcher: ${order}`);
  await s.switchToLabel('ingame-overlay');
  const dock = await until('the edit dock on the overlay page', () =>
    s.execute(`const d = document.querySelector('.overlay-canvas.is-editing .dock .badge'); return d && d.textContent;`),
  );
  assert.equal(dock, 'EDIT MODE');
  await s.switchToLabel('main');
  shot('studio-real-screen-edit.png');

  await tapKey('Escape');
  await until('edit mode over', async () => (await runtime()).editMode === false);
  await until('the badge after Escape', async () => (await textOf('[data-testid="overlay-status"]')) === 'กำลังแสดงบนหน้าจอ');
  assert.equal((await runtime()).enabled, true, 'Escape only ends editing');
  await s.switchToLabel('ingame-overlay');
  await until('the overlay page out of edit mode', () => s.execute(`return !document.querySelector('.overlay-canvas.is-editing')`));
  await s.switchToLabel('main');
  shot('studio-real-screen-escaped.png');
});

test('the toggle key switches the overlay on, and after a restart of the launcher it is on again', async () => {
  await section('overlay');
  assert.equal(await clickButton('ปิดโอเวอร์เลย์ (F4)'), true);
  await until('the overlay off', async () => (await runtime()).enabled === false);
  await until('the record off', async () => (await storedRecord()).enabled === false);
  const overlayWindow = windowByTitle(OVERLAY_TITLE);
  await until('the overlay window hidden', () => !isViewable(overlayWindow));

  await tapKey('F4');
  await until('the overlay on by its key', async () => (await runtime()).enabled === true);
  // The dashboard writes the key's change back into the player's record, on disk too.
  await until('the record on', async () => (await storedRecord()).enabled === true);
  await until('the layout file on', () => layoutFile()?.enabled === true);
  await until('the power button', async () => (await textOf('.studio .power')) === 'ปิดโอเวอร์เลย์ (F4)');

  await s.stop();
  s = null;
  await startSignedIn();
  // A fresh launcher starts with the overlay off; the player's record switches it on.
  await until('the overlay on after the restart', async () => (await runtime()).enabled === true);
  const again = await until('the overlay window', () => windowByTitle(OVERLAY_TITLE));
  await until('the overlay on screen', () => isViewable(again));
  await s.switchToLabel('ingame-overlay');
  await until('the widgets on the overlay page', () =>
    s.execute(`return document.querySelectorAll('.overlay-canvas:not(.is-editing) .ov-box').length > 0`),
  );
  await s.switchToLabel('main');
  await section('overlay');
  await until('the badge', async () => (await textOf('[data-testid="overlay-status"]')) === 'กำลังแสดงบนหน้าจอ');
  shot('studio-after-restart.png');
});
