// The dashboard in the real launcher under Xvfb, signed in against the stand-in community
// server: it shows this machine's real game status, and Play on a machine without Steam ends
// in the join guide's error box.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startStandIn } from '../pages/harness.mjs';
import { startLauncher, uniqueColours, until } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const NO_STEAM = 'ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม';

let s;
let standIn;

before(async () => {
  standIn = await startStandIn();
  s = await startLauncher();
  await s.execute('localStorage.setItem("zoravin.token", arguments[0]); location.reload(); return true;', LINKED);
  await until('the dashboard', () => s.execute('return !!document.querySelector(".dashboard-shell .player-name")'));
});

after(async () => {
  await s?.stop();
  await standIn?.close();
});

const textOf = (selector) =>
  s.execute('const el = document.querySelector(arguments[0]); return el ? el.innerText.replace(/\\s+/g, " ").trim() : null;', selector);

test('the dashboard shows the game status this machine reports', async () => {
  const status = await s.invoke('check_the_isle_status');
  assert.equal(status.ok, true);
  const game = status.value;
  assert.equal(game.gameRunning, false, 'no game runs on the test machine');
  await until('the account', async () => (await textOf('.player-name')) === 'RexHunter');
  const wrong = game.gameInstalled && !game.isEvrima;
  const expected = wrong ? null : `Evrima${game.buildId ? ` #${game.buildId}` : ''}`;
  if (expected) assert.equal(await textOf('.version-value'), expected);
  assert.equal(await textOf('.play-heading'), 'เล่นเกม');
  assert.equal(await textOf('.version-action'), game.updatePending ? '↻ รออัปเดต Steam' : '✓ อัปเดตล่าสุดแล้ว');
});

test('Play without Steam copies the search term and ends in the join guide error box', async () => {
  await s.execute('document.querySelector(".play").click(); return true;');
  const box = await until('the error box', () => textOf('.join-guide .box.error'));
  assert.equal(box, `ไม่สามารถเรียกเปิดเกมอัตโนมัติ: ${NO_STEAM}`);
  assert.equal(await textOf('.join-guide h2'), 'กำลังเปิด The Isle : Evrima ผ่าน Steam');
  assert.deepEqual(await s.invoke('read_clipboard_text'), { ok: true, value: 'Zoravin' });
  // No launch grace after a failed launch.
  assert.doesNotMatch(await s.execute('return document.querySelector(".play").className'), /is-launching/);
  const dir = mkdtempSync(join(tmpdir(), 'zoravin-dashboard-'));
  const shot = s.screenshot(join(dir, 'play-error.png'));
  assert.ok(uniqueColours(shot) > 50, `screenshot ${shot} shows no drawn page`);
  console.log(`screenshot: ${shot}`);
});
