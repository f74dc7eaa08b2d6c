// The overlay window of the real launcher on a desktop-like X server: Xvfb with a window manager
// (openbox) and a compositor (xcompmgr), so transparency, keep-above and focus behave as they do
// for players. Clicks come from XTest (xdotool).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, startLauncher, until } from './harness.mjs';

const SHOTS = join(ROOT, 'build/test-screenshots');
const OVERLAY_TITLE = 'ZORAVIN In-Game Overlay';

let desktop = [];
let display;
let s;

const x = (cmd, ...args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString().trim();

async function startDesktop() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  desktop.push(xvfb);
  display = await new Promise((res, rej) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) res(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => rej(new Error(`Xvfb ended with ${code}`)));
  });
  const env = { ...process.env, DISPLAY: display };
  desktop.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env }));
  await until('openbox', () => /window id/.test(x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')));
  desktop.push(spawn('xcompmgr', [], { stdio: 'ignore', env }));
}

// Window ids of the client windows, bottom to top.
const stacking = () =>
  (x('xprop', '-root', '_NET_CLIENT_LIST_STACKING').split('#')[1] ?? '')
    .split(',')
    .map((id) => Number.parseInt(id.trim(), 16))
    .filter(Number.isFinite);
const windowByTitle = (title) => Number(x('xdotool', 'search', '--name', `^${title}$`).split('\n')[0]);
const geometry = (id) => {
  const text = x('xdotool', 'getwindowgeometry', '--shell', String(id));
  const get = (k) => Number(new RegExp(`${k}=(-?\\d+)`).exec(text)[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
};
const netState = (id) => x('xprop', '-id', String(id), '_NET_WM_STATE');
const pixel = (file, px, py) =>
  x('convert', file, '-crop', `1x1+${px}+${py}`, '-format', '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', 'info:');

// Page-side click recorders; each window counts the mouse presses that reach its page.
const recordClicks = () =>
  s.execute(`window.__clicks = []; document.addEventListener('mousedown',
    (e) => window.__clicks.push([e.screenX, e.screenY]), true); return true;`);
const clicks = () => s.execute('return window.__clicks.length');
const syncInput = (editMode) => ({
  input: { enabled: true, isInitialBoot: false, editMode, alwaysShow: true, toggleHotkey: 'F4', editHotkey: 'F7' },
});

let mainHandle, overlayHandle, mainWindow, overlayWindow, target;

async function overlayState() {
  await s.switchTo(mainHandle);
  return (await s.invoke('get_overlay_runtime_state')).value;
}
async function countsAfterClick() {
  x('xdotool', 'mousemove', String(target.x), String(target.y), 'click', '1');
  await s.switchTo(mainHandle);
  const main = await clicks();
  await s.switchTo(overlayHandle);
  const overlay = await clicks();
  return { main, overlay };
}

before(async () => {
  await startDesktop();
  process.env.DISPLAY = display;
  s = await startLauncher();
  mainHandle = await s.switchToLabel('main');
  await recordClicks();
  const enabled = await s.invoke('sync_overlay_runtime', syncInput(false));
  assert.equal(enabled.ok, true, JSON.stringify(enabled));
  overlayHandle = await s.switchToLabel('ingame-overlay');
  await until('the page in the overlay window', () => s.execute('return document.readyState === "complete"'));
  await recordClicks();
  mainWindow = windowByTitle('ZORAVIN Launcher');
  overlayWindow = await until('the overlay window on screen', () => windowByTitle(OVERLAY_TITLE));
  const g = geometry(mainWindow);
  target = { x: g.x + Math.floor(g.width / 2), y: g.y + Math.floor(g.height / 2) };
});

after(async () => {
  await s?.stop();
  for (const p of desktop.reverse()) p.kill();
});

test('the overlay covers the monitor, one pixel short, above the main window and off the taskbar', async () => {
  assert.deepEqual(geometry(overlayWindow), { x: 0, y: 0, width: 1600, height: 999 });
  const order = stacking();
  assert.ok(order.includes(mainWindow) && order.includes(overlayWindow), `stacking ${order}`);
  assert.ok(order.indexOf(overlayWindow) > order.indexOf(mainWindow), 'the overlay is stacked above "main"');
  const state = netState(overlayWindow);
  assert.match(state, /_NET_WM_STATE_ABOVE/);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
  const runtime = await overlayState();
  assert.equal(runtime.visibleNow, true);
  assert.equal(runtime.editMode, false);
});

test('while playing, a click inside the overlay reaches the window beneath', async () => {
  await until('a click reaching the main window', async () => (await countsAfterClick()).main > 0);
  const after = await countsAfterClick();
  assert.equal(after.overlay, 0, 'the overlay page never saw a click');
});

test('the transparent overlay shows the main window through it', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const bare = join(SHOTS, 'overlay-transparent.png');
  s.screenshot(bare);
  // A marker drawn by the overlay page: everything else of the overlay stays see-through.
  await s.switchTo(overlayHandle);
  await s.execute(`const m = document.createElement('div'); m.id = 'marker';
    m.textContent = 'โอเวอร์เลย์';
    Object.assign(m.style, { position: 'fixed', left: '40px', top: '40px', width: '300px', height: '120px',
      background: 'rgb(255, 0, 200)', color: 'white', font: '32px sans-serif', zIndex: 99 });
    document.body.appendChild(m); return true;`);
  const shot = join(SHOTS, 'overlay-over-main.png');
  await until('the marker on screen', () => {
    s.screenshot(shot);
    return pixel(shot, 60, 150) === '255,0,200';
  }, 50);
  // Outside the marker the screen is what it was without it: the main window shows through.
  assert.equal(pixel(shot, target.x, target.y), pixel(bare, target.x, target.y));
  await s.execute(`document.getElementById('marker').remove(); return true;`);
});

test('while editing, a click inside the overlay reaches the overlay page and not the window beneath', async () => {
  await s.switchTo(mainHandle);
  const editing = await s.invoke('set_overlay_edit_mode', { editMode: true });
  assert.equal(editing.value?.editMode, true, JSON.stringify(editing));
  await until('a click reaching the overlay page', async () => (await countsAfterClick()).overlay > 0);
  const before = await countsAfterClick();
  const after = await countsAfterClick();
  assert.equal(after.overlay, before.overlay + 1);
  assert.equal(after.main, before.main, 'the main window saw no click while editing');
  assert.equal(x('xdotool', 'getactivewindow'), String(overlayWindow), 'the overlay has the focus while editing');

  // Leaving edit mode makes it click-through again.
  await s.switchTo(mainHandle);
  await s.invoke('set_overlay_edit_mode', { editMode: false });
  await until('a click reaching the main window again', async () => {
    const c = await countsAfterClick();
    return c.main > after.main ? c : null;
  });
  const back = await countsAfterClick();
  const last = await countsAfterClick();
  assert.equal(last.overlay, back.overlay);
});

test('switching the overlay off hides the window', async () => {
  await s.switchTo(mainHandle);
  await s.invoke('sync_overlay_runtime', { input: { ...syncInput(false).input, enabled: false } });
  await until('the overlay hidden', () => !/IsViewable/.test(x('xwininfo', '-id', String(overlayWindow))) || null);
  assert.equal((await overlayState()).visibleNow, false);
});

test('layouts saved through the commands come back byte for byte and reach every page', async () => {
  await s.switchTo(mainHandle);
  const text = '{"widgets":{"minimap":{"x":12.5,"title":"แผนที่ย่อ"}}}';
  assert.deepEqual(await s.invoke('save_overlay_prefs_disk', { profileKey: '76561198012345678', configJson: text }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await s.invoke('load_overlay_prefs_disk', { profileKey: '76561198012345678' }), { ok: true, value: text });
  assert.deepEqual(await s.invoke('load_overlay_prefs_disk', { profileKey: 'never saved' }), { ok: true, value: null });
  const tooBig = await s.invoke('save_overlay_prefs_disk', { profileKey: 'x', configJson: 'a'.repeat(65537) });
  assert.deepEqual(tooBig, { ok: false, error: 'ขนาดข้อมูลตั้งค่าโอเวอร์เลย์ใหญ่เกินกำหนด' });

  await s.switchTo(overlayHandle);
  await s.execute(`window.__sync = []; window.__ZORAVIN__.listen('overlay-config-sync', (p) => window.__sync.push(p));
    return true;`);
  await s.switchTo(mainHandle);
  assert.deepEqual(await s.invoke('broadcast_overlay_config', { configJson: 'not json {' }), { ok: true, value: null });
  await s.switchTo(overlayHandle);
  const got = await until('the event in the overlay page', () => s.execute('return window.__sync.length ? window.__sync : null'));
  assert.deepEqual(got, ['not json {']);
});
