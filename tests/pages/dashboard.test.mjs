// The dashboard in Chromium against the stand-in community server, with a stand-in shell bridge
// answering the game commands: home, news, perks, the play flow in each game state, the join
// guide, the branch warning, the update check and the layout breakpoints.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, STAND_IN_API as API, holdPageTime, openPage, pauseClockNow, withStandIn } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const ONLINE = '76561198000000003.standin-online-c04b6f';
const NO_STEAM = 'ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม';

const EVRIMA = { steamInstalled: true, gameInstalled: true, isEvrima: true, branch: 'evrima', buildId: '18712345', updatePending: false, gameRunning: false };
const STATES = {
  notInstalled: { ...EVRIMA, gameInstalled: false, buildId: null },
  evrima: EVRIMA,
  legacy: { ...EVRIMA, isEvrima: false, branch: 'legacy' },
  updatePending: { ...EVRIMA, updatePending: true },
  running: { ...EVRIMA, gameRunning: true }
};
const NO_UPDATE = { currentVersion: '1.4.26', updateAvailable: false, latestVersion: '1.4.26', downloadUrl: '', sha256: '', size: 0, notes: '' };

const env = withStandIn();

/** The dashboard inside a stand-in shell, signed in with the token, the game in the given state. */
async function openDashboard({ token = LINKED, game = STATES.evrima, launch = { value: null }, update = NO_UPDATE, viewport, storage = {}, clock = false } = {}) {
  const commands = {
    get_launcher_version: { value: '1.4.26' },
    check_launcher_update: { value: update },
    check_the_isle_status: { value: game },
    launch_the_isle: launch,
    open_steam_the_isle_properties: { value: null },
    write_clipboard_text: { value: null }
  };
  const view = await openPage(env.browser, env.server.url('/'), { bridge: { commands }, viewport, clock });
  const { page } = view;
  await page.evaluate(([t, extra]) => {
    localStorage.setItem('zoravin.token', t);
    for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
  }, [token, storage]);
  await page.reload();
  await page.locator('.dashboard-shell').waitFor();
  await page.locator('.version-value', { hasText: game.isEvrima ? 'Evrima' : 'Legacy' }).waitFor();
  return view;
}

/** The game's state as the next status call reports it. */
const setGame = (page, game) => page.evaluate((g) => (window.__zoravinFake.commands.check_the_isle_status = { value: g }), game);
const invoked = async (view, name) => (await view.bridgeCalls()).filter((c) => c.kind === 'invoke' && c.name === name);
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `dashboard-${name}.png`) });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());

describe('home', () => {
  it('shows the sidebar, server, news and the account with its rank', async () => {
    const view = await openDashboard();
    const { page } = view;
    await page.locator('.player-name', { hasText: 'RexHunter' }).waitFor();
    const nav = page.getByRole('navigation', { name: 'เมนู Launcher' });
    assert.deepEqual(await nav.locator('.group-title').allInnerTexts(), ['เกาะ', 'ไดโนและของสะสม', 'ช่วยเหลือ', 'โปรแกรม']);
    assert.equal(await nav.getByRole('button').count(), 13);
    assert.equal(await nav.locator('[aria-current="page"]').getAttribute('data-section'), 'home');
    await nav.locator('.badge[title="เพื่อนออนไลน์ 3 คน"]').waitFor();
    assert.ok(await page.getByRole('heading', { name: 'ZORAVIN' }).evaluate((el) => el === document.activeElement));

    await page.locator('.tile-value', { hasText: '87 / 150' }).waitFor();
    assert.deepEqual(await page.locator('.tile-value').allInnerTexts(), ['ออนไลน์', '87 / 150', 'Gateway', 'Evrima']);
    assert.deepEqual(await page.locator('.news-card .card-title').allInnerTexts(), ['ล่าบอสประจำสัปดาห์', 'แพตช์ 0.19 ลงแล้ว']);

    const status = page.locator('.account-status');
    await page.locator('.rank-name', { hasText: 'VIP Gold' }).waitFor();
    assert.match(await status.getAttribute('class'), /has-vip/);
    assert.equal(await status.evaluate((el) => el.style.getPropertyValue('--rank-colour')), '#f5c542');
    assert.match(await status.getAttribute('title'), /^VIP Gold • ซื้อจากร้านค้า \(ถึง \d+ .+ \d{4}\)$/);
    await page.getByText('1,250 Points').waitFor();
    assert.equal(await text(page.locator('.version-value')), 'Evrima #18712345');
    assert.equal(await text(page.locator('.version-action')), '✓ อัปเดตล่าสุดแล้ว');
    await shot(page, 'home');

    await page.locator('.row-btn', { hasText: 'เติม Points' }).click();
    assert.equal(await nav.locator('[aria-current="page"]').getAttribute('data-section'), 'topup');
    await page.locator('.topup h2', { hasText: 'เติม Points' }).waitFor();
    await nav.getByRole('button', { name: 'แผนที่' }).click();
    assert.match(await page.locator('.dashboard-main').getAttribute('class'), /map-mode/);
    // The stand-in's avatar host does not resolve here: every avatar falls back to the page's own.
    await page.waitForFunction(() => [...document.querySelectorAll('img.avatar')].every((img) => img.src.endsWith('/dashboard/steam-avatar.svg')));
    await view.assertNoViolations();
    assert.deepEqual(view.errors.filter((e) => !/ERR_NAME_NOT_RESOLVED|ERR_INTERNET_DISCONNECTED/.test(e)), []);
    await view.close();
  });

  it('lists all news with filters, opens an article and its link through the shell', async () => {
    const view = await openDashboard();
    const { page } = view;
    await page.getByRole('button', { name: 'ดูทั้งหมด →' }).click();
    await page.getByRole('heading', { name: 'ข่าวสารและกิจกรรมทั้งหมด' }).waitFor();
    assert.equal(await page.locator('[aria-current="page"]').count(), 0, 'no entry is the current page during all-news');
    assert.match(await page.locator('.entry[data-section="home"]').getAttribute('class'), /active/);
    assert.equal(await text(page.locator('.count')), '3 รายการ • เรียงจากใหม่ไปเก่า');
    assert.deepEqual(await page.locator('.pill').allInnerTexts(), ['ทั้งหมด', 'กิจกรรม', 'อัปเดต', 'ประกาศ']);
    assert.equal(await page.locator('.newest').count(), 1);
    assert.ok((await page.locator('.news-item .date').first().innerText()).endsWith(' น.'));
    await page.locator('.pill', { hasText: 'อัปเดต' }).click();
    assert.deepEqual(await page.locator('.news-item .title').allInnerTexts(), ['แพตช์ 0.19 ลงแล้ว']);
    assert.equal(await page.locator('.newest').count(), 0);
    await shot(page, 'all-news');

    // Escape goes home; "see all" starts again from every badge.
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'ดูทั้งหมด →' }).click();
    assert.equal(await page.locator('.pill.active').innerText(), 'ทั้งหมด');

    await page.locator('.news-item', { hasText: 'ล่าบอสประจำสัปดาห์' }).click();
    const dialog = page.getByRole('dialog', { name: 'ล่าบอสประจำสัปดาห์' });
    await dialog.getByText('ทุกวันเสาร์ 20:00 น. รวมพลที่ Highland').waitFor();
    assert.equal(await dialog.getByRole('button', { name: /ดูข่าวทั้งหมด/ }).count(), 0, 'only offered on the home view');
    await dialog.getByRole('button', { name: 'เปิดลิงก์เพิ่มเติม ↗' }).click();
    await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.kind === 'openUrl'));
    assert.deepEqual((await view.bridgeCalls()).filter((c) => c.kind === 'openUrl').map((c) => c.url), ['https://discord.gg/zoravin']);
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'ZORAVIN' }).waitFor();

    // From home the article offers the whole list; a news item without a link offers none.
    await page.locator('.news-card', { hasText: 'แพตช์ 0.19 ลงแล้ว' }).click();
    const patch = page.getByRole('dialog', { name: 'แพตช์ 0.19 ลงแล้ว' });
    assert.equal(await patch.getByRole('button', { name: 'เปิดลิงก์เพิ่มเติม ↗' }).count(), 0);
    await patch.getByRole('button', { name: 'ดูข่าวทั้งหมด (3)' }).click();
    await page.getByRole('heading', { name: 'ข่าวสารและกิจกรรมทั้งหมด' }).waitFor();
    await view.close();
  });

  it('renders server text as text and ignores server colours that are not colours', async () => {
    const view = await openDashboard();
    const { page } = view;
    await page.route(API + '/v1/news', (route) =>
      route.fulfill({
        contentType: 'application/json',
        headers: { 'access-control-allow-origin': env.server.origin },
        body: JSON.stringify({ items: [{ id: 'x', title: '<img src=x onerror="window.__pwned=1">', badge: '<b>b</b>', publishedAt: '2027-01-01T00:00:00Z', image: 'preset:nope' }] })
      })
    );
    await page.getByRole('button', { name: 'ดูทั้งหมด →' }).click();
    await page.locator('.news-item .title', { hasText: '<img src=x' }).waitFor();
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    // A picture that fails to load switches to the landscape once.
    await page.waitForFunction(() => document.querySelector('.news-item img')?.getAttribute('src')?.endsWith('/dashboard/landscape.webp'));
    await view.close();
  });

  it('shows every row when the server repeats an id, also after a restart from the cache', async () => {
    const view = await openDashboard();
    const { page } = view;
    const cors = { 'access-control-allow-origin': env.server.origin };
    const news = [1, 2].map((n) => ({ id: 'same', title: `ข่าวซ้ำ ${n}`, badge: 'ข่าว', summary: '', content: '', publishedAt: '2027-01-01T00:00:00Z' }));
    await page.route(API + '/v1/news', (route) => route.fulfill({ contentType: 'application/json', headers: cors, body: JSON.stringify({ items: news }) }));
    await page.route(API + '/v1/ranks', async (route) => {
      const ranks = await (await route.fetch()).json();
      route.fulfill({ contentType: 'application/json', headers: cors,
        body: JSON.stringify({ ...ranks, shopOffers: [...ranks.shopOffers, ...ranks.shopOffers], passes: [...ranks.passes, ...ranks.passes] }) });
    });
    const bothCards = async () => {
      for (const n of [1, 2]) await page.locator('.news-card', { hasText: `ข่าวซ้ำ ${n}` }).waitFor();
    };
    await page.reload();
    await bothCards();
    await page.unroute(API + '/v1/news');
    await page.route(API + '/v1/news', (route) => route.abort());
    await page.reload();
    await bothCards();

    await page.getByRole('button', { name: 'ดูสิทธิพิเศษ' }).click();
    const dialog = page.getByRole('dialog', { name: 'สถานะบัญชีและสิทธิพิเศษ' });
    await dialog.locator('.offer').nth(5).waitFor();
    assert.equal(await dialog.locator('.offer').count(), 6);
    assert.equal(await dialog.locator('.passes li', { hasText: 'Garage Pass' }).count(), 2);
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);

    await page.getByRole('button', { name: 'ดูทั้งหมด →' }).click();
    await page.locator('.news-item .title').nth(1).waitFor();
    assert.deepEqual(await page.locator('.news-item .title').allInnerTexts(), ['ข่าวซ้ำ 1', 'ข่าวซ้ำ 2']);
    await view.close();
  });

  it('shows the perks and goes to the shop', async () => {
    const view = await openDashboard();
    const { page } = view;
    await page.locator('.rank-name', { hasText: 'VIP Gold' }).waitFor();
    await page.getByRole('button', { name: 'ดูสิทธิพิเศษ' }).click();
    const dialog = page.getByRole('dialog', { name: 'สถานะบัญชีและสิทธิพิเศษ' });
    await dialog.getByText('ยศ VIP ที่เปิดในเซิร์ฟเวอร์').waitFor();
    assert.deepEqual(await dialog.locator('.offer').allInnerTexts().then((l) => l.map((t) => t.replace(/\s+/g, ' '))), [
      'VIP Gold 300 Points / 30 วัน',
      'VIP Silver 100 Points / 7 วัน',
      'Legend 2,500 Points'
    ]);
    await dialog.locator('.passes li', { hasText: 'Garage Pass' }).getByText('ซิงค์จากยศ Discord • ถาวร').waitFor();
    await dialog.getByRole('button', { name: '↻ เช็กยศล่าสุด' }).click();
    await dialog.getByRole('button', { name: '↻ เช็กยศล่าสุด' }).waitFor();
    await shot(page, 'perks');
    await dialog.getByRole('button', { name: 'ไปซื้อยศที่ร้านค้า →' }).click();
    assert.equal(await dialog.count(), 0);
    assert.equal(await page.locator('[aria-current="page"]').getAttribute('data-section'), 'shop');
    await view.close();
  });
});

describe('play flow', () => {
  it('launches when not installed, opens the guide and keeps the grace for a second press', async () => {
    const view = await openDashboard({ game: STATES.notInstalled, clock: true });
    const { page } = view;
    assert.equal(await text(page.locator('.version-value')), 'Evrima');
    // Page time stands still until the game comes up: on a busy machine the steps below may take
    // longer than the grace itself, or than the copied marks' 2.4 s.
    await pauseClockNow(page);
    await page.getByRole('button', { name: /เล่นเกม/ }).click();
    const guide = page.getByRole('dialog', { name: 'กำลังเปิด The Isle : Evrima ผ่าน Steam' });
    await guide.waitFor();
    assert.deepEqual((await invoked(view, 'write_clipboard_text')).map((c) => c.args), [{ text: 'Zoravin' }]);
    assert.equal((await invoked(view, 'launch_the_isle')).length, 1);
    await guide.getByText('ชื่อเซิร์ฟเวอร์เป้าหมาย (87/150 คน • Gateway)').waitFor();
    await guide.getByRole('button', { name: '✓ คัดลอก "Zoravin" แล้ว' }).waitFor();
    await guide.getByRole('button', { name: 'คัดลอกชื่อเต็ม' }).click();
    await guide.getByRole('button', { name: '✓ คัดลอกชื่อเต็มแล้ว' }).waitFor();
    assert.deepEqual((await invoked(view, 'write_clipboard_text')).at(-1).args, { text: 'ZORAVIN | Evrima' });
    await guide.getByRole('checkbox').check();
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.hide_join_guide')), '1');
    await shot(page, 'join-guide');
    await guide.getByRole('button', { name: 'เข้าใจแล้ว' }).click();

    const play = page.locator('.play');
    assert.match(await play.getAttribute('class'), /is-launching/);
    assert.equal(await text(play), 'กำลังเปิดเกม... คัดลอก "Zoravin" แล้ว • คลิกดูวิธีเข้าเซิร์ฟ');
    await play.click();
    await guide.waitFor();
    assert.equal((await invoked(view, 'launch_the_isle')).length, 1, 'no second launch within the grace');

    // The game comes up: the next poll ends the grace.
    await page.keyboard.press('Escape');
    await setGame(page, STATES.running);
    await page.clock.resume();
    await page.locator('.play.is-running').waitFor();
    assert.equal(await text(play), 'เกมกำลังทำงาน คลิกคัดลอก "Zoravin" และดูวิธีเข้าเซิร์ฟ');
    await play.click();
    const running = page.getByRole('dialog', { name: 'เกมเปิดอยู่แล้ว • วิธีเข้าเซิร์ฟ Zoravin' });
    await running.waitFor();
    assert.equal(await running.getByRole('button', { name: 'เปิดผ่าน Steam อีกครั้ง' }).count(), 0);
    assert.equal((await invoked(view, 'launch_the_isle')).length, 1);
    await view.close();
  });

  it('shows the launch error in the guide; a hidden guide gives way to the toast', async () => {
    const failing = await openDashboard({ launch: { error: NO_STEAM } });
    await failing.page.getByRole('button', { name: /เล่นเกม/ }).click();
    await failing.page.getByRole('alert').getByText(`ไม่สามารถเรียกเปิดเกมอัตโนมัติ: ${NO_STEAM}`).waitFor();
    assert.doesNotMatch(await failing.page.locator('.play').getAttribute('class'), /is-launching/);
    await failing.close();

    const view = await openDashboard({ storage: { 'zoravin.hide_join_guide': '1' } });
    const { page } = view;
    await holdPageTime(page); // the toast stays until the test has used it
    await page.getByRole('button', { name: /เล่นเกม/ }).click();
    const toast = page.getByRole('status');
    await toast.getByText('เปิดเกมผ่าน Steam แล้ว • คัดลอก "Zoravin" ไว้ให้กด Ctrl+V ในช่องค้นหาแล้ว').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    await shot(page, 'toast');
    await toast.getByRole('button', { name: 'ดูวิธีเข้าเซิร์ฟ' }).click();
    await page.getByRole('dialog', { name: 'กำลังเปิด The Isle : Evrima ผ่าน Steam' }).waitFor();
    assert.equal(await toast.count(), 0);
    assert.ok(await page.getByRole('checkbox').isChecked());
    await view.close();
  });

  it('warns about the Legacy branch, re-checks and can launch anyway', async () => {
    const view = await openDashboard({ game: STATES.legacy, clock: true });
    const { page } = view;
    assert.equal(await text(page.locator('.version-value')), 'Legacy (ตัวเก่า)');
    // No status poll runs: only the warning's own re-check may pick up the switch to Evrima.
    await pauseClockNow(page);
    await page.getByRole('button', { name: /เล่นเกม/ }).click();
    const warning = page.getByRole('dialog', { name: 'ตรวจพบตัวเกมเป็นเวอร์ชัน Legacy (ตัวเก่า)' });
    await warning.waitFor();
    assert.equal((await invoked(view, 'launch_the_isle')).length, 0);
    await shot(page, 'branch-warning');
    await warning.getByRole('button', { name: 'เปิดหน้า The Isle ใน Steam' }).click();
    await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.name === 'open_steam_the_isle_properties'));
    await warning.getByRole('button', { name: '↻ เช็กอีกครั้ง' }).click();
    assert.ok(await warning.isVisible(), 'still Legacy: the warning stays');

    await warning.getByRole('button', { name: 'เปิดเกมต่อโดยไม่สลับ' }).click();
    await page.getByRole('dialog', { name: 'กำลังเปิด The Isle : Evrima ผ่าน Steam' }).waitFor();
    assert.equal((await invoked(view, 'launch_the_isle')).length, 1);
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: '⚠ สลับเป็น Evrima' }).click();
    await setGame(page, STATES.evrima);
    await warning.getByRole('button', { name: '↻ เช็กอีกครั้ง' }).click();
    await page.getByRole('status').getByText('ตรวจพบเวอร์ชัน Evrima แล้ว! กดเล่นเกมได้เลย').waitFor();
    assert.equal(await warning.count(), 0);
    await view.close();
  });

  it('opens Steam for a pending game update and hands a launcher update to the root page', async () => {
    const view = await openDashboard({ game: STATES.updatePending });
    const { page } = view;
    await page.getByRole('button', { name: '↻ รออัปเดต Steam' }).waitFor();
    await page.getByRole('button', { name: 'ตรวจสอบอัปเดต' }).click();
    await page.getByRole('status').getByText('พบอัปเดตใน Steam • เปิดหน้า The Isle ใน Steam ให้แล้ว').waitFor();
    assert.equal((await invoked(view, 'open_steam_the_isle_properties')).length, 1);

    await setGame(page, STATES.evrima);
    // The toast and the checked mark go after a few seconds of page time: it stands still, and
    // each check is moved through its shortest run (450 ms) by hand.
    await holdPageTime(page);
    const checkForUpdates = async () => {
      await page.getByRole('button', { name: 'ตรวจสอบอัปเดต' }).click();
      await page.clock.runFor(450);
    };
    await checkForUpdates();
    await page.getByRole('status').getByText('ตัวเกมเป็นเวอร์ชัน Evrima ล่าสุดแล้ว (Build #18712345)').waitFor();
    await page.getByText('✓ ตรวจสอบแล้ว').waitFor();

    await page.evaluate(() => {
      window.__zoravinFake.commands.check_launcher_update = {
        value: { currentVersion: '1.4.26', updateAvailable: true, latestVersion: '1.5.0', downloadUrl: 'https://127.0.0.1/z.exe', sha256: 'a'.repeat(64), size: 52428800, notes: '' }
      };
    });
    await checkForUpdates();
    // The root page installs it at once (the stand-in shell has no installer, so it fails).
    await page.getByText('อัปเดตอัตโนมัติไม่สำเร็จ').waitFor();
    assert.equal(await page.locator('.dashboard-shell').count(), 0);
    const [install] = await invoked(view, 'install_launcher_update');
    assert.deepEqual(install.args, { downloadUrl: 'https://127.0.0.1/z.exe', expectedSha256: 'a'.repeat(64), expectedSize: 52428800 });
    await view.close();
  });

  it('knows when the player is already on the server', async () => {
    const view = await openDashboard({ token: ONLINE, game: STATES.running });
    const { page } = view;
    await page.locator('.play.is-in-server').waitFor();
    assert.equal(await text(page.locator('.play-heading')), 'อยู่ในเซิร์ฟแล้ว');
    assert.equal(await page.locator('.play').getAttribute('title'), 'คุณกำลังออนไลน์อยู่ใน ZORAVIN | Evrima');
    await page.locator('.play').click();
    const guide = page.getByRole('dialog', { name: 'เข้าสู่เซิร์ฟเวอร์ Zoravin เรียบร้อยแล้ว' });
    await guide.getByText('ตรวจพบตัวละครของคุณออนไลน์อยู่ในเซิร์ฟเวอร์ ZORAVIN | Evrima แล้ว!').waitFor();
    assert.equal((await invoked(view, 'launch_the_isle')).length, 0);
    await shot(page, 'in-server');
    await view.close();
  });
});

describe('layout', () => {
  for (const [width, sidebar, stacked] of [
    [1440, 18.7, false],
    [900, 13, false],
    [600, null, true]
  ]) {
    it(`at ${width} px`, async () => {
      const view = await openDashboard({ viewport: { width, height: 800 } });
      const { page } = view;
      const box = await page.locator('.sidebar').boundingBox();
      const main = await page.locator('.dashboard-main').boundingBox();
      const em = await page.locator('.dashboard-shell').evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
      if (sidebar !== null) assert.ok(Math.abs(box.width - sidebar * em) < 1.5, `sidebar ${box.width}px, expected ${sidebar}em`);
      assert.equal(main.y >= box.y + box.height - 1, stacked);
      assert.equal(await page.locator('.brand').isVisible(), !stacked);
      await shot(page, `width-${width}`);
      await view.close();
    });
  }
});
