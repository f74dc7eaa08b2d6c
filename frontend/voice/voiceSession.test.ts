// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ZoravinBridge } from '$lib/bridge';
import { VoiceRoomClient, type VoiceClientCallbacks, type VoiceTokenReply } from './voiceRoomClient';
import {
  ReconnectBackoff,
  VOICE_OVERLAY_STATE_KEY,
  VoiceSession,
  readVoiceOverlayState,
  type VoiceSessionDeps
} from './voiceSession';
import { install } from './testing/fakeAudio';
import { FakeRoom } from './testing/fakeRoom';

class FakeEventSource {
  static all: FakeEventSource[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;

  constructor(readonly url: string) {
    FakeEventSource.all.push(this);
  }

  close() {
    this.closed = true;
  }

  open() {
    this.onopen?.();
  }

  send(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  fail() {
    this.onerror?.();
  }
}

const latest = () => FakeEventSource.all.at(-1)!;
const tokenReply = (token: string): VoiceTokenReply => ({ token, url: 'wss://voice.example', room: 'zoravin' });

/** A room client that records its calls and answers a join as told. */
function fakeClient() {
  const calls: string[] = [];
  let callbacks!: VoiceClientCallbacks;
  const client = {
    calls,
    frames: [] as (readonly unknown[])[],
    joinResult: 'live' as 'live' | 'error',
    get callbacks() {
      return callbacks;
    },
    setPreferredDevices: () => calls.push('devices'),
    join: async (getToken: () => Promise<VoiceTokenReply>) => {
      calls.push('join');
      try {
        await getToken();
        callbacks.onState(client.joinResult);
      } catch (error) {
        callbacks.onState('error', (error as Error).message);
      }
    },
    applyFrame: (nearby: readonly unknown[]) => client.frames.push(nearby),
    setOutputVolume: (v: number) => calls.push(`output ${v}`),
    setMicGain: async (g: number) => void calls.push(`gain ${g}`),
    setCueVolume: (v: number) => calls.push(`cue ${v}`),
    pttDown: async () => void calls.push('pttDown'),
    pttUp: async () => void calls.push('pttUp'),
    close: async () => {
      calls.push('close');
      callbacks.onState('idle');
    },
    devices: async () => ({ microphones: [], speakers: [] }),
    selectDevice: async () => undefined,
    resumeAudio: async () => undefined
  };
  const createClient = (cb: VoiceClientCallbacks) => {
    callbacks = cb;
    return client;
  };
  return { client, createClient };
}

function okFetch(body: unknown = tokenReply('room-token')) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status: 200 }));
}

function session(deps: Partial<VoiceSessionDeps> = {}) {
  const fake = fakeClient();
  const s = new VoiceSession({
    EventSource: FakeEventSource,
    fetch: okFetch(),
    createClient: fake.createClient,
    ...deps
  });
  return { s, client: fake.client };
}

beforeEach(() => {
  FakeEventSource.all = [];
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (window as { __ZORAVIN__?: unknown }).__ZORAVIN__;
});

describe('ReconnectBackoff', () => {
  it('ignores a timer of an older generation and keeps one timer at a time', () => {
    vi.useFakeTimers();
    const backoff = new ReconnectBackoff();
    const action = vi.fn();
    expect(backoff.schedule(backoff.generation, action)).toBe(true);
    expect(backoff.schedule(backoff.generation, action)).toBe(false);
    backoff.bump();
    vi.advanceTimersByTime(1_000);
    expect(action).not.toHaveBeenCalled();
    expect(backoff.schedule(backoff.generation - 1, action)).toBe(false);
  });
});

describe('position stream', () => {
  it('waits 1, 2, 4, 8, 15 and 15 s between failed openings, and 1 s again after an open', () => {
    vi.useFakeTimers();
    const { s } = session();
    s.startSession('76561198000000001.tok', 'http://127.0.0.1:8081/');
    expect(latest().url).toBe('http://127.0.0.1:8081/v1/stream?token=76561198000000001.tok');
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      const count = FakeEventSource.all.length;
      latest().fail();
      expect(s.streamState).toBe('stale');
      let waited = 0;
      while (FakeEventSource.all.length === count) {
        vi.advanceTimersByTime(100);
        waited += 100;
      }
      waits.push(waited / 1000);
    }
    expect(waits).toEqual([1, 2, 4, 8, 15, 15]);
    latest().open();
    expect(s.streamState).toBe('live');
    latest().fail();
    const count = FakeEventSource.all.length;
    vi.advanceTimersByTime(1_000);
    expect(FakeEventSource.all.length).toBe(count + 1);
  });

  it('reopens a stream silent for 16 s within 5 s more, and one that never opens', () => {
    vi.useFakeTimers();
    const { s } = session();
    s.startSession('tok');
    latest().open();
    latest().send({ nearby: [] });
    vi.advanceTimersByTime(16_000);
    const silent = latest();
    vi.advanceTimersByTime(5_000);
    expect(silent.closed).toBe(true);
    expect(FakeEventSource.all.length).toBe(2);
    // the new one stalls before opening
    const stalled = latest();
    vi.advanceTimersByTime(14_000);
    expect(stalled.closed).toBe(false);
    vi.advanceTimersByTime(6_000);
    expect(stalled.closed).toBe(true);
    expect(FakeEventSource.all.length).toBe(3);
  });

  it('reads frames: bad JSON ignored, radius only when above 0, no nearby list means nobody, me only as an object', async () => {
    const { s, client } = session();
    s.startSession('tok');
    latest().open();
    latest().send({ me: { name: 'Rex', x: 1 }, nearby: [{ steam: 'a', gain: 1 }], voice_radius_m: 90 });
    await vi.waitFor(() => expect(s.conn).toBe('live'));
    expect(s.me).toEqual({ name: 'Rex', x: 1 });
    latest().send('{not json');
    expect(s.nearby).toEqual([{ steam: 'a', gain: 1 }]);
    latest().send({ nearby: [{ steam: 'a' }], voice_radius_m: 0 });
    latest().send({ nearby: [{ steam: 'a' }], voice_radius_m: 'abc' });
    expect(s.voiceRadius).toBe(90);
    latest().send({ me: 'Rex', voice_radius_m: 40 });
    expect(s.voiceRadius).toBe(40);
    expect(s.nearby).toEqual([]);
    expect(s.me).toBeNull();
    expect(client.frames.at(-1)).toEqual([]);
  });

  it('joins on the first frame, even an empty one, and never again in the same session', async () => {
    const { s, client } = session();
    s.startSession('tok');
    latest().open();
    latest().send({ nearby: [] });
    latest().send({ nearby: [] });
    await vi.waitFor(() => expect(s.conn).toBe('live'));
    client.callbacks.onState('idle');
    latest().send({ nearby: [] });
    await Promise.resolve();
    expect(client.calls.filter((c) => c === 'join')).toHaveLength(1);
    expect(client.calls).toEqual(expect.arrayContaining(['output 1', 'gain 1', 'cue 0.35']));
  });

  it('a repeated start with the same token keeps the open stream', () => {
    const { s } = session();
    s.startSession('tok');
    s.startSession('tok');
    expect(FakeEventSource.all).toHaveLength(1);
  });
});

describe('fetchVoiceToken', () => {
  const answering = (status: number | 'network', body: string) =>
    vi.fn(async () => {
      if (status === 'network') throw new TypeError('Failed to fetch');
      return new Response(body, { status });
    });

  it.each([
    ['network' as const, '', 'เชื่อมต่อเซิร์ฟเวอร์เพื่อขอ Token ห้องเสียงไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    [503, '{}', 'เซิร์ฟเวอร์ยังไม่ได้เปิดใช้งานระบบเสียง'],
    [500, '{}', 'ขอ Token ห้องเสียงไม่สำเร็จ (HTTP 500)'],
    [200, '<html>', 'ไม่ได้รับ Token ห้องเสียงจากเซิร์ฟเวอร์'],
    [200, '[1]', 'ไม่ได้รับ Token ห้องเสียงจากเซิร์ฟเวอร์'],
    [200, '"token"', 'ไม่ได้รับ Token ห้องเสียงจากเซิร์ฟเวอร์']
  ])('status %s with %s fails with its text', async (status, body, text) => {
    const { s } = session({ fetch: answering(status, body) });
    s.startSession('tok');
    await expect(s.fetchVoiceToken()).rejects.toThrow(text);
  });

  it('asks with the bearer token and no caching; 401 gives null and marks the stream', async () => {
    const fetchOk = okFetch();
    const { s } = session({ fetch: fetchOk });
    expect(await s.fetchVoiceToken()).toBeNull();
    s.startSession('tok', 'http://127.0.0.1:8081');
    expect(await s.fetchVoiceToken()).toEqual(tokenReply('room-token'));
    expect(fetchOk).toHaveBeenCalledWith('http://127.0.0.1:8081/v1/voice/token', {
      headers: { Authorization: 'Bearer tok' },
      cache: 'no-store'
    });
    const { s: s401 } = session({ fetch: answering(401, '') });
    s401.startSession('tok');
    expect(await s401.fetchVoiceToken()).toBeNull();
    expect(s401.streamState).toBe('unauthorized');
  });

  it('a refused token stops the stream and the token requests until another token starts the session, and says so once', async () => {
    vi.useFakeTimers();
    const fetch401 = answering(401, '');
    const { s } = session({ fetch: fetch401 });
    const details: (string | null)[] = [];
    s.subscribe((state) => state.conn === 'error' && details.at(-1) !== state.detail && details.push(state.detail));
    s.startSession('old');
    latest().open();
    latest().send({ nearby: [] });
    await vi.waitFor(() => expect(s.conn).toBe('error'));
    const refused = latest();
    expect(refused.closed).toBe(true);
    expect(s.streamState).toBe('unauthorized');
    refused.fail();
    vi.advanceTimersByTime(60_000);
    s.startSession('old');
    await s.join();
    expect(FakeEventSource.all).toHaveLength(1);
    expect(fetch401).toHaveBeenCalledTimes(1);
    expect(details).toEqual(['เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่']);

    await s.stopSession();
    s.startSession('new');
    expect(FakeEventSource.all).toHaveLength(2);
    expect(latest().url).toContain('token=new');
  });

  it('a 401 ends the join with the session-expired text', async () => {
    const { s } = session({ fetch: answering(401, '') });
    s.startSession('tok');
    await s.join();
    expect([s.conn, s.detail]).toEqual(['error', 'เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่']);
  });
});

describe('stored state', () => {
  it.each([
    ['nothing stored', null, { conn: 'idle', pttHeld: false, micPublishing: false, micError: null, ts: 0 }],
    ['not JSON', '{', { conn: 'idle', pttHeld: false, micPublishing: false, micError: null, ts: 0 }],
    [
      'a "connecting" state',
      JSON.stringify({ conn: 'connecting', pttHeld: true, pttKey: 'KeyQ', micPublishing: 1, micError: 5, ts: 'x' }),
      { conn: 'idle', pttHeld: true, micPublishing: false, micError: null, ts: 0 }
    ],
    [
      'a live state',
      JSON.stringify({ conn: 'live', pttHeld: false, pttKey: 'KeyQ', micPublishing: true, micError: 'blocked', ts: 5 }),
      { conn: 'live', pttHeld: false, micPublishing: true, micError: 'blocked', ts: 5 }
    ]
  ])('reads %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(VOICE_OVERLAY_STATE_KEY, stored);
    localStorage.setItem('zoravin.voice.pttKey', 'F5');
    expect(readVoiceOverlayState()).toEqual({ ...expected, pttKey: 'F5' });
    localStorage.removeItem('zoravin.voice.pttKey');
    expect(readVoiceOverlayState().pttKey).toBe('KeyN');
  });

  it('falls back to the defaults for stored preferences that are not numbers', () => {
    localStorage.setItem('zoravin.voice.outputVolume', 'loud');
    localStorage.setItem('zoravin.voice.micGain', '2.5');
    localStorage.setItem('zoravin.voice.cueVolume', 'NaN');
    const { s } = session();
    expect([s.outputVolume, s.micGain, s.cueVolume]).toEqual([1, 2.5, 0.35]);
  });

  it('publishes the overlay state in storage and to the other windows', async () => {
    const emitted: unknown[] = [];
    window.__ZORAVIN__ = fakeBridge({}, (name, payload) => name === 'voice-overlay-state' && emitted.push(payload));
    const { s } = session();
    s.setPttKey('KeyV');
    const stored = JSON.parse(localStorage.getItem(VOICE_OVERLAY_STATE_KEY)!);
    expect(Object.keys(stored)).toEqual(['conn', 'pttHeld', 'pttKey', 'micPublishing', 'micError', 'ts']);
    expect(stored.pttKey).toBe('KeyV');
    expect(emitted.at(-1)).toEqual(stored);
  });
});

function fakeBridge(commands: Record<string, (args: Record<string, unknown>) => unknown>, onEmit?: (name: string, payload: unknown) => void) {
  const listeners = new Map<number, { name: string; handler: (payload: unknown) => void }>();
  let next = 1;
  const bridge = {
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      const command = commands[name];
      if (!command) throw `command ${name} not found`;
      return command(args);
    },
    listen: (name: string, handler: (payload: unknown) => void) => {
      listeners.set(next, { name, handler });
      return next++;
    },
    unlisten: (id: number) => listeners.delete(id),
    emit: (name: string, payload: unknown) => onEmit?.(name, payload),
    fire: (name: string, payload: unknown) => {
      for (const l of [...listeners.values()]) if (l.name === name) l.handler(payload);
    }
  };
  return bridge as unknown as ZoravinBridge & { fire: (name: string, payload: unknown) => void };
}

describe('push-to-talk', () => {
  it('changing the key while held releases it first and stores the new key', async () => {
    const { s, client } = session();
    s.startSession('tok');
    latest().open();
    latest().send({ nearby: [] });
    await vi.waitFor(() => expect(s.conn).toBe('live'));
    s.pttDown();
    expect(s.pttHeld).toBe(true);
    s.setPttMouse(3);
    expect(s.pttHeld).toBe(false);
    expect(client.calls.slice(-2)).toEqual(['pttDown', 'pttUp']);
    expect([s.pttKey, localStorage.getItem('zoravin.voice.pttKey')]).toEqual(['Mouse3', 'Mouse3']);
    s.resetPttKey();
    expect([s.pttKey, localStorage.getItem('zoravin.voice.pttKey')]).toEqual(['KeyN', null]);
  });

  it('ignores the key while typing in a text field', () => {
    const { s } = session();
    s.initWindowListeners();
    const input = document.body.appendChild(document.createElement('input'));
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    input.focus();
    input.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyN', bubbles: true }));
    expect(s.pttHeld).toBe(false);
    input.blur();
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyN' }));
    expect(s.pttHeld).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyN' }));
    expect(s.pttHeld).toBe(false);
    input.remove();
  });

  it('follows the native talk key, reports a refused key, and after stopSession binds "None" and hears nothing', async () => {
    const binds: unknown[] = [];
    const bridge = fakeBridge({
      bind_talk_key: ({ accelerator }) => {
        binds.push(accelerator);
        if (accelerator === 'NumpadAdd') throw 'ไม่รองรับปุ่ม NumpadAdd';
        return accelerator === 'None' ? '' : accelerator;
      }
    });
    window.__ZORAVIN__ = bridge;
    const { s } = session();
    s.startSession('tok');
    await vi.waitFor(() => expect(binds).toEqual(['KeyN']));
    await Promise.resolve();
    bridge.fire('talk-key', 'down');
    expect(s.pttHeld).toBe(true);
    bridge.fire('talk-key', 'up');
    expect(s.pttHeld).toBe(false);
    s.setPttKey('NumpadAdd');
    await vi.waitFor(() => expect(s.hotkeyError).toBe('ไม่รองรับปุ่ม NumpadAdd'));
    await s.stopSession();
    expect(binds.at(-1)).toBe('None');
    bridge.fire('talk-key', 'down');
    expect(s.pttHeld).toBe(false);
  });
});

describe('a join belongs to its session', () => {
  it('signing out during a join and in as another account joins as the new account', async () => {
    install();
    FakeRoom.behaviour = {};
    FakeRoom.created.length = 0;
    const answers: Record<string, (value: Response) => void> = {};
    const fetchToken = vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((ok) => (answers[(init.headers as Record<string, string>).Authorization] = ok))
    );
    const s = new VoiceSession({
      EventSource: FakeEventSource,
      fetch: fetchToken,
      createClient: (callbacks) => new VoiceRoomClient(callbacks, (options) => new FakeRoom(options))
    });
    s.startSession('first');
    latest().open();
    latest().send({ nearby: [] });
    await vi.waitFor(() => expect(answers['Bearer first']).toBeDefined());
    expect(s.conn).toBe('joining');

    await s.stopSession();
    expect(s.conn).toBe('idle');
    s.setOutputVolume(0.3);
    s.startSession('second');
    latest().open();
    latest().send({ nearby: [] });
    await vi.waitFor(() => expect(answers['Bearer second']).toBeDefined());

    answers['Bearer first'](new Response(JSON.stringify(tokenReply('room-first'))));
    answers['Bearer second'](new Response(JSON.stringify(tokenReply('room-second'))));
    await vi.waitFor(() => expect(s.conn).toBe('live'));
    expect(FakeRoom.created.map((room) => room.connects[0]?.token)).toEqual(['room-second']);
    expect(s.streamState).toBe('live');
  });
});
