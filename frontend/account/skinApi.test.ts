// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { BASE, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { fetchSkinState, sendSkinAction } from './skinApi';

isolateEachTest(1_000_000);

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
