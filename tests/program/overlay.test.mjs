// The overlay window of the real launcher on a desktop-like X server: Xvfb with a window manager
// (openbox) and a compositor (xcompmgr), so transparency, keep-above and focus behave as they do
// for players. Clicks and keys come from XTest (xdotool). The last tests sign in the stand-in's
// online account and play the overlay's widgets on the real screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { startStandIn } from '../pages/harness.mjs';
import { ROOT, startDesktop, startLauncher, tapKey, until } from './harness.mjs';

const SHOTS = join(ROOT, 'build/test-screenshots');
const OVERLAY_TITLE = 'ZORAVIN In-Game Overlay';

let desktop;
let display;
let s;
let standIn;

const x = (cmd, ...args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString().trim();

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

// Page-side click recorders; each window counts the presses that reach its page. Pointer
// presses, not mouse presses: in edit mode a press on a widget starts a drag, whose
// preventDefault suppresses the mousedown that would follow.
const recordClicks = () =>
  s.execute(`window.__clicks = []; document.addEventListener('pointerdown',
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
  standIn = await startStandIn();
  desktop = await startDesktop();
  display = desktop.display;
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
  desktop?.stop();
  await standIn?.close();
});

test('the overlay covers the monitor, one pixel short, above the main window and off the taskbar', async () => {
  assert.deepEqual(geometry(overlayWindow), { x: 0, y: 0, width: 1600, height: 999 });
  const order = stacking();
  assert.ok(order.includes(mainWindow) && order.includes(overlayWindow), `stacking ${order}`);
  assert.ok(order.indexOf(overlayWindow) > order.indexOf(mainWindow), 'the overlay is stacked above "main"');
  // the window manager sets its state atoms a moment after the window maps
  const state = await until('the overlay above and off the taskbar', () => {
    const atoms = netState(overlayWindow);
    return /_NET_WM_STATE_ABOVE/.test(atoms) && /_NET_WM_STATE_SKIP_TASKBAR/.test(atoms) ? atoms : null;
  }).catch(() => netState(overlayWindow));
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
  });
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

// ---- the widgets over the main window, signed in as the stand-in's online account ----

const ONLINE = ACCOUNTS.online;
const LAYOUT_FILE = `overlay_configs/overlay_${ONLINE.steamId}.json`;
const RECORD_KEY = `zoravin.overlay.v2.${ONLINE.steamId}`;

// The boxes the overlay page draws: id -> its rectangle on the screen (the window sits at 0,0).
async function widgetBoxes() {
  await s.switchTo(overlayHandle);
  return s.execute(`const out = {};
    for (const el of document.querySelectorAll('.ov-box')) {
      const r = el.getBoundingClientRect();
      out[el.dataset.widget] = { x: r.x, y: r.y, width: r.width, height: r.height };
    }
    return out;`);
}
const centre = (r) => ({ x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) });
const layoutFile = () => execFileSync('find', [s.dataDir, '-path', `*/${LAYOUT_FILE}`]).toString().trim();

test('signed in, the live widgets are drawn over the main window', async () => {
  await s.switchTo(mainHandle);
  const bare = join(SHOTS, 'overlay-widgets-bare.png');
  s.screenshot(bare);
  // The account's record has the overlay on: once signed in, the dashboard loads that record and
  // applies its enabled flag natively, which would otherwise switch the overlay off again.
  await s.execute(
    `localStorage.setItem(arguments[1], JSON.stringify({ enabled: true, updatedAt: new Date().toISOString() }));
     localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;`,
    ONLINE.token,
    RECORD_KEY,
  );
  mainHandle = await s.switchToLabel('main');
  await until('the page bridge after the reload', () => s.execute('return document.readyState === "complete" && !!window.__ZORAVIN__'));
  const on = await s.invoke('sync_overlay_runtime', {
    input: { ...syncInput(false).input, bigmapHotkey: 'KeyM', bigmapHoldMode: true, bigmapWidgetEnabled: true },
  });
  assert.equal(on.ok, true, JSON.stringify(on));
  await until('the overlay on screen', () => /IsViewable/.test(x('xwininfo', '-id', String(overlayWindow))));

  await s.switchTo(overlayHandle);
  await until('the live HUD and the own marker', () =>
    s.execute(`return !!document.querySelector('.ov-hud:not(.preview)') && !!document.querySelector('.ov-minimap .self')
      && !!document.querySelector('.ov-box.box-party') && !!document.querySelector('.ov-box.box-killfeed')`),
  );
  const boxes = await widgetBoxes();
  assert.deepEqual(Object.keys(boxes).sort(), ['hud', 'killfeed', 'minimap', 'party', 'voice'], 'the big map waits for its key');

  const shot = join(SHOTS, 'overlay-widgets.png');
  s.screenshot(shot);
  for (const id of ['minimap', 'hud']) {
    const c = centre(boxes[id]);
    assert.notEqual(pixel(shot, c.x, c.y), pixel(bare, c.x, c.y), `${id} drawn at ${c.x},${c.y}`);
  }
});

test('the big map is shown exactly while M is held', async () => {
  const bigmapShown = async () => {
    await s.switchTo(overlayHandle);
    return s.execute(`return !!document.querySelector('.ov-box.box-bigmap')`);
  };
  assert.equal(await bigmapShown(), false);
  x('xdotool', 'keydown', 'm');
  try {
    await until('the big map while M is held', bigmapShown);
    assert.equal((await overlayState()).bigmapActive, true);
    s.screenshot(join(SHOTS, 'overlay-bigmap-held.png'));
    // Still there a while later: holding keeps it open.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await bigmapShown(), true);
  } finally {
    x('xdotool', 'keyup', 'm');
  }
  await until('the big map gone on release', async () => !(await bigmapShown()));
  assert.equal((await overlayState()).bigmapActive, false);
});

test('F7 then a drag of the minimap saves the layout file and the main window record; Escape ends edit mode', async () => {
  await tapKey('F7');
  await until('edit mode', async () => (await overlayState()).editMode === true);
  await s.switchTo(overlayHandle);
  await until('the edit dock', () => s.execute(`return !!document.querySelector('.overlay-canvas.is-editing .dock')`));
  const before = (await widgetBoxes()).minimap;
  const from = centre(before);
  const to = { x: from.x + 420, y: from.y - 200 };
  x('xdotool', 'mousemove', String(from.x), String(from.y), 'mousedown', '1');
  for (let i = 1; i <= 6; i++) {
    x('xdotool', 'mousemove', String(Math.round(from.x + ((to.x - from.x) * i) / 6)), String(Math.round(from.y + ((to.y - from.y) * i) / 6)));
  }
  x('xdotool', 'mouseup', '1');
  s.screenshot(join(SHOTS, 'overlay-edit-dragged.png'));

  const moved = await until('the minimap moved', async () => {
    const now = (await widgetBoxes()).minimap;
    return Math.abs(now.x - before.x - 420) < 2 && Math.abs(now.y - before.y + 200) < 2 ? now : null;
  });
  const file = await until('the layout file', () => {
    const path = layoutFile();
    if (!path) return null;
    const record = JSON.parse(readFileSync(path, 'utf8'));
    return record.widgets.minimap.anchor === 'custom' ? record : null;
  });
  const xPct = file.widgets.minimap.xPct;
  assert.ok(Math.abs((xPct / 100) * 1600 - moved.x) < 2, `file xPct ${xPct} against the box at ${moved.x}`);
  await s.switchTo(mainHandle);
  const stored = JSON.parse(await s.execute('return localStorage.getItem(arguments[0])', RECORD_KEY));
  assert.deepEqual(stored.widgets.minimap, file.widgets.minimap);

  await tapKey('Escape');
  await until('edit mode over', async () => (await overlayState()).editMode === false);
  await s.switchTo(overlayHandle);
  await until('the page out of edit mode', () => s.execute(`return !document.querySelector('.overlay-canvas.is-editing')`));
  s.screenshot(join(SHOTS, 'overlay-after-escape.png'));
});

test('the widget moved on the real screen stays through the toggle key, the quick-app key and an opacity change', async () => {
  const path = layoutFile();
  const moved = JSON.parse(readFileSync(path, 'utf8')).widgets.minimap;
  assert.equal(moved.anchor, 'custom', 'the previous test moved the minimap');
  await s.switchTo(mainHandle);
  const stored = async () => JSON.parse(await s.execute('return localStorage.getItem(arguments[0])', RECORD_KEY));
  const keepsMinimap = async (step) => {
    assert.deepEqual((await stored()).widgets.minimap, moved, `the stored record after ${step}`);
    assert.deepEqual(JSON.parse(readFileSync(path, 'utf8')).widgets.minimap, moved, `the layout file after ${step}`);
  };

  // The toggle key: the dashboard writes the runtime's on/off back into the record, twice.
  for (const enabled of [false, true]) {
    await tapKey('F4');
    await until(`the overlay ${enabled ? 'on' : 'off'} in the record`, async () => {
      await s.switchTo(mainHandle);
      return (await stored()).enabled === enabled && JSON.parse(readFileSync(path, 'utf8')).enabled === enabled;
    });
    await keepsMinimap(`the toggle key (${enabled ? 'on' : 'off'})`);
  }

  // The quick-app key, set on the home view.
  await s.switchTo(mainHandle);
  await s.execute('document.querySelector(".quick-tools .key").click(); return true;');
  await until('the capture', () => s.execute('return document.querySelector(".quick-tools .key").innerText.includes("Esc")'));
  await until('the launcher in front', () => {
    x('xdotool', 'windowactivate', '--sync', String(mainWindow));
    return x('xdotool', 'getactivewindow') === String(mainWindow);
  });
  await tapKey('F9');
  await until('F9 in the record', async () => (await stored()).quickAppHotkey === 'F9');
  await keepsMinimap('the quick-app key');

  // The opacity slider of the settings page, released at 60 %.
  await s.execute(`document.querySelector('.dashboard-shell nav [data-section="overlay"]').click(); return true;`);
  await until('the settings page', () => s.execute(`return !!document.querySelector('.studio .sliders input[type="range"]')`));
  await s.execute(`const slider = document.querySelector('.studio .sliders input[type="range"]');
    slider.value = '60';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    slider.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`);
  await until('the opacity in the record and the file', async () =>
    (await stored()).opacityPct === 60 && JSON.parse(readFileSync(path, 'utf8')).opacityPct === 60,
  );
  await keepsMinimap('the opacity change');
  assert.match(await s.execute(`return document.querySelector('.widget-row[data-widget="minimap"] small').innerText`), /^กำหนดตำแหน่งอิสระ /);

  // The overlay window took every one of those records and still draws the minimap where it was put.
  const overlayOpacity = await until('the overlay page at 60 %', async () => {
    await s.switchTo(overlayHandle);
    const value = await s.execute(`const c = document.querySelector('.overlay-canvas'); return c && c.style.getPropertyValue('--ov-opacity')`);
    return value === '0.60' ? value : null;
  });
  assert.equal(overlayOpacity, '0.60');
  const box = (await widgetBoxes()).minimap;
  assert.ok(Math.abs(box.x - (moved.xPct / 100) * 1600) < 2, `the minimap at ${box.x}, put at ${moved.xPct} %`);
  s.screenshot(join(SHOTS, 'overlay-moved-widget-kept.png'));
});
