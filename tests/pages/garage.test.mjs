// The garage page in Chromium against the stand-in community server: park, restore, cancel and
// item use end to end. The page's timers run on Playwright's paused clock and the stand-in's
// in-game wait on its own frozen test clock, moved together so nothing waits a real minute.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openPage, pauseClockNow, withStandIn } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const ONLINE = '76561198000000003.standin-online-c04b6f';
const GAME = { steamInstalled: true, gameInstalled: true, isEvrima: true, branch: 'evrima', buildId: '18712345', updatePending: false, gameRunning: false };
const NO_UPDATE = { currentVersion: '1.4.26', updateAvailable: false, latestVersion: '1.4.26', downloadUrl: '', sha256: '', size: 0, notes: '' };

const env = withStandIn();

const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `garage-${name}.png`), fullPage: true });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());

/** The dashboard signed in with the token, on the garage's tab, the page clock paused. */
async function openGarage({ token = ONLINE, tab = 'dinos' } = {}) {
  const commands = {
    get_launcher_version: { value: '1.4.26' },
    check_launcher_update: { value: NO_UPDATE },
    check_the_isle_status: { value: GAME },
    write_clipboard_text: { value: null }
  };
  await env.standIn.control('/test/clock', { freeze: true });
  const view = await openPage(env.browser, env.server.url('/'), { bridge: { commands } });
  const { page } = view;
  await page.clock.install();
  await page.evaluate((t) => localStorage.setItem('zoravin.token', t), token);
  await page.reload();
  await page.locator('.dashboard-shell').waitFor();
  await pauseClockNow(page, 2_000);
  await page.locator('nav [data-section="garage"]').click();
  await page.locator('.garage-page .counter', { hasText: 'ตัว' }).waitFor();
  await page.locator('.tab[data-tab="items"] .counter', { hasText: /^[1-9]\d* ชิ้น$/ }).waitFor();
  if (tab === 'dinos') await page.locator('.tab[data-tab="dinos"]').click();
  return view;
}

/**
 * Moves the stand-in's wait and the page's clock on together (the page's timers and polls run),
 * then refreshes once so the newest state is read at the page's new time.
 */
async function advance(page, seconds) {
  await env.standIn.control('/test/clock', { advanceSec: seconds });
  await page.clock.runFor(seconds * 1_000);
  const refresh = page.locator('.garage-header .refresh');
  await refresh.click();
  await refresh.filter({ hasText: 'รีเฟรช' }).waitFor();
}

const pill = (page) => page.locator('.garage-header .pill').first();
const card = (page, species) => page.locator('.dino-tab .card', { hasText: species });
const feedback = (page) => page.locator('.garage-page .feedback');
const control = (body) => env.standIn.control('/test/garage', body);

async function startPark(page) {
  await page.locator('.dock .park', { hasText: 'เก็บเข้าคลังไดโน' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('heading', { name: '📥 เก็บ Tyrannosaurus เข้าคลังไดโน' }).waitFor();
  await dialog.locator('.confirm').click();
  await page.locator('.pending-banner').waitFor();
  assert.equal(await page.getByRole('dialog').count(), 0);
}

describe('dino garage', () => {
  it('a park counts down, executes without a cancel, shows its notice once and puts the cooldown on every button', async () => {
    const view = await openGarage();
    const { page } = view;
    await startPark(page);
    await advance(page, 18);
    await page.locator('.pending-banner strong', { hasText: 'กำลังเตรียมเก็บ Tyrannosaurus เข้าคลัง • ยืนนิ่งอีก 42 วินาที' }).waitFor();
    assert.equal(await text(pill(page)), '🧍 ยืนนิ่งในเกมอีก 42 วินาที');
    assert.equal(await page.locator('.pending-banner .bar span').evaluate((el) => el.style.width), '30%');
    assert.equal(await text(page.locator('.dock .park')), 'รอยืนนิ่ง 42 วินาที');
    for (const button of await page.locator('.card .take-out').all()) {
      assert.equal(await text(button), '🧍 รอยืนนิ่ง 42 วินาที');
      assert.ok(await button.isDisabled());
    }
    assert.match(await text(page.locator('.pending-banner')), /กรุณายืนอยู่นิ่งๆ ในเกมครบ 60 วินาที และห้ามขยับตัวเกิน 5 เมตร/);
    await shot(page, 'park-waiting');

    await advance(page, 42);
    await page.locator('.pending-banner .badge', { hasText: 'กำลังดำเนินการ...' }).waitFor();
    assert.equal(await text(page.locator('.pending-banner strong')), 'กำลังเตรียมเก็บ Tyrannosaurus เข้าคลัง • ยืนนิ่งอีก สักครู่...');
    assert.equal(await page.locator('.pending-banner .cancel').count(), 0);
    await shot(page, 'park-executing');

    await advance(page, 3);
    await feedback(page).filter({ hasText: '✓ เก็บ Tyrannosaurus เข้าคลังไดโนเรียบร้อยแล้ว' }).waitFor();
    assert.equal(await page.locator('.pending-banner').count(), 0);
    assert.equal(await text(pill(page)), '⏳ ติดคูลดาวน์การใช้งานคลัง 2 นาที');
    await card(page, 'Tyrannosaurus').waitFor();
    for (const button of await page.locator('.card .take-out').all()) {
      assert.equal(await text(button), '⏳ คูลดาวน์ 2 นาที');
    }
    assert.equal(await text(page.locator('.cooldown-banner .badge')), '2 นาที');
    await shot(page, 'park-done');

    // The same notice on the next polls is not shown again.
    await page.locator('.feedback-close').click();
    await advance(page, 13);
    await page.locator('.cooldown-banner .badge', { hasText: '1 นาที 47 วินาที' }).waitFor();
    await page.waitForTimeout(300);
    assert.equal(await feedback(page).count(), 0);
    await view.assertNoViolations();
    await view.close();
  });

  it('a restore swaps the live dinosaur for the stored one', async () => {
    const view = await openGarage();
    const { page } = view;
    await card(page, 'Allosaurus').locator('.take-out').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('heading', { name: '📤 นำ Allosaurus ออกไปเล่นในเกม' }).waitFor();
    assert.match(await text(dialog.locator('.warn')), /^⚠ ขณะนี้คุณมีตัวละคร Tyrannosaurus \(82\.0%\) อยู่ในเกม/);
    await shot(page, 'restore-dialog');
    await dialog.locator('.confirm').click();
    await page.locator('.pending-banner strong', { hasText: 'กำลังเตรียมสลับตัวเป็น Allosaurus • ยืนนิ่งอีก 60 วินาที' }).waitFor();
    await advance(page, 60);
    await page.locator('.pending-banner .badge', { hasText: 'กำลังดำเนินการ...' }).waitFor();
    await advance(page, 4);
    await feedback(page).filter({ hasText: 'สลับตัวเป็น Allosaurus เรียบร้อยแล้ว' }).waitFor();
    assert.equal(await text(page.locator('.dock .dock-species')), 'Allosaurus');
    await card(page, 'Tyrannosaurus').waitFor();
    assert.equal(await card(page, 'Allosaurus').count(), 0);
    await view.close();
  });

  it('cancels during the wait; the cancel shows once', async () => {
    const view = await openGarage();
    const { page } = view;
    await startPark(page);
    await advance(page, 10);
    await page.locator('.pending-banner .cancel').click();
    await feedback(page).filter({ hasText: '⚠ ยกเลิกรายการแล้ว' }).waitFor();
    assert.equal(await page.locator('.pending-banner').count(), 0);
    await advance(page, 4);
    assert.equal(await text(feedback(page)), '⚠ ยกเลิกรายการแล้ว ✕');
    assert.equal(await text(page.locator('.dock .park')), 'เก็บเข้าคลังไดโน');
    await view.close();
  });

  it('a player who moves during the wait gets the failure notice', async () => {
    const view = await openGarage();
    const { page } = view;
    await startPark(page);
    await control({ account: 'online', moved: true });
    await advance(page, 2);
    await feedback(page).filter({ hasText: '⚠ ตรวจพบการขยับตัวเกิน 5 เมตร ยกเลิกการเก็บไดโนเสาร์แล้ว' }).waitFor();
    assert.equal(await page.locator('.pending-banner').count(), 0);
    await view.close();
  });

  it('a refused park whose text names a cooldown starts the countdown on every button', async () => {
    const view = await openGarage();
    const { page } = view;
    await control({ account: 'online', cooldownTextOnly: true, cooldownSec: 300 });
    await page.locator('.dock .park').click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('.confirm').click();
    await dialog.locator('.error', { hasText: '⚠ ติดคูลดาวน์การใช้งานคลัง 5 นาที' }).waitFor();
    assert.equal(await text(dialog.locator('.confirm')), '⏳ รอคูลดาวน์ 5 นาที');
    assert.ok(await dialog.locator('.confirm').isDisabled());
    await shot(page, 'park-refused-cooldown');
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await text(page.locator('.dock .park')), 'ติดคูลดาวน์ 5 นาที');
    assert.equal(await text(card(page, 'Stegosaurus').locator('.take-out')), '⏳ คูลดาวน์ 5 นาที');
    await page.getByRole('button', { name: 'ดูสเตตัสเต็ม' }).click();
    await page.locator('main[data-section="my-dino"]').waitFor();
    await view.close();
  });

  it('a full garage warns but lets the park go to the server; a listed dinosaur cannot be taken out', async () => {
    await control({ account: 'online', full: true, listed: 'gd-1' });
    const view = await openGarage();
    const { page } = view;
    const dinoTab = page.locator('.tab[data-tab="dinos"]');
    assert.match(await dinoTab.getAttribute('class'), /is-full/);
    assert.equal(await text(dinoTab.locator('.counter')), '2 / 2 ตัว');
    assert.match(await text(dinoTab.locator('.sub')), / • เต็มแล้ว$/);

    const listed = card(page, 'Stegosaurus');
    assert.equal(await text(listed.locator('.take-out')), 'ติดประกาศขาย');
    assert.ok(await listed.locator('.take-out').isDisabled());
    await listed.locator('.listed', { hasText: 'กำลังวางขาย' }).waitFor();
    await listed.getByRole('button', { name: 'ดูรายละเอียด' }).click();
    const detail = page.getByRole('dialog');
    await detail.getByText('⚡ สกิลกลายพันธุ์ (Active 1/4 ช่อง)').waitFor();
    assert.equal(await detail.locator('.dialog-footer button').count(), 1);
    await shot(page, 'detail-listed');
    await detail.getByRole('button', { name: 'ปิดหน้าต่าง' }).click();

    await page.locator('.dock .park').click();
    const park = page.getByRole('dialog');
    assert.equal(await text(park.locator('.warn')), '⚠ ช่องเก็บในคลังไดโนของคุณเต็มแล้ว (2 / 2 ตัว) — แนะนำให้นำไดโนเสาร์ตัวเดิมออกจากคลังก่อนฝากตัวใหม่');
    assert.ok(await park.locator('.confirm').isEnabled());
    await park.locator('.confirm').click();
    await park.locator('.error', { hasText: '⚠ คลังไดโนเสาร์เต็มแล้ว' }).waitFor();
    await shot(page, 'park-full');
    await view.close();
  });
});

describe('item storage', () => {
  it('a voucher is used while offline, its wallet reaches the dashboard; a carcass needs the game', async () => {
    const view = await openGarage({ token: LINKED, tab: 'items' });
    const { page } = view;
    const voucher = page.locator('.item-tab .card[data-stack="rank:vip_silver_7"]');
    const carcass = page.locator('.item-tab .card[data-stack="carcass:carcass_small"]');
    assert.equal(await text(carcass.locator('.use')), 'ต้องอยู่ในเกม');
    assert.ok(await carcass.locator('.use').isDisabled());
    assert.equal(await voucher.evaluate((el) => el.style.getPropertyValue('--item-colour')), '#cbd5e1');
    await shot(page, 'items-offline');

    await voucher.locator('.use', { hasText: '⚡ กดเปิดใช้ยศ' }).click();
    const dialog = page.getByRole('dialog');
    assert.match(await text(dialog.locator('.rows')), /คงเหลือในคลังไอเทม 1 → 0 ชิ้น ผลของการใช้งาน เปิดรับ\/ต่ออายุยศ VIP Silver \(7 วัน\) เข้า Discord ทันที/);
    await dialog.locator('.confirm').click();
    await feedback(page).filter({ hasText: '✓ ใช้งาน บัตรยศ VIP Silver สำเร็จแล้ว!' }).waitFor();
    assert.equal(await voucher.count(), 0);
    assert.equal(await text(page.locator('.tab[data-tab="items"] .counter')), '2 ชิ้น');

    await page.locator('nav [data-section="home"]').click();
    await page.getByText('1,260 Points').waitFor();
    await view.close();
  });

  it('an item use answered with a malformed wallet leaves the dashboard balance as it was', async () => {
    const view = await openGarage({ token: LINKED, tab: 'items' });
    const { page } = view;
    await page.route('**/v1/inventory/use', async (route) => {
      const res = await route.fetch();
      await route.fulfill({ response: res, json: { ...(await res.json()), wallet: { balance: '9' } } });
    });
    await page.locator('.item-tab .card[data-stack="rank:vip_silver_7"] .use').click();
    await page.getByRole('dialog').locator('.confirm').click();
    await feedback(page).filter({ hasText: '✓ ใช้งาน บัตรยศ VIP Silver สำเร็จแล้ว!' }).waitFor();
    await page.locator('nav [data-section="home"]').click();
    // the balance before the use, or the server's own after a refresh; never the malformed one
    assert.match(await text(page.locator('.account-card .balance-value')), /^1,2[56]0 Points$/);
    await view.close();
  });

  it('a stack quantity sent as text reads the same on the card, in the use dialog and in the totals', async () => {
    await env.standIn.control('/test/clock', { freeze: true });
    const view = await openPage(env.browser, env.server.url('/'), { bridge: {} });
    const { page } = view;
    await page.route('**/v1/garage*', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      for (const item of body.inventory) item.quantity = String(item.quantity + 2);
      delete body.inventoryTotalPieces;
      await route.fulfill({ response: res, json: body });
    });
    await page.evaluate((t) => localStorage.setItem('zoravin.token', t), LINKED);
    await page.reload();
    await page.locator('nav [data-section="garage"]').click();
    await page.locator('.tab[data-tab="items"]').click();
    const voucher = page.locator('.item-tab .card[data-stack="rank:vip_silver_7"]');
    await voucher.locator('.qty', { hasText: 'x3 ชิ้น' }).waitFor();
    assert.match(await text(voucher), /คงเหลือในคลัง 3 ชิ้น/);
    const pieces = await page.locator('.item-tab .card .qty').allInnerTexts();
    const total = pieces.reduce((n, t) => n + Number(/x(\d+)/.exec(t)[1]), 0);
    assert.equal(await text(page.locator('.tab[data-tab="items"] .counter')), `${total} ชิ้น`);
    await voucher.locator('.use').click();
    assert.match(await text(page.getByRole('dialog').locator('.rows')), /คงเหลือในคลังไอเทม 3 → 2 ชิ้น/);
    await view.close();
  });

  it('a carcass used with a live dinosaur counts its stack cooldown down on the card', async () => {
    const view = await openGarage({ tab: 'items' });
    const { page } = view;
    const carcass = page.locator('.item-tab .card[data-stack="carcass:carcass_small"]');
    await carcass.locator('.use', { hasText: '⚡ กดใช้งาน' }).click();
    const dialog = page.getByRole('dialog');
    assert.match(await text(dialog.locator('.rows')), /ตัวละครที่จะเรียกซากให้ Tyrannosaurus \(82\.0%\) รายละเอียดซาก พันธุ์ Dryosaurus • โต 50% • ด้านหน้า 4 ม\./);
    await dialog.locator('.confirm').click();
    await carcass.locator('.use', { hasText: '⏳ รอ 5 นาที' }).waitFor();
    assert.equal(await text(carcass.locator('.qty')), 'x1 ชิ้น');
    await page.clock.runFor(1_000);
    await carcass.locator('.use', { hasText: '⏳ รอ 4 นาที 59 วิ' }).waitFor();
    await shot(page, 'items-stack-cooldown');
    await page.getByRole('button', { name: 'ไปซื้อไอเทมที่ร้านค้า' }).click();
    await page.locator('main[data-section="shop"]').waitFor();
    await view.close();
  });

  it('no room in front keeps the piece; a spawner that is not ready blocks only in-game goods', async () => {
    await control({ account: 'online', noRoom: true });
    const view = await openGarage({ tab: 'items' });
    const { page } = view;
    const carcass = page.locator('.item-tab .card[data-stack="carcass:carcass_small"]');
    await carcass.locator('.use').click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('.confirm').click();
    await dialog.locator('.error', { hasText: '⚠ พื้นที่ด้านหน้าตัวละครวางไม่ได้ ไอเทมยังอยู่ในคลังครบ' }).waitFor();
    await shot(page, 'items-no-room');
    await dialog.getByRole('button', { name: 'ยกเลิก' }).click();
    assert.equal(await text(carcass.locator('.qty')), 'x2 ชิ้น');

    await control({ account: 'online', noRoom: false, spawnerReady: false });
    await page.locator('.garage-header .refresh').click();
    await carcass.locator('.use', { hasText: 'เซิร์ฟเตรียมพร้อม...' }).waitFor();
    assert.ok(await carcass.locator('.use').isDisabled());
    assert.ok(await page.locator('.item-tab .card[data-stack="rank:vip_silver_7"] .use').isEnabled());
    await view.close();
  });
});
