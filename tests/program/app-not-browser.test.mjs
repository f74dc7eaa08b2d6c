// The launcher is an application, not a browser: in the real launcher under Xvfb, a right click
// on the dashboard opens no menu (Back, Reload, Inspect), and Ctrl with the wheel does not zoom.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startStandIn } from '../pages/harness.mjs';
import { startLauncher, until } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';

let s;
let standIn;
let win;

const x = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: s.display } }).toString().trim();
// Every mapped window on the display (a menu is one of its own).
const visibleWindows = () => {
  try {
    return x('search', '--onlyvisible', '--name', '').split('\n').filter(Boolean);
  } catch {
    return []; // xdotool ends with 1 when nothing matches
  }
};

before(async () => {
  standIn = await startStandIn();
  s = await startLauncher();
  await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', LINKED);
  await until('the dashboard', () => s.execute('return !!document.querySelector(".dashboard-shell .player-name")'));
  win = await until('the main window', () => Number(x('search', '--name', '^ZORAVIN Launcher$').split('\n')[0]));
  await s.execute(
    `window.__seen = { menus: 0, zoomWheels: 0 };
     addEventListener('contextmenu', () => window.__seen.menus++);
     addEventListener('wheel', (e) => { if (e.ctrlKey) window.__seen.zoomWheels++; }, { passive: true });
     return true;`
  );
});

after(async () => {
  await s?.stop();
  await standIn?.close();
});

test('a right click on the dashboard opens no menu', async () => {
  const before = visibleWindows();
  x('mousemove', '--window', String(win), '700', '420', 'click', '3');
  await until('the right click reaching the page', () => s.execute('return window.__seen.menus > 0'));
  // A menu the page's click asked for is mapped before the next command comes back.
  await s.execute('return true');
  assert.deepEqual(visibleWindows(), before, 'no menu window appeared');
});

test('Ctrl and the wheel leave the page at its own zoom', async () => {
  const measure = () => s.execute('return [innerWidth, devicePixelRatio, visualViewport.scale]');
  const start = await measure();
  x('mousemove', '--window', String(win), '700', '420', 'keydown', 'ctrl', 'click', '4', 'click', '4', 'click', '4', 'keyup', 'ctrl');
  await until('the wheel reaching the page', () => s.execute('return window.__seen.zoomWheels >= 3'));
  await s.execute('return true');
  assert.deepEqual(await measure(), start);
  assert.equal(start[1], 1);
  assert.equal(start[2], 1);
});
