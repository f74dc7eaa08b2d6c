// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { fetchTopup, redeemTrueWalletVoucher } from './topupApi';

const wallet = (balance: number) => ({ steamId: SID, balance, lastDailyAt: null, lastClaimAt: null, transactions: [] });

isolateEachTest(1_000_000);

describe('top-up', () => {
  it('fills top-up defaults and caches nothing', async () => {
    fakeFetch({ body: { enabled: 'no', rate: { pointsPerBaht: '2' }, methods: [{ id: 'truewallet_voucher' }], summary: { successCount: 3 } } });
    expect(await fetchTopup(TOKEN, false, BASE)).toEqual({
      ok: true,
      data: {
        steamId: SID,
        enabled: true,
        methods: [{ id: 'truewallet_voucher' }],
        rate: { pointsPerBaht: 1, minBaht: 1 },
        wallet: null,
        summary: { totalBaht: 0, totalPoints: 0, successCount: 3, pendingCount: 0 },
        history: [],
        updatedAt: 1000
      }
    });
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ['no wallet', {}, null],
    ['a wallet without a balance', { wallet: {} }, null],
    ['a balance as text', { wallet: { balance: '9' } }, null],
    ['a wallet that is no object', { wallet: 9 }, null],
    ['a wallet', { wallet: { balance: 9 } }, wallet(9)]
  ])('a top-up answer with %s carries %j', async (_name, body, expected) => {
    fakeFetch({ body });
    const result = await fetchTopup(TOKEN, false, BASE);
    expect(result.ok && result.data.wallet).toEqual(expected);
  });

  it.each([
    [
      { body: { pendingCredit: true } },
      { ok: true, pendingCredit: true, message: 'เติม Points สำเร็จแล้ว!', amountBaht: 0, pointsAdded: 0, order: null, wallet: null, summary: null, history: null }
    ],
    [
      { body: { amountBaht: 100, pointsAdded: 100, order: { orderId: 'TW-1' }, history: [{ orderId: 'TW-1' }], message: 'M' } },
      { ok: true, pendingCredit: false, message: 'M', amountBaht: 100, pointsAdded: 100, order: { orderId: 'TW-1' }, wallet: null, summary: null, history: [{ orderId: 'TW-1' }] }
    ],
    [{ body: { ok: false, error: 'ซองถูกใช้แล้ว', code: 'VOUCHER_USED' } }, { ok: false, error: 'ซองถูกใช้แล้ว', code: 'VOUCHER_USED' }],
    [{ status: 502, raw: 'x' }, { ok: false, error: 'เติมเงินไม่สำเร็จ (HTTP 502)' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อตรวจสอบซองของขวัญไม่สำเร็จ กรุณาลองใหม่' }]
  ])('redeemTrueWalletVoucher on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    expect(await redeemTrueWalletVoucher(TOKEN, 'https://gift.truemoney.com/campaign/?v=abcdefgh', BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/topup/truewallet`, body: { voucherUrl: 'https://gift.truemoney.com/campaign/?v=abcdefgh' } });
  });
});
