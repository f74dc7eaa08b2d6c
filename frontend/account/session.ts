// The session and what is kept of it in local storage: the token, the SteamID in it, and the
// caches of the profile, wallet, ranks, Discord link and news. Storage that is full, blocked or
// holds something unreadable only loses the cache; nothing here throws.
import { readStoredJson, storageGet, storageRemove, storageSet, writeStoredJson } from '$lib/storage';
import { isBool, isNum, isObject, isText, textOr } from './guards';
import type { DiscordLink, Json, NewsItem, PlayerRanks, SessionToken, SteamProfile, Wallet } from './types';
import { ranksFields, ranksFrom, walletFields, walletFrom } from './wallet';

/** The SteamID64 before the token's first ".", when it is exactly 17 digits. */
export function steamIdFromToken(token: unknown): string | null {
  if (!isText(token)) return null;
  const head = token.split('.', 1)[0] ?? '';
  return /^\d{17}$/.test(head) ? head : null;
}

/** The answer's "steamId", else the one in the token. */
export function answerSteamId(body: Json, token: SessionToken): string {
  return isText(body.steamId) ? body.steamId : (steamIdFromToken(token) ?? '');
}

export const STORAGE_KEYS = {
  token: 'zoravin.token',
  profile: 'zoravin.steam_profile',
  discordLink: 'zoravin.discord_link',
  wallet: 'zoravin.wallet',
  ranks: 'zoravin.ranks',
  news: 'zoravin.news'
} as const;

export function loadToken(): SessionToken | null {
  return storageGet(STORAGE_KEYS.token);
}

export function saveToken(token: SessionToken): void {
  storageSet(STORAGE_KEYS.token, token);
}

const PLACEHOLDER_NAME = /^Steam \d{4}$/;

export const DEFAULT_PLAYER_NAME = 'Steam Player';

/** The name shown until the real one is known: "Steam" and the SteamID's last four digits. */
export function placeholderName(steamId: string): string {
  return steamId !== '' ? `Steam ${steamId.slice(-4)}` : DEFAULT_PLAYER_NAME;
}

export function isPlaceholderName(name: string): boolean {
  return PLACEHOLDER_NAME.test(name);
}

export function loadCachedProfile(): SteamProfile | null {
  const stored = readStoredJson(STORAGE_KEYS.profile);
  if (!isObject(stored) || !isText(stored.id) || !isText(stored.name) || !isText(stored.avatar)) return null;
  if (isPlaceholderName(stored.name) || stored.avatar.endsWith('/steam-avatar.svg')) {
    storageRemove(STORAGE_KEYS.profile);
    return null;
  }
  return { id: stored.id, name: stored.name, avatar: stored.avatar };
}

export function saveCachedProfile(profile: SteamProfile): void {
  writeStoredJson(STORAGE_KEYS.profile, profile);
}

export function clearSession(): void {
  storageRemove(STORAGE_KEYS.token);
  storageRemove(STORAGE_KEYS.profile);
  storageRemove(STORAGE_KEYS.discordLink);
  storageRemove(STORAGE_KEYS.wallet);
  storageRemove(STORAGE_KEYS.ranks);
}

export function loadCachedWallet(steamId = ''): Wallet | null {
  const stored = readStoredJson(STORAGE_KEYS.wallet);
  if (!isObject(stored) || !isText(stored.steamId) || !isNum(stored.balance)) return null;
  if (steamId !== '' && stored.steamId !== steamId) return null;
  return walletFields(stored, stored.steamId);
}

export function saveCachedWallet(wallet: Wallet): void {
  writeStoredJson(STORAGE_KEYS.wallet, wallet);
}

export function loadCachedRanks(steamId = ''): PlayerRanks | null {
  const stored = readStoredJson(STORAGE_KEYS.ranks);
  if (!isObject(stored) || !isText(stored.steamId) || !isBool(stored.hasRank)) return null;
  if (steamId !== '' && stored.steamId !== steamId) return null;
  return ranksFields(stored, stored.steamId);
}

export function saveCachedRanks(ranks: PlayerRanks): void {
  writeStoredJson(STORAGE_KEYS.ranks, ranks);
}

export function loadCachedDiscordLink(): DiscordLink | null {
  const stored = readStoredJson(STORAGE_KEYS.discordLink);
  if (!isObject(stored) || !isBool(stored.linked) || !isText(stored.steamId)) return null;
  const link: DiscordLink = {
    linked: stored.linked,
    steamId: stored.steamId,
    discordId: textOr(stored.discordId, null),
    discordUsername: textOr(stored.discordUsername, null),
    linkedAt: textOr(stored.linkedAt, null)
  };
  if (isBool(stored.oauthConfigured)) link.oauthConfigured = stored.oauthConfigured;
  return link;
}

export function saveCachedDiscordLink(link: DiscordLink): void {
  writeStoredJson(STORAGE_KEYS.discordLink, link);
}

export function loadCachedNews(): NewsItem[] | null {
  const stored = readStoredJson(STORAGE_KEYS.news);
  if (!Array.isArray(stored)) return null;
  return stored.filter((item): item is NewsItem => isObject(item) && isText(item.title));
}

export function saveCachedNews(items: NewsItem[]): void {
  writeStoredJson(STORAGE_KEYS.news, items);
}

/** Stores a purchase answer's wallet and ranks, whether or not the purchase succeeded. */
export function cachePurchaseAnswer(body: Json, token: SessionToken): void {
  const sid = steamIdFromToken(token) ?? '';
  const wallet = walletFrom(body.wallet, sid);
  if (wallet) saveCachedWallet(wallet);
  const ranks = ranksFrom(body.playerRanks, sid);
  if (ranks) saveCachedRanks(ranks);
}
