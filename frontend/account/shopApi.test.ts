// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { buyShopItem, fetchShop, quoteRankOffer } from './shopApi';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');
const emptyWallet = { steamId: SID, balance: 0, lastDailyAt: null, lastClaimAt: null, transactions: [] };
const emptyRanks = { steamId: SID, rolesChecked: false, hasRank: false, primaryRank: null, ranks: [], passes: [], shopOffers: [] };

isolateEachTest(1_000_000);

describe('shop', () => {
  it('builds the shop with defaults and stores its wallet and ranks, the defaults too', async () => {
    fakeFetch({ body: { rankOffers: [{ id: 'vip' }, 'x'], plantSpawnerReady: 'no', wallet: { balance: '5' } } });
    expect(await fetchShop(TOKEN, false, BASE)).toEqual({
      ok: true,
      data: {
        steamId: SID,
        wallet: emptyWallet,
        playerRanks: emptyRanks,
        discordLinked: false,
        discordUsername: null,
        inventoryTotalPieces: 0,
        liveDino: { online: false, hasDino: false, readyForSpawn: false, species: null, speciesTh: null, growthPct: null },
        plantSpawnerReady: true,
        rankOffers: [{ id: 'vip' }],
        carcassItems: [],
        plantItems: []
      }
    });
    expect(stored('zoravin.wallet')).toEqual(emptyWallet);
    expect(stored('zoravin.ranks')).toEqual(emptyRanks);
  });

  it('an item without a kind of its own takes the kind of its list', async () => {
    const carcassItems = [{ id: 'c1' }, { id: 'c2', category: '' }, { id: 'c3', category: 'plant' }, { id: 'c4', category: 7 }];
    const plantItems = [{ id: 'p1' }, { id: 'p2', category: 'carcass' }];
    fakeFetch({ body: { carcassItems, plantItems } });
    const result = await fetchShop(TOKEN, false, BASE);
    expect(result.ok && result.data.carcassItems.map((i) => i.category)).toEqual(['carcass', 'carcass', 'plant', 'carcass']);
    expect(result.ok && result.data.plantItems.map((i) => i.category)).toEqual(['plant', 'carcass']);
  });

  it.each([
    [{ body: { quote: { price: 500, days: 30 } } }, { ok: true, quote: { price: 500, days: 30 } }],
    [{ body: { ok: false, quote: { price: 1 } } }, { ok: false, error: 'ไม่สามารถตรวจสอบราคายศได้ชั่วคราว' }],
    [{ body: {} }, { ok: false, error: 'ไม่สามารถตรวจสอบราคายศได้ชั่วคราว' }],
    [{ status: 404, body: { error: 'ไม่พบยศ', code: 'NO_OFFER' } }, { ok: false, error: 'ไม่พบยศ', code: 'NO_OFFER' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อตรวจสอบราคายศไม่สำเร็จ' }]
  ])('quoteRankOffer on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    expect(await quoteRankOffer(TOKEN, 'vip', BASE)).toEqual(expected);
    expect(calls[0]!.body).toEqual({ action: 'quote', category: 'rank', offerId: 'vip' });
  });

  it('buyShopItem sends "action" first, returns the purchase and caches wallet and ranks', async () => {
    const { calls } = fakeFetch({ body: { wallet: { balance: 40 }, playerRanks: { hasRank: true }, ownedQty: 2 } });
    const result = await buyShopItem(TOKEN, { category: 'carcass', itemId: 'c1' }, BASE);
    expect(Object.keys(calls[0]!.body as object)).toEqual(['action', 'category', 'itemId']);
    expect(result).toEqual({
      ok: true,
      message: 'สั่งซื้อเก็บเข้าคลังไอเทมสำเร็จแล้ว!',
      wallet: { balance: 40 },
      playerRanks: { hasRank: true },
      cooldownRemainingSec: 0,
      ownedQty: 2,
      inventoryTotalPieces: 1
    });
    expect(stored('zoravin.wallet')).toMatchObject({ steamId: SID, balance: 40 });
    expect(stored('zoravin.ranks')).toMatchObject({ steamId: SID, hasRank: true });
  });

  it('a refunded failure still stores the wallet; answers without typed fields store nothing', async () => {
    fakeFetch({ status: 409, body: { refunded: true, wallet: { balance: 120 } } }, { body: { ok: false, error: 'E', wallet: { balance: 'x' }, playerRanks: { hasRank: 1 } } }, 'network');
    expect(await buyShopItem(TOKEN, { category: 'rank', offerId: 'vip' }, BASE)).toEqual({
      ok: false,
      error: 'สั่งซื้อไม่สำเร็จ (HTTP 409)',
      refunded: true,
      wallet: { balance: 120 }
    });
    expect(stored('zoravin.wallet')).toMatchObject({ balance: 120 });
    localStorage.clear();
    expect(await buyShopItem(TOKEN, { category: 'rank', offerId: 'vip' }, BASE)).toMatchObject({ ok: false, error: 'E' });
    expect(localStorage.length).toBe(0);
    expect(await buyShopItem(TOKEN, { category: 'rank', offerId: 'vip' }, BASE)).toEqual({
      ok: false,
      error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อสั่งซื้อสินค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
      wallet: null
    });
  });
});
