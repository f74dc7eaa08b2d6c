// The shop and the Points top-up pages in Chromium against the stand-in community server:
// purchases within stock, a refused and refunded purchase, rank quotes, voucher redemption,
// the clipboard through the shell and the browser, and the dashboard's balance after each.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, STAND_IN_API as API, holdPageTime, openPage, withStandIn } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const ONLINE = '76561198000000003.standin-online-c04b6f';
const EVRIMA = { steamInstalled: true, gameInstalled: true, isEvrima: true, branch: 'evrima', buildId: '18712345', updatePending: false, gameRunning: false };

const env = withStandIn();

/** The dashboard signed in with the token, on the given section; bridge null means a plain browser. */
async function openSection(section, { token = LINKED, commands = {}, bridge = true } = {}) {
  const options = bridge
    ? { bridge: { commands: { check_the_isle_status: { value: EVRIMA }, write_clipboard_text: { value: null }, ...commands } } }
    : {};
  const view = await openPage(env.browser, env.server.url('/'), options);
  const { page } = view;
  await page.evaluate((t) => localStorage.setItem('zoravin.token', t), token);
  await page.reload();
  await page.getByRole('navigation', { name: 'เมนู Launcher' }).getByRole('button', { name: section }).click();
  return view;
}

const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `${name}.png`), fullPage: true });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());
const invoked = async (view, name) => (await view.bridgeCalls()).filter((c) => c.kind === 'invoke' && c.name === name);

/** The dashboard's own balance: the home account card's. */
async function homeBalance(page) {
  await page.getByRole('navigation', { name: 'เมนู Launcher' }).getByRole('button', { name: 'หน้าแรก' }).click();
  return text(page.locator('.account-card .balance-value'));
}

describe('shop', () => {
  it('buys a carcass and a plant within stock; balance, chips and banner follow; the banner opens the item tab', async () => {
    const view = await openSection('ร้านค้า');
    const { page } = view;
    const small = page.locator('[data-item="carcass_small"]');
    await small.getByText('📦 รวมเซิร์ฟเหลือ 14/20 วันนี้').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '1,250 Points');
    assert.deepEqual(await page.locator('[role="tab"]').allInnerTexts().then((l) => l.map((t) => t.replace(/\s+/g, ' '))), [
      'ทั้งหมด 7',
      '👑 ยศ 3',
      '🥩 ซากไดโน 2',
      '🌿 พืชอาหาร 2'
    ]);
    assert.match(await page.locator('[data-item="carcass_apex"] .quota').first().getAttribute('class'), /\blow\b/);
    const soldOut = page.locator('[data-item="plant_mushroom"] .buy');
    assert.equal(await soldOut.innerText(), 'หมดโควตาวันนี้');
    assert.ok(await soldOut.isDisabled());
    assert.match(await text(page.locator('.account')), /VIP Gold/);
    await shot(page, 'shop');

    await small.getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('ยืนยันซื้อไอเทมซากไดโนเก็บเข้าคลัง').waitFor();
    assert.equal(await text(dialog.locator('.row', { hasText: 'คุณสมบัติเมื่อกดใช้' }).locator('dd')), 'ซากพันธุ์ Dryosaurus • โต 50% • ด้านหน้า 4 ม.');
    assert.equal(await text(dialog.locator('.row', { hasText: 'จำนวนในคลังหลังซื้อ' }).locator('dd')), '2 → 3 ชิ้น');
    assert.equal(await text(dialog.locator('.row', { hasText: 'โควตารวมเซิร์ฟวันนี้' }).locator('dd')), 'เหลือ 14 / 20 ครั้ง (รีเซ็ต 00:00 น.)');
    assert.equal(await text(dialog.locator('.row', { hasText: 'ยอดคงเหลือหลังซื้อ' }).locator('dd')), '1,170 Points');
    await shot(page, 'shop-confirm-carcass');
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (80 Points)' }).click();
    await page.getByRole('status').getByText('✓ ซื้อ ซากเหยื่อขนาดเล็ก เก็บเข้าคลังไอเทมแล้ว').waitFor();
    assert.equal(await dialog.count(), 0);
    await small.getByText('📦 รวมเซิร์ฟเหลือ 13/20 วันนี้').waitFor();
    await small.getByText('👤 สิทธิ์ของคุณ 2/3 วันนี้').waitFor();
    await small.getByText('🎒 ในคลัง x3').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '1,170 Points');
    assert.equal(await text(page.locator('.inventory .pieces')), '4 ชิ้น');

    const fruit = page.locator('[data-item="plant_fruit"]');
    await fruit.getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    await dialog.getByText('ยืนยันซื้อไอเทมพืชอาหารเก็บเข้าคลัง').waitFor();
    assert.equal(await text(dialog.locator('.row', { hasText: 'คุณสมบัติเมื่อกดใช้' }).locator('dd')), 'fruit x6 • ด้านหน้า 3 ม.');
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (60 Points)' }).click();
    await fruit.getByText('📦 รวมเซิร์ฟเหลือ 29/30 วันนี้').waitFor();
    await fruit.getByText('👤 สิทธิ์ของคุณ 4/5 วันนี้').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '1,110 Points');
    await page.getByRole('status').getByText('✓ ซื้อ ผลไม้ป่าสุก เก็บเข้าคลังไอเทมแล้ว').waitFor();
    await shot(page, 'shop-bought');

    await page.getByRole('button', { name: 'เปิดคลังไอเทม →' }).click();
    await page.locator('main[data-section="garage"]').waitFor();
    assert.equal(await page.locator('[aria-current="page"]').getAttribute('data-section'), 'garage');
    assert.equal(await homeBalance(page), '1,110 Points');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('zoravin.wallet')).balance), 1110);
    await view.assertNoViolations();
    await view.close();
  });

  it('searches within a tab while the counts stay whole', async () => {
    const view = await openSection('ร้านค้า');
    const { page } = view;
    await page.locator('[data-item="plant_fruit"]').waitFor();
    await page.getByRole('tab', { name: /พืชอาหาร/ }).click();
    await page.getByRole('searchbox', { name: 'ค้นหาสินค้า' }).fill('MUSH');
    await page.locator('[data-item="plant_fruit"]').waitFor({ state: 'detached' });
    assert.deepEqual(await page.locator('[data-item]').evaluateAll((els) => els.map((e) => e.dataset.item)), ['plant_mushroom']);
    assert.equal(await page.getByRole('tab', { selected: true }).innerText().then((t) => t.replace(/\s+/g, ' ')), '🌿 พืชอาหาร 2');
    await page.getByRole('searchbox', { name: 'ค้นหาสินค้า' }).fill('rex');
    await page.getByText('ไม่พบรายการสินค้าที่ตรงกับการค้นหา').waitFor();
    await view.close();
  });

  it('a refused purchase refunds: the newer balance shows at once and the dialog stays open with the error', async () => {
    const view = await openSection('ร้านค้า');
    const { page } = view;
    const small = page.locator('[data-item="carcass_small"]');
    await small.getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    // Meanwhile the account changed on the server; the page still shows 1,250.
    await env.standIn.control('/test/account/balance', { account: 'linked', balance: 2000 });
    await env.standIn.control('/test/shop/refuse', { id: 'carcass_small' });
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (80 Points)' }).click();
    await dialog.getByText('⚠ ส่งสินค้าเข้าคลังไม่สำเร็จ ระบบคืน Points ให้แล้ว').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '2,000 Points');
    assert.equal(await text(dialog.locator('.row', { hasText: 'ยอดคงเหลือปัจจุบัน' }).locator('dd')), '2,000 Points');
    assert.equal(await page.locator('.banner').count(), 0);
    await shot(page, 'shop-refused');
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    await small.getByText('📦 รวมเซิร์ฟเหลือ 14/20 วันนี้').waitFor();
    assert.equal(await homeBalance(page), '2,000 Points');
    await view.close();
  });

  it('a rank quoted below its list price is bought at the quote; a failed quote keeps the list price', async () => {
    const view = await openSection('ร้านค้า', { token: ONLINE });
    const { page } = view;
    const dialog = page.getByRole('dialog');
    await page.locator('[data-offer="vip_silver_7"]').getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    await dialog.getByRole('heading', { name: '👑 บัตรยศ VIP Silver' }).waitFor();
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (80 Points)' }).waitFor();
    assert.equal(await text(dialog.locator('.row', { hasText: 'ราคา' }).first().locator('dd')), '80 Points');
    assert.equal(await text(dialog.locator('.row', { hasText: 'ยอดคงเหลือหลังซื้อ' }).locator('dd')), '4,920 Points');
    assert.equal(await text(dialog.locator('.row', { hasText: 'ระยะเวลายศเมื่อกดใช้' }).locator('dd')), '7 วัน');
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (80 Points)' }).click();
    await page.getByRole('status').getByText('✓ ซื้อบัตรยศ VIP Silver เก็บเข้าคลังไอเทมแล้ว').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '4,920 Points');
    await page.locator('[data-offer="vip_silver_7"]').getByText('🎒 มีในคลัง x2').waitFor();

    await page.locator('[data-offer="vip_legend"]').getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    await dialog.getByText('⚠ ระบบคำนวณราคายศขัดข้องชั่วคราว').waitFor();
    assert.equal(await text(dialog.locator('.row', { hasText: 'ระยะเวลายศเมื่อกดใช้' }).locator('dd')), 'ถาวร');
    await shot(page, 'shop-quote-failed');
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (2,500 Points)' }).click();
    await page.getByRole('status').getByText('✓ ซื้อบัตรยศ Legend เก็บเข้าคลังไอเทมแล้ว').waitFor();
    assert.equal(await text(page.locator('.shop .balance')), '2,420 Points');
    assert.equal(await homeBalance(page), '2,420 Points');
    await view.close();
  });

  it('a rank the player cannot afford opens, shows the shortfall and cannot be confirmed', async () => {
    const view = await openSection('ร้านค้า');
    const { page } = view;
    const legend = page.locator('[data-offer="vip_legend"]');
    await legend.getByRole('button', { name: 'Points ไม่พอ' }).click();
    const dialog = page.getByRole('dialog');
    const confirm = dialog.getByRole('button', { name: 'Points ไม่เพียงพอ' });
    await dialog.getByText('⚠ ระบบคำนวณราคายศขัดข้องชั่วคราว').waitFor();
    assert.ok(await confirm.isDisabled());
    const after = dialog.locator('.row', { hasText: 'ยอดคงเหลือหลังซื้อ' }).locator('dd');
    assert.equal(await text(after), '-1,250 Points');
    assert.match(await after.getAttribute('class'), /\bneg\b/);
    // A click on the backdrop closes it.
    await page.mouse.click(5, 5);
    assert.equal(await dialog.count(), 0);
    await view.close();
  });

  it('a carcass sent without a category is drawn and bought as a carcass', async () => {
    const view = await openSection('หน้าแรก');
    const { page } = view;
    await page.route(API + '/v1/shop*', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      for (const item of body.carcassItems) delete item.category;
      await route.fulfill({ response: res, json: body });
    });
    const sent = [];
    page.on('request', (r) => r.url().startsWith(API + '/v1/shop/buy') && sent.push(r.postDataJSON()));
    await page.getByRole('navigation', { name: 'เมนู Launcher' }).getByRole('button', { name: 'ร้านค้า' }).click();
    const small = page.locator('[data-item="carcass_small"]');
    await small.getByText('🥩 ซากไดโน').waitFor();
    assert.doesNotMatch(await small.getAttribute('class'), /\bplant\b/);
    await small.getByRole('button', { name: 'ซื้อเก็บเข้าคลัง' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('ยืนยันซื้อไอเทมซากไดโนเก็บเข้าคลัง').waitFor();
    await dialog.getByRole('button', { name: 'ยืนยันซื้อเข้าคลัง (80 Points)' }).click();
    await page.getByRole('status').getByText('✓ ซื้อ ซากเหยื่อขนาดเล็ก เก็บเข้าคลังไอเทมแล้ว').waitFor();
    assert.deepEqual(sent, [{ action: 'buy', category: 'carcass', itemId: 'carcass_small' }]);
    await view.close();
  });

  it('server colours that are no colour texts fall back to the defaults; server text stays text', async () => {
    const view = await openSection('หน้าแรก');
    const { page } = view;
    await page.route(API + '/v1/shop*', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      body.rankOffers[0].color = 'red;background:url(http://127.0.0.1:9/x)';
      body.rankOffers[0].name = '<img src=x onerror="window.__pwned=1">';
      body.playerRanks.primaryRank.color = 'url(javascript:alert(1))';
      await route.fulfill({ response: res, body: JSON.stringify(body) });
    });
    await page.getByRole('navigation', { name: 'เมนู Launcher' }).getByRole('button', { name: 'ร้านค้า' }).click();
    const offer = page.locator('[data-offer="vip_gold_30"]');
    await offer.getByText('<img src=x').waitFor();
    assert.equal(await offer.evaluate((el) => el.style.getPropertyValue('--offer-colour')), '#32ffc3');
    assert.equal(await page.locator('.shop .account').evaluate((el) => el.style.getPropertyValue('--rank-colour')), '#ffd97d');
    assert.equal(await page.locator('[data-offer="vip_silver_7"]').evaluate((el) => el.style.getPropertyValue('--offer-colour')), '#cbd5e1');
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    await view.close();
  });
});

describe('top-up', () => {
  const LINK = 'https://gift.truemoney.com/campaign/?v=AbCdEfGh1234';
  const field = (page) => page.getByRole('textbox', { name: 'Voucher URL' });

  it('credits a valid link: balance, result card, history; the order id copies; the link is kept nowhere', async () => {
    const view = await openSection('เติม Points');
    const { page } = view;
    await page.locator('.order', { hasText: 'TW-20260301-0001' }).waitFor();
    assert.equal(await text(page.locator('.topup .balance')), '1,250 Points');
    assert.equal(await text(page.locator('.rate-line')), '💡 อัตราแลกเปลี่ยน: 1 บาท = 1 Points • ขั้นต่ำ 10 บาท ซิงค์เข้าบัญชี Steam ของคุณทันที');
    await field(page).fill(`ลิงก์ของฉัน ${LINK}`);
    await page.getByText('✓ ลิงก์ซองของขวัญถูกต้อง').waitFor();
    await page.getByRole('button', { name: 'เติมเงินด้วย Voucher' }).click();
    const result = page.locator('.result');
    await result.getByText('✓ เติมเงินสำเร็จ +100 Points!').waitFor();
    assert.equal(await text(page.locator('.topup .balance')), '1,350 Points');
    assert.equal(await field(page).inputValue(), '');
    const newest = page.locator('.order').first();
    assert.match(await text(newest), /✓ สำเร็จ/);
    assert.match(await text(newest), /฿100 → \+100 Points/);
    assert.equal(await text(newest.locator('.masked')), 'https://gift.truemoney.com/campaign/?v=AbCd••••••••34');
    assert.equal(await text(newest.locator('.after')), 'ยอดหลังเติม: 1,350 Points');
    assert.equal(await text(page.locator('.totals')), 'สำเร็จ 2 ครั้ง รวม +600 Points');
    const orderId = await newest.locator('code').innerText();
    await holdPageTime(page); // the copied mark goes after 2.2 s of page time: it stays until seen
    await result.getByRole('button', { name: `คัดลอก ${orderId}` }).click();
    await result.getByRole('button', { name: '✓ คัดลอกเลขออเดอร์แล้ว' }).waitFor();
    assert.deepEqual((await invoked(view, 'write_clipboard_text')).map((c) => c.args), [{ text: orderId }]);
    await shot(page, 'topup-credited');
    const kept = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
    assert.ok(!kept.includes('AbCdEfGh1234'), 'the voucher link is not stored');
    assert.equal(await homeBalance(page), '1,350 Points');
    await view.assertNoViolations();
    await view.close();
  });

  it('an answer without a wallet leaves the balance on the page and the dashboard as it was', async () => {
    const view = await openSection('หน้าแรก');
    const { page } = view;
    await page.locator('.account-card .balance-value', { hasText: '1,250 Points' }).waitFor();
    await page.route(API + '/v1/topup*', async (route) => {
      const res = await route.fetch();
      const { wallet: _left, ...body } = await res.json();
      await route.fulfill({ response: res, json: body });
    });
    await page.getByRole('navigation', { name: 'เมนู Launcher' }).getByRole('button', { name: 'เติม Points' }).click();
    await page.locator('.order', { hasText: 'TW-20260301-0001' }).waitFor();
    assert.equal(await text(page.locator('.topup .balance')), '1,250 Points');
    assert.equal(await homeBalance(page), '1,250 Points');
    await view.close();
  });

  it('credit pending, then the same voucher again: refused, the link stays in the field', async () => {
    const view = await openSection('เติม Points');
    const { page } = view;
    const pending = 'gift.truemoney.com/campaign/?v=pendingXyZ12345';
    await field(page).fill(pending);
    await page.getByRole('button', { name: 'เติมเงินด้วย Voucher' }).click();
    await page.locator('.result').getByText('✓ รับยอดซอง 100 บาทแล้ว • กำลังซิงค์ +100 Points').waitFor();
    assert.equal(await text(page.locator('.order').first().locator('.pill')), '⏳ รอเครดิต');
    assert.equal(await text(page.locator('.topup .balance')), '1,250 Points');
    await field(page).fill(pending);
    await page.getByRole('button', { name: 'เติมเงินด้วย Voucher' }).click();
    await page.locator('.result').getByText('⚠ เติมเงินด้วย Voucher ไม่สำเร็จ').waitFor();
    await page.locator('.result').getByText('ซองของขวัญนี้ถูกใช้ไปแล้ว').waitFor();
    assert.equal(await field(page).inputValue(), pending);
    await shot(page, 'topup-used');
    await view.close();
  });

  it('an invalid link sends no request', async () => {
    const view = await openSection('เติม Points');
    const { page } = view;
    await page.locator('.order').first().waitFor();
    await field(page).fill('https://gift.truemoney.com/campaign/?v=short');
    await page.getByText('ต้องเป็น https://gift.truemoney.com/campaign/?v=...').waitFor();
    assert.match(await field(page).getAttribute('class'), /\binvalid\b/);
    await page.getByRole('button', { name: 'เติมเงินด้วย Voucher' }).click();
    await page.locator('.result').getByText('⚠ รูปแบบ Voucher URL ไม่ถูกต้อง').waitFor();
    const { requests } = await env.standIn.control('/test/requests', undefined, 'GET');
    assert.deepEqual(requests.filter((r) => r.path === '/v1/topup/truewallet'), []);
    await view.close();
  });

  it('pastes through the shell bridge and copies a history order id', async () => {
    const view = await openSection('เติม Points', { commands: { read_clipboard_text: { value: `  ${LINK}\n` } } });
    const { page } = view;
    await page.getByRole('button', { name: 'วางลิงก์' }).click();
    await page.getByText('✓ ลิงก์ซองของขวัญถูกต้อง').waitFor();
    assert.equal(await field(page).inputValue(), LINK);
    const row = page.locator('.order', { hasText: 'TW-20260301-0001' });
    await holdPageTime(page); // the copied mark goes after 2.2 s of page time: it stays until seen
    await row.getByRole('button', { name: 'คัดลอก' }).click();
    await row.getByRole('button', { name: '✓ คัดลอกแล้ว' }).waitFor();
    assert.deepEqual((await invoked(view, 'write_clipboard_text')).map((c) => c.args), [{ text: 'TW-20260301-0001' }]);
    await page.getByRole('button', { name: 'ล้างช่องกรอก' }).click();
    assert.equal(await field(page).inputValue(), '');
    await view.close();
  });

  it('pastes through the browser clipboard outside the shell', async () => {
    const view = await openSection('เติม Points', { bridge: false });
    const { page, context } = view;
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.server.origin });
    await page.evaluate((link) => navigator.clipboard.writeText(link), LINK);
    await page.getByRole('button', { name: 'วางลิงก์' }).click();
    await page.getByText('✓ ลิงก์ซองของขวัญถูกต้อง').waitFor();
    assert.equal(await field(page).inputValue(), LINK);
    await view.close();
  });

  it('a switched-off method disables the form and shows the notice; the shop button opens the shop', async () => {
    await env.standIn.control('/test/topup/method', { enabled: false });
    const view = await openSection('เติม Points');
    const { page } = view;
    await page.getByText('ขณะนี้ระบบเติมเงิน TrueWallet Voucher ปิดปรับปรุงชั่วคราว').waitFor();
    assert.equal(await text(page.locator('[data-method="truewallet_voucher"] .method-badge')), 'ปิดปรับปรุง');
    assert.ok(await field(page).isDisabled());
    assert.ok(await page.getByRole('button', { name: 'วางลิงก์' }).isDisabled());
    await shot(page, 'topup-off');
    await page.getByRole('button', { name: 'ไปร้านค้า' }).click();
    await page.locator('main[data-section="shop"]').waitFor();
    await view.close();
  });
});
