// The Steam sign-in: the server hands out a state and the Steam page to open, then the launcher
// polls that state until the token comes. startSteamLogin is the one call that throws.
import { SERVER_BASE_URL } from '$lib/settings';
import { isText } from './guards';
import { is2xx, pollUntil, readJson, type PollOptions } from './http';
import { steamIdFromToken } from './session';
import type { LoginChallenge, LoginResult } from './types';

export async function startSteamLogin(base: string = SERVER_BASE_URL): Promise<LoginChallenge> {
  const res = await fetch(`${base}/v1/login/start`, { method: 'GET', cache: 'no-store' });
  if (!is2xx(res)) throw new Error(`login/start failed (${res.status})`);
  const body = await readJson(res);
  if (!body || !isText(body.state) || !isText(body.url)) throw new Error('login/start failed (bad answer)');
  return { state: body.state, url: body.url };
}

/**
 * Polls the Steam sign-in. The token is not stored here: the caller saves it (saveToken) once
 * it knows that this attempt is still the current one.
 */
export async function pollSteamLogin(
  state: string,
  options: PollOptions = {}
): Promise<LoginResult | 'expired' | 'aborted'> {
  const base = options.base ?? SERVER_BASE_URL;
  return pollUntil(`${base}/v1/login/poll?state=${encodeURIComponent(state)}`, options, undefined, [404], (body) => {
    if (body.pending === true || !isText(body.token) || body.token === '') return null;
    const steam = isText(body.steam) && body.steam !== '' ? body.steam : (steamIdFromToken(body.token) ?? '');
    return { token: body.token, steam };
  });
}
