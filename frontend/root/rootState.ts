// The main window's road from start to the dashboard, put together from its three controllers:
// the self-update at start-up, the session (restore, Steam sign-in, sign-out) and the account
// refresh. The state is a plain object (the page passes a reactive one) and every outside call
// comes in through `RootDeps`, so the whole road runs under Vitest without a browser.
import { DEFAULT_PLAYER_NAME } from '$frontend/account/session';
import type { NewsItem } from '$frontend/account/types';
import { RefreshController } from './refreshController';
import { SignInController, type SessionState, type SignInDeps } from './signInController';
import { UpdateController, initialUpdateState, type UpdateDeps, type UpdateState } from './updateController';

export interface RootState extends UpdateState, SessionState {}

/** Everything the road reaches outside itself. */
export interface RootDeps extends UpdateDeps, SignInDeps {}

export function initialRootState(defaultAvatar: string, seedNews: NewsItem[]): RootState {
  return {
    ...initialUpdateState(),
    screen: 'steam',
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

export class RootController {
  readonly refresh: RefreshController;
  readonly signIn: SignInController;
  readonly update: UpdateController;

  constructor(
    readonly state: RootState,
    private readonly deps: RootDeps,
    defaultAvatar: string
  ) {
    this.refresh = new RefreshController(state, deps);
    this.signIn = new SignInController(state, deps, this.refresh, defaultAvatar);
    this.update = new UpdateController(state, deps, () => this.signIn.restoreSession());
  }

  mount(): void {
    if (this.deps.isInShell()) this.state.phase = 'checking';
    this.deps.voice.initWindowListeners();
    void this.update.runStartupUpdateCheck();
    this.refresh.start();
  }

  teardown(): void {
    this.refresh.stop();
    this.signIn.teardown();
  }

  /** Starts the voice session while the dashboard shows with a token; the page runs this as an effect. */
  syncVoice(): void {
    const { phase, screen, token } = this.state;
    if (phase === 'done' && screen === 'dashboard' && token !== '') this.deps.voice.startSession(token);
  }
}
