// The party section in Chromium against the stand-in community server: the seeded party with a
// leader, an admin, offline members and one without a dinosaur, the empty states, the Discord
// switch and its failure, and refresh failures (a background poll stays silent, a forced one shows).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openSection, pauseClockNow, withStandIn } from './harness.mjs';

const ONLINE = '76561198000000003.standin-online-c04b6f';
const LINKED = '76561198000000001.standin-linked-7f3a9c';
const env = withStandIn();
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `party-${name}.png`), fullPage: true });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());

async function openParty(token, options = {}) {
  const view = await openSection(env, 'party', { token, bridge: {}, ...options });
  await view.page.getByRole('heading', { name: 'ปาร์ตี้ในเกม (GROUP)' }).waitFor();
  return view;
}

describe('party page', () => {
  it('shows the seeded party: roles, last seen, a member without a dinosaur, dials and safe avatars', async () => {
    await env.standIn.control('/test/clock', { freeze: true });
    const { page } = await openParty(ONLINE);
    const cards = page.locator('.card');
    await cards.nth(4).waitFor();
    assert.deepEqual(await cards.locator('.name').allInnerTexts(), ['SwampQueen', 'NestGuard', 'RaptorRay', 'HornBreaker', 'EggSitter']);
    assert.equal(await text(page.locator('.count strong')), '5 คน');
    assert.equal(await text(cards.nth(0).locator('.role')), '👑 หัวหน้าปาร์ตี้');
    assert.equal(await text(cards.nth(1).locator('.role')), '★ รองหัวหน้า');
    assert.equal(await cards.nth(2).locator('.role').count(), 0);
    assert.equal(await text(cards.nth(0).locator('.seen')), '● ออนไลน์ในเซิร์ฟเวอร์');
    assert.equal(await text(cards.nth(3).locator('.seen')), 'ออนไลน์เมื่อ 3 ชั่วโมงก่อน');
    assert.equal(await text(cards.nth(4).locator('.dino-box')), 'ยังไม่พบข้อมูลตัวละครไดโนเสาร์ในเซิร์ฟเวอร์');
    assert.equal(await text(cards.nth(3).locator('.dial')), 'ออฟไลน์ ยังไม่สามารถคำนวณระยะได้');
    assert.equal(await text(cards.nth(0).locator('.hp')), '880 / 1,000 HP (88%)');
    assert.equal(await cards.nth(0).getByRole('progressbar', { name: 'เลือดของ SwampQueen' }).getAttribute('aria-valuenow'), '88');
    const dial = cards.nth(0).locator('.dial');
    assert.equal(await text(dial.locator('.head-mark')), 'หน้า');
    assert.match(await text(dial.locator('.distance')), /^\d+\.\d\d km$/);
    assert.match(await dial.getAttribute('title'), /^หันไปทาง\S+ \([\d.]+°\) • ทิศแผนที่ (N|NE|E|SE|S|SW|W|NW) \(\S+\)$/);
    // the stand-in's avatars are plain http: only https pictures are loaded
    const avatars = await cards.locator('.avatar').evaluateAll((imgs) => imgs.map((i) => new URL(i.src).pathname));
    assert.ok(avatars.every((p) => p.endsWith('/dashboard/steam-avatar.svg')), avatars.join());

    const bar = page.locator('.player-bar');
    assert.equal(await bar.getAttribute('class').then((c) => c.includes('online')), true);
    assert.equal(await text(bar.locator('.player-status')), 'อยู่ในเซิร์ฟเวอร์ อยู่ในปาร์ตี้');
    assert.equal(await text(bar.locator('.nav-note')), '↑ ลูกศรชี้ตามทิศหน้าตัวละครของคุณ');
    assert.equal(await text(bar.locator('.discord-pill')), 'Discord: alphatrike');
    await shot(page, 'seed');
  });

  it('shows the three empty states', async () => {
    const { page } = await openParty(LINKED);
    let patch = { friends: [] };
    await page.route('**/v1/party*', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      await route.fulfill({ response: res, json: { ...body, ...patch, me: { ...body.me, ...patch.me } } });
    });
    const empty = page.locator('.empty');
    const again = page.getByRole('button', { name: '↻ ตรวจสอบสถานะปาร์ตี้อีกครั้ง' });
    const states = [
      [{ friends: [] }, 'ยังไม่ได้เข้าเล่นในเซิร์ฟเวอร์', 'offline'],
      [{ friends: [], inGroup: false, me: { online: true, hasYaw: false } }, 'ยังไม่ได้อยู่ในปาร์ตี้ในเกม (TAB → GROUP)', 'solo'],
      [{ friends: [], inGroup: true, me: { online: true, hasYaw: false } }, 'อยู่ในปาร์ตี้แล้ว รอสมาชิกคนอื่นเข้าร่วมกลุ่ม', 'in-group']
    ];
    for (const [next, heading, name] of states) {
      patch = next;
      await again.or(page.getByRole('button', { name: 'รีเฟรช' })).first().click();
      await empty.locator('h3', { hasText: heading }).waitFor();
      await shot(page, `empty-${name}`);
    }
    assert.equal(await text(page.locator('.player-status')), 'อยู่ในเซิร์ฟเวอร์ อยู่ในปาร์ตี้');
    assert.equal(await text(page.locator('.nav-note')), '↑ ลูกศรอ้างอิงทิศเหนือของแผนที่ (N)');
  });

  it('hides Discord on the server, and flips back with the error when saving fails', async () => {
    const { page } = await openParty(ONLINE, { clock: true });
    const toggle = page.locator('.switch');
    await page.locator('.card').first().waitFor();
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    await toggle.click();
    await page.locator('.discord-pill.hidden', { hasText: 'ซ่อน Discord จากปาร์ตี้' }).waitFor();
    await page.locator('.switch[aria-pressed="false"]:not([disabled])', { hasText: 'ซ่อน Discord ในปาร์ตี้' }).waitFor();
    const stored = await fetch(`${env.standIn.api}/v1/party`, { headers: { Authorization: `Bearer ${ONLINE}` } }).then((r) => r.json());
    assert.equal(stored.me.showDiscord, false);

    // No background poll from here on: a good one clears the error before it could be read.
    await pauseClockNow(page);
    await env.standIn.control('/test/fault', { method: 'POST', path: '/v1/party/privacy', status: 503 });
    await toggle.click();
    await page.locator('.party-page [role="alert"]').waitFor();
    assert.equal(await text(page.locator('.party-page [role="alert"]')), 'ข้อผิดพลาดจำลอง (HTTP 503)');
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    assert.equal(await text(toggle), 'ซ่อน Discord ในปาร์ตี้');
    await shot(page, 'privacy-failed');
  });

  it('keeps a failing background poll silent and shows a failing forced refresh', async () => {
    const { page } = await openParty(ONLINE);
    await page.locator('.card').first().waitFor();
    await env.standIn.control('/test/fault', { method: 'GET', path: '/v1/party', status: 503 });
    await page.waitForResponse((r) => r.url().includes('/v1/party') && r.status() === 503, { timeout: 8000 });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.party-page [role="alert"]').count(), 0);
    assert.equal(await page.locator('.card').count(), 5, 'the previous party stays');
    await page.getByRole('button', { name: 'รีเฟรช' }).click();
    await page.locator('.party-page [role="alert"]').waitFor();
    assert.ok((await text(page.locator('.party-page [role="alert"]'))).length > 0);
    await shot(page, 'forced-failed');
  });
});
