import { describe, expect, it } from 'vitest';
import type { ApiResult, PartyData, PartyFriend } from '$frontend/account/types';
import {
  AngleMemory,
  PartyRefresher,
  friendsOnMap,
  healthColor,
  healthText,
  initialPartyPageState,
  lastSeenText,
  partyDistanceText,
  safeAvatar,
  turnShortWay
} from './partyView';

const party = (showDiscord: boolean, tag = ''): PartyData => ({
  steamId: tag,
  me: { online: true, hasPosition: false, hasYaw: false, dino: null, showDiscord },
  onlineCount: 0,
  totalFriends: 0,
  friends: [],
  pending: [],
  updatedAt: 0
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('party texts', () => {
  it.each([
    [15.26, '15.3 m'],
    [999.5, '1000 m'],
    [2345, '2.35 km'],
    [-1, '—'],
    [NaN, '—'],
    [null, '—']
  ])('distance %s reads %s', (m, text) => expect(partyDistanceText(m)).toBe(text));

  const now = Date.parse('2026-12-17T06:00:00Z');
  it.each([
    [new Date(now - 20_000).toISOString(), 'เพิ่งออฟไลน์เมื่อสักครู่'],
    [new Date(now - 30_000).toISOString(), 'ออนไลน์เมื่อ 1 นาทีก่อน'],
    [new Date(now - 90 * 60_000).toISOString(), 'ออนไลน์เมื่อ 2 ชั่วโมงก่อน'],
    ['not a date', 'ออฟไลน์'],
    [null, 'ออฟไลน์']
  ])('last seen %s reads %s', (at, text) => expect(lastSeenText(at, now)).toBe(text));

  it('writes health and its colour', () => {
    const dino = { species: 'Rex', female: null, growthPct: 1, health: 8200, maxHealth: 9500, healthPct: 86 };
    expect(healthText(dino)).toBe('8,200 / 9,500 HP');
    expect(healthText({ ...dino, health: null })).toBe('86% HP');
    expect(healthText({ ...dino, health: null, healthPct: null })).toBe('รอข้อมูลเลือด');
    expect(healthText(null)).toBe('ไม่มีข้อมูลเลือด');
    expect([null, 65, 64.9, 32, 31.9].map(healthColor)).toEqual(['#a78bfa', '#4ade80', '#fbbf24', '#fbbf24', '#f87171']);
  });

  it('turns arrows the short way', () => {
    expect(turnShortWay(350, 10)).toBe(370);
    expect(turnShortWay(10, 350)).toBe(-10);
    expect(turnShortWay(undefined, 123)).toBe(123);
    const memory = new AngleMemory();
    expect([10, 350, 340, 20].map((b) => memory.show('a', b))).toEqual([10, -10, -20, 20]);
  });

  it('keeps turning the same way round across north, lap after lap', () => {
    const memory = new AngleMemory();
    expect([350, 10, 30, 350, 330].map((b) => memory.show('me', b))).toEqual([350, 370, 390, 350, 330]);
    expect([0, 90, 180, 270, 0, 90].map((b) => memory.show('spin', b))).toEqual([0, 90, 180, 270, 360, 450]);
    expect([5, 355, 5, 355].map((b) => memory.show('wobble', b))).toEqual([5, -5, 5, -5]);
  });

  it('uses only https avatars', () => {
    expect(safeAvatar('https://cdn.example/a.png', 'fb.svg')).toBe('https://cdn.example/a.png');
    for (const bad of ['http://cdn.example/a.png', 'javascript:alert(1)', 'data:image/png;base64,AA', '', 7, null]) expect(safeAvatar(bad, 'fb.svg')).toBe('fb.svg');
  });
});

describe('friends on the map', () => {
  const at = (x: unknown, y: unknown, extra: Partial<PartyFriend> = {}): PartyFriend =>
    ({ steamId: 's', name: 'F', online: true, mapPosition: { x, y, z: 0, yaw: null }, ...extra }) as PartyFriend;
  const withFriends = (friends: PartyFriend[]) => ({ ...party(true), friends });

  it.each([
    ['finite', at(100, 200), 1],
    ['x not a number', at(NaN, 200), 0],
    ['y infinite', at(100, Infinity), 0],
    ['x as text', at('100', 200), 0],
    ['y null', at(100, null), 0],
    ['no position', { ...at(0, 0), mapPosition: null }, 0],
    ['offline', at(100, 200, { online: false }), 0],
    ['online not true', at(100, 200, { online: 'yes' as unknown as boolean }), 0]
  ])('%s', (_n, friend, count) => expect(friendsOnMap(withFriends([friend]), null)).toHaveLength(count));

  it("takes the server's distance, else measures from the own point, in the map frame", () => {
    const [measured, told] = friendsOnMap(
      withFriends([at(0, 3000), at(0, 0, { navigation: { distanceM: 12.5 } })]),
      { x: 0, y: 0 }
    );
    expect(measured.point).toEqual({ x: 3000, y: 0 });
    expect(measured.distance).toBe(30);
    expect(told.distance).toBe(12.5);
    expect([measured.key, told.key]).toEqual(['id:s', 'at:1']);
    expect(friendsOnMap(withFriends([at(0, 3000, { navigation: { distanceM: 'far' } })]), null)[0].distance).toBeNull();
    expect(friendsOnMap(null, null)).toEqual([]);
  });
});

describe('party refresher', () => {
  function setup() {
    const state = initialPartyPageState();
    const calls: { forced: boolean; answer: ReturnType<typeof deferred<ApiResult<PartyData>>> }[] = [];
    let data: PartyData | null = null;
    const r = new PartyRefresher(
      state,
      (forced) => {
        const answer = deferred<ApiResult<PartyData>>();
        calls.push({ forced, answer });
        return answer.promise;
      },
      () => data !== null,
      (p) => (data = p)
    );
    return { state, calls, r, data: () => data };
  }

  it('skips a poll while one runs and drops an older background answer after a forced one', async () => {
    const { state, calls, r, data } = setup();
    const first = r.poll();
    expect(state.loading).toBe(true);
    void r.poll();
    expect(calls.length).toBe(1);
    const forced = r.refresh(true);
    expect(state.refreshing).toBe(true);
    calls[1].answer.resolve({ ok: true, data: party(true, 'forced') });
    await forced;
    expect(state.refreshing).toBe(false);
    calls[0].answer.resolve({ ok: true, data: party(true, 'old poll') });
    await first;
    expect(data()?.steamId).toBe('forced');
    expect(state.loading).toBe(false);
  });

  it('keeps a failing background poll silent over data and shows a failing forced refresh', async () => {
    const { state, calls, r } = setup();
    const p0 = r.poll();
    calls[0].answer.resolve({ ok: false, error: 'first load failed' });
    await p0;
    expect(state.error).toBe('first load failed');
    const p1 = r.poll();
    calls[1].answer.resolve({ ok: true, data: party(true) });
    await p1;
    expect(state.error).toBe('');
    const p2 = r.poll();
    calls[2].answer.resolve({ ok: false, error: 'poll failed' });
    await p2;
    expect(state.error).toBe('');
    const p3 = r.refresh(true);
    calls[3].answer.resolve({ ok: false, error: 'forced failed' });
    await p3;
    expect(state.error).toBe('forced failed');
  });

  it.each([
    ['success, follow-up fine', { ok: true, showDiscord: false } as const, true, null, ''],
    ['success, follow-up fails', { ok: true, showDiscord: false } as const, false, false, ''],
    ['failure', { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง' } as const, null, true, 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง']
  ])('privacy change: %s', async (_name, answer, followUpOk, override, error) => {
    const { state, calls, r } = setup();
    const p0 = r.refresh(false);
    calls[0].answer.resolve({ ok: true, data: party(true) });
    await p0;
    const set = deferred<typeof answer>();
    const toggle = r.togglePrivacy(true, () => set.promise);
    expect(state.privacyOverride).toBe(false);
    expect(state.privacyBusy).toBe(true);
    set.resolve(answer);
    await Promise.resolve();
    await new Promise((res) => setTimeout(res, 0));
    if (followUpOk !== null) {
      expect(calls.length).toBe(2);
      calls[1].answer.resolve(followUpOk ? { ok: true, data: party(false) } : { ok: false, error: 'x' });
    }
    await toggle;
    expect(state.privacyBusy).toBe(false);
    expect(state.privacyOverride).toBe(override);
    expect(state.error).toBe(error);
    if (followUpOk === false) {
      // the next answer requested after the change lifts the override
      const p = r.poll();
      calls[2].answer.resolve({ ok: true, data: party(false) });
      await p;
      expect(state.privacyOverride).toBe(null);
    }
  });
});
