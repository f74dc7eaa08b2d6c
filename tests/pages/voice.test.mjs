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
import { ARTIFACTS_DIR, BUILD_DIR, ROOT, openPage, pauseClockNow, startPageServer, withStandIn } from './harness.mjs';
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

// Runs in the page before its scripts: counts the position streams it opens and the failures
// that reach it. Failures are held back until release(), so that the first one reaches the page
// only once the test has stopped page time.
function countPageStreams() {
  const Native = window.EventSource;
  const held = [];
  window.__streams = {
    opened: 0,
    failed: 0,
    live: 0,
    holding: true,
    release() {
      this.holding = false;
      for (const source of held.splice(0)) source.dispatchEvent(new Event('error'));
    }
  };
  window.EventSource = class extends Native {
    constructor(...args) {
      super(...args);
      window.__streams.opened++;
      this.addEventListener('open', () => window.__streams.live++);
      // registered before the page's own onerror, so a held failure never reaches it
      this.addEventListener('error', (event) => {
        if (event.isTrusted && window.__streams.holding) {
          event.stopImmediatePropagation();
          held.push(this);
        } else {
          window.__streams.failed++;
        }
      });
    }
  };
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

  // a device list that answers at once or a little later, counting the page's asks
  const countDeviceAsks = (answerMs) => (page) =>
    page.addInitScript((ms) => {
      const devices = [{ deviceId: 'mic-rest', groupId: 'g', kind: 'audioinput', label: 'ไมค์ทดสอบ', toJSON() {} }];
      window.__deviceAsks = 0;
      navigator.mediaDevices.enumerateDevices = () => {
        window.__deviceAsks++;
        return ms === 0 ? Promise.resolve(devices) : new Promise((r) => setTimeout(() => r(devices), ms));
      };
    }, answerMs);

  for (const answerMs of [0, 5]) {
    test(`an open voice page rests: the device lists are asked for a handful of times in 3 s (answer after ${answerMs} ms)`, async () => {
      const view = await openVoice({ prepare: countDeviceAsks(answerMs) });
      const { page } = view;
      try {
        await page.locator('.voice-page select option', { hasText: 'ไมค์ทดสอบ' }).waitFor({ state: 'attached' });
        await page.waitForTimeout(3000); // the span the page must rest over
        const asks = await page.evaluate(() => window.__deviceAsks);
        assert.ok(asks <= 4, `enumerateDevices called ${asks} times`);
        // a device plugged in is listed
        await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
        await page.waitForFunction((n) => window.__deviceAsks > n, asks);
      } finally {
        await view.close();
      }
    });
  }

  test('in the shell, a microphone settings page that cannot open is said in a toast', async () => {
    const failure = 'เปิดหน้าตั้งค่าไมโครโฟนไม่สำเร็จ: no application is registered for ms-settings: links';
    const view = await openVoice({ bridge: { commands: { bind_talk_key: { value: 'KeyN' }, open_mic_settings: { error: failure } } } });
    const { page } = view;
    try {
      await page.getByRole('button', { name: '⚙ ตั้งค่าสิทธิ์ไมค์ Windows' }).click();
      await page.locator('.voice-page .toast[role="status"]', { hasText: failure }).waitFor();
      await view.assertNoViolations();
    } finally {
      await view.close();
    }
  });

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
    const view = await openVoice({
      prepare: async (page) => {
        await page.clock.install();
        await page.addInitScript(countPageStreams);
      }
    });
    const { page } = view;
    try {
      const count = async (n) => {
        for (let i = 0; i < 100 && (await streams()).length < n; i++) await new Promise((r) => setTimeout(r, 50));
        return (await streams()).length;
      };
      // A failure or an opening reaches the page in real time (polled in real time: the page's
      // timers stand still); the next wait starts from the page time it arrives at.
      const reached = async (what, n) => {
        const deadline = Date.now() + 30_000;
        while ((await page.evaluate((key) => window.__streams[key], what)) < n) {
          assert.ok(Date.now() < deadline, `${what} ${n} never reached the page`);
          await new Promise((r) => setTimeout(r, 20));
        }
      };
      // from here on page time moves only when the test moves it
      await pauseClockNow(page);
      // page time of each reopening, in steps of 250 ms
      await count(1);
      await page.evaluate(() => window.__streams.release());
      let seen = await page.evaluate(() => window.__streams.opened);
      let now = 0;
      const openings = [0];
      while (openings.length < 5 && now < 60_000) {
        await page.clock.runFor(250);
        now += 250;
        const n = await page.evaluate(() => window.__streams.opened);
        if (n > seen) openings.push(now);
        seen = n;
        await reached('failed', seen);
      }
      const gaps = openings.slice(1).map((t, i) => t - openings[i]);
      assert.deepEqual(gaps, [1000, 2000, 4000, 8000], `gaps ${gaps}`);
      assert.equal(await count(seen), seen, 'the stand-in saw each opening');
      await env.standIn.control('/test/voice/stream', { mode: 'silent' });
      await page.clock.runFor(15_000);
      const silentStart = await count(seen + 1);
      // the silence is counted from the opening the page saw
      await reached('live', 1);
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

  test('with the Windows shell\'s browser arguments the session joins on the home page, before any click', async () => {
    const header = readFileSync(join(ROOT, 'src/shell/webview2/webview2_shell.h'), 'utf8');
    const shellArgs = header.match(/BROWSER_ARGUMENTS = L"([^"]*)"/)[1].split(' ');
    assert.ok(shellArgs.every((arg) => fakeMicrophoneArgs(TONE).includes(arg)), shellArgs.join(' '));
    const view = await openPage(env.browser, 'about:blank');
    const { page } = view;
    try {
      // Signed in before the page's scripts run; the test never clicks.
      await page.addInitScript((token) => {
        if (location.protocol === 'http:') localStorage.setItem('zoravin.token', token);
      }, TOKEN);
      await page.goto(fakeServer.url('/'));
      await page.locator('.dashboard-shell .home').waitFor();
      await page.locator('.voice-dot[title="เชื่อมต่อระบบเสียงแล้ว"]').waitFor({ timeout: 30_000 });
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'voice-joined-before-a-click.png') });
    } finally {
      await view.close();
    }
  });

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

  test('a voice that arrives between frames plays at the latest frame\'s gain times "เสียงผู้เล่นคนอื่น", or silent when that frame did not list it', async () => {
    const [listed, unlisted] = ['76561198000000101', '76561198000000102'];
    // one frame only: the listed player's track arrives after it, with no frame to follow
    await env.standIn.control('/test/voice/stream', { frames: [{ nearby: [{ steam: listed, gain: 0.6, pan: 0.5 }] }], periodMs: 60_000 });
    const view = await open({
      prepare: (page) =>
        page.addInitScript((ids) => {
          if (location.protocol === 'http:') localStorage.setItem('zoravin.voice.outputVolume', '0.5');
          window.__fakeVoiceRoomBehaviour = { connect: (room) => ids.forEach((id) => room.addParticipant(id)) };
        }, [listed, unlisted])
    });
    const { page } = view;
    const track = (id) => page.evaluate((i) => window.__fakeVoiceRoom.created.at(-1)?.remoteParticipants.get(i)?.trackPublications.get('audio').track ?? null, id);
    try {
      await connected(page);
      await page.waitForFunction((i) => !!window.__fakeVoiceRoom.created.at(-1).remoteParticipants.get(i).trackPublications.get('audio').track, listed);
      assert.equal((await track(listed)).volume, 0.3);
      // a track the latest frame does not list stays silent
      await page.evaluate((i) => window.__fakeVoiceRoom.created.at(-1).remoteParticipants.get(i).trackPublications.get('audio').setSubscribed(true), unlisted);
      await page.waitForFunction((i) => !!window.__fakeVoiceRoom.created.at(-1).remoteParticipants.get(i).trackPublications.get('audio').track, unlisted);
      assert.equal((await track(unlisted)).volume, 0);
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
