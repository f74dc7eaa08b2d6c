// The HTTP core of the server client: one GET and one POST that never throw, reading a body as a
// JSON object, turning an answer into data or the failure to report, the authenticated read every
// account call builds on, and the poll the sign-in flows wait with. Reads have a time limit, so a
// server that takes a request and never answers cannot stop a page or a poll; writes wait for
// their answer, since giving up on a purchase could make a player pay twice.
import { isNum, isObject, isText } from './guards';
import type { ApiFailure, ApiResult, Json, SessionToken } from './types';

export const SESSION_EXPIRED_TEXT = 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่';

export function authHeaders(token: SessionToken): Record<string, string> {
  return { Authorization: `Bearer ${token}` };
}

/** How long a read a page shows its loading state for may take, body included. */
export const PAGE_READ_LIMIT_MS = 30_000;
/** How long a read a timer repeats may take, body included. */
export const POLL_READ_LIMIT_MS = 10_000;

/**
 * fetch, aborted when the whole answer (its body too) has not come within `limitMs`, or when
 * `init.signal` aborts; an abort rejects like a request without an answer.
 */
export function fetchWithin(url: string, init: RequestInit, limitMs: number): Promise<Response> {
  const controller = new AbortController();
  const outer = init.signal;
  if (outer?.aborted) controller.abort();
  else outer?.addEventListener('abort', () => controller.abort(), { once: true });
  // Left to run out after the headers: it still ends a body that stops coming.
  setTimeout(() => controller.abort(), limitMs);
  return fetch(url, { ...init, signal: controller.signal });
}

/**
 * GET with "no-store"; authenticated when a token is given. Null when the request rejects or its
 * answer has not come within `limitMs`.
 */
export async function getRaw(
  url: string,
  token?: SessionToken | null,
  init: RequestInit = {},
  limitMs: number = PAGE_READ_LIMIT_MS
): Promise<Response | null> {
  try {
    return await fetchWithin(
      url,
      {
        method: 'GET',
        cache: 'no-store',
        ...(token ? { headers: authHeaders(token) } : {}),
        ...init
      },
      limitMs
    );
  } catch {
    return null;
  }
}

/** POST of a JSON body with the bearer header. Null when the request rejects. */
export async function postRaw(url: string, token: SessionToken, body: unknown = {}): Promise<Response | null> {
  try {
    return await fetch(url, {
      method: 'POST',
      headers: { ...authHeaders(token), 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {})
    });
  } catch {
    return null;
  }
}

/** The body as a JSON object; null when it cannot be read or is no JSON object. */
export async function readJson(res: Response): Promise<Json | null> {
  try {
    const parsed: unknown = JSON.parse(await res.text());
    return isObject(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

/**
 * The body an answer is judged by: a refusal's body that is no JSON object reads as the empty
 * object. A 2xx answer whose body is none did not come from the server (a proxy's or a sign-in
 * portal's page): null, so that it is never taken for success.
 */
async function answerBody(res: Response): Promise<Json | null> {
  return (await readJson(res)) ?? (is2xx(res) ? null : {});
}

/**
 * The body as a JSON object, or the empty object when a refusal's body is none; a 2xx answer
 * that is no JSON object reads as `{ok: false}`, which every write treats as a failure.
 */
export async function readJsonOrEmpty(res: Response): Promise<Json> {
  return (await answerBody(res)) ?? { ok: false };
}

export function is2xx(res: Response): boolean {
  return res.status >= 200 && res.status < 300;
}

/** The server's non-empty "error" text, else the fallback. */
export function serverError(body: Json | null, fallback: string): string {
  const error = body?.error;
  return isText(error) && error.trim() !== '' ? error : fallback;
}

/** The server's "code" when it is a text. */
export function serverCode(body: Json | null): string | undefined {
  return isText(body?.code) ? (body!.code as string) : undefined;
}

export function failure(error: string, code?: string, unauthorized?: boolean): ApiFailure {
  const result: ApiFailure = { ok: false, error };
  if (code !== undefined) result.code = code;
  if (unauthorized !== undefined) result.unauthorized = unauthorized;
  return result;
}

/**
 * The failure with the answer's "code" and, under `waitKey`, the seconds still to wait added,
 * each only when the server sent it.
 */
export function withCodeAndWait<F extends { ok: false }, K extends string>(
  failed: F,
  body: Json,
  waitKey: K,
  wait: unknown = body[waitKey]
): F & { code?: string } & { [key in K]?: number } {
  const result: Json = { ...failed };
  const code = serverCode(body);
  if (code !== undefined) result.code = code;
  if (isNum(wait)) result[waitKey] = wait;
  return result as F & { code?: string } & { [key in K]?: number };
}

/**
 * A call's JSON body, or the failure to report: `networkText` when no answer came or a 2xx
 * answer is no JSON object, else the server's error (or the fallback for the status) and code
 * when the status is not 2xx or `accepted` turns the body down.
 */
export async function answerOrFailure(
  res: Response | null,
  networkText: string,
  failText: string | ((status: number) => string),
  accepted: (body: Json) => boolean = (body) => body.ok !== false
): Promise<{ ok: true; body: Json } | ApiFailure> {
  const body = res ? await answerBody(res) : null;
  if (!res || !body) return failure(networkText);
  if (is2xx(res) && accepted(body)) return { ok: true, body };
  const fallback = typeof failText === 'function' ? failText(res.status) : failText;
  return failure(serverError(body, fallback), serverCode(body));
}

export function withRefresh(path: string, refresh: boolean): string {
  return refresh ? `${path}?refresh=1` : path;
}

export interface AccountReadOptions {
  /** A 401 answer reports the expired session; without it a 401 is an ordinary failure. */
  sessionCheck?: boolean;
  /** A refusal's body that is no JSON object reads as the empty object instead of a network failure. */
  bodyOptional?: boolean;
  /** The read's time limit: a page load's unless a timer repeats the read. */
  limitMs?: number;
}

/**
 * GET of an authenticated read. `build` turns a 2xx body into the data, or null when the body
 * lacks what the read needs. Failures carry "unauthorized" only when the read checks for 401.
 */
export async function accountRead<T>(
  path: string,
  token: SessionToken,
  failText: string | ((status: number) => string),
  networkText: string,
  build: (body: Json) => T | null,
  { sessionCheck = true, bodyOptional = false, limitMs = PAGE_READ_LIMIT_MS }: AccountReadOptions = {}
): Promise<ApiResult<T>> {
  const unauthorized = sessionCheck ? false : undefined;
  const res = await getRaw(path, token, {}, limitMs);
  if (!res) return failure(networkText, undefined, unauthorized);
  if (sessionCheck && res.status === 401) return failure(SESSION_EXPIRED_TEXT, undefined, true);
  const body = bodyOptional ? await answerBody(res) : await readJson(res);
  if (!body) return failure(networkText, undefined, unauthorized);
  const data = is2xx(res) ? build(body) : null;
  if (data === null) {
    const fallback = typeof failText === 'function' ? failText(res.status) : failText;
    return failure(serverError(body, fallback), serverCode(body), unauthorized);
  }
  return { ok: true, data };
}

/** Resolves after the given time, or at once when the signal aborts. */
function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const timer = setTimeout(done, Math.max(0, ms));
    function done() {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    }
    signal?.addEventListener('abort', done, { once: true });
  });
}

export interface PollOptions {
  base?: string;
  timeoutMs?: number;
  signal?: AbortSignal;
}

const POLL_INTERVAL_MS = 1500;
const POLL_TIMEOUT_MS = 900_000;

/**
 * Polls a sign-in state until `accept` yields a result, the server no longer knows the state
 * (one of `expiredStatuses`), the deadline passes or the signal aborts. The body is read before
 * the status is judged, so an answer that is no JSON always leads to the next attempt.
 */
export async function pollUntil<T>(
  url: string,
  options: PollOptions,
  headers: Record<string, string> | undefined,
  expiredStatuses: number[],
  accept: (body: Json) => T | null
): Promise<T | 'expired' | 'aborted'> {
  const signal = options.signal;
  const deadline = Date.now() + (options.timeoutMs ?? POLL_TIMEOUT_MS);
  while (Date.now() < deadline) {
    if (signal?.aborted) return 'aborted';
    await sleep(POLL_INTERVAL_MS, signal);
    if (signal?.aborted) return 'aborted';
    let status: number;
    let body: Json | null;
    try {
      const res = await fetchWithin(url, { method: 'GET', cache: 'no-store', signal, ...(headers ? { headers } : {}) }, POLL_READ_LIMIT_MS);
      status = res.status;
      body = await readJson(res);
    } catch {
      if (signal?.aborted) return 'aborted';
      continue;
    }
    if (body === null) {
      if (signal?.aborted) return 'aborted';
      continue;
    }
    if (expiredStatuses.includes(status)) return 'expired';
    const result = accept(body);
    if (result !== null) return result;
  }
  return signal?.aborted ? 'aborted' : 'expired';
}
