// The main window's road from start to the dashboard: update check, session restore, Steam
// sign-in, hand-over to the Discord step and the dashboard, the account refresh and sign-out.
// The state is a plain object (the page passes a reactive one) and every outside call comes in
// through `RootDeps`, so the whole road runs under Vitest without a browser.
import type { PollOptions } from '$frontend/account/http';
import type {
  ApiResult,
  DiscordLink,
  LoginChallenge,
  LoginResult,
  MeStatus,
  NewsItem,
  PartyData,
  PlayerRanks,
  ServerStatus,
  SessionToken,
  SteamProfile,
  Wallet
} from '$frontend/account/types';
import type { UnlinkResult } from '$frontend/account/gameApi';
import { openServerUrl, type UrlOpeners } from '$lib/safeUrl';
import type { LauncherUpdateCheck, LauncherUpdateProgress } from '$frontend/updater/updateBridge';

export type LauncherScreen = 'steam' | 'discord' | 'dashboard';
export type UpdaterPhase = 'done' | 'checking' | 'downloading' | 'error';

export type UpdateCheck = LauncherUpdateCheck;
export type UpdateProgress = LauncherUpdateProgress;

export type InstallResult = { ok: true } | { ok: false; error: string };

export interface RootState {
  screen: LauncherScreen;
  version: string;
  phase: UpdaterPhase;
  heldUpdate: UpdateCheck | null;
  progress: UpdateProgress;
  updateError: string;
  token: SessionToken;
  profile: SteamProfile;
  discordLink: DiscordLink | null;
  wallet: Wallet | null;
  ranks: PlayerRanks | null;
  party: PartyData | null;
  news: NewsItem[];
  oauthConfigured: boolean;
  serverStatus: ServerStatus | null;
  inServer: boolean;
  tickCount: number;
  restoring: boolean;
  signInWaiting: boolean;
  signingOut: boolean;
  signInLink: string;
  signInMessage: string;
  linkCopied: boolean;
}

export interface VoiceCalls {
  initWindowListeners(): void;
  startSession(token: string): void;
  stopSession(): Promise<void> | void;
}

/** Everything the road reaches outside itself. */
export interface RootDeps extends UrlOpeners {
  getLauncherVersion(): Promise<string>;
  checkLauncherUpdate(): Promise<UpdateCheck | null>;
  installLauncherUpdate(check: UpdateCheck, onProgress: (progress: UpdateProgress) => void): Promise<InstallResult>;

  loadToken(): SessionToken | null;
  saveToken(token: SessionToken): void;
  loadCachedProfile(): SteamProfile | null;
  loadCachedDiscordLink(): DiscordLink | null;
  loadCachedWallet(steamId?: string): Wallet | null;
  loadCachedRanks(steamId?: string): PlayerRanks | null;
  loadCachedNews(): NewsItem[] | null;
  steamIdFromToken(token: unknown): string | null;
  clearSession(): void;
  startSteamLogin(): Promise<LoginChallenge>;
  pollSteamLogin(state: string, options?: PollOptions): Promise<LoginResult | 'expired' | 'aborted'>;
  fetchMe(token: SessionToken): Promise<MeStatus>;
  fetchProfile(token: SessionToken, fallbackAvatar: string, steamId?: string): Promise<SteamProfile>;
  fetchServerStatus(): Promise<ServerStatus | null>;
  fetchNews(): Promise<NewsItem[] | null>;
  fetchWallet(token: SessionToken, refresh?: boolean): Promise<ApiResult<Wallet>>;
  fetchRanks(token: SessionToken, refresh?: boolean): Promise<ApiResult<PlayerRanks>>;
  fetchParty(token: SessionToken, refresh?: boolean): Promise<ApiResult<PartyData>>;
  fetchDiscordStatus(token: SessionToken): Promise<ApiResult<DiscordLink>>;
  unlinkDiscord(token: SessionToken): Promise<UnlinkResult>;

  voice: VoiceCalls;
  writeClipboard(text: string): Promise<void>;
  /** Host name of the community server, as the connection messages name it. */
  serverHost: string;
}

export const REFRESH_INTERVAL_MS = 10_000;
export const COPIED_MS = 1_800;
export const DEFAULT_VERSION = '1.0.0';
export const DEFAULT_PLAYER_NAME = 'Steam Player';
export const SIGN_IN_WINDOW_FEATURES = 'noopener,width=560,height=720';
export const SIGN_IN_EXPIRED_TEXT = 'หมดเวลายืนยันตัวตนผ่าน Steam กรุณากดลองใหม่อีกครั้ง';

export function signInFailedText(host: string): string {
  return `เชื่อมต่อ ${host} ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง`;
}

export function initialRootState(defaultAvatar: string, seedNews: NewsItem[]): RootState {
  return {
    screen: 'steam',
    version: DEFAULT_VERSION,
    phase: 'done',
    heldUpdate: null,
    progress: { phase: 'downloading', downloadedBytes: 0, totalBytes: 0, percent: 0 },
    updateError: '',
    token: '',
    profile: { name: DEFAULT_PLAYER_NAME, id: '', avatar: defaultAvatar },
    discordLink: null,
    wallet: null,
    ranks: null,
    party: null,
    news: [...seedNews],
    oauthConfigured: true,
    serverStatus: null,
    inServer: false,
    tickCount: 0,
    restoring: true,
    signInWaiting: false,
    signingOut: false,
    signInLink: '',
    signInMessage: '',
    linkCopied: false
  };
}

// ---------------------------------------------------------------------------------------------
// Texts of the update screen

export function updatePhaseLine(progress: UpdateProgress): string {
  if (progress.phase === 'relaunching') return 'ดาวน์โหลดเสร็จแล้ว! กำลังเปิดเวอร์ชันใหม่และลบตัวเก่าอัตโนมัติ...';
  if (progress.phase === 'verifying') return 'กำลังตรวจสอบความสมบูรณ์ของไฟล์ (SHA-256)...';
  return 'กำลังดาวน์โหลดโปรแกรมเวอร์ชันใหม่...';
}

export function updateAmountText(
  progress: UpdateProgress,
  held: UpdateCheck | null,
  formatMegabytes: (bytes: number) => string
): string {
  const total = progress.totalBytes || held?.size || 0;
  return `${formatMegabytes(progress.downloadedBytes)} / ${formatMegabytes(total)} (${percentOf(progress)}%)`;
}

function percentOf(progress: UpdateProgress): number {
  const p = Number(progress.percent);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

/** Width of the progress fill in percent: never below 3 so the bar is always visible. */
export function progressFill(progress: UpdateProgress): number {
  return Math.max(3, percentOf(progress));
}

const PLACEHOLDER_NAME = /^Steam \d{4}$/;

// Values whose answers are numbered: an answer is applied only when no newer one of the same
// value has been applied, so a slow request can never put back older data.
type Slot = 'status' | 'wallet' | 'ranks' | 'party' | 'news';
const ACCOUNT_SLOTS: Slot[] = ['status', 'wallet', 'ranks', 'party'];

export class RootController {
  private attempt: AbortController | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;
  private issued: Record<Slot, number> = { status: 0, wallet: 0, ranks: 0, party: 0, news: 0 };
  private applied: Record<Slot, number> = { status: 0, wallet: 0, ranks: 0, party: 0, news: 0 };

  constructor(
    readonly state: RootState,
    private readonly deps: RootDeps,
    readonly defaultAvatar: string
  ) {}

  private ticket(slot: Slot): number {
    return ++this.issued[slot];
  }

  private accept(slot: Slot, ticket: number): boolean {
    if (ticket <= this.applied[slot]) return false;
    this.applied[slot] = ticket;
    return true;
  }

  /** Every answer of these values still in flight is dropped when it arrives. */
  private supersede(...slots: Slot[]): void {
    for (const slot of slots) this.applied[slot] = ++this.issued[slot];
  }

  private defaultProfile(): SteamProfile {
    return { name: DEFAULT_PLAYER_NAME, id: '', avatar: this.defaultAvatar };
  }

  // -------------------------------------------------------------------------------------------
  // Life cycle

  mount(): void {
    if (this.deps.isInShell()) this.state.phase = 'checking';
    this.deps.voice.initWindowListeners();
    void this.runStartupUpdateCheck();
    this.interval = setInterval(() => void this.refreshAccountTick(), REFRESH_INTERVAL_MS);
  }

  teardown(): void {
    this.attempt?.abort();
    this.attempt = null;
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = null;
    void this.stopVoice();
  }

  private async stopVoice(): Promise<void> {
    try {
      await this.deps.voice.stopSession();
    } catch (error) {
      console.error('voice stop:', error);
    }
  }

  /** Starts the voice session while the dashboard shows with a token; the page runs this as an effect. */
  syncVoice(): void {
    const { phase, screen, token } = this.state;
    if (phase === 'done' && screen === 'dashboard' && token !== '') this.deps.voice.startSession(token);
  }

  // -------------------------------------------------------------------------------------------
  // Update

  async runStartupUpdateCheck(): Promise<void> {
    const s = this.state;
    try {
      const version = await this.deps.getLauncherVersion();
      s.version = typeof version === 'string' && version !== '' ? version : DEFAULT_VERSION;
    } catch {
      s.version = DEFAULT_VERSION;
    }
    if (this.deps.isInShell()) {
      s.phase = 'checking';
      let check: UpdateCheck | null = null;
      try {
        check = await this.deps.checkLauncherUpdate();
      } catch {
        check = null;
      }
      if (check && check.updateAvailable === true) {
        void this.startUpdateDownload(check);
        return;
      }
    }
    s.phase = 'done';
    await this.restoreSession();
  }

  async startUpdateDownload(check: UpdateCheck): Promise<void> {
    const s = this.state;
    s.heldUpdate = check;
    s.updateError = '';
    s.phase = 'downloading';
    s.progress = { phase: 'downloading', downloadedBytes: 0, totalBytes: Number(check.size) || 0, percent: 0 };
    let result: InstallResult;
    try {
      result = await this.deps.installLauncherUpdate(check, (progress) => {
        s.progress = progress;
      });
    } catch (error) {
      result = { ok: false, error: String(error) };
    }
    if (!result.ok) {
      s.updateError = result.error;
      s.phase = 'error';
    }
  }

  retryUpdate(): void {
    if (this.state.heldUpdate) void this.startUpdateDownload(this.state.heldUpdate);
  }

  skipUpdate(): void {
    this.state.phase = 'done';
    void this.restoreSession();
  }

  // -------------------------------------------------------------------------------------------
  // Session

  async restoreSession(): Promise<void> {
    const s = this.state;
    const d = this.deps;
    const cachedNews = d.loadCachedNews();
    if (cachedNews && cachedNews.length > 0) s.news = cachedNews;
    void this.refreshNews();
    void this.refreshStatusOnly(this.ticket('status'));

    const token = d.loadToken();
    if (!token) {
      s.restoring = false;
      return;
    }
    s.token = token;
    const cachedProfile = d.loadCachedProfile();
    const cachedLink = d.loadCachedDiscordLink();
    const steamId = d.steamIdFromToken(token) ?? '';
    if (steamId !== '') {
      const wallet = d.loadCachedWallet(steamId);
      if (wallet) s.wallet = wallet;
      const ranks = d.loadCachedRanks(steamId);
      if (ranks) s.ranks = ranks;
    }
    if (cachedProfile) s.profile = cachedProfile;
    else if (steamId !== '') s.profile = { name: `Steam ${steamId.slice(-4)}`, id: steamId, avatar: this.defaultAvatar };

    const tickets = { status: this.ticket('status'), wallet: this.ticket('wallet'), ranks: this.ticket('ranks'), party: this.ticket('party') };
    const [me, discord, profile, wallet, ranks, party] = await Promise.all([
      d.fetchMe(token),
      d.fetchDiscordStatus(token),
      d.fetchProfile(token, this.defaultAvatar, steamId),
      d.fetchWallet(token),
      d.fetchRanks(token),
      d.fetchParty(token)
    ]);

    if (!me.ok && me.reason === 'unauthorized') {
      void this.stopVoice();
      d.clearSession();
      s.token = '';
      this.supersede(...ACCOUNT_SLOTS);
      s.wallet = null;
      s.ranks = null;
      s.party = null;
      s.restoring = false;
      return;
    }

    if (wallet.ok && this.accept('wallet', tickets.wallet)) s.wallet = wallet.data;
    if (ranks.ok && this.accept('ranks', tickets.ranks)) s.ranks = ranks.data;
    if (party.ok && this.accept('party', tickets.party)) s.party = party.data;
    if (me.ok && this.accept('status', tickets.status)) {
      s.serverStatus = me.server;
      s.inServer = me.online;
    }

    const id = (me.ok ? me.steam : steamId) || profile.id;
    let name: string;
    if (profile.name !== '' && !PLACEHOLDER_NAME.test(profile.name)) name = profile.name;
    else if (me.ok && me.inGameName) name = me.inGameName;
    else if (cachedProfile?.name) name = cachedProfile.name;
    else name = profile.name;
    const avatar = profile.avatar.endsWith('/steam-avatar.svg') ? (cachedProfile?.avatar ?? this.defaultAvatar) : profile.avatar;
    s.profile = { id, name, avatar };

    if (discord.ok) {
      s.discordLink = discord.data;
      s.oauthConfigured = discord.data.oauthConfigured !== false;
      s.screen = discord.data.linked ? 'dashboard' : 'discord';
    } else if (cachedLink && cachedLink.linked && cachedLink.steamId === steamId) {
      s.discordLink = cachedLink;
      s.screen = 'dashboard';
    } else if (steamId !== '') {
      s.screen = 'discord';
    }
    s.restoring = false;
  }

  async openSignInUrl(url: string): Promise<void> {
    await openServerUrl(url, SIGN_IN_WINDOW_FEATURES, this.deps);
  }

  /** The main sign-in button: reopens the page while waiting, else starts a sign-in. */
  pressSignIn(): void {
    const s = this.state;
    if (s.restoring) return;
    if (s.signInWaiting) {
      if (s.signInLink !== '') void this.openSignInUrl(s.signInLink);
      return;
    }
    void this.signInWithSteam();
  }

  async signInWithSteam(): Promise<void> {
    const s = this.state;
    const d = this.deps;
    this.attempt?.abort();
    const attempt = new AbortController();
    this.attempt = attempt;
    const current = () => this.attempt === attempt && !attempt.signal.aborted;
    s.signInWaiting = true;
    s.signInMessage = '';
    s.signInLink = '';
    s.linkCopied = false;
    try {
      const challenge = await d.startSteamLogin();
      if (!current()) return;
      s.signInLink = challenge.url;
      void this.openSignInUrl(challenge.url);

      const result = await d.pollSteamLogin(challenge.state, { signal: attempt.signal });
      if (!current() || result === 'aborted') return;
      if (result === 'expired') {
        s.signInMessage = SIGN_IN_EXPIRED_TEXT;
        return;
      }

      const token = result.token;
      const [me, discord, profile, wallet, ranks, party] = await Promise.all([
        d.fetchMe(token),
        d.fetchDiscordStatus(token),
        d.fetchProfile(token, this.defaultAvatar, result.steam),
        d.fetchWallet(token, true),
        d.fetchRanks(token, true),
        d.fetchParty(token, true)
      ]);
      // A sign-in cancelled while these ran must leave no session behind, now or at next start.
      if (!current()) return;
      d.saveToken(token);
      s.token = token;
      this.supersede(...ACCOUNT_SLOTS);
      if (wallet.ok) s.wallet = wallet.data;
      if (ranks.ok) s.ranks = ranks.data;
      if (party.ok) s.party = party.data;
      if (me.ok) {
        s.serverStatus = me.server;
        s.inServer = me.online;
      }
      s.profile = profile;
      if (discord.ok) {
        s.discordLink = discord.data;
        s.oauthConfigured = discord.data.oauthConfigured !== false;
        s.screen = discord.data.linked ? 'dashboard' : 'discord';
      } else {
        s.discordLink = null;
        s.screen = 'discord';
      }
    } catch {
      if (current()) s.signInMessage = signInFailedText(d.serverHost);
    } finally {
      if (this.attempt === attempt) s.signInWaiting = false;
    }
  }

  cancelSteamSignIn(): void {
    this.attempt?.abort();
    this.attempt = null;
    this.state.signInWaiting = false;
    this.state.signInLink = '';
  }

  async copySignInLink(): Promise<void> {
    const s = this.state;
    if (s.signInLink === '') return;
    try {
      await this.deps.writeClipboard(s.signInLink);
    } catch {
      return;
    }
    s.linkCopied = true;
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = setTimeout(() => {
      this.copiedTimer = null;
      s.linkCopied = false;
    }, COPIED_MS);
  }

  signOutLocally(message = ''): void {
    const s = this.state;
    this.attempt?.abort();
    this.attempt = null;
    s.signInWaiting = false;
    s.signingOut = false;
    s.signInLink = '';
    s.signInMessage = message;
    void this.stopVoice();
    this.deps.clearSession();
    this.supersede(...ACCOUNT_SLOTS);
    s.token = '';
    s.discordLink = null;
    s.wallet = null;
    s.ranks = null;
    s.party = null;
    s.inServer = false;
    s.profile = this.defaultProfile();
    s.screen = 'steam';
  }

  async signOut(): Promise<void> {
    const s = this.state;
    if (s.signingOut) return;
    s.signingOut = true;
    let message = '';
    if (s.token !== '') {
      let result: UnlinkResult;
      try {
        result = await this.deps.unlinkDiscord(s.token);
      } catch (error) {
        result = { ok: false, code: 'NETWORK_ERROR', error: String(error) };
      }
      if (!result.ok) message = `ออกจากระบบแล้ว (${result.error})`;
    }
    this.signOutLocally(message);
  }

  // -------------------------------------------------------------------------------------------
  // Hand-over callbacks

  onLinked(link: DiscordLink): Promise<void> {
    this.state.discordLink = link;
    this.state.screen = 'dashboard';
    return this.refreshAccountTick(true);
  }

  onBack(): void {
    this.signOutLocally();
  }

  onPartyUpdated(party: PartyData): void {
    this.supersede('party');
    this.state.party = party;
  }

  onAccountUpdated(wallet?: Wallet | null, ranks?: PlayerRanks | null): void {
    if (wallet) {
      this.supersede('wallet');
      this.state.wallet = wallet;
    }
    if (ranks) {
      this.supersede('ranks');
      this.state.ranks = ranks;
    }
  }

  onLauncherUpdateFound(check: UpdateCheck): void {
    void this.startUpdateDownload(check);
  }

  // -------------------------------------------------------------------------------------------
  // Refresh

  async refreshNews(): Promise<void> {
    const ticket = this.ticket('news');
    try {
      const news = await this.deps.fetchNews();
      if (news && this.accept('news', ticket)) this.state.news = news;
    } catch (error) {
      console.error('news refresh:', error);
    }
  }

  private async refreshStatusOnly(ticket: number): Promise<void> {
    try {
      const status = await this.deps.fetchServerStatus();
      if (status && this.accept('status', ticket)) this.state.serverStatus = status;
    } catch (error) {
      console.error('status refresh:', error);
    }
  }

  private async refreshSlot<T>(
    slot: 'wallet' | 'ranks' | 'party',
    call: () => Promise<ApiResult<T>>,
    apply: (value: T) => void
  ): Promise<void> {
    const ticket = this.ticket(slot);
    try {
      const answer = await call();
      if (answer.ok && this.accept(slot, ticket)) apply(answer.data);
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
    const statusTicket = this.ticket('status');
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
            if (this.accept('status', statusTicket)) {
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
}
