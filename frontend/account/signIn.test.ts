// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { loadToken } from './session';
import { pollSteamLogin, startSteamLogin } from './signIn';

isolateEachTest();

describe('Steam sign-in', () => {
  it('startSteamLogin returns the challenge and throws on a non-2xx status', async () => {
    fakeFetch({ body: { state: 's1', url: 'https://login.test/s1' } }, { status: 503, body: {} });
    expect(await startSteamLogin(BASE)).toEqual({ state: 's1', url: 'https://login.test/s1' });
    await expect(startSteamLogin(BASE)).rejects.toThrow('login/start failed (503)');
  });

  it('polls every 1.5 s until the token arrives and leaves storing it to the caller', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch(
      { body: { pending: true } },
      'network',
      { status: 404, raw: 'not json' },
      { status: 500, body: {} },
      { body: { token: TOKEN } }
    );
    const result = pollSteamLogin('a b', { base: BASE });
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1 + 4 * 1500);
    expect(await result).toEqual({ token: TOKEN, steam: SID });
    expect(calls).toHaveLength(5);
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/login/poll?state=a%20b`, cache: 'no-store' });
    expect(loadToken()).toBeNull();
  });

  it('prefers the answer steam and ends in expired on 404', async () => {
    vi.useFakeTimers();
    fakeFetch({ body: { token: 'opaque', steam: SID } });
    const first = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await first).toEqual({ token: 'opaque', steam: SID });
    fakeFetch({ status: 404, body: {} });
    const second = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await second).toBe('expired');
  });

  it('returns aborted without a request when aborted during the wait', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch({ body: { pending: true } });
    const controller = new AbortController();
    const result = pollSteamLogin('s', { base: BASE, signal: controller.signal });
    await vi.advanceTimersByTimeAsync(700);
    controller.abort();
    await vi.advanceTimersByTimeAsync(5000);
    expect(await result).toBe('aborted');
    expect(calls).toHaveLength(0);
  });

  it('ends in expired after 15 minutes of pending answers', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch({ body: { pending: true } });
    const result = pollSteamLogin('s', { base: BASE });
    await vi.advanceTimersByTimeAsync(900_000);
    expect(await result).toBe('expired');
    expect(calls).toHaveLength(600);
  });
});
