// The shop calls: the offers with the wallet and ranks, a rank offer's quote, and buying. Shop
// answers carry the wallet and ranks, which go to the caches so the dashboard's balance and badges
// follow each purchase.
import { SERVER_BASE_URL } from '$lib/settings';
import { isObject, numOr, objectOrNull, objectsOf, textOr, textOrFallback } from './guards';
import {
  accountRead,
  answerOrFailure,
  is2xx,
  postRaw,
  readJsonOrEmpty,
  serverError,
  withCodeAndWait,
  withRefresh
} from './http';
import { liveDinoFrom, type LiveDino } from './liveDino';
import { answerSteamId, cachePurchaseAnswer, saveCachedRanks, saveCachedWallet } from './session';
import type { ApiFailure, ApiResult, Json, PlayerRanks, RankShopOffer, SessionToken, Wallet } from './types';
import { emptyRanks, emptyWallet, ranksFrom, walletFrom } from './wallet';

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

/** One list's items; an item without a kind of its own takes the list's, so it is drawn and bought as one. */
function shopItemsOf(value: unknown, kind: 'carcass' | 'plant'): ShopItem[] {
  return objectsOf<ShopItem>(value).map((item) => (item.category === 'carcass' || item.category === 'plant' ? item : { ...item, category: kind }));
}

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
    carcassItems: shopItemsOf(body.carcassItems, 'carcass'),
    plantItems: shopItemsOf(body.plantItems, 'plant')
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
