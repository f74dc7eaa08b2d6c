// The account refresh of the main window: the server status on every tick, news, wallet, ranks
// and party on every second tick and on forced ones, and the answers the dashboard hands back up.
// Answers are numbered per value, so a slow request can never put back older data.
import type {
  ApiResult,
  MeStatus,
  NewsItem,
  PartyData,
  PlayerRanks,
  ServerStatus,
  SessionToken,
  Wallet
} from '$frontend/account/types';

export const REFRESH_INTERVAL_MS = 10_000;

/** The account values the refresh keeps up to date. */
export interface AccountState {
  token: SessionToken;
  wallet: Wallet | null;
  ranks: PlayerRanks | null;
  party: PartyData | null;
  news: NewsItem[];
  serverStatus: ServerStatus | null;
  inServer: boolean;
  tickCount: number;
}

export interface RefreshDeps {
  fetchMe(token: SessionToken): Promise<MeStatus>;
  fetchServerStatus(): Promise<ServerStatus | null>;
  fetchNews(): Promise<NewsItem[] | null>;
  fetchWallet(token: SessionToken, refresh?: boolean): Promise<ApiResult<Wallet>>;
  fetchRanks(token: SessionToken, refresh?: boolean): Promise<ApiResult<PlayerRanks>>;
  fetchParty(token: SessionToken, refresh?: boolean): Promise<ApiResult<PartyData>>;
}

export type Slot = 'status' | 'wallet' | 'ranks' | 'party' | 'news';
export const ACCOUNT_SLOTS: readonly Slot[] = ['status', 'wallet', 'ranks', 'party'];

/** Numbered answers: one is applied only when no newer one of the same value has been applied. */
export class AnswerOrder {
  private issued: Record<Slot, number> = { status: 0, wallet: 0, ranks: 0, party: 0, news: 0 };
  private applied: Record<Slot, number> = { status: 0, wallet: 0, ranks: 0, party: 0, news: 0 };

  ticket(slot: Slot): number {
    return ++this.issued[slot];
  }

  accept(slot: Slot, ticket: number): boolean {
    if (ticket <= this.applied[slot]) return false;
    this.applied[slot] = ticket;
    return true;
  }

  /** Every answer of these values still in flight is dropped when it arrives. */
  supersede(...slots: readonly Slot[]): void {
    for (const slot of slots) this.applied[slot] = ++this.issued[slot];
  }
}

export class RefreshController {
  readonly order = new AnswerOrder();
  private interval: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly state: AccountState,
    private readonly deps: RefreshDeps
  ) {}

  start(): void {
    this.interval = setInterval(() => void this.refreshAccountTick(), REFRESH_INTERVAL_MS);
  }

  stop(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  async refreshNews(): Promise<void> {
    const ticket = this.order.ticket('news');
    try {
      const news = await this.deps.fetchNews();
      if (news && this.order.accept('news', ticket)) this.state.news = news;
    } catch (error) {
      console.error('news refresh:', error);
    }
  }

  async refreshStatusOnly(ticket: number): Promise<void> {
    try {
      const status = await this.deps.fetchServerStatus();
      if (status && this.order.accept('status', ticket)) this.state.serverStatus = status;
    } catch (error) {
      console.error('status refresh:', error);
    }
  }

  private async refreshSlot<T>(
    slot: 'wallet' | 'ranks' | 'party',
    call: () => Promise<ApiResult<T>>,
    apply: (value: T) => void
  ): Promise<void> {
    const ticket = this.order.ticket(slot);
    try {
      const answer = await call();
      if (answer.ok && this.order.accept(slot, ticket)) apply(answer.data);
    } catch (error) {
      console.error(`${slot} refresh:`, error);
    }
  }

  /**
   * One refresh of the account: /v1/me (or /v1/status) every time, news, wallet, ranks and
   * party on every second tick and on forced ones. Resolves when its requests are answered;
   * never throws and never signs out.
   */
  async refreshAccountTick(forced = false): Promise<void> {
    const s = this.state;
    const d = this.deps;
    s.tickCount += 1;
    const full = forced || s.tickCount % 2 === 0;
    const work: Promise<void>[] = [];
    if (full) work.push(this.refreshNews());
    const token = s.token;
    const statusTicket = this.order.ticket('status');
    if (token !== '') {
      if (full) {
        work.push(this.refreshSlot('wallet', () => d.fetchWallet(token, forced), (v) => (s.wallet = v)));
        work.push(this.refreshSlot('ranks', () => d.fetchRanks(token, forced), (v) => (s.ranks = v)));
        work.push(this.refreshSlot('party', () => d.fetchParty(token, forced), (v) => (s.party = v)));
      }
      work.push(
        (async () => {
          let me: MeStatus;
          try {
            me = await d.fetchMe(token);
          } catch {
            me = { ok: false, reason: 'unreachable' };
          }
          if (me.ok) {
            if (this.order.accept('status', statusTicket)) {
              s.serverStatus = me.server;
              s.inServer = me.online;
            }
            return;
          }
          await this.refreshStatusOnly(statusTicket);
        })()
      );
    } else {
      work.push(this.refreshStatusOnly(statusTicket));
    }
    await Promise.all(work);
  }

  onPartyUpdated(party: PartyData): void {
    this.order.supersede('party');
    this.state.party = party;
  }

  onAccountUpdated(wallet?: Wallet | null, ranks?: PlayerRanks | null): void {
    if (wallet) {
      this.order.supersede('wallet');
      this.state.wallet = wallet;
    }
    if (ranks) {
      this.order.supersede('ranks');
      this.state.ranks = ranks;
    }
  }
}
