// Test helpers of the server client: a scripted stand-in for fetch that records every request,
// and the reset every client test runs around each test.
import { afterEach, beforeEach, vi } from 'vitest';

export type Reply = { status?: number; body?: unknown; raw?: string } | 'network';

export interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  cache: RequestCache | undefined;
  signal: AbortSignal | undefined;
}

/** Installs a fetch that answers with the replies in order (the last one repeats). */
export function fakeFetch(...replies: Reply[]): { calls: Call[]; responses: Response[] } {
  const calls: Call[] = [];
  const responses: Response[] = [];
  const queue = [...replies];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string, init: RequestInit = {}) => {
      const headers: Record<string, string> = {};
      new Headers(init.headers).forEach((v, k) => (headers[k] = v));
      calls.push({
        url: String(input),
        method: init.method ?? 'GET',
        headers,
        body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
        cache: init.cache,
        signal: init.signal ?? undefined
      });
      const reply = queue.length > 1 ? queue.shift()! : queue[0]!;
      if (reply === 'network') throw new TypeError('Failed to fetch');
      const text = reply.raw ?? JSON.stringify(reply.body ?? {});
      const res = new Response(text, { status: reply.status ?? 200, headers: { 'Content-Type': 'application/json' } });
      responses.push(res);
      return res;
    })
  );
  return { calls, responses };
}

export const SID = '76561198000000001';
export const TOKEN = `${SID}.opaque-part`;
export const BASE = 'http://server.test';

/** Empty storage before each test; stubs, spies and fake timers undone after it. `now` pins Date.now. */
export function isolateEachTest(now?: number): void {
  beforeEach(() => {
    localStorage.clear();
    if (now !== undefined) vi.spyOn(Date, 'now').mockReturnValue(now);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
