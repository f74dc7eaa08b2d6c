// The skin editor in the real launcher under Xvfb, signed in against the stand-in community
// server: skin codes travel through the X11 clipboard and the native codec both ways, and the
// editor draws its model (or, where this display has no WebGL, says so and stays usable).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startStandIn } from '../pages/harness.mjs';
import { luminanceIn, startLauncher, uniqueColours, until } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const ZONES = ['body', 'markings', 'flank', 'underbelly', 'detail', 'display', 'teeth', 'mouth', 'claws', 'eyes'];

let s;
let standIn;

before(async () => {
  standIn = await startStandIn();
  s = await startLauncher();
  await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', LINKED);
  await until('the dashboard', () => s.execute('return !!document.querySelector(".dashboard-shell nav [data-section=\\"skin\\"]")'));
  await s.execute('document.querySelector(".dashboard-shell nav [data-section=\\"skin\\"]").click(); return true;');
  await until('the skin editor', () => s.execute('return !!document.querySelector(".skin-page .copy-code")'));
});

after(async () => {
  await s?.stop();
  await standIn?.close();
});

const xEnv = () => ({ ...process.env, DISPLAY: s.display });
const readClipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: xEnv(), encoding: 'utf8' });

// What the editor shows: species, pattern and every zone's colour.
const editorSkin = () =>
  s.execute(`
    const palette = {};
    for (const zone of document.querySelectorAll('.zone[data-zone]')) palette[zone.dataset.zone] = zone.querySelector('code').innerText.trim();
    const tabs = [...document.querySelectorAll('.patterns [role="tab"]')];
    return { species: document.querySelector('.species-list').value, pattern: tabs.findIndex((t) => t.getAttribute('aria-selected') === 'true'), palette };
  `);

const click = (selector) => s.execute('document.querySelector(arguments[0]).click(); return true;', selector);
const toastText = () => s.execute('const t = document.querySelector(".toast"); return t ? t.innerText.trim() : "";');

test('"คัดลอกโค้ด" puts a ZV1- code on the X11 clipboard that the native codec reads back as the editor\'s skin', async () => {
  // a colour of our own in one zone, so the code carries more than a pattern's defaults
  await click('.zone[data-zone="flank"]');
  await click('.swatch[aria-label="เลือกสี #c4473d"]');
  const shown = await editorSkin();
  assert.equal(shown.palette.flank, '#c4473d');
  assert.deepEqual(Object.keys(shown.palette).sort(), [...ZONES].sort());

  // the clipboard starts empty; the serving xclip stays in the background (no pipe to hold open)
  // until the launcher takes the clipboard
  execFileSync('xclip', ['-i', '-selection', 'clipboard', '/dev/null'], { env: xEnv(), stdio: 'ignore' });
  await click('.copy-code');
  await until('the copied state', async () => (await s.execute('return document.querySelector(".copy-code").innerText')) === '✓ คัดลอกแล้ว');
  const code = readClipboard();
  assert.match(code, /^ZV1-[A-Za-z0-9_-]+$/);

  const decoded = await s.invoke('decode_skin_code', { code });
  assert.equal(decoded.ok, true, decoded.error);
  assert.deepEqual(
    { species: decoded.value.species, pattern: decoded.value.pattern, palette: decoded.value.palette },
    shown
  );
});

test('a code from encode_skin_code pasted with "วางโค้ด" sets every zone', async () => {
  const palette = Object.fromEntries(ZONES.map((zone, i) => [zone, `#${(i + 1).toString(16).repeat(2)}${(0x20 + i * 20).toString(16)}${(0xf0 - i * 16).toString(16)}`]));
  const payload = { species: 'Troodon', female: true, pattern: 2, variation: 0, palette };
  const encoded = await s.invoke('encode_skin_code', { payload });
  assert.equal(encoded.ok, true, encoded.error);
  assert.match(encoded.value, /^ZV1-/);

  // another program owns the clipboard; xclip serves it in the background
  const owner = spawn('xclip', ['-quiet', '-i', '-selection', 'clipboard'], {
    env: xEnv(),
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  owner.stdin.end(encoded.value);
  try {
    await until('xclip to own the clipboard', async () => {
      const read = await s.invoke('read_clipboard_text');
      return read.ok && read.value === encoded.value;
    });
    await click('.paste-code');
    await until('the paste toast', async () => (await toastText()) === 'วางโค้ดสกิน (Troodon · ลาย 3) สำเร็จ');
  } finally {
    owner.kill();
  }
  assert.deepEqual(await editorSkin(), { species: 'Troodon', pattern: 2, palette });
});

test('the editor shows its model, or the WebGL error with the controls still there', async () => {
  const state = await until('the model or the WebGL error', () =>
    s.execute(`
      const host = document.querySelector('.dino-3d-host');
      if (host?.dataset.loaded === '1') return 'model';
      const alert = document.querySelector('.dino-3d-host [role="alert"]');
      return alert && /WebGL/.test(alert.innerText) ? alert.innerText.trim() : null;
    `),
  120_000);
  console.log(`preview: ${state}`);
  assert.ok(await s.execute('return !!document.querySelector(".zone[data-zone=\\"eyes\\"]") && !!document.querySelector(".paste-code")'));
  const dir = mkdtempSync(join(tmpdir(), 'zoravin-skin-'));
  const shot = s.screenshot(join(dir, 'skin-editor.png'));
  assert.ok(uniqueColours(shot) > 50, `screenshot ${shot} shows no drawn page`);
  console.log(`screenshot: ${shot}`);
});

test('the species drop-down and its open list are dark with readable text', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zoravin-skin-'));
  const rect = await s.screenRect('.species-list');
  const closed = s.screenshot(join(dir, 'species-list.png'));
  const box = luminanceIn(closed, { x: rect.x + 3, y: rect.y + 3, width: Math.round(rect.width * 0.6), height: rect.height - 6 });
  assert.ok(box.median < 0.05, `the box is dark: luminance ${box.median.toFixed(3)}`);
  assert.ok(box.contrast >= 4.5, `its text stands out: contrast ${box.contrast.toFixed(1)}`);

  // the list opens as a toolkit menu just below the box
  const below = { x: rect.x + 3, y: rect.y + rect.height + 30, width: Math.round(rect.width * 0.6), height: 60 };
  const before = luminanceIn(closed, below);
  execFileSync('xdotool', ['mousemove', String(rect.x + 20), String(rect.y + Math.round(rect.height / 2)), 'click', '1'], { env: xEnv() });
  let list;
  let shot;
  try {
    await until('the open list', () => {
      shot = s.screenshot(join(dir, 'species-list-open.png'));
      list = luminanceIn(shot, below);
      return list.median !== before.median || list.contrast !== before.contrast;
    });
  } finally {
    execFileSync('xdotool', ['key', 'Escape'], { env: xEnv() });
  }
  console.log(`screenshot: ${shot}`);
  assert.ok(list.median < 0.1, `the list is dark: luminance ${list.median.toFixed(3)}`);
  assert.ok(list.contrast >= 4.5, `its text stands out: contrast ${list.contrast.toFixed(1)}`);
});
