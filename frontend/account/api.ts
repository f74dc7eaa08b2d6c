// Community-server client core: request helpers, the result object, the session token, the
// local-storage caches, the Steam sign-in and the account calls the root page refreshes.
// Everything the server sends is outside input: fields are type-checked before use, and no
// call but startSteamLogin throws.
import { SERVER_BASE_URL, SERVER_HOST } from '$lib/settings';

export { SERVER_BASE_URL, SERVER_HOST };

/** The application's single route is prerendered at build time. */
export const prerender = true;

// ---------------------------------------------------------------------------------------------
// Shared types

export type Json = Record<string, unknown>;

/** "{SteamID64}.{opaque}", sent as a bearer credential. */
export type SessionToken = string;

export type ApiFailure = { ok: false; error: string; code?: string; unauthorized?: boolean };
export type ApiResult<T> = { ok: true; data: T } | ApiFailure;

export interface ServerStatus {
  name?: string;
  players?: number;
  max?: number;
  map?: string;
  degraded?: boolean;
  [key: string]: unknown;
}

export interface LiveMe {
  name?: string;
  x?: number;
  y?: number;
  z?: number;
  yaw?: number;
  species?: string;
  growth?: number;
  hp?: number;
  stamina?: number;
  hunger?: number;
  thirst?: number;
  [key: string]: unknown;
}

export interface MeResponse {
  steam: string;
  online: boolean;
  me?: LiveMe;
  server: ServerStatus;
}

export type MeStatus =
  | { ok: true; steam: string; online: boolean; inGameName: string | null; server: ServerStatus }
  | { ok: false; reason: 'unauthorized' | 'unreachable' };

export interface LoginChallenge {
  state: string;
  url: string;
}

export interface LoginResult {
  token: SessionToken;
  steam: string;
}

export interface SteamProfile {
  id: string;
  name: string;
  avatar: string;
}

export interface Wallet {
  steamId: string;
  balance: number;
  lastDailyAt: string | null;
  lastClaimAt: string | null;
  transactions: unknown[];
}

export interface RankGrant {
  kind?: string;
  id?: string;
  name?: string;
  color?: string;
  source?: 'role' | 'purchased' | 'free' | string;
  expiresAt?: string | null;
  [key: string]: unknown;
}

export interface RankShopOffer {
  id?: string;
  name?: string;
  color?: string;
  price?: number;
  days?: number;
  isPermanent?: boolean;
  owned?: boolean;
  ownedQty?: number;
  expiresAt?: string | null;
  [key: string]: unknown;
}

export interface PlayerRanks {
  steamId: string;
  rolesChecked: boolean;
  hasRank: boolean;
  primaryRank: RankGrant | null;
  ranks: unknown[];
  passes: RankGrant[];
  shopOffers: RankShopOffer[];
}

export interface DiscordLink {
  linked: boolean;
  steamId: string;
  discordId: string | null;
  discordUsername: string | null;
  linkedAt: string | null;
  oauthConfigured?: boolean;
  [key: string]: unknown;
}

export interface NewsItem {
  id?: string;
  badge?: string;
  title: string;
  summary?: string;
  content?: string;
  image?: string;
  imageUrl?: string;
  linkUrl?: string;
  publishedAt?: string;
  [key: string]: unknown;
}

export interface MapPosition {
  x: number;
  y: number;
  z: number;
  yaw: number | null;
}

export interface PartyDino {
  species: string;
  female: boolean | null;
  growthPct: number | null;
  health: number | null;
  maxHealth: number | null;
  healthPct: number | null;
}

export interface PartyMe {
  online: boolean;
  hasPosition: boolean;
  hasYaw: boolean;
  dino: PartyDino | null;
  mapPosition?: MapPosition | null;
  inGroup?: boolean;
  groupRole?: string;
  showDiscord?: boolean;
  discordUsername?: string | null;
  [key: string]: unknown;
}

export interface PartyFriend {
  steamId?: string;
  name?: string;
  avatar?: string;
  discordUsername?: string | null;
  status?: string;
  since?: string;
  online?: boolean;
  lastSeenAt?: string | null;
  groupRole?: string;
  dino?: PartyDino | null;
  navigation?: Json | null;
  mapPosition?: MapPosition | null;
  [key: string]: unknown;
}

export interface PartyData {
  steamId: string;
  me: PartyMe;
  onlineCount: number;
  totalFriends: number;
  friends: PartyFriend[];
  pending: unknown[];
  updatedAt: number;
  /** The server's own group flag; overrides me.inGroup when given. */
  inGroup?: boolean;
}

// ---------------------------------------------------------------------------------------------
// Small type guards shared by the client modules

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
export function isText(value: unknown): value is string {
  return typeof value === 'string';
}
export function isNum(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}
export function isBool(value: unknown): value is boolean {
  return typeof value === 'boolean';
}
export function textOr<T>(value: unknown, fallback: T): string | T {
  return isText(value) ? value : fallback;
}
export function numOr<T>(value: unknown, fallback: T): number | T {
  return isNum(value) ? value : fallback;
}
export function boolOr<T>(value: unknown, fallback: T): boolean | T {
  return isBool(value) ? value : fallback;
}
export function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? [...value] : [];
}
/** The list's entries that are objects; other entries are skipped. */
export function objectsOf<T = Json>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isObject) as T[]) : [];
}
export function objectOrNull<T = Json>(value: unknown): T | null {
  return isObject(value) ? (value as T) : null;
}
export function nowSeconds(): number {
  return Date.now() / 1000;
}

// ---------------------------------------------------------------------------------------------
// Request helpers

export const SESSION_EXPIRED_TEXT = 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่';

export function authHeaders(token: SessionToken): Record<string, string> {
  return { Authorization: `Bearer ${token}` };
}

/** GET with "no-store"; authenticated when a token is given. Null when the request rejects. */
export async function getRaw(
  url: string,
  token?: SessionToken | null,
  init: RequestInit = {}
): Promise<Response | null> {
  try {
    return await fetch(url, {
      method: 'GET',
      cache: 'no-store',
      ...(token ? { headers: authHeaders(token) } : {}),
      ...init
    });
  } catch {
    return null;
  }
}

/** POST of a JSON body with the bearer header. Null when the request rejects. */
export async function postRaw(url: string, token: SessionToken, body: unknown = {}): Promise<Response | null> {
  try {
    return await fetch(url, {
      method: 'POST',
      headers: { ...authHeaders(token), 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {})
    });
  } catch {
    return null;
  }
}

/** The body as a JSON object; null when it cannot be read or is no JSON object. */
export async function readJson(res: Response): Promise<Json | null> {
  try {
    const parsed: unknown = JSON.parse(await res.text());
    return isObject(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

/** The body as a JSON object, or the empty object when it is none. */
export async function readJsonOrEmpty(res: Response): Promise<Json> {
  return (await readJson(res)) ?? {};
}

export function is2xx(res: Response): boolean {
  return res.status >= 200 && res.status < 300;
}

/** The server's non-empty "error" text, else the fallback. */
export function serverError(body: Json | null, fallback: string): string {
  const error = body?.error;
  return isText(error) && error.trim() !== '' ? error : fallback;
}

/** The server's "code" when it is a text. */
export function serverCode(body: Json | null): string | undefined {
  return isText(body?.code) ? (body!.code as string) : undefined;
}

export function failure(error: string, code?: string, unauthorized?: boolean): ApiFailure {
  const result: ApiFailure = { ok: false, error };
  if (code !== undefined) result.code = code;
  if (unauthorized !== undefined) result.unauthorized = unauthorized;
  return result;
}

/**
 * The failure with the answer's "code" and, under `waitKey`, the seconds still to wait added,
 * each only when the server sent it.
 */
export function withCodeAndWait<F extends { ok: false }, K extends string>(
  failed: F,
  body: Json,
  waitKey: K,
  wait: unknown = body[waitKey]
): F & { code?: string } & { [key in K]?: number } {
  const result: Json = { ...failed };
  const code = serverCode(body);
  if (code !== undefined) result.code = code;
  if (isNum(wait)) result[waitKey] = wait;
  return result as F & { code?: string } & { [key in K]?: number };
}

/**
 * A call's JSON body (the empty object when it is none), or the failure to report: `networkText`
 * when no answer came, else the server's error (or the fallback for the status) and code when the
 * status is not 2xx or `accepted` turns the body down.
 */
export async function answerOrFailure(
  res: Response | null,
  networkText: string,
  failText: string | ((status: number) => string),
  accepted: (body: Json) => boolean = (body) => body.ok !== false
): Promise<{ ok: true; body: Json } | ApiFailure> {
  if (!res) return failure(networkText);
  const body = await readJsonOrEmpty(res);
  if (is2xx(res) && accepted(body)) return { ok: true, body };
  const fallback = typeof failText === 'function' ? failText(res.status) : failText;
  return failure(serverError(body, fallback), serverCode(body));
}

/** The text when it is a non-empty text, else the fallback. */
export function textOrFallback(value: unknown, fallback: string): string {
  return isText(value) && value !== '' ? value : fallback;
}

export function withRefresh(path: string, refresh: boolean): string {
  return refresh ? `${path}?refresh=1` : path;
}

// ---------------------------------------------------------------------------------------------
// Session token

/** The SteamID64 before the token's first ".", when it is exactly 17 digits. */
export function steamIdFromToken(token: unknown): string | null {
  if (!isText(token)) return null;
  const head = token.split('.', 1)[0] ?? '';
  return /^\d{17}$/.test(head) ? head : null;
}

// ---------------------------------------------------------------------------------------------
// Local storage

export const STORAGE_KEYS = {
  token: 'zoravin.token',
  profile: 'zoravin.steam_profile',
  discordLink: 'zoravin.discord_link',
  wallet: 'zoravin.wallet',
  ranks: 'zoravin.ranks',
  news: 'zoravin.news'
} as const;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function storageGet(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a full or blocked storage only loses the cache
  }
}

export function storageRemove(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // ignored like a failed write
  }
}

function readStoredJson(key: string): unknown {
  const text = storageGet(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function writeStoredJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  storageSet(key, text);
}

export function loadToken(): SessionToken | null {
  return storageGet(STORAGE_KEYS.token);
}

export function saveToken(token: SessionToken): void {
  storageSet(STORAGE_KEYS.token, token);
}

const PLACEHOLDER_NAME = /^Steam \d{4}$/;

export function loadCachedProfile(): SteamProfile | null {
  const stored = readStoredJson(STORAGE_KEYS.profile);
  if (!isObject(stored) || !isText(stored.id) || !isText(stored.name) || !isText(stored.avatar)) return null;
  if (PLACEHOLDER_NAME.test(stored.name) || stored.avatar.endsWith('/steam-avatar.svg')) {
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

/** A wallet's typed fields from an object already known to carry a numeric balance. */
export function walletFields(w: Json, steamId: string): Wallet {
  return {
    steamId,
    balance: w.balance as number,
    lastDailyAt: textOr(w.lastDailyAt, null),
    lastClaimAt: textOr(w.lastClaimAt, null),
    transactions: listOf(w.transactions)
  };
}

/** Ranks' typed fields from an object already known to carry a boolean hasRank. */
export function ranksFields(r: Json, steamId: string): PlayerRanks {
  return {
    steamId,
    rolesChecked: r.rolesChecked === true,
    hasRank: r.hasRank as boolean,
    primaryRank: objectOrNull<RankGrant>(r.primaryRank),
    ranks: listOf(r.ranks),
    passes: objectsOf<RankGrant>(r.passes),
    shopOffers: objectsOf<RankShopOffer>(r.shopOffers)
  };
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

// ---------------------------------------------------------------------------------------------
// Seed news

export const SEED_NEWS: NewsItem[] = [
  {
    id: 'news_seed_event',
    badge: 'ข่าวสาร',
    title: 'กิจกรรมพิเศษเดือนนี้',
    summary: 'เข้าร่วมกิจกรรมรับ Points และของรางวัลมากมาย',
    content:
      'ขอเชิญผู้เล่นทุกท่านเข้าร่วมกิจกรรมพิเศษประจำเดือนของเซิร์ฟเวอร์ ZORAVIN! ร่วมสนุกสะสมแต้ม Points และลุ้นรับของรางวัลพิเศษภายในเซิร์ฟเวอร์',
    image: 'preset:landscape',
    imageUrl: 'preset:landscape',
    linkUrl: '',
    publishedAt: '2026-12-08T12:00:00+07:00'
  },
  {
    id: 'news_seed_patch',
    badge: 'อัปเดต',
    title: 'อัปเดตแพตช์เซิร์ฟเวอร์',
    summary: 'ปรับสมดุลการเล่น แก้ไขบั๊ก และปรับปรุงประสิทธิภาพ',
    content: 'อัปเดตระบบเซิร์ฟเวอร์และ ZORAVIN Launcher เวอร์ชันล่าสุด พร้อมระบบเชื่อมต่อบัญชีและอัปเดตอัตโนมัติ',
    image: 'preset:banner_trex',
    imageUrl: 'preset:banner_trex',
    linkUrl: '',
    publishedAt: '2026-12-07T18:00:00+07:00'
  }
];

// ---------------------------------------------------------------------------------------------
// Utilities

/** Resolves after the given time, or at once when the signal aborts. */
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const timer = setTimeout(done, Math.max(0, ms));
    function done() {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    }
    signal?.addEventListener('abort', done, { once: true });
  });
}

export function formatDuration(seconds: number, short = false): string {
  const n = isNum(seconds) ? Math.max(0, Math.ceil(seconds)) : 0;
  if (n === 0) return '';
  const h = Math.floor(n / 3600);
  const m = Math.floor((n % 3600) / 60);
  const s = n % 60;
  if (!short) {
    const parts: string[] = [];
    if (h > 0) parts.push(`${h} ชั่วโมง`);
    if (m > 0) parts.push(`${m} นาที`);
    if (s > 0) parts.push(`${s} วินาที`);
    return parts.join(' ');
  }
  if (h > 0) {
    if (m > 0) return `${h} ชม. ${m} นาที`;
    if (s > 0) return `${h} ชม. ${s} วิ`;
    return `${h} ชม.`;
  }
  if (m > 0 && s > 0) return `${m} นาที ${s} วิ`;
  if (m > 0) return `${m} นาที`;
  return `${s} วิ`;
}

// ---------------------------------------------------------------------------------------------
// Pollers (Steam sign-in here, Discord OAuth in gameApi.ts)

export interface PollOptions {
  base?: string;
  timeoutMs?: number;
  signal?: AbortSignal;
}

export const POLL_INTERVAL_MS = 1500;
const POLL_TIMEOUT_MS = 900_000;

/**
 * Polls a sign-in state until `accept` yields a result, the server no longer knows the state
 * (one of `expiredStatuses`), the deadline passes or the signal aborts. The body is read before
 * the status is judged, so an answer that is no JSON always leads to the next attempt.
 */
export async function pollUntil<T>(
  url: string,
  options: PollOptions,
  headers: Record<string, string> | undefined,
  expiredStatuses: number[],
  accept: (body: Json) => T | null
): Promise<T | 'expired' | 'aborted'> {
  const signal = options.signal;
  const deadline = Date.now() + (options.timeoutMs ?? POLL_TIMEOUT_MS);
  while (Date.now() < deadline) {
    if (signal?.aborted) return 'aborted';
    await sleep(POLL_INTERVAL_MS, signal);
    if (signal?.aborted) return 'aborted';
    let status: number;
    let body: Json | null;
    try {
      const res = await fetch(url, { method: 'GET', cache: 'no-store', signal, ...(headers ? { headers } : {}) });
      status = res.status;
      body = await readJson(res);
    } catch {
      if (signal?.aborted) return 'aborted';
      continue;
    }
    if (body === null) {
      if (signal?.aborted) return 'aborted';
      continue;
    }
    if (expiredStatuses.includes(status)) return 'expired';
    const result = accept(body);
    if (result !== null) return result;
  }
  return signal?.aborted ? 'aborted' : 'expired';
}

// ---------------------------------------------------------------------------------------------
// Account core calls

export async function startSteamLogin(base: string = SERVER_BASE_URL): Promise<LoginChallenge> {
  const res = await fetch(`${base}/v1/login/start`, { method: 'GET', cache: 'no-store' });
  if (!is2xx(res)) throw new Error(`login/start failed (${res.status})`);
  const body = await readJson(res);
  if (!body || !isText(body.state) || !isText(body.url)) throw new Error('login/start failed (bad answer)');
  return { state: body.state, url: body.url };
}

/**
 * Polls the Steam sign-in. The token is not stored here: the caller saves it (saveToken) once
 * it knows that this attempt is still the current one.
 */
export async function pollSteamLogin(
  state: string,
  options: PollOptions = {}
): Promise<LoginResult | 'expired' | 'aborted'> {
  const base = options.base ?? SERVER_BASE_URL;
  return pollUntil(`${base}/v1/login/poll?state=${encodeURIComponent(state)}`, options, undefined, [404], (body) => {
    if (body.pending === true || !isText(body.token) || body.token === '') return null;
    const steam = isText(body.steam) && body.steam !== '' ? body.steam : (steamIdFromToken(body.token) ?? '');
    return { token: body.token, steam };
  });
}

export async function fetchMe(token: SessionToken, base: string = SERVER_BASE_URL): Promise<MeStatus> {
  const res = await getRaw(`${base}/v1/me`, token);
  if (!res) return { ok: false, reason: 'unreachable' };
  if (res.status === 401) return { ok: false, reason: 'unauthorized' };
  if (!is2xx(res)) return { ok: false, reason: 'unreachable' };
  const body = await readJson(res);
  if (!body) return { ok: false, reason: 'unreachable' };
  const me = objectOrNull(body.me);
  const name = me && isText(me.name) && me.name !== '' ? me.name : null;
  return {
    ok: true,
    steam: isText(body.steam) && body.steam !== '' ? body.steam : (steamIdFromToken(token) ?? ''),
    online: body.online === true,
    inGameName: name,
    server: objectOrNull<ServerStatus>(body.server) ?? {}
  };
}

function placeholderName(steamId: string): string {
  return steamId !== '' ? `Steam ${steamId.slice(-4)}` : 'Steam Player';
}

export async function fetchProfile(
  token: SessionToken,
  fallbackAvatar: string,
  steamId = '',
  fallbackName: string | null = null,
  base: string = SERVER_BASE_URL
): Promise<SteamProfile> {
  const sid = steamId !== '' ? steamId : (steamIdFromToken(token) ?? '');
  const res = await getRaw(`${base}/v1/profile`, token);
  const body = res && is2xx(res) ? await readJson(res) : null;
  if (!body) {
    return { id: sid, name: fallbackName || placeholderName(sid), avatar: fallbackAvatar };
  }
  const answeredName = isText(body.name) ? body.name : '';
  const answeredAvatar = isText(body.avatar) && body.avatar.startsWith('https://') ? body.avatar : '';
  const name = answeredName || fallbackName || '';
  const profile: SteamProfile = {
    id: isText(body.steam) && body.steam !== '' ? body.steam : sid,
    name: name || placeholderName(sid),
    avatar: answeredAvatar || fallbackAvatar
  };
  if (answeredName !== '' && answeredAvatar !== '') saveCachedProfile(profile);
  return profile;
}

export async function fetchServerStatus(base: string = SERVER_BASE_URL): Promise<ServerStatus | null> {
  const res = await getRaw(`${base}/v1/status`);
  if (!res || !is2xx(res)) return null;
  return (await readJson(res)) as ServerStatus | null;
}

export async function fetchNews(base: string = SERVER_BASE_URL): Promise<NewsItem[] | null> {
  const res = await getRaw(`${base}/v1/news`);
  if (!res || !is2xx(res)) return null;
  const body = await readJson(res);
  if (!body || !Array.isArray(body.items)) return null;
  // Entries without a text title cannot be shown; they are skipped rather than breaking the list.
  const items = body.items.filter((item): item is NewsItem => isObject(item) && isText(item.title));
  const key = (item: NewsItem) => (isText(item.publishedAt) ? item.publishedAt : '');
  items.sort((a, b) => key(b).localeCompare(key(a)));
  writeStoredJson(STORAGE_KEYS.news, items);
  return items;
}

/** The answer's "steamId", else the one in the token. */
export function answerSteamId(body: Json, token: SessionToken): string {
  return isText(body.steamId) ? body.steamId : (steamIdFromToken(token) ?? '');
}

export interface AccountReadOptions {
  /** A 401 answer reports the expired session; without it a 401 is an ordinary failure. */
  sessionCheck?: boolean;
  /** A body that is no JSON object reads as the empty object instead of a network failure. */
  bodyOptional?: boolean;
}

/**
 * GET of an authenticated read. `build` turns a 2xx body into the data, or null when the body
 * lacks what the read needs. Failures carry "unauthorized" only when the read checks for 401.
 */
export async function accountRead<T>(
  path: string,
  token: SessionToken,
  failText: string | ((status: number) => string),
  networkText: string,
  build: (body: Json) => T | null,
  { sessionCheck = true, bodyOptional = false }: AccountReadOptions = {}
): Promise<ApiResult<T>> {
  const unauthorized = sessionCheck ? false : undefined;
  const res = await getRaw(path, token);
  if (!res) return failure(networkText, undefined, unauthorized);
  if (sessionCheck && res.status === 401) return failure(SESSION_EXPIRED_TEXT, undefined, true);
  const body = bodyOptional ? await readJsonOrEmpty(res) : await readJson(res);
  if (!body) return failure(networkText, undefined, unauthorized);
  const data = is2xx(res) ? build(body) : null;
  if (data === null) {
    const fallback = typeof failText === 'function' ? failText(res.status) : failText;
    return failure(serverError(body, fallback), serverCode(body), unauthorized);
  }
  return { ok: true, data };
}

export function normalizeWallet(body: Json, token: SessionToken): Wallet | null {
  if (!isNum(body.balance)) return null;
  return walletFields(body, answerSteamId(body, token));
}

export function normalizeRanks(body: Json, token: SessionToken): PlayerRanks | null {
  if (!isBool(body.hasRank)) return null;
  return ranksFields(body, answerSteamId(body, token));
}

export async function fetchWallet(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<Wallet>> {
  return accountRead(
    withRefresh(`${base}/v1/wallet`, refresh),
    token,
    'ดึงข้อมูลยอด Points ไม่สำเร็จ',
    `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะดึงยอด Points`,
    (body) => {
      const wallet = normalizeWallet(body, token);
      if (wallet) saveCachedWallet(wallet);
      return wallet;
    }
  );
}

export async function fetchRanks(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<PlayerRanks>> {
  return accountRead(
    withRefresh(`${base}/v1/ranks`, refresh),
    token,
    'ดึงข้อมูลยศบัญชีไม่สำเร็จ',
    `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะดึงข้อมูลยศ`,
    (body) => {
      const ranks = normalizeRanks(body, token);
      if (ranks) saveCachedRanks(ranks);
      return ranks;
    }
  );
}

export async function fetchParty(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<PartyData>> {
  return accountRead(
    withRefresh(`${base}/v1/party`, refresh),
    token,
    'ดึงข้อมูลปาร์ตี้และรายชื่อเพื่อนไม่สำเร็จ',
    `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะดึงข้อมูลปาร์ตี้`,
    (body) => {
      if (!Array.isArray(body.friends)) return null;
      // Friends that are not objects cannot be drawn; they are skipped.
      const friends = objectsOf<PartyFriend>(body.friends);
      const me = objectOrNull<PartyMe>(body.me) ?? { online: false, hasPosition: false, hasYaw: false, dino: null };
      return {
        steamId: answerSteamId(body, token),
        me,
        onlineCount: numOr(body.onlineCount, 0),
        totalFriends: numOr(body.totalFriends, friends.length),
        friends,
        pending: listOf(body.pending),
        updatedAt: numOr(body.updatedAt, nowSeconds()),
        ...(isBool(body.inGroup) ? { inGroup: body.inGroup } : {})
      };
    }
  );
}
