// The rules page in Chromium: tabs, search, folding and the Discord button inside and outside
// the shell.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openSection, withStandIn } from './harness.mjs';

const env = withStandIn();
const DISCORD = 'https://discord.gg/zoravin';
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `rules-${name}.png`), fullPage: true });

/** [category id, [clause codes]] of what the page shows. */
const shown = (page) =>
  page.locator('.category').evaluateAll((panels) =>
    panels.map((p) => [p.dataset.category, [...p.querySelectorAll('.code')].map((c) => c.textContent)])
  );

describe('rules page', () => {
  it('searches codes, titles and bullets, and folds categories only outside a search', async () => {
    const view = await openSection(env, 'rules', { bridge: {} });
    const { page } = view;
    await page.getByRole('heading', { name: 'กฎเซิร์ฟเวอร์' }).waitFor();
    assert.equal(await page.locator('.card').count(), 4);
    assert.equal((await shown(page)).length, 7);
    await shot(page, 'all');

    const search = page.getByPlaceholder('ค้นหากฎ เช่น Hangout, จระเข้, 5 นาที, F2...');
    await search.fill('2.3');
    assert.deepEqual(await shown(page), [['cat-2', ['2.3']]]);
    assert.equal(await page.locator('.category .count').innerText(), '1 หัวข้อย่อย');

    await search.fill('HANGOUT');
    const hangout = await shown(page);
    assert.deepEqual(hangout.find(([id]) => id === 'cat-3'), ['cat-3', ['3.1', '3.2', '3.3', '3.4']]);
    assert.ok(hangout.length > 1, 'bullets of other categories that mention it are shown too');
    await shot(page, 'hangout');

    // a folded category opens while searching and folds again once the search is cleared
    await page.getByRole('button', { name: 'ล้างคำค้นหา' }).click();
    const head = page.locator('[data-category="cat-2"] .category-head');
    await head.click();
    assert.equal(await head.getAttribute('aria-expanded'), 'false');
    assert.equal(await page.locator('[data-category="cat-2"] .clause').count(), 0);
    await search.fill('chain');
    assert.equal(await head.getAttribute('aria-expanded'), 'true');
    assert.equal(await page.locator('[data-category="cat-2"] .clause').count(), 1);
    await page.getByRole('button', { name: 'ล้างคำค้นหา' }).click();
    assert.equal(await head.getAttribute('aria-expanded'), 'false');

    // nothing in category 1 mentions F2
    await page.getByRole('group', { name: 'เลือกหมวดกฎเซิร์ฟเวอร์' }).getByRole('button', { name: 'หมวด 1 ชุมชน' }).click();
    await search.fill('f2');
    await page.getByText('ไม่พบข้อกำหนดที่ตรงกับคำค้นหา "f2"').waitFor();
    await shot(page, 'no-match');
    await page.getByRole('button', { name: 'แสดงกฎทั้งหมด' }).click();
    assert.equal(await search.inputValue(), '');
    assert.equal((await shown(page)).length, 7);
    assert.equal(await page.getByRole('button', { name: 'ทั้งหมด (7 หมวด)' }).getAttribute('aria-pressed'), 'true');
    await view.assertNoViolations();
    await view.close();
  });

  it('opens Discord through the shell inside it', async () => {
    const view = await openSection(env, 'rules', { bridge: {} });
    await view.page.getByRole('button', { name: 'เปิด Ticket / ติดต่อแอดมินใน Discord' }).click();
    await view.page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.kind === 'openUrl'));
    assert.deepEqual((await view.bridgeCalls()).filter((c) => c.kind === 'openUrl'), [{ kind: 'openUrl', url: DISCORD }]);
    assert.equal(view.context.pages().length, 1);
    await view.close();
  });

  it('opens Discord in a new window without opener outside the shell', async () => {
    const view = await openSection(env, 'rules');
    await view.page.evaluate(() => {
      window.__opened = [];
      window.open = (...args) => (window.__opened.push(args), null);
    });
    await view.page.getByRole('button', { name: 'เปิด Ticket / ติดต่อแอดมินใน Discord' }).click();
    await view.page.waitForFunction(() => window.__opened.length > 0);
    assert.deepEqual(await view.page.evaluate(() => window.__opened), [[DISCORD, '_blank', 'noopener']]);
    await view.close();
  });
});
