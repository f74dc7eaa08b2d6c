// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE, TOKEN, fakeFetch } from './fakeFetch';
import {
  buyShopItem,
  cancelGarageAction,
  fetchGarage,
  fetchShop,
  fetchSkinState,
  fetchTopup,
  parkDino,
  quoteRankOffer,
  redeemTrueWalletVoucher,
  restoreDino,
  sendSkinAction,
  useInventoryItem
} from './shopApi';

const SID = '76561198000000001';
const EXPIRED = { ok: false, unauthorized: true, error: 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่' };
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');
const emptyWallet = { steamId: SID, balance: 0, lastDailyAt: null, lastClaimAt: null, transactions: [] };
const emptyRanks = { steamId: SID, rolesChecked: false, hasRank: false, primaryRank: null, ranks: [], passes: [], shopOffers: [] };

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('reads with fixed texts', () => {
  it.each([
    ['skin', fetchSkinState, '/v1/skin', 'ดึงข้อมูลระบบสกินไม่สำเร็จ (HTTP 500)', 'เชื่อมต่อเซิร์ฟเวอร์ระบบสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', false],
    ['shop', fetchShop, '/v1/shop', 'ดึงข้อมูลร้านค้าไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์ร้านค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true],
    ['garage', fetchGarage, '/v1/garage', 'ดึงข้อมูลคลังไดโนเสาร์ไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์คลังไดโนเสาร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true],
    ['topup', fetchTopup, '/v1/topup', 'ดึงข้อมูลระบบเติม Points ไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์ระบบเติม Points ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true]
  ])('%s: path, refresh, failure, network and 401', async (_name, call, path, failText, networkText, tests401) => {
    const { calls } = fakeFetch({ status: 500, raw: '<html>' }, { status: 500, body: { error: 'E', code: 'C' } }, 'network', { status: 401, body: {} });
    const flag = tests401 ? { unauthorized: false } : {};
    expect(await call(TOKEN, true, BASE)).toEqual({ ok: false, error: failText, ...flag });
    expect(await call(TOKEN, false, BASE)).toEqual({ ok: false, error: 'E', code: 'C', ...flag });
    expect(await call(TOKEN, false, BASE)).toEqual({ ok: false, error: networkText, ...flag });
    const r401 = await call(TOKEN, false, BASE);
    if (tests401) expect(r401).toEqual(EXPIRED);
    else expect(r401).toMatchObject({ ok: false, error: 'ดึงข้อมูลระบบสกินไม่สำเร็จ (HTTP 401)' });
    expect(calls.map((c) => c.url.slice(BASE.length))).toEqual([`${path}?refresh=1`, path, path, path]);
    expect(calls[0]).toMatchObject({ cache: 'no-store', headers: { authorization: `Bearer ${TOKEN}` } });
  });
});

describe('skin', () => {
  it('fills the skin state defaults; only false switches off', async () => {
    fakeFetch({ body: { enabled: false, unlocked: 0, currentSkin: { species: 'Troodon' } } });
    expect(await fetchSkinState(TOKEN, false, BASE)).toEqual({
      ok: true,
      data: {
        steamId: '',
        enabled: false,
        unlocked: true,
        freeMode: true,
        balance: 0,
        limit: 0,
        resetAt: null,
        slots: null,
        cooldown: { cooldownSec: 1800, lastAppliedAt: null, readyAt: null, remainingSec: 0, canApply: true },
        liveDino: { online: false, hasDino: false, species: null, female: null, growthPct: null },
        currentSkin: null,
        updatedAt: 1000
      }
    });
  });

  it.each([
    [{ body: { code: 'SKN1', balance: 3, spent: 1, id: 'a1' } }, { ok: true, cooldown: { cooldownSec: 1800, lastAppliedAt: null, readyAt: null, remainingSec: 0, canApply: true }, code: 'SKN1', balance: 3, spent: 1, id: 'a1' }],
    [{ status: 429, body: { error: 'คูลดาวน์', code: 'COOLDOWN', cooldown: { remainingSec: 60 } } }, { ok: false, error: 'คูลดาวน์', code: 'COOLDOWN', cooldown: { remainingSec: 60 } }],
    [{ body: { ok: false } }, { ok: false, error: 'ใช้สกินไม่สำเร็จ (HTTP 200)', code: undefined, cooldown: null }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อส่งข้อมูลสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', cooldown: null }]
  ])('sendSkinAction on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    const body = { op: 'apply' as const, pattern: 2, palette: {} as never, female: true };
    expect(await sendSkinAction(TOKEN, body, BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ method: 'POST', url: `${BASE}/v1/skin/action`, body });
  });
});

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

describe('garage', () => {
  it.each([
    [{ remainingSec: 12.2, cooldownSec: 10 }, { cooldownSec: 13, readyAt: null, remainingSec: 13, active: true }],
    [undefined, { cooldownSec: 0, readyAt: null, remainingSec: 0, active: false }],
    [{ remainingSec: -4, cooldownSec: 300.5, readyAt: 77 }, { cooldownSec: 301, readyAt: 77, remainingSec: 0, active: false }],
    [{ remainingSec: '9', cooldownSec: 'x' }, { cooldownSec: 0, readyAt: null, remainingSec: 0, active: false }]
  ])('cooldown %j gives %j', async (cooldown, expected) => {
    fakeFetch({ body: { cooldown } });
    const result = await fetchGarage(TOKEN, false, BASE);
    expect(result.ok && result.data.cooldown).toEqual(expected);
  });

  it('fills garage defaults and sums inventory pieces', async () => {
    fakeFetch({
      body: {
        garage: [{ id: 'g1' }, { id: 'g2' }],
        slotRole: '  ',
        pendingAction: { active: false, action: 'park' },
        lastActionNotice: { id: 5 },
        inventory: [{ quantity: 2 }, { quantity: '3' }, { quantity: -1 }, {}]
      }
    });
    expect(await fetchGarage(TOKEN, false, BASE)).toEqual({
      ok: true,
      data: {
        steamId: SID,
        garage: [{ id: 'g1' }, { id: 'g2' }],
        usedSlots: 2,
        maxSlots: null,
        slotRole: null,
        cooldown: { cooldownSec: 0, readyAt: null, remainingSec: 0, active: false },
        pendingAction: null,
        lastActionNotice: null,
        inventory: [{ quantity: 2 }, { quantity: '3' }, { quantity: -1 }, {}],
        inventoryTotalPieces: 5,
        plantSpawnerReady: true,
        discordLinked: false,
        liveDino: { online: false, hasDino: false, species: null, female: null, growth: null, growthPct: null, isPrime: false, healthPct: null, mutationSlots: null },
        updatedAt: 1000
      }
    });
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ['park', () => parkDino(TOKEN, BASE), '/v1/garage/park', {}, 'เก็บไดโนเสาร์เข้าคลังสำเร็จแล้ว!', 'เก็บไดโนเสาร์เข้าคลังไม่สำเร็จ (HTTP 409)', 'เชื่อมต่อเซิร์ฟเวอร์เพื่อเก็บไดโนเสาร์เข้าคลังไม่สำเร็จ'],
    ['restore', () => restoreDino(TOKEN, 'g1', [], BASE), '/v1/garage/restore', { garageDinoId: 'g1' }, 'นำไดโนเสาร์ออกจากคลังสำเร็จแล้ว!', 'นำไดโนเสาร์ออกจากคลังไม่สำเร็จ (HTTP 409)', 'เชื่อมต่อเซิร์ฟเวอร์เพื่อนำไดโนเสาร์ออกจากคลังไม่สำเร็จ'],
    ['restore with mutations', () => restoreDino(TOKEN, 'g1', ['Hematophagy'], BASE), '/v1/garage/restore', { garageDinoId: 'g1', mutations: ['Hematophagy'] }, 'นำไดโนเสาร์ออกจากคลังสำเร็จแล้ว!', 'นำไดโนเสาร์ออกจากคลังไม่สำเร็จ (HTTP 409)', 'เชื่อมต่อเซิร์ฟเวอร์เพื่อนำไดโนเสาร์ออกจากคลังไม่สำเร็จ']
  ])('%s: request, success, failure with cooldown, network', async (_n, call, path, body, okText, failText, netText) => {
    const { calls } = fakeFetch({ body: { garageState: { garage: [] } } }, { status: 409, body: { code: 'COOLDOWN', cooldown: { remainingSec: 30 } } }, 'network');
    expect(await call()).toEqual({ ok: true, message: okText, garageState: { garage: [] } });
    expect(await call()).toEqual({ ok: false, error: failText, code: 'COOLDOWN', cooldownRemainingSec: 30, cooldown: { remainingSec: 30 } });
    expect(await call()).toEqual({ ok: false, error: netText, cooldown: null });
    expect(calls[0]).toMatchObject({ method: 'POST', url: BASE + path, body });
  });

  it.each([
    [{ body: { cancelled: true } }, { ok: true, cancelled: true, message: 'ยกเลิกรายการแล้ว', garageState: null }],
    [{ status: 400, body: { code: 'X' } }, { ok: false, error: 'ยกเลิกรายการไม่สำเร็จ (HTTP 400)' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อยกเลิกรายการไม่สำเร็จ' }]
  ])('cancelGarageAction on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await cancelGarageAction(TOKEN, BASE)).toEqual(expected);
  });

  it.each([
    [
      { body: { remainingQty: 2, wallet: { balance: 9 }, playerRanks: { hasRank: true } } },
      { ok: true, message: 'ใช้งานไอเทมสำเร็จแล้ว!', remainingQty: 2, cooldownRemainingSec: 0, wallet: { balance: 9 }, playerRanks: { hasRank: true }, garageState: null },
      true
    ],
    [{ status: 409, body: { code: 'NOT_ONLINE', cooldownRemainingSec: 5 } }, { ok: false, error: 'ใช้งานไอเทมไม่สำเร็จ (HTTP 409)', code: 'NOT_ONLINE', cooldownRemainingSec: 5 }, false],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อใช้งานไอเทมไม่สำเร็จ กรุณาลองใหม่อีกครั้ง' }, false]
  ])('useInventoryItem on %j', async (reply, expected, caches) => {
    const { calls } = fakeFetch(reply);
    expect(await useInventoryItem(TOKEN, 'rank:vip:30', BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/inventory/use`, body: { stackKey: 'rank:vip:30' } });
    expect(localStorage.getItem('zoravin.wallet') !== null).toBe(caches);
    expect(localStorage.getItem('zoravin.ranks') !== null).toBe(caches);
  });
});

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
        wallet: emptyWallet,
        summary: { totalBaht: 0, totalPoints: 0, successCount: 3, pendingCount: 0 },
        history: [],
        updatedAt: 1000
      }
    });
    expect(localStorage.length).toBe(0);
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
