// The map page in the real launcher, signed in as the stand-in's online account, on a desktop-like
// X server: a right click (XTest) on the map sets the waypoint, and the overlay window's minimap
// shows its pin and distance; a right click on the pin removes it there too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { startStandIn } from '../pages/harness.mjs';
import { ROOT, startDesktop, startLauncher, until } from './harness.mjs';

const SHOTS = join(ROOT, 'build/test-screenshots');
const ONLINE = ACCOUNTS.online;

let desktop;
let standIn;
let s;
let mainHandle;
let overlayHandle;

const x = (cmd, ...args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: desktop.display } }).toString().trim();

before(async () => {
  standIn = await startStandIn();
  desktop = await startDesktop();
  process.env.DISPLAY = desktop.display;
  s = await startLauncher();
  mainHandle = await s.switchToLabel('main');
  // The account's overlay record has the overlay on: the signed-in dashboard applies its enabled
  // flag natively, which would otherwise switch the overlay off again.
  await s.execute(
    `localStorage.setItem(arguments[1], JSON.stringify({ enabled: true, updatedAt: new Date().toISOString() }));
     localStorage.setItem('zoravin.token', arguments[0]);
     localStorage.setItem('zoravin.map.prefs', JSON.stringify({ follow: false, zoom: 2 }));
     localStorage.removeItem('zoravin.map.waypoint');
     location.reload(); return true;`,
    ONLINE.token,
    `zoravin.overlay.v2.${ONLINE.steamId}`,
  );
  mainHandle = await s.switchToLabel('main');
  await until('the signed-in dashboard', () => s.execute(`return !!document.querySelector('.dashboard-shell nav [data-section="map"]')`));
  const on = await s.invoke('sync_overlay_runtime', {
    input: { enabled: true, isInitialBoot: false, editMode: false, alwaysShow: true, toggleHotkey: 'F4', editHotkey: 'F7' },
  });
  assert.equal(on.ok, true, JSON.stringify(on));
  overlayHandle = await s.switchToLabel('ingame-overlay');
  await s.switchTo(mainHandle);
});

after(async () => {
  await s?.stop();
  desktop?.stop();
  await standIn?.close();
});

// Where the main page's viewport point (client pixels) is on the screen: learnt from where the
// page sees the pointer that XTest put at a known screen point.
async function screenOffset() {
  await s.switchTo(mainHandle);
  await s.execute(`window.__moves = []; addEventListener('mousemove', (e) => window.__moves.push([e.clientX, e.clientY]), true); return true;`);
  const win = Number(x('xdotool', 'search', '--name', '^ZORAVIN Launcher$').split('\n')[0]);
  const g = x('xdotool', 'getwindowgeometry', '--shell', String(win));
  const at = (k) => Number(new RegExp(`${k}=(-?\\d+)`).exec(g)[1]);
  const probe = { x: at('X') + 300, y: at('Y') + 300 };
  let seen;
  await until('the pointer seen by the main page', async () => {
    x('xdotool', 'mousemove', String(probe.x), String(probe.y + 1));
    x('xdotool', 'mousemove', String(probe.x), String(probe.y));
    seen = await s.execute('return window.__moves.at(-1) ?? null');
    return seen && seen[0] !== undefined;
  });
  return { x: probe.x - seen[0], y: probe.y - seen[1] };
}

// The overlay page's minimap pin, and what the page knows, for the failure message.
let overlaySeen = null;
const minimapPin = async () => {
  await s.switchTo(overlayHandle);
  overlaySeen = await s.execute(`const pin = document.querySelector('.ov-minimap .pin.waypoint');
    return { pin: pin ? { title: pin.title, pill: pin.querySelector('.pill').textContent } : null,
      minimap: !!document.querySelector('.ov-minimap'), self: !!document.querySelector('.ov-minimap .self'),
      live: !!document.querySelector('.ov-hud:not(.preview)'), stored: localStorage.getItem('zoravin.map.waypoint') }`);
  return overlaySeen.pin;
};

let screen;

test("a right click on the map page sets the waypoint, which the overlay window's page reads from the shared storage", async () => {
  mkdirSync(SHOTS, { recursive: true });
  await s.execute(`document.querySelector('.dashboard-shell nav [data-section="map"]').click(); return true;`);
  await until('the map with the own marker', () => s.execute(`return !!document.querySelector('.picture-layer') && !!document.querySelector('.marker.own')`));
  const box = await s.execute(`const r = document.querySelector('.viewport').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`);
  const offset = await screenOffset();
  const local = { x: Math.round(box.width * 0.3), y: Math.round(box.height * 0.65) };
  screen = { x: offset.x + box.x + local.x, y: offset.y + box.y + local.y };

  x('xdotool', 'mousemove', String(screen.x), String(screen.y), 'click', '3');
  await s.switchTo(mainHandle);
  const pin = await until('the waypoint on the map page', () =>
    s.execute(`const m = document.querySelector('.marker.waypoint');
      return m ? { x: parseFloat(m.style.left), y: parseFloat(m.style.top), tag: m.querySelector('.tag').innerText } : null`),
  );
  assert.ok(Math.abs(pin.x - local.x) <= 1 && Math.abs(pin.y - local.y) <= 1, `pin at ${pin.x},${pin.y}, clicked ${local.x},${local.y}`);
  const stored = JSON.parse(await s.execute(`return localStorage.getItem('zoravin.map.waypoint')`));
  assert.ok(Number.isFinite(stored.x) && Number.isFinite(stored.y), JSON.stringify(stored));

  await minimapPin();
  assert.deepEqual(JSON.parse(overlaySeen.stored), stored, 'the overlay page reads the same waypoint');
  s.screenshot(join(SHOTS, 'map-waypoint-set.png'));
});

test('the overlay minimap shows the pin and its distance; a right click on it on the map page removes it there too', async () => {
  assert.ok(screen, 'the waypoint was set');
  // the overlay window follows the shared key; its pin carries the distance from the live position
  const mini = await until('the pin on the overlay minimap with its distance', async () => {
    const p = await minimapPin();
    return p && /^จุดปักหมุด \([\d.]+ k?m\)$/.test(p.title) ? p : null;
  }).catch((error) => {
    s.screenshot(join(SHOTS, 'map-waypoint-overlay-failed.png'));
    throw new Error(`${error.message}: the overlay page saw ${JSON.stringify(overlaySeen)}`);
  });
  assert.equal(`จุดปักหมุด (${mini.pill})`, mini.title);
  s.screenshot(join(SHOTS, 'map-waypoint-overlay.png'));

  // a right click on the pin (10 px left of it) removes it, here and on the minimap
  x('xdotool', 'mousemove', String(screen.x - 10), String(screen.y), 'click', '3');
  await s.switchTo(mainHandle);
  await until('the waypoint gone from the map page', async () => !(await s.execute(`return !!document.querySelector('.marker.waypoint')`)));
  assert.equal(await s.execute(`return localStorage.getItem('zoravin.map.waypoint')`), null);
  await until('the pin gone from the minimap', async () => (await minimapPin()) === null);
  s.screenshot(join(SHOTS, 'map-waypoint-removed.png'));
});
