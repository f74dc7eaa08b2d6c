// The voice session and page in Chromium against the stand-in's token and position stream:
// the shipped page (join failures, including the real SDK's failed connection; radius; back-off
// and watchdog on a fake clock) and the test build with the fake voice room (connected room,
// push-to-talk, capture, microphone, preferences).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { ARTIFACTS_DIR, BUILD_DIR, ROOT, openPage, startPageServer, withStandIn } from './harness.mjs';
import { fakeMicrophoneArgs, writeToneWav } from './voiceLab.mjs';

const FAKE_BUILD_DIR = join(ROOT, 'build/frontend-fake-voice');
const TONE = join(ARTIFACTS_DIR, 'voice-page-tone.wav');
const TOKEN = ACCOUNTS.online.token;

// the test build first, so the stand-in's lock is not held meanwhile
before(() => {
  writeToneWav(TONE);
  const built = spawnSync('npx', ['--no-install', 'vite', 'build'], { cwd: ROOT, env: { ...process.env, ZORAVIN_FAKE_VOICE_ROOM: '1' }, encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
});
const env = withStandIn({ browserArgs: fakeMicrophoneArgs(TONE) });
let fakeServer;
before(async () => {
  fakeServer = await startPageServer({ buildDir: FAKE_BUILD_DIR });
});
after(async () => fakeServer?.close());

/** Signs in with the token and opens the voice section; `prepare` runs on the page before it loads. */
async function openVoice({ server = env.server, bridge, prepare } = {}) {
  const view = await openPage(env.browser, 'about:blank', { bridge });
  const { page } = view;
  if (prepare) await prepare(page);
  await page.goto(server.url('/'));
  await page.evaluate((t) => localStorage.setItem('zoravin.token', t), TOKEN);
  await page.reload();
  await page.locator('.dashboard-shell nav [data-section="voice"]').click();
  await page.locator('.voice-page').waitFor();
  return view;
}

const streams = async () => (await env.standIn.control('/test/voice/streams', undefined, 'GET')).requests;
const pill = (page) => page.locator('.voice-page .pill');
const status = (page) => page.locator('.voice-page .tag.status');
const alertText = (page) => page.locator('.voice-page .alert[role="alert"]');

describe('shipped page', () => {
  test('the shipped build holds no fake room', () => {
    const scripts = readdirSync(BUILD_DIR, { recursive: true }).filter((name) => name.endsWith('.js'));
    assert.ok(scripts.length > 0);
    for (const name of scripts) assert.ok(!readFileSync(join(BUILD_DIR, name), 'utf8').includes('__fakeVoiceRoom'), name);
  });

  for (const [name, setup, expected] of [
    ['voice switched off on the server', { status: 503 }, 'ไม่สามารถเชื่อมต่อระบบเสียง: เซิร์ฟเวอร์ยังไม่ได้เปิดใช้งานระบบเสียง'],
    ['a rejected session', { status: 401 }, 'ไม่สามารถเชื่อมต่อระบบเสียง: เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่'],
    ['no voice server listening', {}, 'ไม่สามารถเชื่อมต่อระบบเสียง: เชื่อมต่อไม่สำเร็จ: ']
  ]) {
    test(`a join fails with its text: ${name}`, async () => {
      await env.standIn.control('/test/voice/token', setup);
      const view = await openVoice();
      try {
        await alertText(view.page).filter({ hasText: expected }).waitFor({ timeout: 20_000 });
        assert.equal(await pill(view.page).textContent(), 'เชื่อมต่อขัดข้อง');
        assert.equal(await view.page.locator('.voice-page .join').textContent(), 'เข้าร่วมห้องเสียง');
        await view.assertNoViolations();
      } finally {
        await view.close();
      }
    });
  }

  test('the radius line follows the frames', async () => {
    await env.standIn.control('/test/voice/stream', { frames: [{ nearby: [], voice_radius_m: 55 }, { nearby: [], voice_radius_m: 0 }, { voice_radius_m: 42 }], periodMs: 400 });
    const view = await openVoice();
    try {
      const radius = view.page.locator('.voice-page .radius strong');
      await radius.filter({ hasText: '55 เมตร' }).waitFor();
      await radius.filter({ hasText: '42 เมตร' }).waitFor();
    } finally {
      await view.close();
    }
  });

  test('failed openings back off 1, 2, 4 and 8 s; a silent stream is reopened by the watchdog', async () => {
    await env.standIn.control('/test/voice/stream', { mode: 'fail' });
    const view = await openVoice({ prepare: (page) => page.clock.install() });
    const { page } = view;
    try {
      const count = async (n) => {
        for (let i = 0; i < 100 && (await streams()).length < n; i++) await new Promise((r) => setTimeout(r, 50));
        return (await streams()).length;
      };
      // from here on page time moves only when the test moves it
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 50);
      // page time of each reopening, in steps of 250 ms (each failure reaches the page in real time)
      let seen = await count(1);
      let now = 0;
      const openings = [0];
      while (openings.length < 5 && now < 60_000) {
        await page.clock.runFor(250);
        now += 250;
        await new Promise((r) => setTimeout(r, 40));
        const n = (await streams()).length;
        if (n > seen) openings.push(now);
        seen = n;
      }
      const gaps = openings.slice(1).map((t, i) => t - openings[i]);
      // 1, 2, 4, 8 s (the first wait began before the clock stood still)
      assert.ok(gaps[0] <= 1250, `gaps ${gaps}`);
      assert.deepEqual(gaps.slice(1), [2000, 4000, 8000], `gaps ${gaps}`);
      await env.standIn.control('/test/voice/stream', { mode: 'silent' });
      await page.clock.runFor(15_000);
      const silentStart = await count(seen + 1);
      await page.clock.runFor(16_000);
      await page.clock.runFor(5_000);
      assert.ok((await count(silentStart + 1)) > silentStart, 'the watchdog reopened the silent stream');
    } finally {
      await view.close();
    }
  });
});

describe('page with the fake voice room', () => {
  const open = (options = {}) => openVoice({ server: fakeServer, ...options });
  const connected = async (page) => pill(page).filter({ hasText: 'เชื่อมต่อแล้ว' }).waitFor({ timeout: 15_000 });

  test('joins, talks with the hold button and lights the sidebar dot', async () => {
    const view = await open();
    const { page } = view;
    try {
      await connected(page);
      assert.equal(await status(page).textContent(), 'พร้อมกดพูดในเกม');
      const hold = page.locator('.voice-page .hold');
      await hold.hover();
      await page.mouse.down();
      await status(page).filter({ hasText: '🔴 กำลังส่งเสียงพูด' }).waitFor();
      await page.locator('.voice-dot.speaking').waitFor();
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'voice-page-speaking.png') });
      await page.mouse.up();
      await status(page).filter({ hasText: 'พร้อมกดพูดในเกม' }).waitFor();
      assert.equal(await page.locator('.voice-dot.speaking').count(), 0);
      await view.assertNoViolations();
    } finally {
      await view.close();
    }
  });

  test('the key typed in a text field does not transmit; outside it does', async () => {
    const view = await open();
    const { page } = view;
    try {
      await connected(page);
      await page.evaluate(() => document.body.appendChild(Object.assign(document.createElement('input'), { id: 'typing' })));
      await page.locator('#typing').focus();
      await page.keyboard.down('n');
      await page.waitForTimeout(300);
      assert.equal(await status(page).textContent(), 'พร้อมกดพูดในเกม');
      await page.keyboard.up('n');
      await page.locator('#typing').evaluate((el) => el.blur());
      await page.keyboard.down('n');
      await status(page).filter({ hasText: '🔴 กำลังส่งเสียงพูด' }).waitFor();
      await page.keyboard.up('n');
      await status(page).filter({ hasText: 'พร้อมกดพูดในเกม' }).waitFor();
    } finally {
      await view.close();
    }
  });

  test('capture: Shift and Tab keep capturing, Escape cancels, a right click is not taken, the back button becomes Mouse3 and transmits without navigating back', async () => {
    const view = await open();
    const { page } = view;
    try {
      await connected(page);
      const capture = page.locator('.voice-page .capture');
      const keyName = page.locator('.voice-page .key-name');
      await capture.click();
      for (const key of ['Shift', 'Tab']) await page.keyboard.press(key);
      assert.equal(await capture.textContent(), 'กดปุ่มคีย์บอร์ด/เมาส์... (Esc ยกเลิก)');
      await page.keyboard.press('Escape');
      assert.equal(await capture.textContent(), 'เปลี่ยนปุ่มกดพูด');
      assert.equal(await keyName.textContent(), 'N');

      await page.evaluate(() => history.pushState({}, '', '#voice-test'));
      const cdp = await page.context().newCDPSession(page);
      const mouse = (type, button) => cdp.send('Input.dispatchMouseEvent', { type, x: 600, y: 700, button, buttons: 0, clickCount: 1 });
      await capture.click();
      await mouse('mousePressed', 'right');
      await mouse('mouseReleased', 'right');
      assert.equal(await capture.textContent(), 'กดปุ่มคีย์บอร์ด/เมาส์... (Esc ยกเลิก)');
      await mouse('mousePressed', 'back');
      await mouse('mouseReleased', 'back');
      await keyName.filter({ hasText: 'เมาส์ข้าง 1 (Back)' }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.voice.pttKey')), 'Mouse3');

      await mouse('mousePressed', 'back');
      await status(page).filter({ hasText: '🔴 กำลังส่งเสียงพูด' }).waitFor();
      await mouse('mouseReleased', 'back');
      await status(page).filter({ hasText: 'พร้อมกดพูดในเกม' }).waitFor();
      await page.waitForTimeout(300);
      assert.ok(page.url().endsWith('#voice-test'), `stayed on the page: ${page.url()}`);
      // with a mouse key the hold button ignores presses
      await page.locator('.voice-page .hold').hover();
      await page.mouse.down();
      await page.waitForTimeout(200);
      assert.equal(await status(page).textContent(), 'พร้อมกดพูดในเกม');
      await page.mouse.up();
      await page.locator('.voice-page .reset').click();
      assert.equal(await keyName.textContent(), 'N');
    } finally {
      await view.close();
    }
  });

  test('in the shell: a blocked microphone warns and offers the Windows settings; a refused key shows the hint; sign-out unbinds the key', async () => {
    const view = await open({
      bridge: { commands: { bind_talk_key: { value: 'KeyN' }, open_mic_settings: { value: null }, unlink_discord: { value: null } } },
      prepare: (page) =>
        page.addInitScript(() => {
          window.__fakeVoiceRoomBehaviour = {
            microphone: (on) => (on ? Promise.reject(new DOMException('Permission denied', 'NotAllowedError')) : undefined)
          };
        })
    });
    const { page } = view;
    try {
      await connected(page);
      // the warning stands while the failed press is held (a release that succeeds clears it)
      await page.keyboard.down('n');
      const warning = page.locator('.voice-page .alert.warn[role="alert"]');
      await warning.filter({ hasText: 'เชื่อมต่อห้องเสียงแล้ว แต่เปิดไมโครโฟนไม่ได้: Permission denied (ถูกบล็อกสิทธิ์ไมโครโฟนใน Windows)' }).waitFor();
      assert.equal(await pill(page).textContent(), 'เชื่อมต่อแล้ว');
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'voice-page-blocked.png') });
      await warning.getByRole('button', { name: 'เปิดตั้งค่าไมค์ Windows' }).click();
      await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.name === 'open_mic_settings'));
      await page.keyboard.up('n');
      // the next press tries the microphone again
      await page.keyboard.down('n');
      await warning.waitFor();
      await page.keyboard.up('n');
      const micCalls = await page.evaluate(() => window.__fakeVoiceRoom.created.at(-1).localParticipant.micCalls);
      assert.deepEqual(micCalls.filter(Boolean), [true, true]);

      await page.evaluate(() => (window.__zoravinFake.commands.bind_talk_key = { error: 'ไม่รองรับปุ่ม NumpadAdd' }));
      await page.locator('.voice-page .capture').click();
      await page.keyboard.press('NumpadAdd');
      await page.locator('.voice-page .hint.warning').filter({ hasText: '⚠ ไม่รองรับปุ่ม NumpadAdd (กดพูดได้เฉพาะตอนเปิดหน้าต่างโปรแกรม)' }).waitFor();

      await page.evaluate(() => (window.__zoravinFake.commands.bind_talk_key = { value: '' }));
      await page.locator('.dashboard-shell nav [data-section="home"]').click();
      await page.locator('.sign-out').click();
      await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.name === 'bind_talk_key' && c.args.accelerator === 'None'));
      await view.fire('talk-key', 'down');
      await page.waitForTimeout(200);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zoravin.voice.overlay_state')));
      assert.equal(stored.pttHeld, false);
      assert.equal(stored.conn, 'idle');
    } finally {
      await view.close();
    }
  });

  test('the microphone test names the device; sliders and devices are kept across a reload', async () => {
    const view = await open();
    const { page } = view;
    try {
      await connected(page);
      await page.locator('.voice-page .diagnostics button').first().click();
      const message = page.locator('.voice-page .test-message.ok');
      await message.waitFor();
      assert.match(await message.textContent(), /^พร้อมใช้งาน: .+/);

      const sliders = page.locator('.voice-page input[type="range"]');
      await sliders.nth(0).fill('0.5');
      await sliders.nth(1).fill('2.5');
      await sliders.nth(2).fill('0');
      const mic = page.locator('.voice-page select').first();
      const choice = await mic.locator('option').nth(1).getAttribute('value');
      await mic.selectOption(choice);
      await page.reload();
      await page.locator('.dashboard-shell nav [data-section="voice"]').click();
      await page.locator('.voice-page').waitFor();
      assert.deepEqual(
        await sliders.evaluateAll((inputs) => inputs.map((i) => i.value)),
        ['0.5', '2.5', '0']
      );
      assert.deepEqual(await page.locator('.voice-page .slider-name b').allTextContents(), ['50%', '250%', '0%']);
      await page.locator(`.voice-page select option[value="${choice}"]`).first().waitFor({ state: 'attached' });
      assert.equal(await mic.inputValue(), choice);
    } finally {
      await view.close();
    }
  });
});
