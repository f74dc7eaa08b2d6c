// The Points top-up page's rules and state: the payment methods, the voucher-link check, the
// rate, the history's dates, and the loads, redemptions and clipboard actions. The page
// component owns a reactive TopupState and hands it to a TopupController, which only mutates it.
// The voucher link lives only in the form's field: nothing here stores or logs it.
import { formatNewsDate, formatNumber } from '$frontend/dashboard/dashboardFormat';
import { LoadSequence } from '$lib/loadSequence';
import { TRUEMONEY_GIFT_HOST } from '$lib/settings';
import { normalizeWallet } from './accountApi';
import { isNum, isText, numOr } from './guards';
import type { ApiResult, Json, PlayerRanks, SessionToken, Wallet } from './types';
import type { TopupData, TopupHistoryEntry, TopupMethod, TopupSummary, VoucherRedeemResult } from './topupApi';

export const VOUCHER_METHOD_ID = 'truewallet_voucher';
export const COPIED_MARK_MS = 2_200;

export const DEFAULT_TOPUP_METHODS: readonly TopupMethod[] = Object.freeze([
  {
    id: 'truewallet_voucher',
    name: 'TrueMoney Wallet (ซองของขวัญ)',
    shortName: 'TrueWallet Voucher',
    enabled: true,
    comingSoon: false,
    badge: 'รับ Points ทันที'
  },
  {
    id: 'promptpay_qr',
    name: 'สแกน QR PromptPay / ช่องทางอื่น',
    shortName: 'ช่องทางอื่นๆ',
    enabled: false,
    comingSoon: true,
    badge: 'เร็วๆ นี้'
  }
]);

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * A voucher link anywhere in a text: optional scheme, the gift host (its characters taken
 * literally), "/campaign", optional "/", "?", a run without white space, quotes or angle
 * brackets, then "v=" and 8 to 128 code characters.
 */
export function voucherLinkPattern(host: string): RegExp {
  return new RegExp(`(?:https?://)?${escapeRegExp(host)}/campaign/?\\?[^\\s"'<>]*v=[A-Za-z0-9_-]{8,128}`, 'i');
}

export const VOUCHER_LINK_PATTERN: RegExp = voucherLinkPattern(TRUEMONEY_GIFT_HOST);

/** The link form the texts, the placeholder and the warning show. */
export const VOUCHER_LINK_FORM = `https://${TRUEMONEY_GIFT_HOST}/campaign/?v=...`;

/** "{Thai date} • {HH:mm} น."; "-" for nothing, the value itself when it is no date. */
export function formatThaiDateTime(value: unknown, timeZone?: string): string {
  if (value === null || value === undefined || value === '') return '-';
  const formatted = isText(value) ? formatNewsDate(value, timeZone) : '';
  return formatted !== '' ? formatted : String(value);
}

/** The server's rate figure; 0 or no number is taken as 1. */
export function rateFigure(value: unknown): number {
  return isNum(value) && value !== 0 ? value : 1;
}

export function summaryFrom(value: Json): TopupSummary {
  return {
    totalBaht: numOr(value.totalBaht, 0),
    totalPoints: numOr(value.totalPoints, 0),
    successCount: numOr(value.successCount, 0),
    pendingCount: numOr(value.pendingCount, 0)
  };
}

/** The voucher form is usable while the service is on and its method is not switched off. */
export function voucherEnabled(enabled: boolean, methods: readonly TopupMethod[]): boolean {
  const method = methods.find((m) => m.id === VOUCHER_METHOD_ID);
  return enabled && (method === undefined || method.enabled === true);
}

export function methodBadge(method: TopupMethod): string {
  if (method.comingSoon === true) return 'เร็วๆ นี้';
  return method.enabled === true ? (isText(method.badge) ? method.badge : '') : 'ปิดปรับปรุง';
}

export function rateText(pointsPerBaht: number): string {
  return `1 บาท = ${formatNumber(pointsPerBaht)} Points`;
}

// ---------------------------------------------------------------------------------------------
// State and actions

export interface TopupResult {
  ok: boolean;
  title: string;
  detail: string;
  orderId?: string;
}

export interface TopupState {
  loading: boolean;
  refreshing: boolean;
  submitting: boolean;
  loadError: string;
  enabled: boolean;
  selectedMethod: string;
  methods: TopupMethod[];
  pointsPerBaht: number;
  minBaht: number;
  wallet: Wallet | null;
  summary: TopupSummary;
  history: TopupHistoryEntry[];
  voucherUrl: string;
  result: TopupResult | null;
  copiedOrderId: string;
}

export function initialTopupState(): TopupState {
  return {
    loading: true,
    refreshing: false,
    submitting: false,
    loadError: '',
    enabled: true,
    selectedMethod: VOUCHER_METHOD_ID,
    methods: DEFAULT_TOPUP_METHODS.map((m) => ({ ...m })),
    pointsPerBaht: 1,
    minBaht: 1,
    wallet: null,
    summary: { totalBaht: 0, totalPoints: 0, successCount: 0, pendingCount: 0 },
    history: [],
    voucherUrl: '',
    result: null,
    copiedOrderId: ''
  };
}

export interface TopupDeps {
  fetchTopup(token: SessionToken, refresh: boolean): Promise<ApiResult<TopupData>>;
  redeemTrueWalletVoucher(token: SessionToken, voucherUrl: string): Promise<VoucherRedeemResult>;
  readClipboardText(): Promise<string | null>;
  writeClipboardText(text: string): Promise<boolean>;
}

export interface TopupHost {
  token(): SessionToken;
  playerRanks(): PlayerRanks | null;
  onAccountUpdated?: (wallet: Wallet, ranks: PlayerRanks | null) => void;
}

export class TopupController {
  private readonly loads = new LoadSequence();
  private copyTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly state: TopupState,
    private readonly deps: TopupDeps,
    private readonly host: TopupHost
  ) {}

  get voucherEnabled(): boolean {
    return voucherEnabled(this.state.enabled, this.state.methods);
  }

  dispose(): void {
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = null;
  }

  async loadTopup(force: boolean): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (!token) {
      s.loading = false;
      return;
    }
    await this.loads.load(s, {
      force,
      fetch: () => this.deps.fetchTopup(token, force),
      apply: (d) => {
        s.enabled = d.enabled;
        if (d.methods.length > 0) s.methods = d.methods;
        s.pointsPerBaht = rateFigure(d.rate.pointsPerBaht);
        s.minBaht = rateFigure(d.rate.minBaht);
        s.summary = d.summary;
        s.history = d.history;
        if (d.wallet) {
          s.wallet = d.wallet;
          this.host.onAccountUpdated?.(d.wallet, this.host.playerRanks());
        }
      },
      ended: (newest) => {
        if (newest) s.loading = false;
      }
    });
  }

  async redeemVoucher(): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (s.submitting || !token || !this.voucherEnabled) return;
    const link = s.voucherUrl.trim();
    if (link === '') {
      s.result = { ok: false, title: 'กรุณาวางลิงก์ซองของขวัญ TrueMoney Wallet', detail: `รูปแบบลิงก์ต้องเป็น ${VOUCHER_LINK_FORM}` };
      return;
    }
    if (!VOUCHER_LINK_PATTERN.test(link)) {
      s.result = {
        ok: false,
        title: 'รูปแบบ Voucher URL ไม่ถูกต้อง',
        detail: `กรุณาคัดลอกลิงก์ซองของขวัญจากแอป TrueMoney ที่ขึ้นต้นด้วย ${VOUCHER_LINK_FORM}`
      };
      return;
    }
    s.submitting = true;
    s.result = null;
    try {
      const answer = await this.deps.redeemTrueWalletVoucher(token, link);
      // A load that started before this answer knows nothing of it.
      this.loads.supersede();
      if (!answer.ok) {
        s.result = { ok: false, title: 'เติมเงินด้วย Voucher ไม่สำเร็จ', detail: answer.error };
        return;
      }
      s.voucherUrl = '';
      const wallet = answer.wallet ? normalizeWallet(answer.wallet, token) : null;
      if (wallet) {
        s.wallet = wallet;
        this.host.onAccountUpdated?.(wallet, this.host.playerRanks());
      }
      if (answer.summary) s.summary = summaryFrom(answer.summary);
      if (answer.history) s.history = answer.history;
      const title = answer.pendingCredit
        ? `รับยอดซอง ${formatNumber(answer.amountBaht)} บาทแล้ว • กำลังซิงค์ +${formatNumber(answer.pointsAdded)} Points`
        : `เติมเงินสำเร็จ +${formatNumber(answer.pointsAdded)} Points!`;
      s.result = { ok: true, title, detail: answer.message, ...(answer.order ? { orderId: answer.order.orderId } : {}) };
    } finally {
      s.submitting = false;
    }
  }

  async pasteVoucherLink(): Promise<void> {
    const text = (await this.deps.readClipboardText())?.trim() ?? '';
    if (text === '') return;
    this.state.voucherUrl = text;
    this.state.result = null;
  }

  clearVoucher(): void {
    this.state.voucherUrl = '';
    this.state.result = null;
  }

  /** Marks the id copied for a moment, only when it really reached a clipboard. */
  async copyOrderId(orderId: string): Promise<void> {
    if (!(await this.deps.writeClipboardText(orderId))) return;
    // A later copy restarts the time, so an earlier timer never takes its mark away.
    this.dispose();
    this.state.copiedOrderId = orderId;
    this.copyTimer = setTimeout(() => (this.state.copiedOrderId = ''), COPIED_MARK_MS);
  }
}
