// The voice page in the real launcher under Xvfb (its WebKitGTK has no WebRTC, which the page
// says), and push-to-talk through the native talk key while another window has the focus.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startStandIn } from '../pages/harness.mjs';
import { luminanceIn, startLauncher, uniqueColours, until } from './harness.mjs';

const ONLINE = '76561198000000003.standin-online-c04b6f';

let s;
let standIn;
let other;

before(async () => {
  standIn = await startStandIn();
  s = await startLauncher();
  await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', ONLINE);
  await until('the dashboard', () => s.execute('return !!document.querySelector(".dashboard-shell .player-name")'));
});

after(async () => {
  other?.kill();
  await s?.stop();
  await standIn?.close();
});

const x = (...args) => execFileSync(args[0], args.slice(1), { env: { ...process.env, DISPLAY: s.display } }).toString();
const textOf = (selector) =>
  s.execute('const el = document.querySelector(arguments[0]); return el ? el.innerText.replace(/\\s+/g, " ").trim() : null;', selector);
const storedHeld = async () => (await s.execute('return JSON.parse(localStorage.getItem("zoravin.voice.overlay_state") || "{}").pttHeld')) === true;

test('the voice page shows in the launcher and says that this window cannot join', async () => {
  await s.execute('document.querySelector(\'.dashboard-shell nav [data-section="voice"]\').click(); return true;');
  await until('the voice page', () => textOf('.voice-page h2'));
  assert.equal(await textOf('.voice-page h2'), 'ระบบเสียงรอบตัว (Proximity Voice)');
  assert.match(await textOf('.voice-page .alert[role="note"]'), /WebRTC/);
  await until('the radius from the stream', async () => (await textOf('.voice-page .radius')).includes('70 เมตร'));
  const shot = s.screenshot(join(mkdtempSync(join(tmpdir(), 'zoravin-voice-')), 'voice-page.png'));
  assert.ok(uniqueColours(shot) > 50, `screenshot ${shot} shows no drawn page`);
  console.log(`screenshot: ${shot}`);
});

test('the device drop-downs are the page\'s dark boxes with readable text, and the Windows microphone settings button says it cannot open here', async () => {
  const rect = await s.screenRect('.voice-page select');
  const shot = s.screenshot(join(mkdtempSync(join(tmpdir(), 'zoravin-voice-')), 'voice-select.png'));
  console.log(`screenshot: ${shot}`);
  // inside the border, left of the arrow: the box and its text
  const box = luminanceIn(shot, { x: rect.x + 3, y: rect.y + 3, width: Math.round(rect.width * 0.6), height: rect.height - 6 });
  assert.ok(box.median < 0.05, `the box is dark: luminance ${box.median.toFixed(3)}`);
  assert.ok(box.contrast >= 4.5, `its text stands out: contrast ${box.contrast.toFixed(1)}`);

  await s.execute('[...document.querySelectorAll(".voice-page .diagnostics button")].find((b) => b.innerText.includes("ไมค์ Windows")).click(); return true;');
  await until('the toast', async () => ((await textOf('.voice-page .toast')) ?? '').startsWith('เปิดหน้าตั้งค่าไมโครโฟนไม่สำเร็จ: '));
});

test('with another window focused, the held talk key sets pttHeld in the stored overlay state and its release clears it', async () => {
  other = spawn('xmessage', ['-geometry', '200x80+10+10', 'focus'], { env: { ...process.env, DISPLAY: s.display }, stdio: 'ignore' });
  const id = await until('the other window', () => x('xdotool', 'search', '--name', '^xmessage$').trim().split('\n')[0] || null);
  x('xdotool', 'windowfocus', '--sync', id);
  await until('the launcher unfocused', async () => (await s.execute('return document.hasFocus()')) === false);
  await until('the key bound', async () => (await s.invoke('bind_talk_key', { accelerator: 'KeyN' })).ok);

  x('xdotool', 'keydown', 'n');
  await until('pttHeld stored', storedHeld);
  x('xdotool', 'keyup', 'n');
  await until('pttHeld cleared', async () => !(await storedHeld()));
});
