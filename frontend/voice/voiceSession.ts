// The main window's voice session: while the dashboard shows with a token it keeps the server's
// position stream open, joins the voice room on the first frame, hands every frame to the room
// client and drives push-to-talk from window keys, mouse buttons, the native talk key and the
// voice page. It keeps the voice preferences in storage and publishes a small state for the
// overlay window, which cannot see this store.
import { isObject, isText } from '$frontend/account/guards';
import type { LiveMe } from '$frontend/account/types';
import { SERVER_BASE_URL } from '$lib/settings';
import { readStoredJson, storageGet, storageRemove, storageSet, writeStoredJson } from '$lib/storage';
import { emitEvent, errorText, invokeCommand, isInShell, listenEvent, type UnlistenFn } from '$lib/bridge';
import {
  NO_VOICE_TOKEN_TEXT,
  VoiceRoomClient,
  type NearbyVoice,
  type VoiceClientCallbacks,
  type VoiceConnState,
  type VoiceTokenReply
} from './voiceRoomClient';

export type { NearbyVoice, VoiceConnState, VoiceTokenReply };
export type VoiceStreamState = 'idle' | 'connecting' | 'live' | 'stale' | 'unauthorized';
export type VoiceDeviceKind = 'audioinput' | 'audiooutput';

export interface VoiceDevice {
  deviceId: string;
  label: string;
}

export interface VoiceOverlayState {
  conn: VoiceConnState;
  pttHeld: boolean;
  pttKey: string;
  micPublishing: boolean;
  micError: string | null;
  ts: number;
}

export const VOICE_STORAGE_PREFIX = 'zoravin.voice.';
export const VOICE_OVERLAY_STATE_KEY = 'zoravin.voice.overlay_state';
export const DEFAULT_PTT_KEY = 'KeyN';
export const VOICE_SESSION_EXPIRED_TEXT = 'เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่';
export const VOICE_DISABLED_TEXT = 'เซิร์ฟเวอร์ยังไม่ได้เปิดใช้งานระบบเสียง';
export const VOICE_TOKEN_NETWORK_TEXT = 'เชื่อมต่อเซิร์ฟเวอร์เพื่อขอ Token ห้องเสียงไม่สำเร็จ กรุณาลองใหม่อีกครั้ง';
export const DEFAULT_VOICE_RADIUS = 70;
export const STREAM_SILENCE_MS = 15_000;
export const WATCHDOG_PERIOD_MS = 5_000;
const FIRST_DELAY_MS = 1_000;
const LONGEST_DELAY_MS = 15_000;

// Preferences are a convenience: a blocked storage only loses them.
export function readVoicePref(name: string, fallback: string): string {
  const value = storageGet(VOICE_STORAGE_PREFIX + name);
  return value === null || value === '' ? fallback : value;
}

export function writeVoicePref(name: string, value: string): void {
  storageSet(VOICE_STORAGE_PREFIX + name, value);
}

export function removeVoicePref(name: string): void {
  storageRemove(VOICE_STORAGE_PREFIX + name);
}

export function mouseButtonCode(button: number): string {
  return `Mouse${button}`;
}

export function isMouseCode(code: string): boolean {
  return /^Mouse[0-4]$/.test(code);
}

function numberPref(name: string, fallback: number): number {
  const value = Number(readVoicePref(name, String(fallback)));
  return Number.isFinite(value) ? value : fallback;
}

const CONN_STATES: readonly string[] = ['idle', 'joining', 'live', 'error'];

/** The voice state as the overlay window sees it; the push-to-talk key always comes from its own key. */
export function readVoiceOverlayState(): VoiceOverlayState {
  const state: VoiceOverlayState = {
    conn: 'idle',
    pttHeld: false,
    pttKey: readVoicePref('pttKey', DEFAULT_PTT_KEY),
    micPublishing: false,
    micError: null,
    ts: 0
  };
  const stored = readStoredJson(VOICE_OVERLAY_STATE_KEY);
  if (!isObject(stored)) return state;
  if (typeof stored.conn === 'string' && CONN_STATES.includes(stored.conn)) state.conn = stored.conn as VoiceConnState;
  state.pttHeld = stored.pttHeld === true;
  state.micPublishing = stored.micPublishing === true;
  state.micError = typeof stored.micError === 'string' ? stored.micError : null;
  state.ts = typeof stored.ts === 'number' ? stored.ts : 0;
  return state;
}

/** Reconnect timing: 1, 2, 4, 8, 15, 15 ... seconds; a timer of an older generation does nothing. */
export class ReconnectBackoff {
  private current = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private delay = FIRST_DELAY_MS;

  get generation(): number {
    return this.current;
  }

  invalidate(): void {
    this.current++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  bump(): void {
    this.current++;
  }

  schedule(generation: number, action: () => void): boolean {
    if (generation !== this.current || this.timer !== null) return false;
    const wait = this.delay;
    this.delay = Math.min(wait * 2, LONGEST_DELAY_MS);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (generation === this.current) action();
    }, wait);
    return true;
  }

  resetBackoff(): void {
    this.delay = FIRST_DELAY_MS;
  }
}

/** The public state, as subscribers receive it. */
export interface VoiceSessionState {
  conn: VoiceConnState;
  detail: string | null;
  micPublishing: boolean;
  micError: string | null;
  microphones: VoiceDevice[];
  speakers: VoiceDevice[];
  selectedMicId: string;
  selectedSpeakerId: string;
  streamState: VoiceStreamState;
  me: LiveMe | null;
  nearby: NearbyVoice[];
  voiceRadius: number;
  outputVolume: number;
  micGain: number;
  cueVolume: number;
  pttHeld: boolean;
  pttKey: string;
  hotkeyError: string | null;
}

/** What the session uses of the server's event stream. */
export type PositionStream = Pick<EventSource, 'onopen' | 'onmessage' | 'onerror' | 'close'>;

/** What the session uses of the room client. */
export type VoiceRoom = Pick<
  VoiceRoomClient,
  | 'setPreferredDevices'
  | 'join'
  | 'applyFrame'
  | 'setOutputVolume'
  | 'setMicGain'
  | 'setCueVolume'
  | 'pttDown'
  | 'pttUp'
  | 'close'
  | 'devices'
  | 'selectDevice'
  | 'resumeAudio'
>;

/** The parts of the browser the session uses; tests give their own. */
export interface VoiceSessionDeps {
  EventSource: new (url: string) => PositionStream;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  createClient: (callbacks: VoiceClientCallbacks) => VoiceRoom;
}

function browserDeps(): VoiceSessionDeps {
  return {
    EventSource: globalThis.EventSource,
    fetch: (url, init) => globalThis.fetch(url, init),
    createClient: (callbacks) => new VoiceRoomClient(callbacks)
  };
}

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return (element as HTMLElement).isContentEditable === true;
  const type = ((element as HTMLInputElement).type || 'text').toLowerCase();
  return !['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit'].includes(type);
}

function typingInPage(): boolean {
  if (typeof document === 'undefined' || !document.hasFocus()) return false;
  return isTextField(document.activeElement);
}

export class VoiceSession implements VoiceSessionState {
  conn: VoiceConnState = 'idle';
  detail: string | null = null;
  micPublishing = false;
  micError: string | null = null;
  microphones: VoiceDevice[] = [];
  speakers: VoiceDevice[] = [];
  selectedMicId = readVoicePref('micId', '');
  selectedSpeakerId = readVoicePref('speakerId', '');
  streamState: VoiceStreamState = 'idle';
  me: LiveMe | null = null;
  nearby: NearbyVoice[] = [];
  voiceRadius = DEFAULT_VOICE_RADIUS;
  outputVolume = numberPref('outputVolume', 1);
  micGain = numberPref('micGain', 1);
  cueVolume = numberPref('cueVolume', 0.35);
  pttHeld = false;
  pttKey = readVoicePref('pttKey', DEFAULT_PTT_KEY);
  hotkeyError: string | null = null;

  private token = '';
  // The server refused this token: nothing is asked with it again until another token starts a session.
  private refusedToken = '';
  private base = SERVER_BASE_URL;
  private joining = false;
  private joined = false;
  // Each startSession-with-a-new-token and each stopSession begins a new run; a join's tail
  // touches nothing once the run that began it has ended.
  private run = 0;
  private source: PositionStream | null = null;
  private lastMessageAt = 0;
  private watchdog: ReturnType<typeof setInterval> | null = null;
  private readonly backoff = new ReconnectBackoff();
  private windowKeysBound = false;
  private audioUnlockBound = false;
  private talkKeyUnlisten: UnlistenFn | null = null;
  private client: VoiceRoom | null = null;
  private readonly subscribers = new Set<(state: VoiceSessionState) => void>();
  private readonly deps: VoiceSessionDeps;

  constructor(deps: Partial<VoiceSessionDeps> = {}) {
    this.deps = { ...browserDeps(), ...deps };
  }

  // ---- store

  /** Store contract: calls run with the state now and after every change; returns the stop. */
  subscribe(run: (state: VoiceSessionState) => void): () => void {
    this.subscribers.add(run);
    run(this.snapshot());
    return () => this.subscribers.delete(run);
  }

  snapshot(): VoiceSessionState {
    return {
      conn: this.conn,
      detail: this.detail,
      micPublishing: this.micPublishing,
      micError: this.micError,
      microphones: this.microphones,
      speakers: this.speakers,
      selectedMicId: this.selectedMicId,
      selectedSpeakerId: this.selectedSpeakerId,
      streamState: this.streamState,
      me: this.me,
      nearby: this.nearby,
      voiceRadius: this.voiceRadius,
      outputVolume: this.outputVolume,
      micGain: this.micGain,
      cueVolume: this.cueVolume,
      pttHeld: this.pttHeld,
      pttKey: this.pttKey,
      hotkeyError: this.hotkeyError
    };
  }

  private changed(): void {
    if (this.subscribers.size === 0) return;
    const state = this.snapshot();
    for (const run of [...this.subscribers]) run(state);
  }

  private getClient(): VoiceRoom {
    this.client ??= this.deps.createClient({
      onState: (conn, detail) => {
        this.conn = conn;
        this.detail = detail ?? null;
        if (conn !== 'live') this.pttHeld = false;
        this.publish();
      },
      onMic: (publishing, error) => {
        this.micPublishing = publishing;
        this.micError = error;
        this.publish();
      },
      onDevices: (devices) => {
        this.microphones = devices.microphones;
        this.speakers = devices.speakers;
        this.changed();
      }
    });
    return this.client;
  }

  // ---- session

  startSession(token: string, base: string = SERVER_BASE_URL): void {
    if (!token) return;
    const streamOpen = token === this.token && this.source !== null;
    if (token !== this.token) this.run++;
    this.token = token;
    this.base = base.replace(/\/+$/, '');
    this.initWindowListeners();
    if (!streamOpen) this.openPositionStream();
  }

  initWindowListeners(): void {
    this.bindWindowKeys();
    this.bindAudioUnlock();
    this.publish();
    void this.registerTalkKey(this.pttKey).then((error) => this.setHotkeyError(error));
  }

  async stopSession(): Promise<void> {
    this.run++;
    this.token = '';
    this.joined = false;
    this.joining = false;
    this.closeStream();
    this.streamState = 'idle';
    this.me = null;
    this.nearby = [];
    this.changed();
    await this.registerTalkKey('None');
    // unbound natively, so no talk-key event may act until a key is bound again
    this.talkKeyUnlisten?.();
    this.talkKeyUnlisten = null;
    await this.leave();
    this.publish();
  }

  // ---- position stream

  private openPositionStream(): void {
    this.backoff.bump();
    if (!this.token || this.token === this.refusedToken) {
      this.streamState = 'unauthorized';
      this.changed();
      return;
    }
    this.closeStream();
    this.streamState = 'connecting';
    this.changed();
    const source = new this.deps.EventSource(`${this.base}/v1/stream?token=${encodeURIComponent(this.token)}`);
    this.source = source;
    // an opening that neither opens nor fails counts as silence too
    this.lastMessageAt = Date.now();
    this.startWatchdog();
    source.onopen = () => {
      if (source !== this.source) return;
      this.backoff.resetBackoff();
      this.lastMessageAt = Date.now();
      this.streamState = 'live';
      this.changed();
    };
    source.onmessage = (event: MessageEvent) => {
      if (source === this.source) this.onFrame(event.data);
    };
    source.onerror = () => {
      if (source === this.source) this.onStreamError();
    };
  }

  private startWatchdog(): void {
    if (this.watchdog !== null) return;
    this.watchdog = setInterval(() => {
      if (this.source && Date.now() - this.lastMessageAt > STREAM_SILENCE_MS) this.openPositionStream();
    }, WATCHDOG_PERIOD_MS);
  }

  private closeStream(): void {
    this.backoff.invalidate();
    this.source?.close();
    this.source = null;
    if (this.watchdog !== null) clearInterval(this.watchdog);
    this.watchdog = null;
  }

  private onFrame(data: unknown): void {
    this.lastMessageAt = Date.now();
    this.streamState = 'live';
    let frame: unknown;
    try {
      frame = JSON.parse(String(data));
    } catch {
      this.changed();
      return;
    }
    if (!isObject(frame)) {
      this.changed();
      return;
    }
    this.me = isObject(frame.me) ? (frame.me as LiveMe) : null;
    this.nearby = Array.isArray(frame.nearby) ? (frame.nearby as NearbyVoice[]) : [];
    const radius = frame.voice_radius_m;
    if (typeof radius === 'number' && Number.isFinite(radius) && radius > 0) this.voiceRadius = radius;
    if (!this.joined) {
      this.joined = true;
      void this.join();
    }
    this.applyFrame();
    this.changed();
  }

  private onStreamError(): void {
    this.closeStream();
    if (!this.token || this.token === this.refusedToken) {
      this.streamState = 'unauthorized';
      this.changed();
      return;
    }
    this.streamState = 'stale';
    this.nearby = [];
    this.applyFrame();
    this.publish();
    this.backoff.schedule(this.backoff.generation, () => this.openPositionStream());
  }

  private applyFrame(): void {
    if (this.conn === 'live') this.client?.applyFrame(this.nearby);
  }

  // ---- room

  async join(): Promise<void> {
    if (!this.token || this.joining || this.conn === 'live' || this.conn === 'joining') return;
    const run = this.run;
    this.joining = true;
    try {
      const client = this.getClient();
      client.setPreferredDevices(this.selectedMicId, this.selectedSpeakerId);
      await client.join(async () => {
        const reply = await this.fetchVoiceToken();
        if (!reply) throw new Error(VOICE_SESSION_EXPIRED_TEXT);
        return reply;
      });
      if (run !== this.run) return;
      client.setOutputVolume(this.outputVolume);
      await client.setMicGain(this.micGain);
      if (run !== this.run) return;
      client.setCueVolume(this.cueVolume);
      this.applyFrame();
    } finally {
      if (run === this.run) this.joining = false;
    }
  }

  async fetchVoiceToken(): Promise<VoiceTokenReply | null> {
    const token = this.token;
    if (!token || token === this.refusedToken) return null;
    let res: Response;
    try {
      res = await this.deps.fetch(`${this.base}/v1/voice/token`, {
        headers: { Authorization: `Bearer ${token}` },
        cache: 'no-store'
      });
    } catch {
      // the browser's own text ("Failed to fetch") would reach the voice page's alert
      throw new Error(VOICE_TOKEN_NETWORK_TEXT);
    }
    if (res.status === 401) {
      if (token === this.token) this.refuseToken();
      return null;
    }
    if (res.status === 503) throw new Error(VOICE_DISABLED_TEXT);
    if (!res.ok) throw new Error(`ขอ Token ห้องเสียงไม่สำเร็จ (HTTP ${res.status})`);
    let body: unknown;
    try {
      body = JSON.parse(await res.text());
    } catch {
      throw new Error(NO_VOICE_TOKEN_TEXT);
    }
    if (!isObject(body)) throw new Error(NO_VOICE_TOKEN_TEXT);
    // The room client refuses a reply without a token or a voice server address.
    const reply: VoiceTokenReply = { token: isText(body.token) ? body.token : '', url: isText(body.url) ? body.url : '' };
    if (isText(body.room)) reply.room = body.room;
    return reply;
  }

  private refuseToken(): void {
    this.refusedToken = this.token;
    this.closeStream();
    this.streamState = 'unauthorized';
    this.nearby = [];
    this.changed();
  }

  async leave(): Promise<void> {
    this.pttHeld = false;
    this.publish();
    await this.client?.close();
  }

  // ---- push-to-talk

  pttDown(): void {
    if (typingInPage() || this.pttHeld) return;
    this.pttHeld = true;
    this.publish();
    void this.client?.pttDown();
  }

  async pttUp(): Promise<void> {
    if (!this.pttHeld) return;
    this.pttHeld = false;
    this.publish();
    await this.client?.pttUp();
  }

  private bindWindowKeys(): void {
    if (this.windowKeysBound || typeof window === 'undefined') return;
    this.windowKeysBound = true;
    window.addEventListener('keydown', (event) => {
      if (event.code !== this.pttKey || event.repeat || isTextField(document.activeElement)) return;
      event.preventDefault();
      this.pttDown();
    });
    window.addEventListener('keyup', (event) => {
      if (event.code === this.pttKey) void this.pttUp();
    });
    window.addEventListener('blur', () => {
      if (!isInShell()) void this.pttUp(); // inside the shell the native key thread reports the release
    });
    const ours = (event: MouseEvent) => isMouseCode(this.pttKey) && mouseButtonCode(event.button) === this.pttKey;
    window.addEventListener('mousedown', (event) => {
      if (!ours(event)) return;
      event.preventDefault();
      this.pttDown();
    });
    window.addEventListener('mouseup', (event) => {
      if (!ours(event)) return;
      event.preventDefault();
      void this.pttUp();
    });
    for (const name of ['auxclick', 'contextmenu'] as const) {
      window.addEventListener(name, (event) => {
        if (ours(event)) event.preventDefault();
      });
    }
  }

  private bindAudioUnlock(): void {
    if (this.audioUnlockBound || typeof window === 'undefined') return;
    this.audioUnlockBound = true;
    for (const name of ['pointerdown', 'keydown', 'touchstart']) {
      window.addEventListener(name, () => void this.client?.resumeAudio(), { passive: true, once: true });
    }
  }

  /** Binds the key natively; null when bound (or outside the shell), else the failure's text. */
  async registerTalkKey(code: string): Promise<string | null> {
    if (!isInShell()) return null;
    try {
      await invokeCommand('bind_talk_key', { accelerator: code });
      if (!this.talkKeyUnlisten && code.trim().toLowerCase() !== 'none' && code.trim() !== '') {
        this.talkKeyUnlisten = await listenEvent<unknown>('talk-key', (payload) => {
          if (payload === 'down') this.pttDown();
          else if (payload === 'up') void this.pttUp();
        });
      }
      return null;
    } catch (error) {
      return errorText(error);
    }
  }

  private setHotkeyError(error: string | null): void {
    this.hotkeyError = error;
    this.changed();
  }

  private changeKey(code: string, stored: boolean): void {
    void this.pttUp();
    this.pttKey = code;
    if (stored) writeVoicePref('pttKey', code);
    else removeVoicePref('pttKey');
    this.publish();
    void this.registerTalkKey(code).then((error) => this.setHotkeyError(error));
  }

  setPttKey(code: string): void {
    this.changeKey(code, true);
  }

  setPttMouse(button: number): void {
    this.changeKey(mouseButtonCode(button), true);
  }

  resetPttKey(): void {
    this.changeKey(DEFAULT_PTT_KEY, false);
  }

  // ---- preferences

  setOutputVolume(volume: number): void {
    this.outputVolume = volume;
    writeVoicePref('outputVolume', String(volume));
    this.client?.setOutputVolume(volume);
    this.changed();
  }

  async setMicGain(gain: number): Promise<void> {
    this.micGain = gain;
    writeVoicePref('micGain', String(gain));
    this.changed();
    await this.client?.setMicGain(gain);
  }

  setCueVolume(volume: number): void {
    this.cueVolume = volume;
    writeVoicePref('cueVolume', String(volume));
    this.client?.setCueVolume(volume);
    this.changed();
  }

  async selectDevice(kind: VoiceDeviceKind, id: string): Promise<void> {
    if (kind === 'audioinput') {
      this.selectedMicId = id;
      writeVoicePref('micId', id);
    } else {
      this.selectedSpeakerId = id;
      writeVoicePref('speakerId', id);
    }
    this.changed();
    await this.getClient().selectDevice(kind, id);
  }

  async refreshDevices(): Promise<void> {
    const devices = await this.getClient().devices();
    this.microphones = devices.microphones;
    this.speakers = devices.speakers;
    this.changed();
  }

  // ---- overlay state

  private publish(): void {
    const state: VoiceOverlayState = {
      conn: this.conn,
      pttHeld: this.pttHeld,
      pttKey: this.pttKey,
      micPublishing: this.micPublishing,
      micError: this.micError,
      ts: Date.now()
    };
    writeStoredJson(VOICE_OVERLAY_STATE_KEY, state); // when it fails, the overlay keeps its last state
    if (isInShell()) emitEvent('voice-overlay-state', state).catch(() => undefined);
    this.changed();
  }
}

export const voiceSession = new VoiceSession();
