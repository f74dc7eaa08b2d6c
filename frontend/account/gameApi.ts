// Community-server calls for the Discord link, leaderboard, party privacy, the current dinosaur,
// the kill feed, overlay preferences, in-game commands and bug reports.
import {
  isBool,
  isNum,
  isObject,
  isText,
  listOf,
  nowSeconds,
  numOr,
  objectOrNull,
  objectsOf,
  textOr,
  textOrFallback
} from './guards';
import {
  accountRead,
  answerOrFailure,
  authHeaders,
  failure,
  fetchWithin,
  getRaw,
  is2xx,
  pollUntil,
  postRaw,
  readJson,
  readJsonOrEmpty,
  serverCode,
  serverError,
  withCodeAndWait,
  withRefresh,
  PAGE_READ_LIMIT_MS,
  POLL_READ_LIMIT_MS,
  type PollOptions
} from './http';
import { answerSteamId, saveCachedDiscordLink } from './session';
import type { ApiFailure, ApiResult, DiscordLink, Json, MapPosition, SessionToken } from './types';
import { SERVER_BASE_URL, SERVER_HOST } from '$lib/settings';

// ---------------------------------------------------------------------------------------------
// Types

export interface DiscordIdentity {
  discordId: string;
  discordUsername: string;
  discordHandle: string | null;
  discordAvatar: string | null;
  discordProof: string;
}

export type DiscordOAuthStart =
  | { ok: true; state: string; url: string }
  | { ok: false; code: string; error: string };

export type UnlinkResult = { ok: true } | { ok: false; code: string; error: string };

export interface LeaderboardEntry {
  rank?: number;
  steamId?: string;
  name?: string;
  avatar?: string;
  kills?: number;
  deaths?: number;
  kdRatio?: number;
  nests?: number;
  isMe?: boolean;
  [key: string]: unknown;
}

export interface LeaderboardData {
  species: string | null;
  since: string | null;
  speciesList: string[];
  totalEntries: number;
  me: LeaderboardEntry | null;
  entries: LeaderboardEntry[];
  updatedAt: number;
}

export interface VitalStat {
  current: number | null;
  max: number | null;
  pct: number | null;
}
export interface NutrientStat {
  value: number | null;
  max: number | null;
  pct: number | null;
}
export interface DinoVitals {
  health: VitalStat;
  blood: VitalStat;
  stamina: VitalStat;
  hunger: VitalStat;
  thirst: VitalStat;
  oxygen: VitalStat;
}
export interface DinoNutrition {
  carb: NutrientStat;
  protein: NutrientStat;
  lipid: NutrientStat;
}
export interface PrimeQuest {
  index?: number;
  name?: string;
  nameTh?: string;
  done?: boolean;
}
export interface PrimeProgress {
  isElder?: boolean;
  eligible?: boolean;
  required?: number;
  total?: number;
  completed?: number;
  quests?: PrimeQuest[];
  blockedInfertile?: boolean;
  blockedSpasms?: boolean;
  [key: string]: unknown;
}
export interface MutationSlots {
  active?: string[] | null;
  parent?: string[];
  elderA?: string[];
  elderB?: string[];
  [key: string]: unknown;
}
export interface BanInfo {
  permanent?: boolean;
  expiresAt?: string | null;
  reason?: string;
  [key: string]: unknown;
}

export interface MyDinoData {
  steamId: string;
  name: string;
  foundInServer: boolean;
  hasDino: boolean;
  online: boolean;
  lastSeenAt: string | null;
  totalPlaySec: number;
  species: string | null;
  female: boolean | null;
  growth: number | null;
  growthPct: number | null;
  vitals: DinoVitals;
  nutrition: DinoNutrition;
  prime: PrimeProgress | null;
  mutationSlots: MutationSlots | null;
  position: MapPosition | null;
  walletBalance: number | null;
  discord: unknown;
  ban: BanInfo | null;
  updatedAt: number;
}

export interface KillfeedItem {
  seq?: number;
  ts?: string;
  unixTs?: number;
  kind?: string;
  killerName?: string;
  killerSteam?: string;
  killerSpecies?: string;
  killerGender?: string;
  killerGrowthPct?: number;
  victimName?: string;
  victimSteam?: string;
  victimSpecies?: string;
  victimGender?: string;
  victimGrowthPct?: number;
  cause?: string;
  [key: string]: unknown;
}

export type KillfeedResult = { ok: true; latestSeq: number; items: KillfeedItem[] } | { ok: false; error: string };

export interface CommandStatus {
  ok: true;
  hasLiveDino: boolean;
  waitSeconds: number;
  maxMoveMetres: number;
  cooldownSeconds: number;
  pending: { action: 'kill' | 'unstuck'; remainingSec: number } | null;
  cooldowns: { kill: number; unstuck: number };
}

export type RunCommandResult =
  | { ok: true; message: string; inGameNotice: unknown; status: CommandStatus | null }
  | { ok: false; error: string; code?: string; remainingSec?: number; status: CommandStatus | null };

export interface BugReportItem {
  id?: string;
  category?: string;
  categoryLabel?: string;
  title?: string;
  description?: string;
  status?: string;
  statusLabel?: string;
  createdAt?: string;
  updatedAt?: string;
  adminNote?: string;
  imageUrls?: string[];
  context?: { species?: string; growthPct?: number; coords?: { x: number; y: number; z: number } };
  [key: string]: unknown;
}

export type BugListResult = { ok: true; items: BugReportItem[] } | ApiFailure;
export type BugSubmitResult = { ok: true; message: string; item: BugReportItem; items: BugReportItem[] } | ApiFailure;

/** For reads whose every 2xx answer counts, whatever the body says. */
const anyBody = () => true;

const connectText = () => `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จ กรุณาลองใหม่`;

// ---------------------------------------------------------------------------------------------
// Discord

function normalizeDiscordLink(body: Json, token: SessionToken): DiscordLink {
  const link: DiscordLink = {
    ...body,
    linked: body.linked === true,
    steamId: answerSteamId(body, token),
    discordId: textOr(body.discordId, null),
    discordUsername: textOr(body.discordUsername, null),
    linkedAt: textOr(body.linkedAt, null)
  };
  if (isBool(body.oauthConfigured)) link.oauthConfigured = body.oauthConfigured;
  else delete link.oauthConfigured;
  return link;
}

export async function fetchDiscordStatus(
  token: SessionToken,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<DiscordLink>> {
  return accountRead(
    `${base}/v1/discord/status`,
    token,
    'ตรวจสอบสถานะการเชื่อม Discord ไม่สำเร็จ',
    connectText(),
    (body) => {
      const link = normalizeDiscordLink(body, token);
      saveCachedDiscordLink(link);
      return link;
    }
  );
}

export async function startDiscordOAuth(
  token: SessionToken,
  base: string = SERVER_BASE_URL
): Promise<DiscordOAuthStart> {
  const network = { ok: false as const, code: 'NETWORK_ERROR', error: `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จ` };
  const res = await getRaw(`${base}/v1/discord/oauth/start`, token);
  if (!res) return network;
  const body = await readJson(res);
  if (!body) return network;
  if (is2xx(res) && isText(body.state) && body.state !== '' && isText(body.url) && body.url !== '') {
    return { ok: true, state: body.state, url: body.url };
  }
  return {
    ok: false,
    code: serverCode(body) ?? 'OAUTH_ERROR',
    error: serverError(body, 'เริ่มการเชื่อมต่อ Discord OAuth2 ไม่สำเร็จ')
  };
}

export async function pollDiscordOAuth(
  token: SessionToken,
  state: string,
  options: PollOptions = {}
): Promise<DiscordIdentity | 'expired' | 'aborted'> {
  const base = options.base ?? SERVER_BASE_URL;
  const url = `${base}/v1/discord/oauth/poll?state=${encodeURIComponent(state)}`;
  return pollUntil(url, options, authHeaders(token), [404, 401], (body) => {
    if (body.pending === true) return null;
    if (!isText(body.discordId) || body.discordId === '' || !isText(body.discordProof) || body.discordProof === '') {
      return null;
    }
    return {
      discordId: body.discordId,
      discordUsername: isText(body.discordUsername) && body.discordUsername !== '' ? body.discordUsername : body.discordId,
      discordHandle: textOr(body.discordHandle, null),
      discordAvatar: textOr(body.discordAvatar, null),
      discordProof: body.discordProof
    };
  });
}

export async function linkDiscord(
  token: SessionToken,
  body: { code?: string; discordProof?: string; discordId?: string; [key: string]: unknown },
  base: string = SERVER_BASE_URL
): Promise<ApiResult<DiscordLink>> {
  const res = await postRaw(`${base}/v1/discord/link`, token, body);
  if (!res) return failure(connectText());
  const answer = await readJson(res);
  if (!answer) return failure(connectText());
  if (!is2xx(res) || answer.ok === false) {
    return failure(serverError(answer, 'ผูกบัญชีไม่สำเร็จ กรุณาตรวจสอบรหัส Code อีกครั้ง'), serverCode(answer));
  }
  const link: DiscordLink = {
    linked: true,
    steamId: answerSteamId(answer, token),
    discordId: textOr(answer.discordId, null),
    discordUsername: textOr(answer.discordUsername, null),
    linkedAt: textOr(answer.linkedAt, null)
  };
  saveCachedDiscordLink(link);
  return { ok: true, data: link };
}

export async function unlinkDiscord(token: SessionToken, base: string = SERVER_BASE_URL): Promise<UnlinkResult> {
  let res: Response;
  try {
    res = await fetch(`${base}/v1/discord/link`, { method: 'DELETE', headers: authHeaders(token) });
  } catch {
    return {
      ok: false,
      code: 'NETWORK_ERROR',
      error: `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะยกเลิกการเชื่อม Discord`
    };
  }
  if (is2xx(res) || res.status === 404) return { ok: true };
  const body = await readJsonOrEmpty(res);
  return {
    ok: false,
    code: serverCode(body) ?? `HTTP_${res.status}`,
    error: serverError(body, 'ยกเลิกการเชื่อม Discord ไม่สำเร็จ')
  };
}

// ---------------------------------------------------------------------------------------------
// Leaderboard and party privacy

export async function fetchLeaderboard(
  token: SessionToken,
  species = '',
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<LeaderboardData>> {
  const query = new URLSearchParams();
  const wanted = (species ?? '').trim();
  if (wanted !== '') query.set('species', wanted);
  if (refresh) query.set('refresh', '1');
  const qs = query.toString();
  const answer = await answerOrFailure(
    await getRaw(`${base}/v1/leaderboard${qs ? `?${qs}` : ''}`, token),
    'เชื่อมต่อเซิร์ฟเวอร์จัดอันดับไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (status) => `ดึงข้อมูลอันดับไม่สำเร็จ (HTTP ${status})`,
    anyBody
  );
  if (!answer.ok) return answer;
  const { body } = answer;
  return {
    ok: true,
    data: {
      species: textOr(body.species, null),
      since: textOr(body.since, null),
      speciesList: listOf(body.speciesList).filter(isText),
      totalEntries: numOr(body.totalEntries, 0),
      me: objectOrNull<LeaderboardEntry>(body.me),
      entries: objectsOf<LeaderboardEntry>(body.entries),
      updatedAt: numOr(body.updatedAt, nowSeconds())
    }
  };
}

export async function setPartyPrivacy(
  token: SessionToken,
  showDiscord: boolean,
  base: string = SERVER_BASE_URL
): Promise<{ ok: true; showDiscord: boolean } | ApiFailure> {
  const answer = await answerOrFailure(
    await postRaw(`${base}/v1/party/privacy`, token, { showDiscord }),
    'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (status) => `บันทึกการตั้งค่า Discord ไม่สำเร็จ (HTTP ${status})`
  );
  if (!answer.ok) return answer;
  const { body } = answer;
  return { ok: true, showDiscord: isBool(body.showDiscord) ? body.showDiscord : showDiscord };
}

// ---------------------------------------------------------------------------------------------
// My dinosaur

const VITAL_KEYS = ['health', 'blood', 'stamina', 'hunger', 'thirst', 'oxygen'] as const;
const NUTRIENT_KEYS = ['carb', 'protein', 'lipid'] as const;

function numOrNull(value: unknown): number | null {
  return isNum(value) ? value : null;
}

function vitalStat(value: unknown): VitalStat {
  const v = objectOrNull(value);
  return { current: numOrNull(v?.current), max: numOrNull(v?.max), pct: numOrNull(v?.pct) };
}

function nutrientStat(value: unknown): NutrientStat {
  const v = objectOrNull(value);
  return { value: numOrNull(v?.value), max: numOrNull(v?.max), pct: numOrNull(v?.pct) };
}

export function normalizeMyDino(body: Json): MyDinoData {
  const vitalsIn = objectOrNull(body.vitals) ?? {};
  const nutritionIn = objectOrNull(body.nutrition) ?? {};
  const vitals = Object.fromEntries(VITAL_KEYS.map((k) => [k, vitalStat(vitalsIn[k])])) as unknown as DinoVitals;
  const nutrition = Object.fromEntries(
    NUTRIENT_KEYS.map((k) => [k, nutrientStat(nutritionIn[k])])
  ) as unknown as DinoNutrition;
  return {
    steamId: textOr(body.steamId, ''),
    name: textOr(body.name, ''),
    foundInServer: body.foundInServer === true,
    hasDino: body.hasDino === true,
    online: body.online === true,
    lastSeenAt: textOr(body.lastSeenAt, null),
    totalPlaySec: numOr(body.totalPlaySec, 0),
    species: textOr(body.species, null),
    female: isBool(body.female) ? body.female : null,
    growth: numOrNull(body.growth),
    growthPct: numOrNull(body.growthPct),
    vitals,
    nutrition,
    prime: objectOrNull<PrimeProgress>(body.prime),
    mutationSlots: objectOrNull<MutationSlots>(body.mutationSlots),
    position: objectOrNull<MapPosition>(body.position),
    walletBalance: numOrNull(body.walletBalance),
    discord: body.discord ?? null,
    ban: objectOrNull<BanInfo>(body.ban),
    updatedAt: numOr(body.updatedAt, nowSeconds())
  };
}

export async function fetchMyDino(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL,
  limitMs: number = PAGE_READ_LIMIT_MS
): Promise<ApiResult<MyDinoData>> {
  const answer = await answerOrFailure(
    await getRaw(withRefresh(`${base}/v1/dino`, refresh), token, {}, limitMs),
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อดึงข้อมูลไดโนของฉันไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (status) => `ดึงข้อมูลไดโนเสาร์ไม่สำเร็จ (HTTP ${status})`,
    anyBody
  );
  return answer.ok ? { ok: true, data: normalizeMyDino(answer.body) } : answer;
}

// ---------------------------------------------------------------------------------------------
// Kill feed and overlay preferences

export async function fetchKillfeed(
  token: SessionToken,
  options: { since?: number; limit?: number; mode?: string } = {},
  base: string = SERVER_BASE_URL
): Promise<KillfeedResult> {
  const query = new URLSearchParams();
  if (isNum(options.since) && options.since > 0) query.set('since', String(options.since));
  if (options.limit !== undefined && options.limit !== null) query.set('limit', String(options.limit));
  if (options.mode !== undefined && options.mode !== null) query.set('mode', String(options.mode));
  const qs = query.toString();
  // Only the overlay's timer reads the feed.
  const res = await getRaw(`${base}/v1/killfeed${qs ? `?${qs}` : ''}`, token, {}, POLL_READ_LIMIT_MS);
  if (!res) return { ok: false, error: 'network_error' };
  if (!is2xx(res)) return { ok: false, error: `HTTP ${res.status}` };
  const body = await readJson(res);
  if (!body) return { ok: false, error: 'network_error' };
  return { ok: true, latestSeq: numOr(body.latestSeq, 0), items: objectsOf<KillfeedItem>(body.items) };
}

export async function fetchOverlayPrefs(token: SessionToken, base: string = SERVER_BASE_URL): Promise<Json | null> {
  const res = await getRaw(`${base}/v1/overlay/prefs`, token);
  if (!res || !is2xx(res)) return null;
  const body = await readJson(res);
  return body && isObject(body.prefs) ? body.prefs : null;
}

export async function saveOverlayPrefs(
  token: SessionToken,
  prefs: unknown,
  base: string = SERVER_BASE_URL
): Promise<boolean> {
  const res = await postRaw(`${base}/v1/overlay/prefs`, token, { prefs });
  return res !== null && is2xx(res);
}

// ---------------------------------------------------------------------------------------------
// In-game commands

export function normalizeCommandStatus(body: Json): CommandStatus {
  const pendingIn = objectOrNull(body.pending);
  const action = pendingIn?.action;
  const pending =
    (action === 'kill' || action === 'unstuck') && isNum(pendingIn?.remainingSec)
      ? { action: action as 'kill' | 'unstuck', remainingSec: Math.max(0, pendingIn!.remainingSec as number) }
      : null;
  const cooldowns = objectOrNull(body.cooldowns) ?? {};
  return {
    ok: true,
    hasLiveDino: body.hasLiveDino === true,
    waitSeconds: numOr(body.waitSeconds, 10),
    maxMoveMetres: numOr(body.maxMoveMetres, 5),
    cooldownSeconds: numOr(body.cooldownSeconds, 15),
    pending,
    cooldowns: { kill: Math.max(0, numOr(cooldowns.kill, 0)), unstuck: Math.max(0, numOr(cooldowns.unstuck, 0)) }
  };
}

export async function fetchCommandStatus(
  token: SessionToken,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<CommandStatus>> {
  const network = 'เชื่อมต่อเซิร์ฟเวอร์คำสั่งไม่สำเร็จ';
  // Only the commands dialog's timer reads the status.
  const res = await getRaw(`${base}/v1/commands/status`, token, {}, POLL_READ_LIMIT_MS);
  if (!res) return failure(network);
  if (!is2xx(res)) return failure(`HTTP ${res.status}`);
  const body = await readJson(res);
  if (!body) return failure(network);
  return { ok: true, data: normalizeCommandStatus(body) };
}

export async function runGameCommand(
  token: SessionToken,
  command: string,
  base: string = SERVER_BASE_URL
): Promise<RunCommandResult> {
  const res = await postRaw(`${base}/v1/commands/run`, token, { command });
  if (!res) return { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', status: null };
  const body = await readJsonOrEmpty(res);
  const status = isObject(body.status) ? normalizeCommandStatus(body.status) : null;
  if (is2xx(res) && body.ok !== false) {
    const message = textOrFallback(body.message, `ส่งคำสั่ง ${command} เข้าเกมเรียบร้อยแล้ว`);
    return { ok: true, message, inGameNotice: body.inGameNotice ?? null, status };
  }
  const message = textOrFallback(body.message, `ส่งคำสั่ง ${command} ไม่สำเร็จ`);
  return withCodeAndWait({ ok: false, error: serverError(body, message), status }, body, 'remainingSec');
}

// ---------------------------------------------------------------------------------------------
// Bug reports

export async function fetchMyBugReports(token: SessionToken, base: string = SERVER_BASE_URL): Promise<BugListResult> {
  let res: Response | null = null;
  try {
    res = await fetchWithin(`${base}/v1/bugs/mine`, { method: 'GET', headers: authHeaders(token) }, PAGE_READ_LIMIT_MS);
  } catch {
    // no answer: reported below
  }
  const answer = await answerOrFailure(
    res,
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อโหลดรายการแจ้งบัคไม่สำเร็จ',
    (status) => `โหลดประวัติการแจ้งบัคไม่สำเร็จ (HTTP ${status})`
  );
  return answer.ok ? { ok: true, items: objectsOf<BugReportItem>(answer.body.items) } : answer;
}

export async function submitBugReport(
  token: SessionToken,
  report: unknown,
  base: string = SERVER_BASE_URL
): Promise<BugSubmitResult> {
  const answer = await answerOrFailure(
    await postRaw(`${base}/v1/bugs`, token, report),
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อส่งรายงานแจ้งบัคไม่สำเร็จ',
    (status) => `ส่งรายงานแจ้งบัคไม่สำเร็จ (HTTP ${status})`,
    (body) => body.ok !== false && isObject(body.item)
  );
  if (!answer.ok) return answer;
  const { body } = answer;
  const item = body.item as BugReportItem;
  const items = Array.isArray(body.items) ? objectsOf<BugReportItem>(body.items) : [item];
  const message = textOrFallback(body.message, 'ส่งรายงานแจ้งบัคเรียบร้อยแล้ว');
  return { ok: true, message, item, items };
}
