// The Discord linking step's logic: the OAuth sign-in that proves the Discord identity, the
// bot's link code, the status re-check and the copy buttons. Outside calls come in through
// `DiscordLinkDeps` so the step runs under Vitest.
import type { PollOptions } from './http';
import type { ApiResult, DiscordLink, SessionToken } from './types';
import type { DiscordIdentity, DiscordOAuthStart } from './gameApi';
import { openServerUrl, type UrlOpeners } from '$lib/safeUrl';

export const LINK_CHANNEL_NAME = '🔗┆เชื่อมบัญชี-discord-program';
export const LINK_COMMAND = '/linkcode';
export const EXAMPLE_CODE = '48YZA9S7';
export const CODE_FIELD_MAX = 24;
export const CODE_KEEP_MAX = 12;
export const CODE_READY_LENGTH = 8;
export const CODE_MIN_LENGTH = 6;
export const COPIED_MS = 1_800;
export const DISCORD_WINDOW_FEATURES = 'noopener,width=560,height=740';
export const OAUTH_NOT_CONFIGURED = 'DISCORD_OAUTH_NOT_CONFIGURED';

export const OAUTH_EXPIRED_TEXT = 'หมดเวลายืนยันตัวตนกับ Discord กรุณากดเชื่อมต่อใหม่อีกครั้ง';
export const NOT_LINKED_TEXT = `ยังไม่พบการเชื่อมบัญชี กรุณารับรหัส 8 หลักจาก ZoravinBOT ในห้อง ${LINK_CHANNEL_NAME} มากรอก`;
export const CODE_TOO_SHORT_TEXT = 'กรุณากรอกรหัส 8 หลักที่ได้จากการพิมพ์ /linkcode ใน Discord';

export interface DiscordLinkDeps extends UrlOpeners {
  startDiscordOAuth(token: SessionToken): Promise<DiscordOAuthStart>;
  pollDiscordOAuth(token: SessionToken, state: string, options?: PollOptions): Promise<DiscordIdentity | 'expired' | 'aborted'>;
  fetchDiscordStatus(token: SessionToken): Promise<ApiResult<DiscordLink>>;
  linkDiscord(token: SessionToken, body: LinkBody): Promise<ApiResult<DiscordLink>>;
  writeClipboard(text: string): Promise<void>;
}

export interface LinkBody {
  code: string;
  discordProof?: string;
  discordId?: string;
  [key: string]: unknown;
}

export type CopyFlag = 'oauth' | 'invite' | 'command';

export interface DiscordLinkState {
  identity: DiscordIdentity | null;
  manualId: string;
  manualIdShown: boolean;
  code: string;
  waiting: boolean;
  oauthUrl: string;
  submitting: boolean;
  checking: boolean;
  message: string;
  helpOpen: boolean;
  copied: Record<CopyFlag, boolean>;
}

export function initialDiscordLinkState(initialOAuthConfigured = true): DiscordLinkState {
  return {
    identity: null,
    manualId: '',
    manualIdShown: initialOAuthConfigured === false,
    code: '',
    waiting: false,
    oauthUrl: '',
    submitting: false,
    checking: false,
    message: '',
    helpOpen: false,
    copied: { oauth: false, invite: false, command: false }
  };
}

/** What the code field keeps of the typed text: letters and digits, in capitals, at most 12. */
export function filterCodeInput(text: string): string {
  return text.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, CODE_KEEP_MAX);
}

/** The code as sent: letters, digits, "_" and "-" of the field, in capitals. */
export function submittableCode(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, '').toUpperCase();
}

export function linkBody(code: string, identity: DiscordIdentity | null, manualId: string): LinkBody {
  const body: LinkBody = { code };
  if (identity) body.discordProof = identity.discordProof;
  else if (manualId.trim() !== '') body.discordId = manualId.trim();
  return body;
}

export function canSubmit(state: DiscordLinkState): boolean {
  return !state.submitting && state.code.trim().length >= CODE_MIN_LENGTH;
}

export class DiscordLinkController {
  private poll: AbortController | null = null;
  private copyTimers: Partial<Record<CopyFlag, ReturnType<typeof setTimeout>>> = {};

  constructor(
    readonly state: DiscordLinkState,
    private readonly deps: DiscordLinkDeps,
    private readonly props: { token: () => SessionToken; onLinked: (link: DiscordLink) => unknown }
  ) {}

  setCode(text: string): void {
    this.state.code = filterCodeInput(text);
  }

  async openDiscordUrl(url: string): Promise<void> {
    await openServerUrl(url, DISCORD_WINDOW_FEATURES, this.deps);
  }

  async startOAuth(): Promise<void> {
    const s = this.state;
    this.poll?.abort();
    const controller = new AbortController();
    this.poll = controller;
    const current = () => this.poll === controller && !controller.signal.aborted;
    s.message = '';
    s.oauthUrl = '';
    s.copied.oauth = false;
    s.waiting = true;
    const token = this.props.token();
    let started: DiscordOAuthStart;
    try {
      started = await this.deps.startDiscordOAuth(token);
    } catch (error) {
      started = { ok: false, code: 'OAUTH_ERROR', error: String(error) };
    }
    if (!current()) return;
    if (!started.ok) {
      s.waiting = false;
      if (started.code === OAUTH_NOT_CONFIGURED) s.manualIdShown = true;
      s.message = started.error;
      return;
    }
    s.oauthUrl = started.url;
    void this.openDiscordUrl(started.url);
    let result: DiscordIdentity | 'expired' | 'aborted';
    try {
      result = await this.deps.pollDiscordOAuth(token, started.state, { signal: controller.signal });
    } catch {
      result = 'aborted';
    }
    if (!current() || result === 'aborted') return;
    s.waiting = false;
    if (result === 'expired') {
      s.message = OAUTH_EXPIRED_TEXT;
      return;
    }
    s.identity = result;
    s.message = '';
    const status = await this.deps.fetchDiscordStatus(token);
    if (!current()) return;
    if (status.ok && status.data.linked) this.props.onLinked(status.data);
  }

  cancelOAuth(): void {
    this.poll?.abort();
    this.poll = null;
    this.state.waiting = false;
    this.state.oauthUrl = '';
  }

  dropIdentity(): void {
    this.state.identity = null;
  }

  async recheck(): Promise<void> {
    const s = this.state;
    if (s.checking) return;
    s.checking = true;
    s.message = '';
    try {
      const status = await this.deps.fetchDiscordStatus(this.props.token());
      if (!status.ok) {
        s.message = status.error;
      } else if (status.data.linked) {
        this.props.onLinked(status.data);
      } else {
        if (status.data.oauthConfigured === false) s.manualIdShown = true;
        s.message = NOT_LINKED_TEXT;
      }
    } finally {
      s.checking = false;
    }
  }

  async submit(): Promise<void> {
    const s = this.state;
    if (s.submitting) return;
    s.message = '';
    const code = submittableCode(s.code);
    if (code.length < CODE_MIN_LENGTH) {
      s.message = CODE_TOO_SHORT_TEXT;
      return;
    }
    const identity = s.identity;
    s.submitting = true;
    try {
      const result = await this.deps.linkDiscord(this.props.token(), linkBody(code, identity, s.manualId));
      if (!result.ok) {
        s.message = result.error;
        return;
      }
      const link = { ...result.data };
      if (!link.discordUsername) link.discordUsername = identity?.discordUsername ?? null;
      this.props.onLinked(link);
    } finally {
      s.submitting = false;
    }
  }

  async copy(flag: CopyFlag, text: string): Promise<void> {
    if (text === '') return;
    try {
      await this.deps.writeClipboard(text);
    } catch {
      return;
    }
    this.state.copied[flag] = true;
    const old = this.copyTimers[flag];
    if (old !== undefined) clearTimeout(old);
    this.copyTimers[flag] = setTimeout(() => {
      delete this.copyTimers[flag];
      this.state.copied[flag] = false;
    }, COPIED_MS);
  }

  openHelp(): void {
    this.state.copied.invite = false;
    this.state.copied.command = false;
    this.state.helpOpen = true;
  }

  closeHelp(): void {
    this.state.helpOpen = false;
  }

  destroy(): void {
    this.poll?.abort();
    this.poll = null;
    for (const timer of Object.values(this.copyTimers)) if (timer !== undefined) clearTimeout(timer);
    this.copyTimers = {};
  }
}
