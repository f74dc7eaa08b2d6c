// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { cancelGarageAction, fetchGarage, parkDino, restoreDino, stackQuantity, useInventoryItem } from './garageApi';

isolateEachTest(1_000_000);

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

  it.each([
    [3, 3],
    ['3', 3],
    [' 4 ', 4],
    [2.5, 2.5],
    [-1, 0],
    ['-2', 0],
    ['', 0],
    ['many', 0],
    [true, 0],
    [[5], 0],
    [null, 0],
    [undefined, 0]
  ])('a stack quantity of %j is %s pieces', (quantity, pieces) => {
    expect(stackQuantity(quantity)).toBe(pieces);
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
      {
        ok: true,
        message: 'ใช้งานไอเทมสำเร็จแล้ว!',
        remainingQty: 2,
        cooldownRemainingSec: 0,
        wallet: { steamId: SID, balance: 9, lastDailyAt: null, lastClaimAt: null, transactions: [] },
        playerRanks: { steamId: SID, rolesChecked: false, hasRank: true, primaryRank: null, ranks: [], passes: [], shopOffers: [] },
        garageState: null
      },
      true
    ],
    [
      { body: { remainingQty: 1, wallet: { balance: '9' }, playerRanks: { hasRank: 'yes' } } },
      { ok: true, message: 'ใช้งานไอเทมสำเร็จแล้ว!', remainingQty: 1, cooldownRemainingSec: 0, wallet: null, playerRanks: null, garageState: null },
      false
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
