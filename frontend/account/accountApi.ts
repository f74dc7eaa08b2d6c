// The account and server reads the root page refreshes: the live status, profile, news, wallet,
// ranks and party. Each read type-checks the answer; the wallet, ranks and news are cached.
import { SERVER_BASE_URL, SERVER_HOST } from '$lib/settings';
import { isBool, isNum, isObject, isText, listOf, nowSeconds, numOr, objectOrNull, objectsOf } from './guards';
import { PAGE_READ_LIMIT_MS, accountRead, getRaw, is2xx, readJson, withRefresh } from './http';
import {
  answerSteamId,
  placeholderName,
  saveCachedNews,
  saveCachedProfile,
  saveCachedRanks,
  saveCachedWallet,
  steamIdFromToken
} from './session';
import type {
  ApiResult,
  Json,
  MeStatus,
  NewsItem,
  PartyData,
  PartyFriend,
  PartyMe,
  PlayerRanks,
  ServerStatus,
  SessionToken,
  SteamProfile,
  Wallet
} from './types';
import { ranksFields, walletFields } from './wallet';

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
  saveCachedNews(items);
  return items;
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
  base: string = SERVER_BASE_URL,
  limitMs: number = PAGE_READ_LIMIT_MS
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
    },
    { limitMs }
  );
}
