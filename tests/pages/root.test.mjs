// The road from the first window to the dashboard in Chromium, against the stand-in community
// server: sign-in, Discord linking (OAuth and typed ID, both with a bot code), restore, a
// revoked token, sign-out, the refresh tick, the update screen and the overlay window.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, STAND_IN_API as API, openPage, withStandIn } from './harness.mjs';

const UNLINKED = { steamId: '76561198000000002', token: '76561198000000002.standin-unlinked-51d2e8' };
const LINKED = { steamId: '76561198000000001', token: '76561198000000001.standin-linked-7f3a9c' };
const OAUTH_DISCORD_ID = '222222222222222222';

const env = withStandIn();

const control = (path, body, method) => env.standIn.control(path, body, method);

/** Requests the page sends to the community server, as "METHOD /path". */
function recordApi(page) {
  const seen = [];
  page.on('request', (req) => {
    if (req.url().startsWith(API) && req.method() !== 'OPTIONS') seen.push(`${req.method()} ${new URL(req.url()).pathname}`);
  });
  return seen;
}

async function shot(page, name) {
  await page.screenshot({ path: join(ARTIFACTS_DIR, `root-${name}.png`) });
}

/** Opens the page with a stored session token. */
async function openWithToken(token, options = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1440, height: 840 }, locale: 'th-TH' });
  await context.addInitScript((t) => {
    if (t && !sessionStorage.getItem('seeded')) {
      localStorage.setItem('zoravin.token', t);
      sessionStorage.setItem('seeded', '1');
    }
  }, token);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const api = recordApi(page);
  if (options.clock) await page.clock.install();
  await page.goto(env.server.url('/'));
  return { page, context, api, errors };
}

/**
 * Signs in from the sign-in screen; the page's browser window completes it on the stand-in. The
 * page leaves its waiting screen as soon as the login completes, so the window's request is held
 * until that screen has been seen.
 */
async function signIn(page, waitingShot) {
  const context = page.context();
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const hold = async (route) => {
    await held;
    await route.continue();
  };
  await context.route('**/v1/login/complete?*', hold);
  const completing = context.waitForEvent('request', (req) => req.url().includes('/v1/login/complete?'));
  const popup = page.waitForEvent('popup');
  await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).click();
  assert.match((await completing).url(), /^http:\/\/127\.0\.0\.1:8081\/v1\/login\/complete\?state=/);
  await page.getByText('กรุณายืนยันการเข้าสู่ระบบบนเบราว์เซอร์ที่เปิดขึ้น', { exact: false }).waitFor();
  if (waitingShot) await shot(page, waitingShot);
  release();
  const opened = await popup;
  await context.unroute('**/v1/login/complete?*', hold);
  await opened.close();
}

describe('first start', () => {
  it('signs in, links Discord through OAuth and a bot code, and reaches the dashboard', async () => {
    await control('/test/login/next', { account: 'unlinked' });
    const view = await openPage(env.browser, env.server.url('/'));
    const { page } = view;
    const api = recordApi(page);
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    assert.equal(await page.locator('.titlebar .version').textContent(), 'v1.0.0');
    assert.equal(await page.getByRole('button', { name: 'ปิดหน้าต่าง' }).count(), 0, 'a plain browser draws the window buttons');
    await shot(page, '1-sign-in');

    await signIn(page, '2-waiting');
    const heading = page.getByRole('heading', { name: 'เชื่อมต่อบัญชี Discord' });
    await heading.waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.token')), UNLINKED.token);
    assert.ok(await heading.evaluate((el) => el === document.activeElement), 'the heading takes the focus');
    await page.getByText('NewPlayer').waitFor();
    await shot(page, '3-discord');

    const oauthPopup = page.waitForEvent('popup');
    await page.getByRole('button', { name: '1. ล็อกอิน Discord เพื่อดึงไอดีอัตโนมัติ' }).click();
    await (await oauthPopup).close();
    await page.getByText(`ID: ${OAUTH_DISCORD_ID}`).waitFor();

    const { code } = await control('/test/linkcode', { discordId: OAUTH_DISCORD_ID });
    const field = page.getByPlaceholder('กรอกรหัส 8 หลักจาก /linkcode (เช่น 48YZA9S7)');
    await field.fill(`${code.slice(0, 4).toLowerCase()}-${code.slice(4)}`);
    assert.equal(await field.inputValue(), code);
    await page.getByText('8/8').waitFor();
    await shot(page, '4-code');
    await page.getByRole('button', { name: /ผูกบัญชีเข้าเซิร์ฟ/ }).click();

    await page.locator('.dashboard-shell').waitFor();
    await page.locator('.player-name', { hasText: 'NewPlayer' }).waitFor();
    assert.equal(await page.locator('.launcher.dashboard').count(), 1);
    await shot(page, '5-dashboard');
    // onLinked forces a full refresh with fresh values
    assert.ok(api.includes('GET /v1/party') && api.includes('POST /v1/discord/link'), api.join(', '));
    await view.assertNoViolations();
    // The seed's avatars and the stand-in's voice server live on hosts this machine cannot resolve.
    assert.deepEqual(view.errors.filter((e) => !/^Failed to load resource|ERR_NAME_NOT_RESOLVED|ERR_INTERNET_DISCONNECTED/.test(e)), []);
    await view.close();
  });

  it('with OAuth switched off links with a typed Discord ID and a bot code', async () => {
    await control('/test/oauth/configured', { configured: false });
    await control('/test/login/next', { account: 'unlinked' });
    const view = await openPage(env.browser, env.server.url('/'));
    const { page } = view;
    await signIn(page);
    const idField = page.getByPlaceholder('หรือกรอก Discord ID (18 หลัก)');
    await idField.waitFor();
    const discordId = '481516234248151623';
    await idField.fill(discordId);
    const { code } = await control('/test/linkcode', { discordId });
    await page.getByPlaceholder(/กรอกรหัส 8 หลัก/).fill(code);
    await page.getByRole('button', { name: /ผูกบัญชีเข้าเซิร์ฟ/ }).click();
    await page.locator('.dashboard-shell, .hint.error').first().waitFor();
    const refused = page.locator('.hint.error');
    if (await refused.count()) assert.fail(`link refused: ${await refused.textContent()}`);
    const status = await fetch(`${API}/v1/discord/status`, { headers: { Authorization: `Bearer ${UNLINKED.token}` } }).then((r) => r.json());
    assert.equal(status.discordId, discordId);
    await view.assertNoViolations();
    await view.close();
  });

  it('the help dialog takes the focus and closes on Escape; "เปลี่ยนบัญชี" signs out', async () => {
    const { page, context } = await openWithToken(UNLINKED.token);
    await page.getByRole('button', { name: /วิธีรับรหัส/ }).click();
    const ok = page.getByRole('button', { name: 'เข้าใจแล้ว' });
    await ok.waitFor();
    assert.ok(await ok.evaluate((el) => el === document.activeElement));
    await shot(page, 'help');
    await page.keyboard.press('Escape');
    await ok.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'เปลี่ยนบัญชี' }).click();
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.token')), null);
    await context.close();
  });
});

describe('a stored session', () => {
  it('is restored straight to the dashboard, and signing out unlinks and returns to sign-in', async () => {
    const { page, context, api, errors } = await openWithToken(LINKED.token);
    await page.locator('.player-name', { hasText: 'RexHunter' }).waitFor();
    await page.getByText('1,250 Points').waitFor();
    assert.ok(!api.includes('GET /v1/login/start'));
    await shot(page, 'restored');

    await page.getByRole('button', { name: 'ออกจากระบบ' }).click();
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    assert.ok(api.includes('DELETE /v1/discord/link'));
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.token')), null);
    const status = await fetch(`${API}/v1/discord/status`, { headers: { Authorization: `Bearer ${LINKED.token}` } }).then((r) => r.json());
    assert.equal(status.linked, false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('revoked, it leads to the sign-in screen and is gone after a reload', async () => {
    await control('/test/token/revoke', { account: 'linked' });
    const { page, context, api } = await openWithToken(LINKED.token);
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    assert.ok(api.includes('GET /v1/me'));
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.token')), null);
    api.length = 0;
    await page.reload();
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    assert.ok(!api.includes('GET /v1/me'), 'no stored token is left to try');
    assert.equal(await page.locator('.dashboard-shell').count(), 0);
    await context.close();
  });

  it('stays on the dashboard when a refresh tick meets a revoked token', async () => {
    const { page, context, api } = await openWithToken(LINKED.token, { clock: true });
    await page.locator('.player-name', { hasText: 'RexHunter' }).waitFor();
    await control('/test/token/revoke', { account: 'linked' });
    api.length = 0;
    const fellBack = page.waitForRequest((req) => req.url() === `${API}/v1/status`);
    await page.clock.runFor(10_000);
    await fellBack;
    assert.ok(api.includes('GET /v1/me'), api.join(', '));
    assert.equal(await page.locator('.dashboard-shell').count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.token')), LINKED.token);
    await context.close();
  });
});

// A stand-in for the shell whose install command stays open until the test ends it, so that
// progress events can be delivered meanwhile.
function pendingInstallBridge() {
  const listeners = new Map();
  let nextId = 1;
  let finish;
  window.__update = {
    fire: (event, payload) => [...listeners.values()].filter((l) => l.event === event).forEach((l) => l.handler(payload)),
    fail: (text) => finish(text),
    installArgs: null
  };
  const answers = {
    get_launcher_version: () => '1.4.26',
    check_launcher_update: () => ({
      currentVersion: '1.4.26', updateAvailable: true, latestVersion: '1.5.0', downloadUrl: 'https://zoravin.example/l.exe',
      sha256: 'ab'.repeat(32), size: 52428800, notes: ''
    })
  };
  const op = () => Promise.resolve();
  window.__ZORAVIN__ = {
    version: '1.4.26',
    invoke(name, args) {
      if (name === 'install_launcher_update') {
        window.__update.installArgs = args;
        return new Promise((_, reject) => (finish = reject));
      }
      return name in answers ? Promise.resolve(answers[name]()) : Promise.reject(`command ${name} not found`);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: (id) => listeners.delete(id),
    emit() {},
    openUrl: () => Promise.resolve(),
    window: { label: 'main', minimize: op, close: op, startDragging: op, setSize: op, setPosition: op, setIgnoreCursorEvents: op }
  };
}

describe('the update screen', () => {
  it('shows the download with progress events, then the failure with skip', async () => {
    const context = await env.browser.newContext({ viewport: { width: 1440, height: 840 } });
    await context.addInitScript(pendingInstallBridge);
    const page = await context.newPage();
    const api = recordApi(page);
    await page.goto(env.server.url('/'));
    await page.getByText('กำลังอัปเดตโปรแกรมอัตโนมัติ').waitFor();
    await page.getByText('v1.4.26 → v1.5.0').waitFor();
    await page.waitForFunction(() => window.__update.installArgs !== null);
    const progress = (phase, done, percent) =>
      page.evaluate(([p, d, pc]) => window.__update.fire('launcher-update-progress', { phase: p, downloadedBytes: d, totalBytes: 52428800, percent: pc }), [phase, done, percent]);
    const bar = page.getByRole('progressbar');
    await progress('downloading', 1572864, 3);
    await page.getByText('1.5 MB / 50.0 MB (3%)').waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), '3');
    await progress('downloading', 26214400, 50);
    await page.getByText('25.0 MB / 50.0 MB (50%)').waitFor();
    assert.equal(await page.getByText('กำลังดาวน์โหลดโปรแกรมเวอร์ชันใหม่...').count(), 1);
    await shot(page, 'update-progress');
    await progress('verifying', 52428800, 100);
    await page.getByText('กำลังตรวจสอบความสมบูรณ์ของไฟล์ (SHA-256)...').waitFor();
    assert.ok(!api.includes('GET /v1/me') && !api.includes('GET /v1/status'), 'nothing else starts during the update');

    await page.evaluate(() => window.__update.fail('ไฟล์ที่ดาวน์โหลดไม่ตรงกับค่า SHA-256'));
    await page.getByText('อัปเดตอัตโนมัติไม่สำเร็จ').waitFor();
    await page.getByText('ไฟล์ที่ดาวน์โหลดไม่ตรงกับค่า SHA-256').waitFor();
    await page.getByRole('button', { name: 'ลองดาวน์โหลดอัปเดตใหม่' }).waitFor();
    await shot(page, 'update-error');
    await page.getByRole('button', { name: 'ข้ามเข้าใช้งานเวอร์ชันเดิมชั่วคราว' }).click();
    await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
    await context.close();
  });
});

describe('the overlay window', () => {
  it('without a stored token shows only the overlay page and asks the server nothing', async () => {
    const context = await env.browser.newContext();
    const page = await context.newPage();
    const api = recordApi(page);
    await page.clock.install();
    await page.goto(env.server.url('/?mode=ingame-overlay'));
    await page.locator('[data-overlay-page]').waitFor({ state: 'attached' });
    await page.clock.runFor(30_000);
    assert.equal(await page.locator('.launcher').count(), 0);
    assert.equal(await page.locator('.titlebar').count(), 0);
    assert.deepEqual(api, []);
    const backgrounds = await page.evaluate(() => [document.documentElement, document.body].map((el) => getComputedStyle(el).backgroundColor));
    assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    await context.close();
  });
});
