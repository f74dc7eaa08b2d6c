// The Points top-up calls: the methods, rate, summary and history, and redeeming a TrueMoney
// voucher link.
import { SERVER_BASE_URL } from '$lib/settings';
import { isText, nowSeconds, numOr, objectOrNull, objectsOf, textOrFallback } from './guards';
import { accountRead, answerOrFailure, postRaw, withRefresh } from './http';
import { answerSteamId, steamIdFromToken } from './session';
import type { ApiFailure, ApiResult, Json, SessionToken, Wallet } from './types';
import { walletFrom } from './wallet';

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
  /** Null when the answer carries no wallet with a numeric balance: the last one shown stays. */
  wallet: Wallet | null;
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
    wallet: walletFrom(body.wallet, tokenSid),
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
