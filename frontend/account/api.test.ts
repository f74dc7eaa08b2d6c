// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  SERVER_HOST,
  clearSession,
  fetchMe,
  fetchNews,
  fetchParty,
  fetchProfile,
  fetchRanks,
  fetchServerStatus,
  fetchWallet,
  formatDuration,
  loadCachedDiscordLink,
  loadCachedNews,
  loadCachedProfile,
  loadCachedRanks,
  loadCachedWallet,
  loadToken,
  pollSteamLogin,
  saveToken,
  startSteamLogin,
  steamIdFromToken
} from './api';
import { BASE, TOKEN, fakeFetch } from './fakeFetch';

const SID = '76561198000000001';
const AVATAR = './dashboard/steam-avatar.svg';
const stored = (key: string) => {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('steamIdFromToken', () => {
  it.each([
    ['76561198000000001.abc', SID],
    ['76561198000000001.abc.def', SID],
    ['76561198000000001', SID],
    ['7656119800000000.abc', null],
    ['765611980000000011.abc', null],
    ['7656119800000000a.abc', null],
    ['abc', null],
    ['', null]
  ])('%s gives %s', (token, expected) => {
    expect(steamIdFromToken(token)).toBe(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    [3661, false, '1 ชั่วโมง 1 นาที 1 วินาที'],
    [7200, false, '2 ชั่วโมง'],
    [61, false, '1 นาที 1 วินาที'],
    [3600, true, '1 ชม.'],
    [3660, true, '1 ชม. 1 นาที'],
    [3605, true, '1 ชม. 5 วิ'],
    [59.2, true, '1 นาที'],
    [125, true, '2 นาที 5 วิ'],
    [9, true, '9 วิ'],
    [0, false, ''],
    [-5, true, ''],
    [Number.NaN, false, '']
  ])('%s (short %s) is "%s"', (seconds, short, text) => {
    expect(formatDuration(seconds, short)).toBe(text);
  });
});

describe('account reads share the request convention', () => {
  it('sends the bearer header with no-store and appends refresh=1 when forced', async () => {
    const { calls } = fakeFetch({ body: { balance: 5 } });
    await fetchWallet(TOKEN, true, BASE);
    await fetchRanks(TOKEN, false, BASE);
    expect(calls.map((c) => c.url)).toEqual([`${BASE}/v1/wallet?refresh=1`, `${BASE}/v1/ranks`]);
    expect(calls[0]).toMatchObject({ method: 'GET', cache: 'no-store', headers: { authorization: `Bearer ${TOKEN}` } });
  });

  it('sends no credential on the unauthenticated reads', async () => {
    const { calls } = fakeFetch({ body: { items: [] } });
    await fetchNews(BASE);
    await fetchServerStatus(BASE);
    expect(calls.every((c) => c.headers.authorization === undefined && c.cache === 'no-store')).toBe(true);
  });
});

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

describe('local-storage caches', () => {
  it('drops a cached profile with a placeholder name or the fallback avatar', () => {
    const cases = [
      [{ id: SID, name: 'Steam 1234', avatar: 'https://a' }, null],
      [{ id: SID, name: 'Rex', avatar: 'x/dashboard/steam-avatar.svg' }, null],
      [{ id: SID, name: 'Rex', avatar: 7 }, null],
      [{ id: SID, name: 'Rex', avatar: 'https://a' }, { id: SID, name: 'Rex', avatar: 'https://a' }]
    ] as const;
    for (const [value, expected] of cases) {
      localStorage.setItem('zoravin.steam_profile', JSON.stringify(value));
      expect(loadCachedProfile()).toEqual(expected);
      if (expected === null && typeof value.avatar === 'string') expect(localStorage.getItem('zoravin.steam_profile')).toBeNull();
    }
  });

  it('filters the cached wallet and ranks by SteamID and fills defaults', () => {
    localStorage.setItem('zoravin.wallet', JSON.stringify({ steamId: 'A', balance: 10 }));
    localStorage.setItem('zoravin.ranks', JSON.stringify({ steamId: 'A', hasRank: false, rolesChecked: 'x' }));
    expect(loadCachedWallet('B')).toBeNull();
    expect(loadCachedWallet()).toEqual({ steamId: 'A', balance: 10, lastDailyAt: null, lastClaimAt: null, transactions: [] });
    expect(loadCachedRanks('B')).toBeNull();
    expect(loadCachedRanks('A')).toEqual({
      steamId: 'A',
      rolesChecked: false,
      hasRank: false,
      primaryRank: null,
      ranks: [],
      passes: [],
      shopOffers: []
    });
    localStorage.setItem('zoravin.wallet', '{broken');
    expect(loadCachedWallet()).toBeNull();
  });

  it('reads the cached Discord link and the news list only in their typed shapes', () => {
    localStorage.setItem('zoravin.discord_link', JSON.stringify({ linked: 'yes', steamId: 'A' }));
    expect(loadCachedDiscordLink()).toBeNull();
    localStorage.setItem('zoravin.discord_link', JSON.stringify({ linked: true, steamId: 'A', oauthConfigured: false }));
    expect(loadCachedDiscordLink()).toEqual({
      linked: true,
      steamId: 'A',
      discordId: null,
      discordUsername: null,
      linkedAt: null,
      oauthConfigured: false
    });
    localStorage.setItem('zoravin.news', JSON.stringify({ title: 'not a list' }));
    expect(loadCachedNews()).toBeNull();
  });

  it('clearSession removes the session keys and keeps news and other keys', () => {
    for (const key of ['zoravin.token', 'zoravin.steam_profile', 'zoravin.discord_link', 'zoravin.wallet', 'zoravin.ranks', 'zoravin.news', 'zoravin.map.waypoint']) {
      localStorage.setItem(key, '1');
    }
    clearSession();
    expect(Object.keys({ ...localStorage }).sort()).toEqual(['zoravin.map.waypoint', 'zoravin.news']);
  });

  it('ignores a storage that fails', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    fakeFetch({ body: { balance: 3 } });
    saveToken('t');
    expect(loadToken()).toBeNull();
    expect(await fetchWallet(TOKEN, false, BASE)).toMatchObject({ ok: true });
  });
});

describe('Steam sign-in', () => {
  it('startSteamLogin returns the challenge and throws on a non-2xx status', async () => {
    fakeFetch({ body: { state: 's1', url: 'https://login.test/s1' } }, { status: 503, body: {} });
    expect(await startSteamLogin(BASE)).toEqual({ state: 's1', url: 'https://login.test/s1' });
    await expect(startSteamLogin(BASE)).rejects.toThrow('login/start failed (503)');
  });

  it('polls every 1.5 s until the token arrives and leaves storing it to the caller', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch(
      { body: { pending: true } },
      'network',
      { status: 404, raw: 'not json' },
      { status: 500, body: {} },
      { body: { token: TOKEN } }
    );
    const result = pollSteamLogin('a b', { base: BASE });
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1 + 4 * 1500);
    expect(await result).toEqual({ token: TOKEN, steam: SID });
    expect(calls).toHaveLength(5);
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/login/poll?state=a%20b`, cache: 'no-store' });
    expect(loadToken()).toBeNull();
  });

  it('prefers the answer steam and ends in expired on 404', async () => {
    vi.useFakeTimers();
    fakeFetch({ body: { token: 'opaque', steam: SID } });
    const first = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await first).toEqual({ token: 'opaque', steam: SID });
    fakeFetch({ status: 404, body: {} });
    const second = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await second).toBe('expired');
  });

  it('returns aborted without a request when aborted during the wait', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch({ body: { pending: true } });
    const controller = new AbortController();
    const result = pollSteamLogin('s', { base: BASE, signal: controller.signal });
    await vi.advanceTimersByTimeAsync(700);
    controller.abort();
    await vi.advanceTimersByTimeAsync(5000);
    expect(await result).toBe('aborted');
    expect(calls).toHaveLength(0);
  });

  it('ends in expired after 15 minutes of pending answers', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch({ body: { pending: true } });
    const result = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(900_000);
    expect(await result).toBe('expired');
    expect(calls).toHaveLength(600);
  });
});
