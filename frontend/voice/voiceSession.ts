// The main window's voice session: the store the root page starts and stops and the dashboard
// reads. For now it only holds its public state and answers its calls; the position stream, the
// room and push-to-talk come with the voice client.
import type { LiveMe } from '$frontend/account/api';

import type { NearbyVoice, VoiceConnState, VoiceTokenReply } from './voiceRoomClient';

export type { NearbyVoice, VoiceConnState, VoiceTokenReply };
export type VoiceStreamState = 'idle' | 'connecting' | 'live' | 'stale' | 'unauthorized';

export interface VoiceDevice {
  deviceId: string;
  label: string;
}

export const VOICE_STORAGE_PREFIX = 'zoravin.voice.';
export const VOICE_OVERLAY_STATE_KEY = 'zoravin.voice.overlay_state';
export const DEFAULT_PTT_KEY = 'KeyN';

export function readVoicePref(name: string, fallback: string): string {
  try {
    const value = localStorage.getItem(VOICE_STORAGE_PREFIX + name);
    return value === null || value === '' ? fallback : value;
  } catch {
    return fallback;
  }
}

export function writeVoicePref(name: string, value: string): void {
  try {
    localStorage.setItem(VOICE_STORAGE_PREFIX + name, value);
  } catch {
    // preferences are a convenience; a blocked storage only loses them
  }
}

export function removeVoicePref(name: string): void {
  try {
    localStorage.removeItem(VOICE_STORAGE_PREFIX + name);
  } catch {
    // as for a failed write
  }
}

export function mouseButtonCode(button: number): string {
  return `Mouse${button}`;
}

export function isMouseCode(code: string): boolean {
  return /^Mouse[0-4]$/.test(code);
}

/** The small voice state the main window publishes for the overlay window. */
export interface VoiceOverlayState {
  conn: VoiceConnState;
  pttHeld: boolean;
  pttKey: string;
  micPublishing: boolean;
  micError: string | null;
  ts: number;
}

const VOICE_CONN_STATES: readonly VoiceConnState[] = ['idle', 'joining', 'live', 'error'];

/** The published voice state; the key is always the stored push-to-talk key. */
export function readVoiceOverlayState(): VoiceOverlayState {
  const pttKey = readVoicePref('pttKey', DEFAULT_PTT_KEY);
  const idle: VoiceOverlayState = { conn: 'idle', pttHeld: false, pttKey, micPublishing: false, micError: null, ts: 0 };
  let stored: unknown;
  try {
    const text = localStorage.getItem(VOICE_OVERLAY_STATE_KEY);
    if (text === null) return idle;
    stored = JSON.parse(text);
  } catch {
    return idle;
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return idle;
  const s = stored as Record<string, unknown>;
  return {
    conn: VOICE_CONN_STATES.includes(s.conn as VoiceConnState) ? (s.conn as VoiceConnState) : 'idle',
    pttHeld: s.pttHeld === true,
    pttKey,
    micPublishing: s.micPublishing === true,
    micError: typeof s.micError === 'string' ? s.micError : null,
    ts: typeof s.ts === 'number' && Number.isFinite(s.ts) ? s.ts : 0
  };
}

function numberPref(name: string, fallback: number): number {
  const value = Number(readVoicePref(name, String(fallback)));
  return Number.isFinite(value) ? value : fallback;
}

export class VoiceSession {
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
  voiceRadius = 70;
  outputVolume = numberPref('outputVolume', 1);
  micGain = numberPref('micGain', 1);
  cueVolume = numberPref('cueVolume', 0.35);
  pttHeld = false;
  pttKey = readVoicePref('pttKey', DEFAULT_PTT_KEY);
  hotkeyError: string | null = null;

  startSession(_token: string, _base?: string): void {}
  async stopSession(): Promise<void> {}
  initWindowListeners(): void {}
  async join(): Promise<void> {}
  async leave(): Promise<void> {}
  setPttKey(_code: string): void {}
  setPttMouse(_button: number): void {}
  resetPttKey(): void {}
  setOutputVolume(_v: number): void {}
  async setMicGain(_g: number): Promise<void> {}
  setCueVolume(_v: number): void {}
  async selectDevice(_kind: 'mic' | 'speaker', _id: string): Promise<void> {}
  async refreshDevices(): Promise<void> {}
  pttDown(): void {}
  async pttUp(): Promise<void> {}
  async fetchVoiceToken(): Promise<VoiceTokenReply | null> {
    return null;
  }
  async registerTalkKey(_code: string): Promise<string | null> {
    return null;
  }
}

export const voiceSession = new VoiceSession();
