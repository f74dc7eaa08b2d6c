// The my-dino section in Chromium against the stand-in community server: a live dinosaur, a dead
// and a never-seen player, a ban, an elder, a species without a portrait file, and changes and
// failures picked up by the 5-second poll.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openSection, pauseClockNow, withStandIn } from './harness.mjs';

const ONLINE = '76561198000000003.standin-online-c04b6f';
const LINKED = '76561198000000001.standin-linked-7f3a9c';
const POLL_WAIT = { timeout: 8000 };

const env = withStandIn();
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `my-dino-${name}.png`), fullPage: true });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());
const dino = (body) => env.standIn.control('/test/dino', body);

async function openMyDino(token, options = {}) {
  const view = await openSection(env, 'my-dino', { token, bridge: {}, ...options });
  await view.page.getByRole('heading', { name: 'ไดโนของฉัน' }).waitFor();
  return view;
}

describe('my-dino page', () => {
  it('shows a live dinosaur: portrait, nearest place, vitals, quests with the filter and the inherited drawer', async () => {
    // server x/y are the map frame's y/x: this is Central Jungle
    await dino({ account: 'online', position: { x: 71000, y: -49000, z: 12345 } });
    const view = await openMyDino(ONLINE);
    const { page } = view;
    const overview = page.getByRole('region', { name: 'สรุปข้อมูลไดโนเสาร์' });
    await overview.waitFor();
    assert.equal(await text(page.locator('.state-pill')), 'ออนไลน์ในเซิร์ฟเวอร์');
    assert.equal(await text(page.locator('.play-time strong')), '103 ชม. 30 นาที');

    const portrait = overview.locator('.portrait img');
    await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await portrait.elementHandle());
    assert.deepEqual(await portrait.evaluate((img) => [new URL(img.src).pathname, img.naturalWidth, img.naturalHeight]), ['/dinos/Tyrannosaurus.webp', 720, 360]);
    assert.deepEqual(await overview.locator('.badge').allInnerTexts(), ['สายกินเนื้อ', '♂ เพศผู้']);
    assert.equal(await text(overview.locator('.thai-name')), 'ไทแรนโนซอรัส (ทีเร็กซ์)');
    assert.equal(await text(overview.locator('.stage')), 'เต็มวัย (Adult)');
    await overview.locator('.location', { hasText: '📍 ใกล้ Central Jungle (0 m) • สูง 123 ม.' }).waitFor();
    await shot(page, 'live-overview');

    const vitals = page.getByRole('region', { name: 'ค่าสถานะร่างกาย' });
    assert.equal(await vitals.locator('.mini.alert').count(), 1, 'blood at 86% is an alert, oxygen at 100% is not');
    assert.deepEqual(await vitals.locator('.tile.low .tile-head span').allInnerTexts(), ['น้ำ']);
    assert.equal(await vitals.locator('.tile.emerald').getAttribute('title'), 'พลังชีวิต: 8,190 / 9,000');
    const nutrition = page.getByRole('region', { name: 'โภชนาการ 3 หมู่' });
    assert.equal(await text(nutrition.locator('.verdict.perfect')), '✓ ครบ 3 หมู่');
    assert.deepEqual(await nutrition.locator('.n-pct').allInnerTexts(), ['30%', '85.5%', '—']);

    const tabs = page.getByRole('tablist', { name: 'ตัวกรองภารกิจ Prime Elder' });
    assert.deepEqual(await tabs.getByRole('tab').allInnerTexts(), ['ทั้งหมด (10)', 'ยังไม่ผ่าน (5)', 'สำเร็จแล้ว (5)']);
    assert.equal(await page.locator('.quest').count(), 10);
    assert.equal(await text(page.locator('.quest').first().locator('strong')), 'เข้าเขตอนุบาล (Sanctuary) ตอนวัยเด็ก');
    assert.equal(await text(page.locator('.goal')), '✓ ✓ ✓ ✓ ✓ ผ่านเกณฑ์ภารกิจ 5 / 5 ข้อแล้ว รอระบบซิงค์สถานะ Prime Elder จากเซิร์ฟเวอร์ สำเร็จ 5/10');
    await tabs.getByRole('tab', { name: 'ยังไม่ผ่าน (5)' }).click();
    assert.equal(await tabs.getByRole('tab', { name: 'ยังไม่ผ่าน (5)' }).getAttribute('aria-selected'), 'true');
    assert.deepEqual(await page.locator('.quest .quest-badge').allInnerTexts(), ['4', '5', '8', '9', '10']);
    assert.equal(await page.locator('.quest.done').count(), 0);

    assert.equal(await text(page.locator('.counter')), 'ใช้งาน 1 / 4 ช่อง');
    assert.deepEqual(await page.locator('.slot .status').allInnerTexts(), ['● ทำงาน', 'ว่าง', 'ว่าง', 'ว่าง']);
    const toggle = page.getByRole('button', { name: '🧬 สายเลือดสืบทอด 2 สกิล ▼' });
    await toggle.click();
    await page.getByRole('button', { name: '🧬 สายเลือดสืบทอด 2 สกิล ▲' }).waitFor();
    assert.deepEqual(await page.locator('.drawer .group-title').allInnerTexts(), ['พ่อแม่ (Parent)', 'สายเลือด Elder A']);
    assert.equal(await page.locator('.drawer .chip').first().getAttribute('title'), 'Hematophagy — เลีย/ดื่มเลือดเพื่อเติมน้ำและความอิ่มบางส่วน');
    await shot(page, 'live');

    await page.getByRole('button', { name: 'ดูในแผนที่' }).click();
    await page.locator('.dashboard-main[data-section="map"]').waitFor();
    await view.assertNoViolations();
    await view.close();
  });

  it('explains a dead and a never-seen player, and shows the last dinosaur of an offline one', async () => {
    const dead = await openMyDino(LINKED, { clock: true });
    await dead.page.getByText('ขณะนี้ตัวละครของคุณยังไม่ได้เกิดในเกาะ', { exact: false }).waitFor();
    // No poll from here on: a poll that picked up the new state first would take the empty card,
    // and its button, away before the click, and the button would not be what showed the state.
    await pauseClockNow(dead.page);
    assert.equal(await text(dead.page.locator('.state-pill')), 'รอเกิดตัวละคร');
    assert.match(await text(dead.page.locator('.last-seen')), /^ออนไลน์ล่าสุดเมื่อ \d+ .+ \d{4} เวลา \d\d:\d\d น\. • เวลาเล่นสะสม 103 ชม\. 30 นาที$/);
    await shot(dead.page, 'dead');

    // never seen: the first-time paragraph, no last-seen line, picked up by the check button
    await dino({ account: 'linked', state: 'never' });
    await dead.page.getByRole('button', { name: 'ตรวจสอบข้อมูลอีกครั้ง' }).click();
    await dead.page.getByText('เข้าเล่นในเซิร์ฟเวอร์ ZORAVIN และเกิดตัวละครไดโนเสาร์ครั้งแรก', { exact: false }).waitFor();
    assert.equal(await dead.page.locator('.empty').getAttribute('data-empty'), 'never');
    assert.equal(await dead.page.locator('.last-seen').count(), 0);
    assert.equal(await text(dead.page.locator('.play-time strong')), '0 นาที');
    await shot(dead.page, 'never');

    // alive but offline: the last dinosaur the server saw, with when it was last seen
    await dino({ account: 'linked', state: 'alive', position: { x: 71000, y: -49000 } });
    await dead.page.getByRole('button', { name: 'ตรวจสอบข้อมูลอีกครั้ง' }).click();
    await dead.page.locator('.state-pill[data-state="saved"]', { hasText: 'ตัวละครล่าสุด' }).waitFor();
    assert.match(await text(dead.page.locator('.location')), /^📍 ใกล้ Central Jungle \(0 m\) • ล่าสุด \d+ .+ \d{4} เวลา \d\d:\d\d น\.$/);
    await dead.assertNoViolations();
    await dead.close();
  });

  it('shows a ban with its reason as text, and an elder', async () => {
    await dino({ account: 'online', ban: { permanent: false, reason: '<b>โกง</b>', expiresAt: null }, prime: { isElder: true, completed: 7, blockedInfertile: true } });
    const view = await openMyDino(ONLINE);
    const { page } = view;
    const ban = page.locator('.ban');
    await ban.waitFor();
    assert.equal(await text(ban), 'บัญชีนี้ติดสถานะระงับการใช้งานในเซิร์ฟเวอร์ เหตุผล: <b>โกง</b> • สิ้นสุด ไม่ระบุเวลา');
    assert.equal(await ban.locator('b').count(), 0);

    await page.locator('.overview.prime-elder .portrait.is-prime').waitFor();
    assert.deepEqual(await page.locator('.overview .badge').allInnerTexts(), ['สายกินเนื้อ', '♂ เพศผู้', '👑 PRIME ELDER']);
    assert.equal(await text(page.locator('.stage')), 'Prime Elder');
    assert.equal(await page.locator('.goal').getAttribute('data-tone'), 'gold');
    assert.equal(await page.locator('.pip.gold').count(), 5);
    assert.deepEqual(await page.locator('.prime.elder-unlocked .warning').allInnerTexts(), ['หมายเหตุ: เคยติดสถานะเป็นหมันหลังปลดล็อก Prime Elder แล้ว']);
    await shot(page, 'elder-ban');

    await dino({ account: 'online', ban: { permanent: true } });
    await page.locator('.ban', { hasText: 'กรุณาติดต่อทีมงานผ่าน Discord • ถาวร' }).waitFor(POLL_WAIT);
    await view.assertNoViolations();
    await view.close();
  });

  it('falls back to the drawn portrait when a species has no portrait file', async () => {
    await dino({ account: 'online', species: 'Spinosaurus' });
    const view = await openSection(env, 'my-dino', { token: ONLINE, bridge: {} });
    const { page } = view;
    const portrait = page.locator('.portrait img');
    await portrait.waitFor();
    await page.waitForFunction((img) => img.getAttribute('src').startsWith('data:image/svg+xml') && img.naturalWidth > 0, await portrait.elementHandle());
    // the file was really asked for (the page server answers the page for it, no picture)
    const asked = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/dinos/Spinosaurus.webp')).length);
    assert.equal(asked, 1);
    assert.equal(await portrait.getAttribute('alt'), 'Spinosaurus');
    assert.equal(await page.locator('.overview .badge.diet').count(), 0);
    assert.equal(await page.locator('.thai-name').count(), 0);
    await shot(page, 'no-portrait');
    await view.close();
  });

  it('draws at most 20 pips for a goal count of 1e6 or 1e308, stays responsive and names the figures', async () => {
    let view;
    for (const [required, figure] of [[1e6, '1000000'], [1e308, '1e+308']]) {
      await dino({ account: 'online', prime: { required, total: required, completed: 3, eligible: false, isElder: false } });
      if (view) await view.page.getByRole('button', { name: 'รีเฟรช' }).click();
      else view = await openMyDino(ONLINE);
      const { page } = view;
      await page.locator('.rule', { hasText: `เงื่อนไข: ผ่านอย่างน้อย ${figure} จาก ${figure} ข้อ ก่อนโตถึง 75%` }).waitFor();
      assert.match(await text(page.locator('.goal-text')), new RegExp(`3 / ${figure.replace('+', '\\+')} ข้อ`));
      assert.equal(await page.locator('.pip').count(), 20);
      assert.equal(await page.locator('.pip.met').count(), 3);
      assert.equal(await page.getByRole('group', { name: `ความคืบหน้าเป้าหมายขั้นต่ำ ${figure} ข้อ` }).count(), 1);
      // the page still answers the player
      const done = page.getByRole('tab', { name: /^สำเร็จแล้ว/ });
      await done.click();
      assert.equal(await done.getAttribute('aria-selected'), 'true');
      await page.getByRole('tab', { name: /^ทั้งหมด/ }).click();
      await shot(page, `pips-${figure}`);
    }
    await view.close();
  });

  it('picks up a change and a failure on the next poll, keeping the last data', async () => {
    const view = await openMyDino(ONLINE);
    const { page } = view;
    await page.locator('.counter', { hasText: 'ใช้งาน 1 / 4 ช่อง' }).waitFor();
    await dino({ account: 'online', mutationSlots: { active: ['Hemomania', 'Nocturnal', 'None', 'Featherweight', 'Hydrodynamic'] } });
    await page.locator('.counter', { hasText: 'ใช้งาน 4 / 4 ช่อง' }).waitFor(POLL_WAIT);
    assert.equal(await page.locator('.slot').count(), 5);

    await env.standIn.control('/test/fault', { path: '/v1/dino', kind: 'not-json', status: 503 });
    await page.getByRole('alert').filter({ hasText: 'ดึงข้อมูลไดโนเสาร์ไม่สำเร็จ (HTTP 503)' }).waitFor(POLL_WAIT);
    assert.equal(await page.locator('.slot').count(), 5, 'the last data stays');
    await shot(page, 'failure');
    await env.standIn.control('/test/fault', {}, 'DELETE');
    await page.getByRole('button', { name: 'รีเฟรช' }).click();
    await page.getByRole('alert').waitFor({ state: 'detached', timeout: 8000 });
    await view.close();
  });
});
