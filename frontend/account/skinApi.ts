// The skin calls: the skin state with its cooldown and the live dinosaur, and applying a skin.
import { SERVER_BASE_URL } from '$lib/settings';
import { isObject, isText, nowSeconds, numOr, objectOrNull, textOr } from './guards';
import { accountRead, is2xx, postRaw, readJsonOrEmpty, serverCode, serverError, withRefresh } from './http';
import { liveDinoFrom, type LiveDino } from './liveDino';
import type { ApiResult, Json, SessionToken } from './types';

export interface SkinCodePalette {
  body: string;
  markings: string;
  flank: string;
  underbelly: string;
  detail: string;
  display: string;
  teeth: string;
  mouth: string;
  claws: string;
  eyes: string;
}

export interface SkinCooldown {
  cooldownSec: number;
  lastAppliedAt: string | number | null;
  readyAt: string | number | null;
  remainingSec: number;
  canApply: boolean;
  [key: string]: unknown;
}

export interface CurrentSkin {
  species: string;
  pattern: number;
  palette: SkinCodePalette;
  [key: string]: unknown;
}

export interface SkinState {
  steamId: string;
  enabled: boolean;
  unlocked: boolean;
  freeMode: boolean;
  balance: number;
  limit: number;
  resetAt: string | null;
  slots: unknown;
  cooldown: SkinCooldown;
  liveDino: LiveDino;
  currentSkin: CurrentSkin | null;
  updatedAt: number;
}

export interface SkinActionRequest {
  op: 'apply';
  pattern: number;
  palette: SkinCodePalette;
  female?: boolean;
}

export type SkinActionResult =
  | { ok: true; cooldown: SkinCooldown; code?: string; balance?: unknown; spent?: unknown; id?: unknown }
  | { ok: false; error: string; code?: string; cooldown: SkinCooldown | null };

export const DEFAULT_SKIN_COOLDOWN: Readonly<SkinCooldown> = Object.freeze({
  cooldownSec: 1800,
  lastAppliedAt: null,
  readyAt: null,
  remainingSec: 0,
  canApply: true
});

export function normalizeSkinState(body: Json): SkinState {
  const current = objectOrNull(body.currentSkin);
  return {
    steamId: textOr(body.steamId, ''),
    enabled: body.enabled !== false,
    unlocked: body.unlocked !== false,
    freeMode: body.freeMode !== false,
    balance: numOr(body.balance, 0),
    limit: numOr(body.limit, 0),
    resetAt: textOr(body.resetAt, null),
    slots: body.slots ?? null,
    cooldown: objectOrNull<SkinCooldown>(body.cooldown) ?? { ...DEFAULT_SKIN_COOLDOWN },
    liveDino: liveDinoFrom(body.liveDino, { online: false, hasDino: false, species: null, female: null, growthPct: null }),
    currentSkin:
      current && isText(current.species) && isObject(current.palette) ? (current as unknown as CurrentSkin) : null,
    updatedAt: numOr(body.updatedAt, nowSeconds())
  };
}

export async function fetchSkinState(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<SkinState>> {
  return accountRead(
    withRefresh(`${base}/v1/skin`, refresh),
    token,
    (status) => `ดึงข้อมูลระบบสกินไม่สำเร็จ (HTTP ${status})`,
    'เชื่อมต่อเซิร์ฟเวอร์ระบบสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    normalizeSkinState,
    { sessionCheck: false, bodyOptional: true }
  );
}

export async function sendSkinAction(
  token: SessionToken,
  body: SkinActionRequest,
  base: string = SERVER_BASE_URL
): Promise<SkinActionResult> {
  const res = await postRaw(`${base}/v1/skin/action`, token, body);
  if (!res) {
    return { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อส่งข้อมูลสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', cooldown: null };
  }
  const answer = await readJsonOrEmpty(res);
  const cooldown = objectOrNull<SkinCooldown>(answer.cooldown);
  const code = serverCode(answer);
  if (!is2xx(res) || answer.ok === false) {
    return { ok: false, error: serverError(answer, `ใช้สกินไม่สำเร็จ (HTTP ${res.status})`), code, cooldown };
  }
  return {
    ok: true,
    cooldown: cooldown ?? { ...DEFAULT_SKIN_COOLDOWN },
    code,
    balance: answer.balance,
    spent: answer.spent,
    id: answer.id
  };
}
