// The in-game commands dialog in Chromium against the stand-in's countdown and cooldowns.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { ARTIFACTS_DIR, openPage, withStandIn } from './harness.mjs';

const env = withStandIn();

async function openHome(token) {
  const view = await openPage(env.browser, env.server.url('/'));
  await view.page.evaluate((t) => localStorage.setItem('zoravin.token', t), token);
  await view.page.reload();
  await view.page.locator('.quick-tools .commands').waitFor();
  return view;
}

test('countdown and cooldown after !unstuck; !kill arms first; reopening disarms', async () => {
  const view = await openHome(ACCOUNTS.online.token);
  const { page } = view;
  const dialog = page.getByRole('dialog', { name: 'คำสั่งภายในเกม (In-Game Commands)' });
  try {
    await page.locator('.quick-tools .commands').click();
    await dialog.locator('.live.ready', { hasText: 'พบตัวละครในเซิร์ฟเวอร์ พร้อมส่งคำสั่ง' }).waitFor();
    const unstuck = dialog.locator('[data-command="unstuck"] .send');
    // The stand-in's 10-second countdown (and its banner) moves only when the test moves it on.
    await env.standIn.control('/test/clock', { freeze: true });
    await unstuck.click();
    await dialog.locator('.alert.ok').waitFor();
    const countdown = /⏱ กำลังนับถอยหลังคำสั่ง !unstuck \/ !bug — เหลืออีก (\d+\.\d) วินาที/;
    const first = Number(countdown.exec(await dialog.locator('.countdown b', { hasText: countdown }).textContent())[1]);
    await env.standIn.control('/test/clock', { advanceSec: 1.5 });
    // the next status poll shows less
    await page.waitForFunction(
      ([source, from]) => {
        const figure = new RegExp(source).exec(document.querySelector('.countdown b')?.textContent ?? '');
        return figure !== null && Number(figure[1]) < from;
      },
      [countdown.source, first]
    );
    assert.match(await unstuck.textContent(), /^คูลดาวน์ \d+ วิ$/);
    assert.equal(await unstuck.isDisabled(), true);

    const kill = dialog.locator('[data-command="kill"] .send');
    await kill.click();
    await kill.filter({ hasText: '⚠ ยืนยันฆ่าตัวละคร?' }).waitFor();
    assert.ok((await kill.getAttribute('class')).includes('armed'));
    await dialog.locator('[data-command="kill"] .copy', { hasText: 'ยกเลิก' }).waitFor();
    await dialog.screenshot({ path: join(ARTIFACTS_DIR, 'commands-modal.png') });
    await dialog.getByRole('button', { name: 'ปิดหน้าต่าง' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.quick-tools .commands').click();
    await kill.filter({ hasText: 'ส่งคำสั่ง !kill' }).waitFor();

    await kill.click();
    await kill.click();
    await kill.filter({ hasText: /^คูลดาวน์ / }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await view.close();
  }
});

test('without a live dinosaur the send fails with the server text', async () => {
  const view = await openHome(ACCOUNTS.linked.token);
  const { page } = view;
  const dialog = page.getByRole('dialog');
  try {
    await page.locator('.quick-tools .commands').click();
    await dialog.locator('.live:not(.ready)').waitFor();
    await dialog.locator('[data-command="unstuck"] .send').click();
    await dialog.locator('.alert.err', { hasText: 'ต้องเกิดตัวไดโนเสาร์ในเซิร์ฟเวอร์ก่อนใช้คำสั่ง' }).waitFor();
  } finally {
    await view.close();
  }
});
