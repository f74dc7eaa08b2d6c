// Community-server calls that spend or move Points and items: skins, the shop, the garage with
// its item inventory, and the Points top-up. Shop and item answers carry the wallet and ranks,
// which are written to the caches so the dashboard's balance and badges follow each purchase.
import {
  SERVER_BASE_URL,
  accountRead,
  answerOrFailure,
  answerSteamId,
  failure,
  is2xx,
  isBool,
  isNum,
  isObject,
  isText,
  nowSeconds,
  numOr,
  objectOrNull,
  objectsOf,
  postRaw,
  ranksFields,
  readJsonOrEmpty,
  saveCachedRanks,
  saveCachedWallet,
  serverCode,
  serverError,
  steamIdFromToken,
  textOr,
  textOrFallback,
  walletFields,
  withCodeAndWait,
  withRefresh,
  type ApiFailure,
  type ApiResult,
  type Json,
  type PlayerRanks,
  type RankShopOffer,
  type SessionToken,
  type Wallet
} from './api';
import type { MutationSlots } from './gameApi';

// ---------------------------------------------------------------------------------------------
// Types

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

export interface LiveDino {
  online: boolean;
  hasDino: boolean;
  readyForSpawn?: boolean;
  species: string | null;
  speciesTh?: string | null;
  female?: boolean | null;
  growth?: number | null;
  growthPct: number | null;
  isPrime?: boolean;
  healthPct?: number | null;
  mutationSlots?: MutationSlots | null;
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

export interface ShopItem {
  id?: string;
  category?: 'carcass' | 'plant' | string;
  title?: string;
  price?: number;
  [key: string]: unknown;
}

export interface ShopData {
  steamId: string;
  wallet: Wallet;
  playerRanks: PlayerRanks;
  discordLinked: boolean;
  discordUsername: string | null;
  inventoryTotalPieces: number;
  liveDino: LiveDino;
  plantSpawnerReady: boolean;
  rankOffers: RankShopOffer[];
  carcassItems: ShopItem[];
  plantItems: ShopItem[];
}

export type QuoteResult = { ok: true; quote: Json } | ApiFailure;

export type BuyResult =
  | {
      ok: true;
      message: string;
      wallet: Json | null;
      playerRanks: Json | null;
      cooldownRemainingSec: number;
      ownedQty: number;
      inventoryTotalPieces: number;
    }
  | {
      ok: false;
      error: string;
      code?: string;
      refunded?: unknown;
      wallet: Json | null;
      cooldownRemainingSec?: number;
    };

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
      wallet: Json | null;
      playerRanks: Json | null;
      garageState: Json | null;
    }
  | { ok: false; error: string; code?: string; cooldownRemainingSec?: number };

export interface TopupMethod {
  id?: string;
  name?: string;
  shortName?: string;
  enabled?: boolean;
  comingSoon?: boolean;
  badge?: string;
  [key: string]: unknown;
}

export interface TopupSummary {
  totalBaht: number;
  totalPoints: number;
  successCount: number;
  pendingCount: number;
}

export interface TopupHistoryEntry {
  orderId?: string;
  status?: string;
  [key: string]: unknown;
}

export interface TopupData {
  steamId: string;
  enabled: boolean;
  methods: TopupMethod[];
  rate: { pointsPerBaht: number; minBaht: number };
  wallet: Wallet;
  summary: TopupSummary;
  history: TopupHistoryEntry[];
  updatedAt: number;
}

export type VoucherRedeemResult =
  | {
      ok: true;
      pendingCredit: boolean;
      message: string;
      amountBaht: number;
      pointsAdded: number;
      order: { orderId: string } | null;
      wallet: Json | null;
      summary: Json | null;
      history: TopupHistoryEntry[] | null;
    }
  | ApiFailure;

// ---------------------------------------------------------------------------------------------
// Helpers

function emptyWallet(steamId: string): Wallet {
  return { steamId, balance: 0, lastDailyAt: null, lastClaimAt: null, transactions: [] };
}

function emptyRanks(steamId: string): PlayerRanks {
  return { steamId, rolesChecked: false, hasRank: false, primaryRank: null, ranks: [], passes: [], shopOffers: [] };
}

/** The answer's wallet, typed, when it carries a numeric balance. */
function walletFrom(value: unknown, steamId: string): Wallet | null {
  const w = objectOrNull(value);
  if (!w || !isNum(w.balance)) return null;
  return { ...w, ...walletFields(w, textOr(w.steamId, steamId)) };
}

/** The answer's ranks, typed, when they carry a boolean hasRank. */
function ranksFrom(value: unknown, steamId: string): PlayerRanks | null {
  const r = objectOrNull(value);
  if (!r || !isBool(r.hasRank)) return null;
  return { ...r, ...ranksFields(r, textOr(r.steamId, steamId)) };
}

/** Stores a purchase answer's wallet and ranks, whether or not the purchase succeeded. */
function cachePurchaseAnswer(body: Json, token: SessionToken): void {
  const sid = steamIdFromToken(token) ?? '';
  const wallet = walletFrom(body.wallet, sid);
  if (wallet) saveCachedWallet(wallet);
  const ranks = ranksFrom(body.playerRanks, sid);
  if (ranks) saveCachedRanks(ranks);
}

function liveDinoFrom(value: unknown, defaults: LiveDino): LiveDino {
  const v = objectOrNull(value);
  return v ? ({ ...defaults, ...v } as LiveDino) : { ...defaults };
}

// ---------------------------------------------------------------------------------------------
// Skin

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

// ---------------------------------------------------------------------------------------------
// Shop

export function normalizeShop(body: Json, token: SessionToken): ShopData {
  const steamId = answerSteamId(body, token);
  return {
    steamId,
    wallet: walletFrom(body.wallet, steamId) ?? emptyWallet(steamId),
    playerRanks: ranksFrom(body.playerRanks, steamId) ?? emptyRanks(steamId),
    discordLinked: body.discordLinked === true,
    discordUsername: textOr(body.discordUsername, null),
    inventoryTotalPieces: numOr(body.inventoryTotalPieces, 0),
    liveDino: liveDinoFrom(body.liveDino, {
      online: false,
      hasDino: false,
      readyForSpawn: false,
      species: null,
      speciesTh: null,
      growthPct: null
    }),
    plantSpawnerReady: body.plantSpawnerReady !== false,
    rankOffers: objectsOf<RankShopOffer>(body.rankOffers),
    carcassItems: objectsOf<ShopItem>(body.carcassItems),
    plantItems: objectsOf<ShopItem>(body.plantItems)
  };
}

export async function fetchShop(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<ShopData>> {
  return accountRead(
    withRefresh(`${base}/v1/shop`, refresh),
    token,
    'ดึงข้อมูลร้านค้าไม่สำเร็จ',
    'เชื่อมต่อเซิร์ฟเวอร์ร้านค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (body) => {
      const shop = normalizeShop(body, token);
      saveCachedWallet(shop.wallet);
      saveCachedRanks(shop.playerRanks);
      return shop;
    },
    { bodyOptional: true }
  );
}

export async function quoteRankOffer(
  token: SessionToken,
  offerId: string,
  base: string = SERVER_BASE_URL
): Promise<QuoteResult> {
  const answer = await answerOrFailure(
    await postRaw(`${base}/v1/shop/buy`, token, { action: 'quote', category: 'rank', offerId }),
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อตรวจสอบราคายศไม่สำเร็จ',
    'ไม่สามารถตรวจสอบราคายศได้ชั่วคราว',
    (body) => body.ok !== false && isObject(body.quote)
  );
  return answer.ok ? { ok: true, quote: answer.body.quote as Json } : answer;
}

export async function buyShopItem(
  token: SessionToken,
  item: { category: string; offerId?: string; itemId?: string; [key: string]: unknown },
  base: string = SERVER_BASE_URL
): Promise<BuyResult> {
  const res = await postRaw(`${base}/v1/shop/buy`, token, { action: 'buy', ...item });
  if (!res) return { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อสั่งซื้อสินค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', wallet: null };
  const body = await readJsonOrEmpty(res);
  cachePurchaseAnswer(body, token);
  const wallet = objectOrNull(body.wallet);
  if (!is2xx(res) || body.ok === false) {
    const failed: Extract<BuyResult, { ok: false }> = {
      ok: false,
      error: serverError(body, `สั่งซื้อไม่สำเร็จ (HTTP ${res.status})`),
      wallet
    };
    if ('refunded' in body) failed.refunded = body.refunded;
    return withCodeAndWait(failed, body, 'cooldownRemainingSec');
  }
  return {
    ok: true,
    message: textOrFallback(body.message, 'สั่งซื้อเก็บเข้าคลังไอเทมสำเร็จแล้ว!'),
    wallet,
    playerRanks: objectOrNull(body.playerRanks),
    cooldownRemainingSec: numOr(body.cooldownRemainingSec, 0),
    ownedQty: numOr(body.ownedQty, 1),
    inventoryTotalPieces: numOr(body.inventoryTotalPieces, 1)
  };
}

// ---------------------------------------------------------------------------------------------
// Garage and inventory

export function garageCooldown(value: unknown): GarageCooldown {
  const c = objectOrNull(value) ?? {};
  const remainingSec = isNum(c.remainingSec) && c.remainingSec > 0 ? Math.ceil(c.remainingSec) : 0;
  const cooldownSec =
    isNum(c.cooldownSec) && c.cooldownSec > 0 ? Math.max(Math.ceil(c.cooldownSec), remainingSec) : remainingSec;
  return { cooldownSec, readyAt: isNum(c.readyAt) ? c.readyAt : null, remainingSec, active: remainingSec > 0 };
}

export function normalizeGarage(body: Json, token: SessionToken): GarageData {
  const garage = objectsOf<GarageDino>(body.garage);
  const inventory = objectsOf<InventoryItem>(body.inventory);
  const pending = objectOrNull(body.pendingAction);
  const notice = objectOrNull(body.lastActionNotice);
  const slotRole = isText(body.slotRole) ? body.slotRole.trim() : '';
  const pieces = inventory.reduce((sum, item) => {
    const n = Number(item.quantity);
    return sum + (Number.isFinite(n) ? Math.max(0, n) : 0);
  }, 0);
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
  return {
    ok: true,
    message: textOrFallback(body.message, 'ใช้งานไอเทมสำเร็จแล้ว!'),
    remainingQty: numOr(body.remainingQty, 0),
    cooldownRemainingSec: numOr(body.cooldownRemainingSec, 0),
    wallet: objectOrNull(body.wallet),
    playerRanks: objectOrNull(body.playerRanks),
    garageState: objectOrNull(body.garageState)
  };
}

// ---------------------------------------------------------------------------------------------
// Top-up

export function normalizeTopup(body: Json, token: SessionToken): TopupData {
  const steamId = answerSteamId(body, token);
  const rate = objectOrNull(body.rate) ?? {};
  const summary = objectOrNull(body.summary) ?? {};
  const tokenSid = steamIdFromToken(token) ?? '';
  return {
    steamId,
    enabled: body.enabled !== false,
    methods: objectsOf<TopupMethod>(body.methods),
    rate: { pointsPerBaht: numOr(rate.pointsPerBaht, 1), minBaht: numOr(rate.minBaht, 1) },
    wallet: walletFrom(body.wallet, tokenSid) ?? emptyWallet(tokenSid),
    summary: {
      totalBaht: numOr(summary.totalBaht, 0),
      totalPoints: numOr(summary.totalPoints, 0),
      successCount: numOr(summary.successCount, 0),
      pendingCount: numOr(summary.pendingCount, 0)
    },
    history: objectsOf<TopupHistoryEntry>(body.history),
    updatedAt: numOr(body.updatedAt, nowSeconds())
  };
}

export async function fetchTopup(
  token: SessionToken,
  refresh = false,
  base: string = SERVER_BASE_URL
): Promise<ApiResult<TopupData>> {
  return accountRead(
    withRefresh(`${base}/v1/topup`, refresh),
    token,
    'ดึงข้อมูลระบบเติม Points ไม่สำเร็จ',
    'เชื่อมต่อเซิร์ฟเวอร์ระบบเติม Points ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง',
    (body) => normalizeTopup(body, token),
    { bodyOptional: true }
  );
}

export async function redeemTrueWalletVoucher(
  token: SessionToken,
  voucherUrl: string,
  base: string = SERVER_BASE_URL
): Promise<VoucherRedeemResult> {
  const answer = await answerOrFailure(
    await postRaw(`${base}/v1/topup/truewallet`, token, { voucherUrl }),
    'เชื่อมต่อเซิร์ฟเวอร์เพื่อตรวจสอบซองของขวัญไม่สำเร็จ กรุณาลองใหม่',
    (status) => `เติมเงินไม่สำเร็จ (HTTP ${status})`
  );
  if (!answer.ok) return answer;
  const { body } = answer;
  const order = objectOrNull(body.order);
  return {
    ok: true,
    pendingCredit: body.pendingCredit === true,
    message: textOrFallback(body.message, 'เติม Points สำเร็จแล้ว!'),
    amountBaht: numOr(body.amountBaht, 0),
    pointsAdded: numOr(body.pointsAdded, 0),
    order: order && isText(order.orderId) ? { orderId: order.orderId } : null,
    wallet: objectOrNull(body.wallet),
    summary: objectOrNull(body.summary),
    history: Array.isArray(body.history) ? objectsOf<TopupHistoryEntry>(body.history) : null
  };
}
