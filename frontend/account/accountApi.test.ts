// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { SERVER_HOST } from '$lib/settings';
import { fetchMe, fetchNews, fetchParty, fetchProfile, fetchRanks, fetchServerStatus, fetchWallet } from './accountApi';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { loadCachedNews } from './session';

const AVATAR = './dashboard/steam-avatar.svg';
const stored = (key: string) => {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
};

isolateEachTest();

describe('fetchWallet, fetchRanks, fetchParty', () => {
  const walletNet = `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะดึงยอด Points`;
  it.each([
    ['a text balance', { body: { balance: '10' } }, 'ดึงข้อมูลยอด Points ไม่สำเร็จ', false],
    ['the server error', { status: 500, body: { error: 'ระบบปิดปรับปรุง', code: 'MAINT' } }, 'ระบบปิดปรับปรุง', false],
    ['a body that is no JSON', { status: 502, raw: '<html>bad gateway</html>' }, walletNet, false],
    ['a JSON list body', { status: 200, raw: '[1,2]' }, walletNet, false],
    ['a network failure', 'network' as const, walletNet, false]
  ])('fails on %s', async (_name, reply, error, unauthorized) => {
    fakeFetch(reply);
    const result = await fetchWallet(TOKEN, false, BASE);
    expect(result).toMatchObject({ ok: false, error });
    if (!result.ok) expect(result.unauthorized).toBe(unauthorized);
    expect(stored('zoravin.wallet')).toBeNull();
  });

  it('passes the server code on failure', async () => {
    fakeFetch({ status: 500, body: { error: 'x', code: 'MAINT' } });
    expect(await fetchRanks(TOKEN, false, BASE)).toMatchObject({ ok: false, code: 'MAINT', unauthorized: false });
  });

  it('answers 401 as unauthorized without reading the body', async () => {
    const { responses } = fakeFetch({ status: 401, raw: 'not json' });
    for (const call of [fetchWallet, fetchRanks, fetchParty]) {
      expect(await call(TOKEN, false, BASE)).toEqual({
        ok: false,
        unauthorized: true,
        error: 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่'
      });
    }
    expect(responses.every((r) => !r.bodyUsed)).toBe(true);
  });

  it('builds and caches the wallet with defaults, steamId from the token', async () => {
    fakeFetch({ body: { balance: 1250, transactions: 'junk' } });
    const result = await fetchWallet(TOKEN, false, BASE);
    const wallet = { steamId: SID, balance: 1250, lastDailyAt: null, lastClaimAt: null, transactions: [] };
    expect(result).toEqual({ ok: true, data: wallet });
    expect(stored('zoravin.wallet')).toEqual(wallet);
  });

  it('requires a boolean hasRank and caches the typed ranks', async () => {
    fakeFetch({ body: { hasRank: 'yes' } }, { body: { steamId: 'S', hasRank: true, rolesChecked: 1, passes: [{ id: 'p' }, 3] } });
    expect(await fetchRanks(TOKEN, false, BASE)).toMatchObject({ ok: false, error: 'ดึงข้อมูลยศบัญชีไม่สำเร็จ' });
    const ok = await fetchRanks(TOKEN, false, BASE);
    const ranks = { steamId: 'S', rolesChecked: false, hasRank: true, primaryRank: null, ranks: [], passes: [{ id: 'p' }], shopOffers: [] };
    expect(ok).toEqual({ ok: true, data: ranks });
    expect(stored('zoravin.ranks')).toEqual(ranks);
  });

  it('requires a friends list, fills party defaults and caches nothing', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_500);
    fakeFetch({ body: { friends: 'none' } }, { body: { friends: [{ name: 'a' }, null, { name: 'b' }] } });
    expect(await fetchParty(TOKEN, false, BASE)).toMatchObject({ ok: false, error: 'ดึงข้อมูลปาร์ตี้และรายชื่อเพื่อนไม่สำเร็จ' });
    expect(await fetchParty(TOKEN, false, BASE)).toEqual({
      ok: true,
      data: {
        steamId: SID,
        me: { online: false, hasPosition: false, hasYaw: false, dino: null },
        onlineCount: 0,
        totalFriends: 2,
        friends: [{ name: 'a' }, { name: 'b' }],
        pending: [],
        updatedAt: 1_700_000_000.5
      }
    });
    expect(localStorage.length).toBe(0);
  });
});

describe('fetchMe', () => {
  it.each([
    [{ status: 401 }, { ok: false, reason: 'unauthorized' }],
    [{ status: 503, body: {} }, { ok: false, reason: 'unreachable' }],
    [{ status: 200, raw: 'oops' }, { ok: false, reason: 'unreachable' }],
    ['network' as const, { ok: false, reason: 'unreachable' }],
    [
      { body: { steam: SID, online: true, me: { name: 'Rex' }, server: { name: 'ZORAVIN', players: 3 } } },
      { ok: true, steam: SID, online: true, inGameName: 'Rex', server: { name: 'ZORAVIN', players: 3 } }
    ],
    [{ body: { online: 'yes', me: { name: 7 } } }, { ok: true, steam: SID, online: false, inGameName: null, server: {} }]
  ])('%j gives %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await fetchMe(TOKEN, BASE)).toEqual(expected);
  });
});

describe('fetchProfile', () => {
  it('stores a profile only when the name and an https avatar came from the server', async () => {
    fakeFetch({ body: { steam: SID, name: 'Rex', avatar: 'https://img.test/a.jpg' } });
    const profile = { id: SID, name: 'Rex', avatar: 'https://img.test/a.jpg' };
    expect(await fetchProfile(TOKEN, AVATAR, '', null, BASE)).toEqual(profile);
    expect(stored('zoravin.steam_profile')).toEqual(profile);
  });

  it.each([
    ['an http avatar', { body: { name: 'Rex', avatar: 'http://img.test/a.jpg' } }, TOKEN, null, { id: SID, name: 'Rex', avatar: AVATAR }],
    ['no name', { body: { avatar: 'https://img.test/a.jpg' } }, TOKEN, null, { id: SID, name: 'Steam 0001', avatar: 'https://img.test/a.jpg' }],
    ['a failed request without any SteamID', 'network' as const, 'opaque', null, { id: '', name: 'Steam Player', avatar: AVATAR }],
    ['a failed request with a fallback name', { status: 500, body: {} }, TOKEN, 'Rexy', { id: SID, name: 'Rexy', avatar: AVATAR }],
    ['a body that is no JSON', { raw: '<html>' }, TOKEN, null, { id: SID, name: 'Steam 0001', avatar: AVATAR }]
  ])('falls back and stores nothing on %s', async (_name, reply, token, fallbackName, expected) => {
    fakeFetch(reply);
    expect(await fetchProfile(token, AVATAR, '', fallbackName, BASE)).toEqual(expected);
    expect(stored('zoravin.steam_profile')).toBeNull();
  });
});

describe('fetchServerStatus and fetchNews', () => {
  it('returns the status body on 2xx and null otherwise', async () => {
    fakeFetch({ body: { name: 'Z', degraded: false } }, { status: 503, body: {} }, 'network');
    expect(await fetchServerStatus(BASE)).toEqual({ name: 'Z', degraded: false });
    expect(await fetchServerStatus(BASE)).toBeNull();
    expect(await fetchServerStatus(BASE)).toBeNull();
  });

  it('sorts news newest first, missing dates last, skips untitled entries and stores the list', async () => {
    fakeFetch({
      body: {
        items: [
          { id: 'a', title: 'A', publishedAt: '2026-01-01T00:00:00Z' },
          { id: 'n', title: 'No date' },
          { id: 'x', title: 5 },
          'junk',
          { id: 'b', title: 'B', publishedAt: '2026-03-01T00:00:00Z' }
        ]
      }
    });
    const items = await fetchNews(BASE);
    expect(items?.map((i) => i.id)).toEqual(['b', 'a', 'n']);
    expect(loadCachedNews()?.map((i) => i.id)).toEqual(['b', 'a', 'n']);
  });

  it.each([[{ body: { items: 'none' } }], [{ status: 500, body: { items: [] } }], ['network' as const]])(
    'keeps the stored news on %j',
    async (reply) => {
      localStorage.setItem('zoravin.news', JSON.stringify([{ title: 'kept' }]));
      fakeFetch(reply);
      expect(await fetchNews(BASE)).toBeNull();
      expect(stored('zoravin.news')).toEqual([{ title: 'kept' }]);
    }
  );
});
