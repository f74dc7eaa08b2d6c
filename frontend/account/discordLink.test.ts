import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DiscordLink } from './types';
import {
  CODE_TOO_SHORT_TEXT,
  DiscordLinkController,
  NOT_LINKED_TEXT,
  OAUTH_EXPIRED_TEXT,
  canSubmit,
  filterCodeInput,
  initialDiscordLinkState,
  linkBody,
  submittableCode,
  type DiscordLinkDeps
} from './discordLink';
import type { DiscordIdentity } from './gameApi';

const TOKEN = '76561198000000002.secret';
const identity: DiscordIdentity = {
  discordId: '222222222222222222', discordUsername: 'newplayer', discordHandle: null, discordAvatar: null, discordProof: 'proof-1'
};
const link = (linked: boolean, extra: Partial<DiscordLink> = {}): DiscordLink => ({
  linked, steamId: '76561198000000002', discordId: linked ? '222222222222222222' : null, discordUsername: null, linkedAt: null, ...extra
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
const flush = () => new Promise<void>((r) => setTimeout(r, 0));

function setup(over: Partial<DiscordLinkDeps> = {}, oauthConfigured = true) {
  const deps: DiscordLinkDeps = {
    startDiscordOAuth: vi.fn(async () => ({ ok: true as const, state: 's1', url: 'https://discord.test/oauth?s=1' })),
    pollDiscordOAuth: vi.fn(async () => identity),
    fetchDiscordStatus: vi.fn(async () => ({ ok: true as const, data: link(false) })),
    linkDiscord: vi.fn(async () => ({ ok: true as const, data: link(true) })),
    isInShell: vi.fn(() => false),
    openExternalUrl: vi.fn(async () => {}),
    openWindow: vi.fn(),
    writeClipboard: vi.fn(async () => {}),
    ...over
  };
  const state = initialDiscordLinkState(oauthConfigured);
  const onLinked = vi.fn();
  const step = new DiscordLinkController(state, deps, { token: () => TOKEN, onLinked });
  return { deps, state, step, onLinked };
}

afterEach(() => vi.useRealTimers());

describe('link code field', () => {
  it.each([
    ['ab-12 cd', 'AB12CD'],
    ['48yza9s7', '48YZA9S7'],
    ['ABCDEFGHIJKLM', 'ABCDEFGHIJKL'],
    ['ก๊กA_1', 'A1'],
    ['', '']
  ])('keeps letters and digits of %j in capitals: %j', (typed, kept) => {
    expect(filterCodeInput(typed)).toBe(kept);
  });

  it('sends the code as shown and refuses fewer than 6 characters', async () => {
    const { deps, state, step } = setup();
    step.setCode('abc-de');
    expect(state.code).toBe('ABCDE');
    expect(canSubmit(state)).toBe(false);
    await step.submit();
    expect(state.message).toBe(CODE_TOO_SHORT_TEXT);
    expect(deps.linkDiscord).not.toHaveBeenCalled();
    step.setCode('48yz a9s7');
    expect(canSubmit(state)).toBe(true);
    await step.submit();
    expect(vi.mocked(deps.linkDiscord).mock.calls[0]).toEqual([TOKEN, { code: '48YZA9S7' }]);
    expect(submittableCode('a_b-c d!')).toBe('A_B-CD');
  });
});

describe('link request', () => {
  it.each([
    ['identity wins over a typed ID', identity, ' 123 ', { code: 'ABCDEFGH', discordProof: 'proof-1' }],
    ['typed ID without identity, trimmed', null, ' 123456789012345678 ', { code: 'ABCDEFGH', discordId: '123456789012345678' }],
    ['code only', null, '   ', { code: 'ABCDEFGH' }]
  ])('body: %s', (_name, id, manual, body) => {
    expect(linkBody('ABCDEFGH', id, manual)).toEqual(body);
  });

  it('fills the username from the identity when the server sends none', async () => {
    const { state, step, onLinked } = setup();
    state.identity = identity;
    step.setCode('ABCDEFGH');
    await step.submit();
    expect(onLinked).toHaveBeenCalledWith(expect.objectContaining({ linked: true, discordUsername: 'newplayer' }));
    expect(state.submitting).toBe(false);
  });

  it('shows the server text on failure and stays usable', async () => {
    const { state, step, onLinked } = setup({
      linkDiscord: vi.fn(async () => ({ ok: false as const, error: 'รหัสไม่ถูกต้อง', code: 'INVALID_CODE' }))
    });
    step.setCode('ABCDEFGH');
    await step.submit();
    expect(state).toMatchObject({ message: 'รหัสไม่ถูกต้อง', submitting: false });
    expect(onLinked).not.toHaveBeenCalled();
  });

  it('ignores a second submit while one runs', async () => {
    const gate = deferred<{ ok: true; data: DiscordLink }>();
    const { deps, step } = setup({ linkDiscord: vi.fn(() => gate.promise) });
    step.setCode('ABCDEFGH');
    const first = step.submit();
    await step.submit();
    gate.resolve({ ok: true, data: link(true) });
    await first;
    expect(deps.linkDiscord).toHaveBeenCalledTimes(1);
  });
});

describe('OAuth', () => {
  it('takes the identity, opens the page and hands over when the server linked on the proof', async () => {
    const { deps, state, step, onLinked } = setup({
      fetchDiscordStatus: vi.fn(async () => ({ ok: true as const, data: link(true) }))
    });
    await step.startOAuth();
    expect(deps.openWindow).toHaveBeenCalledWith('https://discord.test/oauth?s=1', '_blank', 'noopener,width=560,height=740');
    expect(state).toMatchObject({ identity, waiting: false, message: '' });
    expect(onLinked).toHaveBeenCalledWith(link(true));
  });

  it('"not configured" keeps the message and shows the Discord ID field', async () => {
    const { state, step } = setup({
      startDiscordOAuth: vi.fn(async () => ({ ok: false as const, code: 'DISCORD_OAUTH_NOT_CONFIGURED', error: 'ยังไม่เปิด OAuth' }))
    });
    expect(state.manualIdShown).toBe(false);
    await step.startOAuth();
    expect(state).toMatchObject({ manualIdShown: true, message: 'ยังไม่เปิด OAuth', waiting: false });
  });

  it('an expired sign-in asks to start again', async () => {
    const { state, step } = setup({ pollDiscordOAuth: vi.fn(async () => 'expired' as const) });
    await step.startOAuth();
    expect(state).toMatchObject({ message: OAUTH_EXPIRED_TEXT, waiting: false, identity: null });
  });

  it('cancelling and starting again never shows the first sign-in result', async () => {
    const first = deferred<DiscordIdentity>();
    const second = deferred<DiscordIdentity>();
    const pollDiscordOAuth = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { state, step } = setup({ pollDiscordOAuth });
    const a = step.startOAuth();
    await flush();
    step.cancelOAuth();
    expect(state).toMatchObject({ waiting: false, oauthUrl: '' });
    const b = step.startOAuth();
    await flush();
    first.resolve({ ...identity, discordUsername: 'first' });
    await a;
    expect(state.identity).toBeNull();
    expect(state.waiting).toBe(true);
    second.resolve({ ...identity, discordUsername: 'second' });
    await b;
    expect(state.identity?.discordUsername).toBe('second');
  });

  it('a new start aborts the running poll', async () => {
    const signals: AbortSignal[] = [];
    const { step } = setup({
      pollDiscordOAuth: vi.fn((_t, _s, options) => (signals.push(options!.signal!), new Promise<'aborted'>(() => {})))
    });
    void step.startOAuth();
    await flush();
    void step.startOAuth();
    await flush();
    expect(signals.map((s) => s.aborted)).toEqual([true, false]);
    step.destroy();
    expect(signals[1]!.aborted).toBe(true);
  });
});

describe('status re-check', () => {
  it.each([
    ['linked', { ok: true, data: link(true) }, { message: '', manualIdShown: false }, true],
    ['not linked, OAuth off', { ok: true, data: link(false, { oauthConfigured: false }) }, { message: NOT_LINKED_TEXT, manualIdShown: true }, false],
    ['not linked', { ok: true, data: link(false) }, { message: NOT_LINKED_TEXT, manualIdShown: false }, false],
    ['failure', { ok: false, error: 'ตรวจสอบไม่สำเร็จ' }, { message: 'ตรวจสอบไม่สำเร็จ', manualIdShown: false }, false]
  ])('%s', async (_name, answer, expected, linked) => {
    const { state, step, onLinked } = setup({ fetchDiscordStatus: vi.fn(async () => answer as never) });
    await step.recheck();
    expect(state).toMatchObject({ ...expected, checking: false });
    expect(onLinked).toHaveBeenCalledTimes(linked ? 1 : 0);
  });
});

describe('copy buttons', () => {
  it('show the copied label for 1.8 s; a failed copy keeps the label', async () => {
    vi.useFakeTimers();
    const { state, step } = setup();
    await step.copy('command', '/linkcode');
    expect(state.copied.command).toBe(true);
    await vi.advanceTimersByTimeAsync(1_800);
    expect(state.copied.command).toBe(false);
    const failing = setup({ writeClipboard: vi.fn(async () => Promise.reject(new Error('denied'))) });
    await failing.step.copy('invite', 'https://discord.gg/x');
    expect(failing.state.copied.invite).toBe(false);
  });

  it('opening the help clears the dialog copy flags', () => {
    const { state, step } = setup();
    state.copied = { oauth: true, invite: true, command: true };
    step.openHelp();
    expect(state).toMatchObject({ helpOpen: true, copied: { oauth: true, invite: false, command: false } });
  });
});
