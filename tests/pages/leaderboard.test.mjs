// The leaderboard page in Chromium against the stand-in: the own banner and row, avatar
// fallbacks, a search by part of a SteamID, and a species switch that overtakes a slow answer.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, STAND_IN_API, openSection, withStandIn } from './harness.mjs';

const env = withStandIn();
const LINKED = '76561198000000001.standin-linked-7f3a9c';
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `leaderboard-${name}.png`), fullPage: true });

async function entriesFor(species) {
  const res = await fetch(`${STAND_IN_API}/v1/leaderboard?species=${species}`, { headers: { Authorization: `Bearer ${LINKED}` } });
  return (await res.json()).entries;
}

/** "steamId #place" of each table row. */
const tableRows = (page) =>
  page.locator('tbody tr').evaluateAll((rows) => rows.map((r) => `${r.dataset.steamId} ${r.querySelector('.rank').textContent}`));

describe('leaderboard page', () => {
  it('shows the podium, the own banner and row, and replaces missing or broken avatars', async () => {
    const view = await openSection(env, 'leaderboard', { bridge: {} });
    const { page } = view;
    await page.locator('tbody tr').first().waitFor();
    assert.equal(await page.locator('.podium .place').count(), 3);
    assert.deepEqual(await page.locator('.podium .medal').allInnerTexts(), ['🥇 อันดับ 1', '🥈 อันดับ 2', '🥉 อันดับ 3']);

    const me = page.locator('tr.me-row');
    assert.equal(await me.getAttribute('data-steam-id'), '76561198000000001');
    const place = (await me.locator('.rank').innerText()).trim();
    assert.equal(await page.locator('.own.ranked .own-rank').innerText(), `อันดับ ${place}`);
    assert.equal(await page.locator('.own .own-line').innerText(), 'สถิติสะสมรวมทุกสายพันธุ์ของคุณในเซิร์ฟเวอร์');

    // no avatar, an avatar that fails to load and one that is no web address all show the default
    const avatarOf = (id) => page.locator(`tr[data-steam-id="${id}"] img`);
    for (const id of ['76561198000000015', '76561198000000016', '76561198000000012']) {
      await page.waitForFunction((el) => el.complete && el.naturalWidth > 0 && el.src.endsWith('/dashboard/steam-avatar.svg'), await avatarOf(id).elementHandle());
    }
    assert.match(await avatarOf('76561198000000011').getAttribute('src'), /^http:\/\/127\.0\.0\.1:8787\/avatars\/SwampQueen\.svg$/);
    await shot(page, 'all');

    // sorting by the server's rank never asks the server again
    await page.getByRole('group', { name: 'เรียงลำดับตาม' }).getByRole('button', { name: 'อันดับเซิร์ฟ' }).click();
    const all = await entriesFor('');
    assert.deepEqual(await tableRows(page), all.map((e) => `${e.steamId} #${e.rank}`));
    await view.assertNoViolations();
    await view.close();
  });

  it('finds a player by part of a SteamID, keeping the place and hiding the podium', async () => {
    const view = await openSection(env, 'leaderboard');
    const { page } = view;
    await page.locator('tbody tr').first().waitFor();
    const before = await tableRows(page);
    const row = before.find((r) => r.startsWith('76561198000000015 '));
    await page.getByPlaceholder('ค้นหาชื่อผู้เล่น...').fill('00000015');
    await page.locator('tbody tr').nth(1).waitFor({ state: 'detached' });
    assert.deepEqual(await tableRows(page), [row]);
    assert.equal(await page.locator('.podium').count(), 0);
    await shot(page, 'search');

    await page.getByPlaceholder('ค้นหาชื่อผู้เล่น...').fill('nobody here');
    await page.getByText('ไม่พบผู้เล่นที่ตรงกับ "nobody here"').waitFor();
    await page.getByRole('button', { name: 'แสดงรวมทุกสายพันธุ์' }).click();
    assert.equal((await tableRows(page)).length, before.length);
    await view.assertNoViolations();
    await view.close();
  });

  it('shows the newer species when it overtakes a slow answer', async () => {
    const [austro, troodon] = await Promise.all([entriesFor('Austroraptor'), entriesFor('Troodon')]);
    const ids = (entries) => entries.map((e) => e.steamId).sort();
    assert.notDeepEqual(ids(austro), ids(troodon));
    await env.standIn.control('/test/leaderboard/slow', { species: 'Austroraptor', delayMs: 2500 });

    const view = await openSection(env, 'leaderboard');
    const { page } = view;
    await page.locator('tbody tr').first().waitFor();
    const select = page.getByLabel('กรองอันดับตามสายพันธุ์ไดโนเสาร์');
    const slowAnswer = page.waitForResponse((r) => r.url().includes('species=Austroraptor'), { timeout: 10_000 });
    await select.selectOption('Austroraptor');
    await select.selectOption('Troodon');
    await page.waitForFunction((n) => document.querySelectorAll('tbody tr').length === n && document.querySelector('.species-pill')?.textContent === 'Troodon', troodon.length);
    await slowAnswer;
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.deepEqual((await tableRows(page)).map((r) => r.split(' ')[0]).sort(), ids(troodon));
    assert.equal(await page.locator('.own .own-line').innerText(), 'สถิติของคุณเมื่อเล่นสายพันธุ์ Troodon');
    await shot(page, 'troodon');
    await view.close();
  });
});
