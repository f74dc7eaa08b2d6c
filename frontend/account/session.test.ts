// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fetchWallet } from './accountApi';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import {
  clearSession,
  loadCachedDiscordLink,
  loadCachedNews,
  loadCachedProfile,
  loadCachedRanks,
  loadCachedWallet,
  loadToken,
  saveToken,
  steamIdFromToken
} from './session';

isolateEachTest();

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
