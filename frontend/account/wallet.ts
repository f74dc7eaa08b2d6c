// The wallet and the ranks as answers and caches carry them: typed from an object once it is known
// to hold the field that marks it, and the empty ones shown before any answer.
import { isBool, isNum, listOf, objectOrNull, objectsOf, textOr } from './guards';
import type { Json, PlayerRanks, RankGrant, RankShopOffer, Wallet } from './types';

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

/** The answer's wallet, typed, when it carries a numeric balance. */
export function walletFrom(value: unknown, steamId: string): Wallet | null {
  const w = objectOrNull(value);
  if (!w || !isNum(w.balance)) return null;
  return { ...w, ...walletFields(w, textOr(w.steamId, steamId)) };
}

/** The answer's ranks, typed, when they carry a boolean hasRank. */
export function ranksFrom(value: unknown, steamId: string): PlayerRanks | null {
  const r = objectOrNull(value);
  if (!r || !isBool(r.hasRank)) return null;
  return { ...r, ...ranksFields(r, textOr(r.steamId, steamId)) };
}

export function emptyWallet(steamId: string): Wallet {
  return { steamId, balance: 0, lastDailyAt: null, lastClaimAt: null, transactions: [] };
}

export function emptyRanks(steamId: string): PlayerRanks {
  return { steamId, rolesChecked: false, hasRank: false, primaryRank: null, ranks: [], passes: [], shopOffers: [] };
}
