// The bug-report page in Chromium against the stand-in, with pictures made at test time:
// what reaches the stand-in for each kind of picture, the refused files, and the history
// with pictures, status and the staff's reply.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openSection, withStandIn } from './harness.mjs';

const env = withStandIn();
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `bugs-${name}.png`), fullPage: true });
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A two-frame 1 × 1 animated GIF (frames of colour 0 and 1, 10 ms apart, looping). */
function animatedGif() {
  const frame = (code) => [0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, code, 0x01, 0x00];
  return Buffer.from([
    ...Buffer.from('GIF89a'), 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff,
    0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0'), 0x03, 0x01, 0x00, 0x00, 0x00,
    ...frame(0x44), ...frame(0x4c), 0x3b
  ]);
}

/** A picture drawn in the page with a canvas: {type, width, height} → its bytes. */
async function drawn(page, type, width, height, quality) {
  const base64 = await page.evaluate(
    async ([t, w, h, q]) => {
      const canvas = new OffscreenCanvas(w, h);
      const ctx = canvas.getContext('2d');
      const g = ctx.createLinearGradient(0, 0, w, h);
      g.addColorStop(0, '#7c3aed');
      g.addColorStop(1, '#22c55e');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, h);
      ctx.fillStyle = '#fff';
      ctx.font = `${Math.round(h / 6)}px sans-serif`;
      ctx.fillText('ZORAVIN', w / 10, h / 2);
      const blob = await canvas.convertToBlob({ type: t, quality: q });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    [type, width, height, quality]
  );
  return Buffer.from(base64, 'base64');
}

/** Natural size of a picture the stand-in serves, decoded by the browser. */
const decodedSize = (page, url) =>
  page.evaluate(async (u) => {
    const bitmap = await createImageBitmap(await (await fetch(u)).blob());
    return [bitmap.width, bitmap.height];
  }, url);

async function reportsOf(account) {
  return (await env.standIn.control(`/test/bugs?account=${account}`, undefined, 'GET')).reports;
}

const chooser = (page) => page.locator('input[type="file"]');
const alertText = (page) => page.locator('.alert').innerText();

describe('bug-report page', () => {
  it('sends a large PNG as a 1600 × 1200 JPEG, a small JPEG and an animated GIF unchanged, and shows the reply', async () => {
    const view = await openSection(env, 'bugs', { bridge: {} });
    const { page } = view;
    await page.getByText('ยังไม่มีประวัติการแจ้งบัค').waitFor();
    const png = await drawn(page, 'image/png', 4000, 3000);
    const jpeg = await drawn(page, 'image/jpeg', 1000, 800, 0.9);
    const gif = animatedGif();
    assert.ok(jpeg.length < 1_887_436);

    await chooser(page).setInputFiles([
      { name: 'big.png', mimeType: 'image/png', buffer: png },
      { name: 'small.jpg', mimeType: 'image/jpeg', buffer: jpeg },
      { name: 'moving.gif', mimeType: 'image/gif', buffer: gif }
    ]);
    await page.locator('.thumb').nth(2).waitFor();
    assert.equal(await page.getByRole('button', { name: '+ เลือกรูปภาพ (3/3)' }).isDisabled(), true);
    await page.getByRole('radio', { name: 'บัคโปรแกรม Launcher / โอเวอร์เลย์' }).click();
    await page.getByLabel('หัวข้อปัญหา *').fill('  แผนที่ย่อไม่ตรงตำแหน่ง  ');
    await page.getByLabel('รายละเอียด / ขั้นตอนที่ทำให้เกิดบัค *').fill('เปิดโอเวอร์เลย์แล้วจุดบนแผนที่ย่อเลื่อนไปทางซ้าย');
    await shot(page, 'form');
    await page.getByRole('button', { name: 'ส่งรายงานแจ้งบัคถึงทีมงาน' }).click();
    await page.locator('.alert.ok', { hasText: 'ส่งรายงานแจ้งบัคเรียบร้อยแล้ว' }).waitFor();
    assert.equal(await page.getByLabel('หัวข้อปัญหา *').inputValue(), '');
    assert.equal(await page.locator('.thumb').count(), 0);
    assert.equal(await page.getByRole('radio', { name: 'บัคโปรแกรม Launcher / โอเวอร์เลย์' }).getAttribute('aria-checked'), 'true');

    const [report] = await reportsOf('linked');
    assert.equal(report.title, 'แผนที่ย่อไม่ตรงตำแหน่ง');
    assert.equal(report.category, 'launcher_overlay');
    assert.equal(report.launcherVersion, '1.4.26');
    const [big, small, moving] = report.pictures;
    assert.equal(big.type, 'image/jpeg');
    assert.deepEqual(await decodedSize(page, big.url), [1600, 1200]);
    assert.deepEqual([small.type, small.sha256], ['image/jpeg', sha256(jpeg)]);
    assert.deepEqual([moving.type, moving.sha256], ['image/gif', sha256(gif)]);

    // the history shows the report's pictures from the stand-in, then the staff's reply
    await page.locator('.report .picture img').nth(2).waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('.report .picture img')].every((i) => i.complete && i.naturalWidth > 0));
    await env.standIn.control('/test/bugs/reply', { account: 'linked', id: report.id, status: 'resolved', adminNote: 'แก้ไขแล้วในเวอร์ชันถัดไป <b>ขอบคุณ</b>' });
    await page.getByRole('button', { name: '↻ รีเฟรชสถานะ' }).click();
    await page.locator('.st-badge.st-resolved', { hasText: 'แก้ไขแล้ว' }).waitFor();
    assert.equal(await page.locator('.reply p').innerText(), 'แก้ไขแล้วในเวอร์ชันถัดไป <b>ขอบคุณ</b>');
    await shot(page, 'history');
    await page.locator('.report .picture').first().click();
    await page.getByAltText('ภาพขยาย').waitFor();
    await page.locator('.lightbox').click();
    assert.equal(await page.locator('.lightbox').count(), 0);
    await view.assertNoViolations();
    await view.close();
  });

  it('attaches three pictures at most from two quick rounds of the chooser, counting those still being prepared', async () => {
    const view = await openSection(env, 'bugs', { bridge: {} });
    const { page } = view;
    await page.getByText('ยังไม่มีประวัติการแจ้งบัค').waitFor();
    // Both rounds in one go, the second while the first is still preparing its pictures (large
    // enough to be scaled down, so each takes a while).
    const png = await drawn(page, 'image/png', 4000, 3000);
    await chooser(page).evaluate(
      (input, bytes) => {
        const blob = new Blob([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], { type: 'image/png' });
        for (const names of [['a.png', 'b.png'], ['c.png', 'd.png']]) {
          const files = new DataTransfer();
          for (const name of names) files.items.add(new File([blob], name, { type: 'image/png' }));
          input.files = files.files;
          input.dispatchEvent(new Event('change', { bubbles: true }));
        }
      },
      png.toString('base64')
    );
    // the refusal comes once the second round reaches its last file; a fourth picture would show instead
    await page.waitForFunction(() => document.querySelectorAll('.thumb').length > 3 || document.querySelector('.alert.err') !== null);
    assert.ok((await page.locator('.thumb').count()) <= 3, 'no fourth picture');
    assert.equal(await alertText(page), 'แนบรูปภาพประกอบได้สูงสุด 3 รูปต่อครั้ง');
    await page.locator('.thumb').nth(2).waitFor();
    assert.equal(await page.locator('.thumb').count(), 3);
    assert.equal(await page.getByRole('button', { name: '+ เลือกรูปภาพ (3/3)' }).isDisabled(), true);
    await page.getByLabel('หัวข้อปัญหา *').fill('รูปแนบเกินจำนวน');
    await page.getByLabel('รายละเอียด / ขั้นตอนที่ทำให้เกิดบัค *').fill('เลือกรูปสองรอบติดกันอย่างรวดเร็ว');
    await page.getByRole('button', { name: 'ส่งรายงานแจ้งบัคถึงทีมงาน' }).click();
    await page.locator('.alert.ok', { hasText: 'ส่งรายงานแจ้งบัคเรียบร้อยแล้ว' }).waitFor();
    const [report] = await reportsOf('linked');
    assert.equal(report.pictures.length, 3);
    await view.close();
  });

  it('refuses a truncated PNG, an SVG and a GIF holding HTML; stacks the columns at 980 px', async () => {
    const view = await openSection(env, 'bugs', { viewport: { width: 980, height: 840 } });
    const { page } = view;
    await page.getByText('ยังไม่มีประวัติการแจ้งบัค').waitFor();
    const png = await drawn(page, 'image/png', 300, 200);
    const cases = [
      [{ name: 'cut.png', mimeType: 'image/png', buffer: png.subarray(0, Math.floor(png.length / 2)) }, 'ไฟล์รูปภาพเสียหาย'],
      [{ name: 'logo.svg', mimeType: 'image/svg+xml', buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>') }, 'ไฟล์ logo.svg ไม่ใช่รูปภาพที่รองรับ'],
      [{ name: 'page.gif', mimeType: 'image/gif', buffer: Buffer.from('<html><body><script>alert(1)</script></body></html>') }, 'ไฟล์รูปภาพเสียหาย']
    ];
    for (const [picture, text] of cases) {
      await chooser(page).setInputFiles([picture]);
      await page.locator('.alert.err', { hasText: text }).waitFor();
      assert.equal(await alertText(page), text);
      assert.equal(await page.locator('.thumb').count(), 0);
      await chooser(page).setInputFiles([]);
    }
    // outside the shell the default version is named
    await page.getByText('ขณะนี้ยังไม่ได้เข้าเซิร์ฟ จะแนบเฉพาะเลขเวอร์ชัน Launcher (v1.4.9)').waitFor();
    const form = await page.locator('form.panel').boundingBox();
    const history = await page.locator('.panel.history').boundingBox();
    assert.ok(history.y >= form.y + form.height, 'history below the form');
    await shot(page, 'refused');
    await view.assertNoViolations();
    await view.close();
  });
});
