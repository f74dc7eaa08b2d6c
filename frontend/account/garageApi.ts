// The garage calls: the parked dinosaurs, slots, cooldown and item inventory, parking and
// restoring a dinosaur, cancelling a pending action and using an item.
import { SERVER_BASE_URL } from '$lib/settings';
import { isNum, isText, nowSeconds, numOr, objectOrNull, objectsOf, textOrFallback } from './guards';
import {
  accountRead,
  failure,
  is2xx,
  postRaw,
  readJsonOrEmpty,
  serverError,
  withCodeAndWait,
  withRefresh
} from './http';
import { liveDinoFrom, type LiveDino } from './liveDino';
import { answerSteamId, cachePurchaseAnswer, steamIdFromToken } from './session';
import type { ApiResult, Json, PlayerRanks, SessionToken, Wallet } from './types';
import { ranksFrom, walletFrom } from './wallet';

export interface GarageCooldown {
  cooldownSec: number;
  readyAt: number | null;
  remainingSec: number;
  active: boolean;
}

export interface GaragePendingAction {
  active: true;
  action?: string;
  targetSpecies?: string;
  waitSec?: number;
  maxMoveM?: number;
  executing?: boolean;
  remainingSec?: number;
  [key: string]: unknown;
}

export interface GarageNotice {
  id: string;
  ts?: number;
  kind?: string;
  message?: string;
  [key: string]: unknown;
}

export interface InventoryItem {
  stackKey?: string;
  category?: 'rank' | 'carcass' | 'plant' | string;
  quantity?: number;
  [key: string]: unknown;
}

export interface GarageDino {
  id?: string;
  species?: string;
  [key: string]: unknown;
}

export interface GarageData {
  steamId: string;
  garage: GarageDino[];
  usedSlots: number;
  maxSlots: number | null;
  slotRole: string | null;
  cooldown: GarageCooldown;
  pendingAction: GaragePendingAction | null;
  lastActionNotice: GarageNotice | null;
  inventory: InventoryItem[];
  inventoryTotalPieces: number;
  plantSpawnerReady: boolean;
  discordLinked: boolean;
  liveDino: LiveDino;
  updatedAt: number;
}

export type GarageActionResult =
  | { ok: true; message: string; garageState: Json | null }
  | { ok: false; error: string; code?: string; cooldownRemainingSec?: number; cooldown: Json | null };

export type CancelResult =
  | { ok: true; cancelled: boolean; message: string; garageState: Json | null }
  | { ok: false; error: string };

export type UseItemResult =
  | {
      ok: true;
      message: string;
      remainingQty: number;
      cooldownRemainingSec: number;
      /** Only a wallet with a numeric balance; else null. */
      wallet: Wallet | null;
      /** Only ranks with a boolean hasRank; else null. */
      playerRanks: PlayerRanks | null;
      garageState: Json | null;
    }
  | { ok: false; error: string; code?: string; cooldownRemainingSec?: number };

export function garageCooldown(value: unknown): GarageCooldown {
  const c = objectOrNull(value) ?? {};
  const remainingSec = isNum(c.remainingSec) && c.remainingSec > 0 ? Math.ceil(c.remainingSec) : 0;
  const cooldownSec =
    isNum(c.cooldownSec) && c.cooldownSec > 0 ? Math.max(Math.ceil(c.cooldownSec), remainingSec) : remainingSec;
  return { cooldownSec, readyAt: isNum(c.readyAt) ? c.readyAt : null, remainingSec, active: remainingSec > 0 };
}

/** Pieces in a stack, read one way everywhere: a number or a numeric text, at least 0; else 0. */
export function stackQuantity(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export function normalizeGarage(body: Json, token: SessionToken): GarageData {
  const garage = objectsOf<GarageDino>(body.garage);
  const inventory = objectsOf<InventoryItem>(body.inventory);
  const pending = objectOrNull(body.pendingAction);
  const notice = objectOrNull(body.lastActionNotice);
  const slotRole = isText(body.slotRole) ? body.slotRole.trim() : '';
  const pieces = inventory.reduce((sum, item) => sum + stackQuantity(item.quantity), 0);
  return {
    steamId: answerSteamId(body, token),
    garage,
    usedSlots: numOr(body.usedSlots, garage.length),
    maxSlots: isNum(body.maxSlots) ? body.maxSlots : null,
    slotRole: slotRole !== '' ? slotRole : null,
    cooldown: garageCooldown(body.cooldown),
    pendingAction: pending && pending.active === true ? (pending as GaragePendingAction) : null,
    lastActionNotice: notice && isText(notice.id) ? (notice as GarageNotice) : null,
    inventory,
    inventoryTotalPieces: numOr(body.inventoryTotalPieces, pieces),
    plantSpawnerReady: body.plantSpawnerReady !== false,
    discordLinked: body.discordLinked === true,
    liveDino: liveDinoFrom(body.liveDino, {
      online: false,
      hasDino: false,
      species: null,
      female: null,
      growth: null,
      growthPct: null,
      isPrime: false,
      healthPct: null,
      mutationSlots: null
    }),
    updatedAt: numOr(body.updatedAt, nowSeconds())
  };
}

export async function fetchGarage(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<GarageData>> {
  return accountRead(
    withRefresh(`${base}/v1/garage`, refresh),
    token,
    'ดึงข้อมูลคลังไดโนเสาร์ไม่สำเร็จ',
    'เชื่อมต่อเซิร์ฟเวอร์คลังไดโนเสาร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (body) => normalizeGarage(body, token),
    { bodyOptional: true }
  );
}

async function garageAction(
  url: string,
  token: SessionToken,
  payload: Json,
  okText: string,
  failText: (status: number) => string,
  networkText: string
): Promise<GarageActionResult> {
  const res = await postRaw(url, token, payload);
  if (!res) return { ok: false, error: networkText, cooldown: null };
  const body = await readJsonOrEmpty(res);
  if (is2xx(res) && body.ok !== false) {
    return { ok: true, message: textOrFallback(body.message, okText), garageState: objectOrNull(body.garageState) };
  }
  const cooldown = objectOrNull(body.cooldown);
  // The wait is also read from the cooldown object for answers that carry only that.
  const wait = isNum(body.cooldownRemainingSec) ? body.cooldownRemainingSec : cooldown?.remainingSec;
  return withCodeAndWait(
    { ok: false, error: serverError(body, failText(res.status)), cooldown },
    body,
    'cooldownRemainingSec',
    wait
  );
}

export function parkDino(token: SessionToken, base: string = SERVER_BASE_URL): Promise<GarageActionResult> {
  return garageAction(
    `${base}/v1/garage/park`,
    token,
    {},
    'เก็บไดโนเสาร์เข้าคลังสำเร็จแล้ว!',
    (s) => `เก็บไดโนเสาร์เข้าคลังไม่สำเร็จ (HTTP ${s})`,
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อเก็บไดโนเสาร์เข้าคลังไม่สำเร็จ'
  );
}

export function restoreDino(
  token: SessionToken,
  garageDinoId: string,
  mutations?: string[] | null,
  base: string = SERVER_BASE_URL
): Promise<GarageActionResult> {
  const payload: Json = { garageDinoId };
  if (Array.isArray(mutations) && mutations.length > 0) payload.mutations = mutations;
  return garageAction(
    `${base}/v1/garage/restore`,
    token,
    payload,
    'นำไดโนเสาร์ออกจากคลังสำเร็จแล้ว!',
    (s) => `นำไดโนเสาร์ออกจากคลังไม่สำเร็จ (HTTP ${s})`,
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อนำไดโนเสาร์ออกจากคลังไม่สำเร็จ'
  );
}

export async function cancelGarageAction(token: SessionToken, base: string = SERVER_BASE_URL): Promise<CancelResult> {
  const res = await postRaw(`${base}/v1/garage/cancel`, token, {});
  if (!res) return { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อยกเลิกรายการไม่สำเร็จ' };
  const body = await readJsonOrEmpty(res);
  if (!is2xx(res) || body.ok === false) {
    return { ok: false, error: serverError(body, `ยกเลิกรายการไม่สำเร็จ (HTTP ${res.status})`) };
  }
  return {
    ok: true,
    cancelled: body.cancelled === true,
    message: textOrFallback(body.message, 'ยกเลิกรายการแล้ว'),
    garageState: objectOrNull(body.garageState)
  };
}

export async function useInventoryItem(
  token: SessionToken,
  stackKey: string,
  base: string = SERVER_BASE_URL
): Promise<UseItemResult> {
  const res = await postRaw(`${base}/v1/inventory/use`, token, { stackKey });
  if (!res) return failure('เชื่อมต่อเซิร์ฟเวอร์เพื่อใช้งานไอเทมไม่สำเร็จ กรุณาลองใหม่อีกครั้ง');
  const body = await readJsonOrEmpty(res);
  cachePurchaseAnswer(body, token);
  if (!is2xx(res) || body.ok === false) {
    const error = serverError(body, `ใช้งานไอเทมไม่สำเร็จ (HTTP ${res.status})`);
    return withCodeAndWait({ ok: false, error }, body, 'cooldownRemainingSec');
  }
  const sid = steamIdFromToken(token) ?? '';
  return {
    ok: true,
    message: textOrFallback(body.message, 'ใช้งานไอเทมสำเร็จแล้ว!'),
    remainingQty: numOr(body.remainingQty, 0),
    cooldownRemainingSec: numOr(body.cooldownRemainingSec, 0),
    wallet: walletFrom(body.wallet, sid),
    playerRanks: ranksFrom(body.playerRanks, sid),
    garageState: objectOrNull(body.garageState)
  };
}
