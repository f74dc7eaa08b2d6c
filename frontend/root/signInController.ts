// The session of the main window: restoring it at start, the Steam sign-in, the hand-over to the
// Discord step and the dashboard, and sign-out. A cancelled or superseded sign-in leaves nothing
// behind; ending the session stops the voice session and drops account answers still in flight.
import type { UnlinkResult } from '$frontend/account/gameApi';
import type { PollOptions } from '$frontend/account/http';
import { DEFAULT_PLAYER_NAME, isPlaceholderName, placeholderName } from '$frontend/account/session';
import type {
  ApiResult,
  DiscordLink,
  LoginChallenge,
  LoginResult,
  NewsItem,
  PlayerRanks,
  SessionToken,
  SteamProfile,
  Wallet
} from '$frontend/account/types';
import { openServerUrl, type UrlOpeners } from '$lib/safeUrl';
import { ACCOUNT_SLOTS, type AccountState, type RefreshController, type RefreshDeps } from './refreshController';

export type LauncherScreen = 'steam' | 'discord' | 'dashboard';

const COPIED_MS = 1_800;
const SIGN_IN_WINDOW_FEATURES = 'noopener,width=560,height=720';
export const SIGN_IN_EXPIRED_TEXT = 'หมดเวลายืนยันตัวตนผ่าน Steam กรุณากดลองใหม่อีกครั้ง';

function signInFailedText(host: string): string {
  return `เชื่อมต่อ ${host} ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง`;
}

export interface SessionState extends AccountState {
  screen: LauncherScreen;
  profile: SteamProfile;
  discordLink: DiscordLink | null;
  oauthConfigured: boolean;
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

export interface SignInDeps extends RefreshDeps, UrlOpeners {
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
  fetchProfile(token: SessionToken, fallbackAvatar: string, steamId?: string): Promise<SteamProfile>;
  fetchDiscordStatus(token: SessionToken): Promise<ApiResult<DiscordLink>>;
  unlinkDiscord(token: SessionToken): Promise<UnlinkResult>;
  voice: VoiceCalls;
  writeClipboard(text: string): Promise<void>;
  /** Host name of the community server, as the connection messages name it. */
  serverHost: string;
}

export class SignInController {
  private attempt: AbortController | null = null;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly state: SessionState,
    private readonly deps: SignInDeps,
    private readonly refresh: RefreshController,
    private readonly defaultAvatar: string
  ) {}

  private defaultProfile(): SteamProfile {
    return { name: DEFAULT_PLAYER_NAME, id: '', avatar: this.defaultAvatar };
  }

  teardown(): void {
    this.attempt?.abort();
    this.attempt = null;
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = null;
    void this.stopVoice();
  }

  async stopVoice(): Promise<void> {
    try {
      await this.deps.voice.stopSession();
    } catch (error) {
      console.error('voice stop:', error);
    }
  }

  async restoreSession(): Promise<void> {
    const s = this.state;
    const d = this.deps;
    const order = this.refresh.order;
    const cachedNews = d.loadCachedNews();
    if (cachedNews && cachedNews.length > 0) s.news = cachedNews;
    void this.refresh.refreshNews();
    void this.refresh.refreshStatusOnly(order.ticket('status'));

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
    else if (steamId !== '') s.profile = { name: placeholderName(steamId), id: steamId, avatar: this.defaultAvatar };

    const tickets = { status: order.ticket('status'), wallet: order.ticket('wallet'), ranks: order.ticket('ranks'), party: order.ticket('party') };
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
      order.supersede(...ACCOUNT_SLOTS);
      s.wallet = null;
      s.ranks = null;
      s.party = null;
      s.restoring = false;
      return;
    }

    if (wallet.ok && order.accept('wallet', tickets.wallet)) s.wallet = wallet.data;
    if (ranks.ok && order.accept('ranks', tickets.ranks)) s.ranks = ranks.data;
    if (party.ok && order.accept('party', tickets.party)) s.party = party.data;
    if (me.ok && order.accept('status', tickets.status)) {
      s.serverStatus = me.server;
      s.inServer = me.online;
    }

    const id = (me.ok ? me.steam : steamId) || profile.id;
    let name: string;
    if (profile.name !== '' && !isPlaceholderName(profile.name)) name = profile.name;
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
      this.refresh.order.supersede(...ACCOUNT_SLOTS);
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
    this.refresh.order.supersede(...ACCOUNT_SLOTS);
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
    return this.refresh.refreshAccountTick(true);
  }

  onBack(): void {
    this.signOutLocally();
  }
}
