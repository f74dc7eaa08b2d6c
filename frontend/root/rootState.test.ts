import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DiscordLink, MeStatus, PartyData, PlayerRanks, Wallet } from '$frontend/account/types';
import type { LauncherUpdateCheck } from '$frontend/updater/updateBridge';
import { RootController, initialRootState, type RootDeps, type RootState } from './rootState';
import { SIGN_IN_EXPIRED_TEXT } from './signInController';
import { progressFill, updateAmountText } from './updateController';

const AVATAR = '/dashboard/steam-avatar.svg';
const SID = '76561198000000002';
const TOKEN = `${SID}.secret`;

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
const flush = () => new Promise<void>((r) => setTimeout(r, 0));

const wallet = (balance: number): Wallet => ({ steamId: SID, balance, lastDailyAt: null, lastClaimAt: null, transactions: [] });
const ranks = (hasRank: boolean): PlayerRanks => ({
  steamId: SID, rolesChecked: true, hasRank, primaryRank: null, ranks: [], passes: [], shopOffers: []
});
const party = (onlineCount: number): PartyData => ({
  steamId: SID, me: { online: false, hasPosition: false, hasYaw: false, dino: null }, onlineCount, totalFriends: 0, friends: [], pending: [], updatedAt: 0
});
const link = (linked: boolean, extra: Partial<DiscordLink> = {}): DiscordLink => ({
  linked, steamId: SID, discordId: linked ? '1' : null, discordUsername: linked ? 'dino' : null, linkedAt: null, ...extra
});
const meOk = (name: string | null = 'InGame', online = false): MeStatus => ({
  ok: true, steam: SID, online, inGameName: name, server: { name: 'Zoravin', players: online ? 1 : 0 }
});
const offer: LauncherUpdateCheck = {
  currentVersion: '1.0.0', updateAvailable: true, latestVersion: '1.1.0', downloadUrl: 'https://x/y.exe', sha256: 'ab', size: 52_428_800, notes: ''
};

function makeDeps(over: Partial<RootDeps> = {}): RootDeps & { order: string[] } {
  const order: string[] = [];
  const deps: RootDeps & { order: string[] } = {
    order,
    getLauncherVersion: vi.fn(async () => (order.push('version'), '1.4.26')),
    checkLauncherUpdate: vi.fn(async () => null),
    installLauncherUpdate: vi.fn(async () => ({ ok: true as const })),
    loadToken: vi.fn(() => null),
    saveToken: vi.fn(),
    loadCachedProfile: vi.fn(() => null),
    loadCachedDiscordLink: vi.fn(() => null),
    loadCachedWallet: vi.fn(() => null),
    loadCachedRanks: vi.fn(() => null),
    loadCachedNews: vi.fn(() => null),
    steamIdFromToken: vi.fn((t: unknown) => (typeof t === 'string' && /^\d{17}\./.test(t) ? t.slice(0, 17) : null)),
    clearSession: vi.fn(),
    startSteamLogin: vi.fn(async () => ({ state: 'st', url: 'http://127.0.0.1:8081/v1/login/complete?state=st' })),
    pollSteamLogin: vi.fn(async () => ({ token: TOKEN, steam: SID })),
    fetchMe: vi.fn(async () => meOk()),
    fetchProfile: vi.fn(async () => ({ id: SID, name: 'NewPlayer', avatar: 'https://a/p.png' })),
    fetchServerStatus: vi.fn(async () => ({ name: 'status' })),
    fetchNews: vi.fn(async () => [{ title: 'n' }]),
    fetchWallet: vi.fn(async () => ({ ok: true as const, data: wallet(5) })),
    fetchRanks: vi.fn(async () => ({ ok: true as const, data: ranks(true) })),
    fetchParty: vi.fn(async () => ({ ok: true as const, data: party(2) })),
    fetchDiscordStatus: vi.fn(async () => ({ ok: true as const, data: link(true) })),
    unlinkDiscord: vi.fn(async () => ({ ok: true as const })),
    voice: {
      initWindowListeners: vi.fn(() => void order.push('voice-init')),
      startSession: vi.fn(),
      stopSession: vi.fn(async () => void order.push('voice-stop'))
    },
    isInShell: vi.fn(() => false),
    openExternalUrl: vi.fn(async () => {}),
    openWindow: vi.fn(),
    writeClipboard: vi.fn(async () => {}),
    serverHost: 'server.test'
  };
  for (const [key, value] of Object.entries(over)) if (value !== undefined) Object.assign(deps, { [key]: value });
  return deps;
}

function setup(over: Partial<RootDeps> = {}) {
  const deps = makeDeps(over);
  const state: RootState = initialRootState(AVATAR, []);
  const root = new RootController(state, deps, AVATAR);
  return { deps, state, root };
}

/** A controller signed in on the dashboard, as after a restore. */
function signedIn(over: Partial<RootDeps> = {}) {
  const t = setup(over);
  Object.assign(t.state, { token: TOKEN, screen: 'dashboard', phase: 'done', restoring: false });
  return t;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('refresh tick', () => {
  const calls = (deps: RootDeps) => ({
    me: vi.mocked(deps.fetchMe).mock.calls.length,
    status: vi.mocked(deps.fetchServerStatus).mock.calls.length,
    news: vi.mocked(deps.fetchNews).mock.calls.length,
    wallet: vi.mocked(deps.fetchWallet).mock.calls.map((c) => c[1]),
    ranks: vi.mocked(deps.fetchRanks).mock.calls.map((c) => c[1]),
    party: vi.mocked(deps.fetchParty).mock.calls.map((c) => c[1])
  });

  it.each([
    ['first tick: me only', 0, false, { me: 1, status: 0, news: 0, wallet: [], ranks: [], party: [] }],
    ['second tick: everything, cached', 1, false, { me: 1, status: 0, news: 1, wallet: [false], ranks: [false], party: [false] }],
    ['forced first tick: everything, fresh', 0, true, { me: 1, status: 0, news: 1, wallet: [true], ranks: [true], party: [true] }]
  ])('%s', async (_name, ticksBefore, forced, expected) => {
    const { deps, state, root } = signedIn();
    state.tickCount = ticksBefore;
    await root.refresh.refreshAccountTick(forced);
    expect(calls(deps)).toEqual(expected);
    expect(state.tickCount).toBe(ticksBefore + 1);
  });

  it('runs every 10 s from mount and asks for status only without a token', async () => {
    vi.useFakeTimers();
    const { deps, root } = setup();
    root.mount();
    await vi.advanceTimersByTimeAsync(0);
    const statusAtStart = vi.mocked(deps.fetchServerStatus).mock.calls.length;
    const newsAtStart = vi.mocked(deps.fetchNews).mock.calls.length;
    await vi.advanceTimersByTimeAsync(9_999);
    expect(vi.mocked(deps.fetchServerStatus).mock.calls.length).toBe(statusAtStart);
    await vi.advanceTimersByTimeAsync(1);
    expect(vi.mocked(deps.fetchServerStatus).mock.calls.length).toBe(statusAtStart + 1);
    expect(vi.mocked(deps.fetchNews).mock.calls.length).toBe(newsAtStart);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(vi.mocked(deps.fetchServerStatus).mock.calls.length).toBe(statusAtStart + 2);
    expect(vi.mocked(deps.fetchNews).mock.calls.length).toBe(newsAtStart + 1);
    expect(deps.fetchMe).not.toHaveBeenCalled();
    root.teardown();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(vi.mocked(deps.fetchServerStatus).mock.calls.length).toBe(statusAtStart + 2);
  });

  it('never signs out: a rejected token falls back to the public status', async () => {
    const { deps, state, root } = signedIn({ fetchMe: vi.fn(async () => ({ ok: false as const, reason: 'unauthorized' as const })) });
    await root.refresh.refreshAccountTick();
    expect(deps.fetchServerStatus).toHaveBeenCalledTimes(1);
    expect(state).toMatchObject({ token: TOKEN, screen: 'dashboard', serverStatus: { name: 'status' } });
    expect(deps.clearSession).not.toHaveBeenCalled();
    expect(deps.voice.stopSession).not.toHaveBeenCalled();
  });

  it('keeps the newest answer when an older tick answers last', async () => {
    const slow = deferred<{ ok: true; data: Wallet }>();
    const slowMe = deferred<MeStatus>();
    const fetchWallet = vi.fn().mockReturnValueOnce(slow.promise).mockResolvedValue({ ok: true, data: wallet(2) });
    const fetchMe = vi.fn().mockReturnValueOnce(slowMe.promise).mockResolvedValue(meOk('x', true));
    const { state, root } = signedIn({ fetchWallet, fetchMe });
    const older = root.refresh.refreshAccountTick(true);
    await root.refresh.refreshAccountTick(true);
    expect(state.wallet?.balance).toBe(2);
    expect(state.inServer).toBe(true);
    slow.resolve({ ok: true, data: wallet(1) });
    slowMe.resolve(meOk('x', false));
    await older;
    expect(state.wallet?.balance).toBe(2);
    expect(state.inServer).toBe(true);
  });

  it('a forced tick resolves only after its fetches, so onLinked can be awaited', async () => {
    const slowParty = deferred<{ ok: true; data: PartyData }>();
    const { state, root } = signedIn({ fetchParty: vi.fn(() => slowParty.promise) });
    state.screen = 'discord';
    let done = false;
    const linked = root.signIn.onLinked(link(true)).then(() => (done = true));
    expect(state.screen).toBe('dashboard');
    await flush();
    expect(done).toBe(false);
    slowParty.resolve({ ok: true, data: party(7) });
    await linked;
    expect(state.party?.onlineCount).toBe(7);
  });

  it.each([
    ['sign-out', (root: RootController) => root.signIn.signOutLocally(), null],
    ['onAccountUpdated', (root: RootController) => root.refresh.onAccountUpdated(wallet(99), null), 99]
  ])('%s supersedes a wallet answer still in flight', async (_name, act, expected) => {
    const slow = deferred<{ ok: true; data: Wallet }>();
    const { state, root } = signedIn({ fetchWallet: vi.fn(() => slow.promise) });
    const tick = root.refresh.refreshAccountTick(true);
    act(root);
    slow.resolve({ ok: true, data: wallet(1) });
    await tick;
    expect(state.wallet?.balance ?? null).toBe(expected);
  });

  it('onPartyUpdated supersedes a party answer still in flight', async () => {
    const slow = deferred<{ ok: true; data: PartyData }>();
    const { state, root } = signedIn({ fetchParty: vi.fn(() => slow.promise) });
    const tick = root.refresh.refreshAccountTick(true);
    root.refresh.onPartyUpdated(party(9));
    slow.resolve({ ok: true, data: party(1) });
    await tick;
    expect(state.party?.onlineCount).toBe(9);
  });

  it('a signed-out page ignores the me answer of a tick sent while signed in', async () => {
    const slowMe = deferred<MeStatus>();
    const { state, root } = signedIn({ fetchMe: vi.fn(() => slowMe.promise) });
    const tick = root.refresh.refreshAccountTick();
    root.signIn.signOutLocally();
    slowMe.resolve(meOk('x', true));
    await tick;
    expect(state.inServer).toBe(false);
    expect(state.serverStatus).toBeNull();
  });
});

describe('restore', () => {
  it('without a stored token ends restoring on the sign-in screen', async () => {
    const { deps, state, root } = setup();
    await root.signIn.restoreSession();
    expect(state).toMatchObject({ restoring: false, screen: 'steam', token: '', news: [{ title: 'n' }], serverStatus: { name: 'status' } });
    expect(deps.fetchMe).not.toHaveBeenCalled();
  });

  it('a rejected token stops voice, clears the session and stays on sign-in', async () => {
    const { deps, state, root } = setup({
      loadToken: vi.fn(() => TOKEN),
      loadCachedWallet: vi.fn(() => wallet(50)),
      fetchMe: vi.fn(async () => ({ ok: false as const, reason: 'unauthorized' as const }))
    });
    await root.signIn.restoreSession();
    expect(deps.voice.stopSession).toHaveBeenCalledTimes(1);
    expect(deps.clearSession).toHaveBeenCalledTimes(1);
    expect(state).toMatchObject({ token: '', wallet: null, ranks: null, party: null, restoring: false, screen: 'steam' });
  });

  it('other failures keep the cached values and the cached link', async () => {
    const failed = { ok: false as const, error: 'x', unauthorized: false };
    const { deps, state, root } = setup({
      loadToken: vi.fn(() => TOKEN),
      loadCachedWallet: vi.fn(() => wallet(50)),
      loadCachedRanks: vi.fn(() => ranks(true)),
      loadCachedProfile: vi.fn(() => ({ id: SID, name: 'Cached', avatar: 'https://a/c.png' })),
      loadCachedDiscordLink: vi.fn(() => link(true)),
      fetchMe: vi.fn(async () => ({ ok: false as const, reason: 'unreachable' as const })),
      fetchDiscordStatus: vi.fn(async () => failed),
      fetchWallet: vi.fn(async () => failed),
      fetchRanks: vi.fn(async () => failed),
      fetchParty: vi.fn(async () => failed),
      fetchProfile: vi.fn(async () => ({ id: SID, name: 'Steam 0002', avatar: AVATAR }))
    });
    await root.signIn.restoreSession();
    expect(deps.clearSession).not.toHaveBeenCalled();
    expect(state).toMatchObject({
      token: TOKEN,
      wallet: { balance: 50 },
      ranks: { hasRank: true },
      screen: 'dashboard',
      restoring: false,
      profile: { id: SID, name: 'Cached', avatar: 'https://a/c.png' }
    });
  });

  it.each([
    ['linked status', TOKEN, { ok: true, data: link(true) }, null, 'dashboard'],
    ['unlinked status', TOKEN, { ok: true, data: link(false) }, null, 'discord'],
    ['failed status, matching cached link', TOKEN, { ok: false, error: 'x' }, link(true), 'dashboard'],
    ['failed status, cached link of another account', TOKEN, { ok: false, error: 'x' }, link(true, { steamId: '76561198000000009' }), 'discord'],
    ['failed status, token without SteamID', 'opaque', { ok: false, error: 'x' }, null, 'steam']
  ])('screen after %s', async (_name, token, status, cached, screen) => {
    const { state, root } = setup({
      loadToken: vi.fn(() => token),
      loadCachedDiscordLink: vi.fn(() => cached),
      fetchDiscordStatus: vi.fn(async () => status as never)
    });
    await root.signIn.restoreSession();
    expect(state.screen).toBe(screen);
    expect(state.restoring).toBe(false);
  });

  it('a fetched placeholder name gives way to the in-game name, and oauthConfigured is kept', async () => {
    const { state, root } = setup({
      loadToken: vi.fn(() => TOKEN),
      fetchProfile: vi.fn(async () => ({ id: SID, name: 'Steam 0002', avatar: 'https://a/p.png' })),
      fetchMe: vi.fn(async () => meOk('RexHunter', true)),
      fetchDiscordStatus: vi.fn(async () => ({ ok: true as const, data: link(false, { oauthConfigured: false }) }))
    });
    await root.signIn.restoreSession();
    expect(state.profile).toEqual({ id: SID, name: 'RexHunter', avatar: 'https://a/p.png' });
    expect(state).toMatchObject({ inServer: true, oauthConfigured: false, screen: 'discord' });
  });
});

describe('Steam sign-in', () => {
  it.each([
    ['linked account', link(true), 'dashboard'],
    ['unlinked account', link(false), 'discord']
  ])('stores the token and goes on for a %s', async (_name, status, screen) => {
    const { deps, state, root } = setup({ fetchDiscordStatus: vi.fn(async () => ({ ok: true as const, data: status })) });
    state.restoring = false;
    await root.signIn.signInWithSteam();
    expect(deps.saveToken).toHaveBeenCalledWith(TOKEN);
    expect(state).toMatchObject({ token: TOKEN, screen, signInWaiting: false, wallet: { balance: 5 }, profile: { name: 'NewPlayer' } });
    expect(vi.mocked(deps.fetchWallet).mock.calls[0]).toEqual([TOKEN, true]);
    expect(deps.openWindow).toHaveBeenCalledWith('http://127.0.0.1:8081/v1/login/complete?state=st', '_blank', 'noopener,width=560,height=720');
  });

  // Each wait of the attempt is held open, the attempt is cancelled there, then the wait ends.
  it.each(['start', 'poll', 'fetches'] as const)('cancelled during the %s leaves no session behind', async (stage) => {
    const gate = deferred<void>();
    const hold = <T>(value: T) => vi.fn(async () => (await gate.promise, value));
    const { deps, state, root } = setup({
      startSteamLogin: stage === 'start' ? hold({ state: 'st', url: 'http://h/x' }) : undefined,
      pollSteamLogin: stage === 'poll' ? hold({ token: TOKEN, steam: SID }) : undefined,
      fetchDiscordStatus: stage === 'fetches' ? hold({ ok: true as const, data: link(true) }) : undefined
    } as Partial<RootDeps>);
    state.restoring = false;
    const attempt = root.signIn.signInWithSteam();
    await flush();
    root.signIn.cancelSteamSignIn();
    gate.resolve();
    await attempt;
    expect(deps.saveToken).not.toHaveBeenCalled();
    expect(state).toMatchObject({ token: '', screen: 'steam', signInWaiting: false, signInLink: '', wallet: null });
  });

  it('sign-out during the follow-up fetches also leaves no session', async () => {
    const gate = deferred<void>();
    const { deps, state, root } = setup({ fetchMe: vi.fn(async () => (await gate.promise, meOk())) });
    const attempt = root.signIn.signInWithSteam();
    await flush();
    root.signIn.signOutLocally();
    gate.resolve();
    await attempt;
    expect(deps.saveToken).not.toHaveBeenCalled();
    expect(state.token).toBe('');
  });

  it.each([
    ['an expired poll', { pollSteamLogin: vi.fn(async () => 'expired' as const) }, SIGN_IN_EXPIRED_TEXT],
    ['a failed start', { startSteamLogin: vi.fn(async () => Promise.reject(new Error('503'))) }, 'เชื่อมต่อ server.test ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง']
  ])('shows the message after %s', async (_name, over, message) => {
    const { state, root } = setup(over as Partial<RootDeps>);
    await root.signIn.signInWithSteam();
    expect(state).toMatchObject({ signInMessage: message, signInWaiting: false, token: '' });
  });

  it('a second press while waiting reopens the page instead of starting again', async () => {
    const gate = deferred<'aborted'>();
    const { deps, state, root } = setup({ pollSteamLogin: vi.fn(() => gate.promise) });
    state.restoring = false;
    root.signIn.pressSignIn();
    await flush();
    root.signIn.pressSignIn();
    await flush();
    expect(deps.startSteamLogin).toHaveBeenCalledTimes(1);
    expect(deps.openWindow).toHaveBeenCalledTimes(2);
    root.signIn.cancelSteamSignIn();
    gate.resolve('aborted');
  });

  it('opens only http(s) links, through the shell first', async () => {
    const { deps, root } = setup({ isInShell: vi.fn(() => true), openExternalUrl: vi.fn(async () => Promise.reject('no handler')) });
    await root.signIn.openSignInUrl('javascript:alert(1)');
    await root.signIn.openSignInUrl('');
    expect(deps.openExternalUrl).not.toHaveBeenCalled();
    expect(deps.openWindow).not.toHaveBeenCalled();
    await root.signIn.openSignInUrl('https://steam.test/login');
    expect(deps.openExternalUrl).toHaveBeenCalledWith('https://steam.test/login');
    expect(deps.openWindow).toHaveBeenCalledWith('https://steam.test/login', '_blank', 'noopener,width=560,height=720');
  });

  it('shows the copied label for 1.8 s after a copy', async () => {
    vi.useFakeTimers();
    const { state, root } = setup();
    state.signInLink = 'https://steam.test/login';
    await root.signIn.copySignInLink();
    expect(state.linkCopied).toBe(true);
    await vi.advanceTimersByTimeAsync(1_799);
    expect(state.linkCopied).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(state.linkCopied).toBe(false);
  });
});

describe('sign-out and voice', () => {
  it('unlinks Discord first, then signs out locally and stops voice', async () => {
    const { deps, state, root } = signedIn({
      unlinkDiscord: vi.fn(async () => ({ ok: false as const, code: 'X', error: 'ล้มเหลว' }))
    });
    state.wallet = wallet(1);
    await root.signIn.signOut();
    expect(deps.unlinkDiscord).toHaveBeenCalledWith(TOKEN);
    expect(deps.voice.stopSession).toHaveBeenCalledTimes(1);
    expect(deps.clearSession).toHaveBeenCalledTimes(1);
    expect(state).toMatchObject({
      screen: 'steam', token: '', wallet: null, signingOut: false, signInMessage: 'ออกจากระบบแล้ว (ล้มเหลว)',
      profile: { name: 'Steam Player', id: '', avatar: AVATAR }
    });
  });

  it('starts the session only on the dashboard with a token after the update check', () => {
    const { deps, state, root } = setup();
    const cases: [Partial<RootState>, boolean][] = [
      [{ phase: 'done', screen: 'dashboard', token: TOKEN }, true],
      [{ phase: 'checking', screen: 'dashboard', token: TOKEN }, false],
      [{ phase: 'done', screen: 'discord', token: TOKEN }, false],
      [{ phase: 'done', screen: 'dashboard', token: '' }, false]
    ];
    for (const [values, starts] of cases) {
      vi.mocked(deps.voice.startSession).mockClear();
      Object.assign(state, values);
      root.syncVoice();
      expect(vi.mocked(deps.voice.startSession).mock.calls).toEqual(starts ? [[TOKEN]] : []);
    }
  });

  it('mount binds the voice listeners before the update check; teardown stops the session', async () => {
    const { deps, root } = setup();
    root.mount();
    await flush();
    expect(deps.order.slice(0, 2)).toEqual(['voice-init', 'version']);
    root.teardown();
    expect(deps.order.at(-1)).toBe('voice-stop');
  });
});

describe('start-up update', () => {
  beforeEach(() => vi.useRealTimers());

  it('outside the shell skips the check and restores at once', async () => {
    const { deps, state, root } = setup();
    await root.update.runStartupUpdateCheck();
    expect(deps.checkLauncherUpdate).not.toHaveBeenCalled();
    expect(deps.loadToken).toHaveBeenCalled();
    expect(state).toMatchObject({ phase: 'done', version: '1.4.26' });
  });

  it('an offered update downloads with progress; a failure offers retry and skip', async () => {
    const install = deferred<{ ok: false; error: string }>();
    let onProgress: (p: never) => void = () => {};
    const { deps, state, root } = setup({
      isInShell: vi.fn(() => true),
      checkLauncherUpdate: vi.fn(async () => offer),
      installLauncherUpdate: vi.fn((_c, cb) => ((onProgress = cb as never), install.promise))
    });
    root.mount();
    expect(state.phase).toBe('checking');
    await flush();
    expect(state).toMatchObject({ phase: 'downloading', heldUpdate: offer, progress: { totalBytes: 52_428_800, percent: 0 } });
    expect(deps.loadToken).not.toHaveBeenCalled();
    onProgress({ phase: 'verifying', downloadedBytes: 1_572_864, totalBytes: 0, percent: 1 } as never);
    expect(updateAmountText(state.progress, state.heldUpdate, (b) => `${(b / 1048576).toFixed(1)} MB`)).toBe('1.5 MB / 50.0 MB (1%)');
    expect(progressFill(state.progress)).toBe(3);
    install.resolve({ ok: false, error: 'ไฟล์เสีย' });
    await flush();
    expect(state).toMatchObject({ phase: 'error', updateError: 'ไฟล์เสีย' });
    root.update.skipUpdate();
    await flush();
    expect(state.phase).toBe('done');
    expect(deps.loadToken).toHaveBeenCalledTimes(1);
    root.teardown();
  });
});
