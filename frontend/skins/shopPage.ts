// The shop page's rules and state: which goods a card offers and on what terms, the filtered
// lists, the quota chips, and the loads, quotes and purchases. The page component owns a
// reactive ShopState and hands it to a ShopController, which only mutates it.
import { normalizeRanks, normalizeWallet } from '$frontend/account/accountApi';
import { isNum, isText } from '$frontend/account/guards';
import type {
  ApiResult,
  DiscordLink,
  Json,
  PlayerRanks,
  RankShopOffer,
  SessionToken,
  Wallet
} from '$frontend/account/types';
import type { BuyResult, QuoteResult, ShopData, ShopItem } from '$frontend/account/shopApi';
import { formatNumber } from '$frontend/dashboard/dashboardFormat';
import { LoadSequence } from '$lib/loadSequence';

export const SHOP_POLL_MS = 18_000;
export const BANNER_MS = 6_500;
export const DEFAULT_OFFER_COLOUR = '#32ffc3';
export const NO_RANK_COLOUR = '#ffd97d';

export type ShopCategory = 'all' | 'rank' | 'carcass' | 'plant';

export const SHOP_TABS: ReadonlyArray<{ category: ShopCategory; label: string }> = [
  { category: 'all', label: 'ทั้งหมด' },
  { category: 'rank', label: '👑 ยศ' },
  { category: 'carcass', label: '🥩 ซากไดโน' },
  { category: 'plant', label: '🌿 พืชอาหาร' }
];

/** The quote's terms; where it lacks one, the offer's own value holds. */
export interface RankQuote {
  price?: number;
  days?: number;
  [key: string]: unknown;
}

export interface ShopLists {
  rankOffers: RankShopOffer[];
  carcassItems: ShopItem[];
  plantItems: ShopItem[];
}

// ---------------------------------------------------------------------------------------------
// Fields as the page reads them

/** A number field; anything else counts as 0. */
export function count(value: unknown): number {
  return isNum(value) ? value : 0;
}

export function text(value: unknown): string {
  return isText(value) ? value : '';
}

export function pointsText(value: unknown): string {
  return `${formatNumber(value)} Points`;
}

export function daysText(days: unknown): string {
  return count(days) > 0 ? `${count(days)} วัน` : 'ถาวร';
}

/** The carcass's growth in percent; a missing or zero growth is a full-grown one. */
export function growthPercent(growth: unknown): number {
  const g = count(growth);
  return Math.round((g === 0 ? 1 : g) * 100);
}

export function stockExhausted(item: ShopItem): boolean {
  return count(item.dailyStockLimit) > 0 && count(item.dailyStockRemaining) <= 0;
}

export function allowanceExhausted(item: ShopItem): boolean {
  return count(item.dailyPlayerLimit) > 0 && count(item.dailyPlayerRemaining) <= 0;
}

/** Price and days of the rank confirmation: the quote's, else the offer's. */
export function quotedTerms(offer: RankShopOffer, quote: RankQuote | null): { price: number; days: number } {
  return {
    price: isNum(quote?.price) ? quote.price : count(offer.price),
    days: isNum(quote?.days) ? quote.days : count(offer.days)
  };
}

// ---------------------------------------------------------------------------------------------
// Purchase rules

export interface CardButton {
  label: string;
  disabled: boolean;
  dimmed: boolean;
}

function affordButton(balance: number, price: unknown): CardButton {
  return balance >= count(price)
    ? { label: 'ซื้อเก็บเข้าคลัง', disabled: false, dimmed: false }
    : { label: 'Points ไม่พอ', disabled: false, dimmed: true };
}

export function rankCardButton(offer: RankShopOffer, balance: number): CardButton {
  if (offer.isPermanent === true) return { label: 'มียศถาวรแล้ว', disabled: true, dimmed: false };
  return affordButton(balance, offer.price);
}

/** The server's stock runs out before the player's allowance is looked at. */
export function itemCardButton(item: ShopItem, balance: number): CardButton {
  if (stockExhausted(item)) return { label: 'หมดโควตาวันนี้', disabled: true, dimmed: false };
  if (allowanceExhausted(item)) return { label: 'ครบสิทธิ์วันนี้แล้ว', disabled: true, dimmed: false };
  return affordButton(balance, item.price);
}

/** The confirmation's confirm button; `quoting` only ever holds a rank confirmation back. */
export function confirmButton(o: { buying: boolean; quoting: boolean; balance: number; price: number }): {
  label: string;
  disabled: boolean;
} {
  const affordable = o.balance >= o.price;
  const label = o.buying ? 'กำลังซื้อเข้าคลัง...' : affordable ? `ยืนยันซื้อเข้าคลัง (${pointsText(o.price)})` : 'Points ไม่เพียงพอ';
  return { label, disabled: o.buying || o.quoting || !affordable };
}

export interface QuotaChip {
  text: string;
  state: '' | 'low' | 'out';
}

export function quotaChips(item: ShopItem): QuotaChip[] {
  const chips: QuotaChip[] = [];
  const stockLimit = count(item.dailyStockLimit);
  if (stockLimit > 0) {
    const left = count(item.dailyStockRemaining);
    chips.push({ text: `📦 รวมเซิร์ฟเหลือ ${left}/${stockLimit} วันนี้`, state: left <= 0 ? 'out' : left <= 3 ? 'low' : '' });
  }
  const playerLimit = count(item.dailyPlayerLimit);
  if (playerLimit > 0) {
    const left = count(item.dailyPlayerRemaining);
    chips.push({ text: `👤 สิทธิ์ของคุณ ${left}/${playerLimit} วันนี้`, state: left <= 0 ? 'out' : '' });
  }
  return chips;
}

// ---------------------------------------------------------------------------------------------
// Tabs and search

function matches(query: string, ...fields: unknown[]): boolean {
  return query === '' || fields.some((f) => text(f).toLowerCase().includes(query));
}

export function filterShop(lists: ShopLists, category: ShopCategory, search: string): ShopLists {
  const query = search.trim().toLowerCase();
  const shown = (c: ShopCategory) => category === 'all' || category === c;
  return {
    rankOffers: shown('rank') ? lists.rankOffers.filter((o) => matches(query, o.name)) : [],
    carcassItems: shown('carcass') ? lists.carcassItems.filter((i) => matches(query, i.title, i.summary, i.species)) : [],
    plantItems: shown('plant') ? lists.plantItems.filter((i) => matches(query, i.title, i.summary, i.plantKey, i.dietHint)) : []
  };
}

/** The tabs count the whole lists, whatever the search says. */
export function tabCounts(lists: ShopLists): Record<ShopCategory, number> {
  const rank = lists.rankOffers.length;
  const carcass = lists.carcassItems.length;
  const plant = lists.plantItems.length;
  return { all: rank + carcass + plant, rank, carcass, plant };
}

/** When a held rank ends. */
export function rankEndText(expiresAt: unknown, timeZone?: string): string {
  if (expiresAt === null || expiresAt === undefined || expiresAt === '') return 'ถาวร';
  const date = isText(expiresAt) || isNum(expiresAt) ? new Date(expiresAt) : null;
  if (!date || Number.isNaN(date.getTime())) return 'ตามกำหนดเวลา';
  const day = date.toLocaleDateString('th-TH', { day: 'numeric', month: 'short', year: 'numeric', timeZone });
  const time = date.toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone });
  return `${day} เวลา ${time} น.`;
}

// ---------------------------------------------------------------------------------------------
// State and actions

export interface ShopState extends ShopLists {
  category: ShopCategory;
  search: string;
  initialLoading: boolean;
  refreshing: boolean;
  loadError: string;
  wallet: Wallet | null;
  playerRanks: PlayerRanks | null;
  discordLinked: boolean;
  inventoryTotalPieces: number;
  rankTarget: RankShopOffer | null;
  quote: RankQuote | null;
  quoting: boolean;
  quoteError: string;
  itemTarget: ShopItem | null;
  buying: boolean;
  buyError: string;
  feedback: string;
}

export function initialShopState(): ShopState {
  return {
    category: 'all',
    search: '',
    initialLoading: true,
    refreshing: false,
    loadError: '',
    wallet: null,
    playerRanks: null,
    discordLinked: false,
    inventoryTotalPieces: 0,
    rankOffers: [],
    carcassItems: [],
    plantItems: [],
    rankTarget: null,
    quote: null,
    quoting: false,
    quoteError: '',
    itemTarget: null,
    buying: false,
    buyError: '',
    feedback: ''
  };
}

export interface ShopDeps {
  fetchShop(token: SessionToken, refresh: boolean): Promise<ApiResult<ShopData>>;
  quoteRankOffer(token: SessionToken, offerId: string): Promise<QuoteResult>;
  buyShopItem(token: SessionToken, item: { category: string; offerId?: string; itemId?: string }): Promise<BuyResult>;
}

/** What the controller reads from the page's properties when it needs them. */
export interface ShopHost {
  token(): SessionToken;
  wallet(): Wallet | null;
  playerRanks(): PlayerRanks | null;
  discordLink(): DiscordLink | null;
  onAccountUpdated?: (wallet: Wallet | null, ranks: PlayerRanks | null) => void;
}

export class ShopController {
  private readonly loads = new LoadSequence();
  private quoteRequest = 0;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private bannerTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly state: ShopState,
    private readonly deps: ShopDeps,
    private readonly host: ShopHost
  ) {}

  /** The page's own copy once it has one, else the dashboard's. */
  get wallet(): Wallet | null {
    return this.state.wallet ?? this.host.wallet();
  }

  get playerRanks(): PlayerRanks | null {
    return this.state.playerRanks ?? this.host.playerRanks();
  }

  get balance(): number {
    return count(this.wallet?.balance);
  }

  get discordLinked(): boolean {
    return this.state.discordLinked || this.host.discordLink()?.linked === true;
  }

  get confirmationOpen(): boolean {
    return this.state.rankTarget !== null || this.state.itemTarget !== null;
  }

  start(): void {
    void this.loadShop(false);
    this.pollTimer = setInterval(() => this.poll(), SHOP_POLL_MS);
  }

  dispose(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.hideBanner();
  }

  /** The timed refresh: never while the user buys or decides, nor on top of a running load. */
  poll(): void {
    if (this.state.buying || this.confirmationOpen || this.loads.running) return;
    void this.loadShop(false);
  }

  async loadShop(force: boolean): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (!token) {
      s.initialLoading = false;
      return;
    }
    await this.loads.load(s, {
      force,
      fetch: () => this.deps.fetchShop(token, force),
      apply: (d) => {
        s.wallet = d.wallet;
        s.playerRanks = d.playerRanks;
        s.discordLinked = d.discordLinked;
        s.inventoryTotalPieces = count(d.inventoryTotalPieces);
        s.rankOffers = d.rankOffers;
        s.carcassItems = d.carcassItems;
        s.plantItems = d.plantItems;
        this.host.onAccountUpdated?.(d.wallet, d.playerRanks);
      },
      ended: (newest) => {
        if (newest) s.initialLoading = false;
      }
    });
  }

  async openRankQuote(offer: RankShopOffer): Promise<void> {
    const s = this.state;
    this.clearConfirmation();
    s.rankTarget = offer;
    s.quoting = true;
    const request = ++this.quoteRequest;
    const answer = await this.deps.quoteRankOffer(this.host.token(), text(offer.id));
    // Only the newest request counts, and only while its confirmation is still open.
    if (request !== this.quoteRequest || s.rankTarget === null) return;
    s.quoting = false;
    if (answer.ok) s.quote = answer.quote as RankQuote;
    else s.quoteError = answer.error;
  }

  openItemConfirm(item: ShopItem): void {
    this.clearConfirmation();
    this.state.itemTarget = item;
  }

  /** ✕, "ยกเลิก", the backdrop and Escape; never while the purchase runs. */
  closeConfirmation(): void {
    if (this.state.buying) return;
    this.clearConfirmation();
  }

  async confirmPurchase(): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    const rank = s.rankTarget;
    const item = s.itemTarget;
    if (s.buying || !token || (!rank && !item)) return;
    s.buyError = '';
    s.buying = true;
    try {
      const body = rank
        ? { category: 'rank', offerId: text(rank.id) }
        : { category: text(item!.category), itemId: text(item!.id) };
      const answer = await this.deps.buyShopItem(token, body);
      // Whatever a load that started earlier brings is older than this answer.
      this.loads.supersede();
      const wallet = answer.wallet ? normalizeWallet(answer.wallet, token) : null;
      if (!answer.ok) {
        s.buyError = answer.error;
        if (wallet) {
          s.wallet = wallet;
          this.host.onAccountUpdated?.(wallet, this.playerRanks);
        }
        return;
      }
      const ranks = rank && answer.playerRanks ? normalizeRanks(answer.playerRanks as Json, token) : null;
      if (wallet) s.wallet = wallet;
      if (ranks) s.playerRanks = ranks;
      s.inventoryTotalPieces = answer.inventoryTotalPieces;
      this.host.onAccountUpdated?.(this.wallet, this.playerRanks);
      this.clearConfirmation();
      this.showBanner(answer.message);
      if (rank) await this.loadShop(true);
      else void this.loadShop(true);
    } finally {
      s.buying = false;
    }
  }

  showBanner(message: string): void {
    this.hideBanner();
    this.state.feedback = message;
    this.bannerTimer = setTimeout(() => this.hideBanner(), BANNER_MS);
  }

  hideBanner(): void {
    if (this.bannerTimer !== null) clearTimeout(this.bannerTimer);
    this.bannerTimer = null;
    this.state.feedback = '';
  }

  private clearConfirmation(): void {
    const s = this.state;
    this.quoteRequest++;
    s.rankTarget = null;
    s.itemTarget = null;
    s.quote = null;
    s.quoting = false;
    s.quoteError = '';
    s.buyError = '';
  }
}
