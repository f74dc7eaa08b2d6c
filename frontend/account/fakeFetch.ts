// Test helper: a scripted stand-in for fetch that records every request.
import { vi } from 'vitest';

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

export const TOKEN = '76561198000000001.opaque-part';
export const BASE = 'http://server.test';
