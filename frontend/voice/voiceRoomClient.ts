// The page's connection to the voice server: one LiveKit room per join, the microphone only while
// push-to-talk is held, and exactly the players the latest position frame lists as audible, each
// played with the server's gain and left-right pan. The SDK itself is loaded on the first join.
import type {
  AudioProcessorOptions,
  LocalAudioTrack,
  RemoteAudioTrack,
  Room as SdkRoom,
  RoomOptions,
  Track,
  TrackProcessor
} from 'livekit-client';
import { errorText } from '$frontend/lib/bridge';

export { errorText };

export type VoiceConnState = 'idle' | 'joining' | 'live' | 'error';

/** One audible player of a position frame; other keys are ignored. */
export interface NearbyVoice {
  steam?: unknown;
  gain?: unknown;
  pan?: unknown;
  [key: string]: unknown;
}

export interface VoiceTokenReply {
  token: string;
  url: string;
  room?: string;
}

export interface VoiceDevices {
  microphones: MediaDeviceInfo[];
  speakers: MediaDeviceInfo[];
}

export interface VoiceClientCallbacks {
  onState(state: VoiceConnState, detail?: string): void;
  onMic(publishing: boolean, error: string | null): void;
  onDevices(devices: VoiceDevices): void;
}

export const NO_VOICE_TOKEN_TEXT = 'ไม่ได้รับ Token ห้องเสียงจากเซิร์ฟเวอร์';
export const CONNECT_FAILED_PREFIX = 'เชื่อมต่อไม่สำเร็จ: ';
export const MIC_TROUBLE_PREFIX = 'ไมค์มีปัญหา: ';
export const MIC_BLOCKED_SUFFIX = ' (ถูกบล็อกสิทธิ์ไมโครโฟนใน Windows)';
export const NO_MIC_SUFFIX = ' (ไม่พบอุปกรณ์ไมโครโฟน)';
export const SWITCH_MIC_FAILED_PREFIX = 'สลับไมโครโฟนไม่สำเร็จ: ';
export const SWITCH_SPEAKER_FAILED_PREFIX = 'สลับลำโพงไม่สำเร็จ: ';

// ---- The part of the SDK this client uses. The SDK's Room and tracks are checked against these
// ---- shapes when the project builds (SdkFits below), so a fake room cannot drift from them.

export interface VoiceRemoteTrack {
  readonly kind: string;
  attach(): HTMLMediaElement;
  detach(element: HTMLMediaElement): HTMLMediaElement;
}

/** An audio track as the SDK hands it out once its kind reads "audio". */
export interface VoiceRemoteAudioTrack extends VoiceRemoteTrack {
  setVolume(volume: number): void;
  setWebAudioPlugins(nodes: AudioNode[]): void;
}

export interface VoiceRemotePublication {
  readonly kind: string;
  readonly track?: VoiceRemoteTrack;
  setSubscribed(subscribed: boolean): void;
}

export interface VoiceRemoteParticipant {
  readonly identity: string;
  readonly trackPublications: ReadonlyMap<string, VoiceRemotePublication>;
  readonly audioTrackPublications: ReadonlyMap<string, VoiceRemotePublication>;
}

export type MicProcessor = TrackProcessor<Track.Kind.Audio, AudioProcessorOptions>;

export interface VoiceLocalTrack {
  readonly kind: string;
  setProcessor?(processor: MicProcessor): Promise<void>;
}

export interface VoiceLocalParticipant {
  readonly audioTrackPublications: ReadonlyMap<string, { readonly track?: VoiceLocalTrack }>;
  setMicrophoneEnabled(enabled: boolean): Promise<unknown>;
}

export interface VoiceRoom {
  readonly state: string;
  readonly remoteParticipants: ReadonlyMap<string, VoiceRemoteParticipant>;
  readonly localParticipant: VoiceLocalParticipant;
  connect(url: string, token: string, options: { autoSubscribe: boolean }): Promise<void>;
  disconnect(): Promise<void>;
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<boolean>;
  on(event: 'trackSubscribed', listener: (track: VoiceRemoteTrack, publication: VoiceRemotePublication, participant: VoiceRemoteParticipant) => void): this;
  on(event: 'trackUnsubscribed', listener: (track: VoiceRemoteTrack, publication: VoiceRemotePublication, participant: VoiceRemoteParticipant) => void): this;
  on(event: 'participantDisconnected', listener: (participant: VoiceRemoteParticipant) => void): this;
  on(event: 'disconnected', listener: () => void): this;
}

/** What the client asks of a new room. */
export interface VoiceRoomOptions {
  audioCaptureDefaults: { echoCancellation: boolean; noiseSuppression: boolean; autoGainControl: boolean };
  webAudioMix: { audioContext: AudioContext };
}

export type VoiceRoomFactory = (options: VoiceRoomOptions) => VoiceRoom | Promise<VoiceRoom>;

type Fits<T extends U, U> = T;
/** Compile-time only: fails the build when the SDK stops offering what this client calls. */
export type SdkFits = [
  Fits<SdkRoom, VoiceRoom>,
  Fits<RemoteAudioTrack, VoiceRemoteAudioTrack>,
  Fits<LocalAudioTrack, VoiceLocalTrack>,
  Fits<VoiceRoomOptions, RoomOptions>
];

/** The SDK's own room, loaded with the first join so that pages without voice never load it. */
export const sdkRoomFactory: VoiceRoomFactory = async (options) => {
  const { Room } = await import('livekit-client');
  return new Room(options);
};

// ---- Pure helpers.

export interface RemoteSpeaker {
  panner: StereoPannerNode;
  element: HTMLMediaElement;
  track: VoiceRemoteAudioTrack;
  baseGain?: number;
}

function clamp(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

/** The participant an entry names, or null: a SteamID64 sent as a number has already lost digits. */
export function speakerId(entry: NearbyVoice): string | null {
  return typeof entry?.steam === 'string' && entry.steam !== '' ? entry.steam : null;
}

/** Ids of the frame without a speaker yet, and speakers' ids the frame no longer lists. */
export function diffSubscriptions(
  nearby: readonly NearbyVoice[],
  subscribedIds: Iterable<string>
): { subscribe: string[]; unsubscribe: string[] } {
  const wanted = new Set<string>();
  for (const entry of nearby) {
    const id = speakerId(entry);
    if (id !== null) wanted.add(id);
  }
  const have = new Set(subscribedIds);
  return {
    subscribe: [...wanted].filter((id) => !have.has(id)),
    unsubscribe: [...have].filter((id) => !wanted.has(id))
  };
}

/** Plays one speaker at the entry's gain (times the output volume) and moves its pan there. */
export function applySpeakerMix(
  speaker: RemoteSpeaker,
  entry: NearbyVoice,
  audioContext: BaseAudioContext,
  timeConstant = 0.05,
  outputVolume = 1
): void {
  const gain = clamp(entry.gain, 0, 1, 0);
  const output = clamp(outputVolume, 0, 1, 1);
  speaker.baseGain = gain;
  if (typeof speaker.track.setVolume === 'function') speaker.track.setVolume(gain * output);
  const pan = clamp(entry.pan, -1, 1, 0);
  speaker.panner.pan.setTargetAtTime(pan, audioContext.currentTime, timeConstant);
}

/** Microphone gain 0..3; anything that is not a finite number counts as 1. */
export function clampMicGain(gain: unknown): number {
  return clamp(gain, 0, 3, 1);
}

/** False only when a processor may be kept: reuse asked, one exists and it sits on this track. */
export function needsProcessorAttach(state: { reuse: boolean; hasProcessor: boolean; processorAttached: boolean }): boolean {
  return !(state.reuse && state.hasProcessor && state.processorAttached);
}

/** Runs jobs one after another; a failed job does not stop the ones after it. */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(job: () => T | Promise<T>): Promise<T> {
    const result = this.tail.then(job);
    this.tail = result.then(
      () => undefined,
      () => undefined
    );
    return result;
  }
}

/** Enumerated devices split by kind; both empty when enumeration is missing or fails. */
export async function listDevices(): Promise<VoiceDevices> {
  try {
    const all = await navigator.mediaDevices.enumerateDevices();
    return {
      microphones: all.filter((d) => d.kind === 'audioinput'),
      speakers: all.filter((d) => d.kind === 'audiooutput')
    };
  } catch {
    return { microphones: [], speakers: [] };
  }
}

/** A microphone failure's text with a Thai hint at its likely cause. */
export async function describeMicError(error: unknown): Promise<string> {
  const text = errorText(error);
  if (/NotAllowedError|permission|denied/i.test(text)) return text + MIC_BLOCKED_SUFFIX;
  if (/NotFoundError|device not found/i.test(text)) {
    const count = (await listDevices()).microphones.length;
    return count === 0 ? text + NO_MIC_SUFFIX : `${text} (พบไมโครโฟน ${count} ตัวแต่ไม่สามารถเปิดได้)`;
  }
  return text;
}

/** Only wss:, or ws: to this machine, so the room token never travels in clear over a network. */
export function voiceServerUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url === '') return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol === 'wss:') return url;
  const loopback = ['127.0.0.1', 'localhost', '[::1]'].includes(parsed.hostname);
  return parsed.protocol === 'ws:' && loopback ? url : null;
}

// ---- Microphone gain stage.

/** A track processor that runs the microphone through one gain node (0..3). */
export class MicGainProcessor implements MicProcessor {
  readonly name = 'mic-gain';
  processedTrack?: MediaStreamTrack;
  private value: number;
  private context: AudioContext | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private gainNode: GainNode | null = null;
  private destination: MediaStreamAudioDestinationNode | null = null;

  constructor(gain: unknown = 1) {
    this.value = clampMicGain(gain);
  }

  get gain(): number {
    return this.value;
  }

  setGain(gain: unknown): void {
    this.value = clampMicGain(gain);
    if (this.gainNode && this.context) this.gainNode.gain.setTargetAtTime(this.value, this.context.currentTime, 0.02);
  }

  async init({ track, audioContext }: AudioProcessorOptions): Promise<void> {
    this.context = audioContext;
    this.source = audioContext.createMediaStreamSource(new MediaStream([track]));
    this.gainNode = audioContext.createGain();
    this.gainNode.gain.value = this.value;
    this.destination = audioContext.createMediaStreamDestination();
    this.source.connect(this.gainNode);
    this.gainNode.connect(this.destination);
    this.processedTrack = this.destination.stream.getAudioTracks()[0];
  }

  async restart(options: AudioProcessorOptions): Promise<void> {
    await this.destroy();
    await this.init(options);
  }

  async destroy(): Promise<void> {
    this.source?.disconnect();
    this.gainNode?.disconnect();
    this.processedTrack?.stop();
    this.processedTrack = undefined;
    this.source = null;
    this.gainNode = null;
    this.destination = null;
    this.context = null;
  }
}

// ---- The client.

export class VoiceRoomClient {
  private room: VoiceRoom | null = null;
  private audioContext: AudioContext | null = null;
  private readonly speakers = new Map<string, RemoteSpeaker>();
  // the latest position frame, for tracks that arrive before the next one
  private latestNearby: readonly NearbyVoice[] = [];
  private outputVolume = 1;
  private pttActive = false;
  private preferredMicId: string | null = null;
  private preferredSpeakerId: string | null = null;
  private micGain = 1;
  private gainProcessor: MicGainProcessor | null = null;
  private processedTrack: VoiceLocalTrack | null = null;
  private connState: VoiceConnState = 'idle';
  private lastMicError: string | null = null;
  private publishing = false;
  private cueVolume = 0.35;
  private queue = new SerialQueue();
  // A join belongs to the epoch it started in; close starts a new one, which ends that join.
  private epoch = 0;
  private joinEpoch: number | null = null;

  constructor(
    private readonly callbacks: VoiceClientCallbacks,
    private readonly createRoom: VoiceRoomFactory = sdkRoomFactory
  ) {}

  get state(): VoiceConnState {
    return this.connState;
  }

  get micError(): string | null {
    return this.lastMicError;
  }

  get micPublishing(): boolean {
    return this.publishing;
  }

  setPreferredDevices(micId: string | null, speakerId: string | null): void {
    this.preferredMicId = micId || null;
    this.preferredSpeakerId = speakerId || null;
  }

  private setState(state: VoiceConnState, detail?: string): void {
    if (state === this.connState && detail === undefined) return;
    this.connState = state;
    this.callbacks.onState(state, detail);
  }

  private reportMic(): void {
    this.callbacks.onMic(this.publishing, this.lastMicError);
  }

  async join(getToken: () => Promise<VoiceTokenReply | null | undefined>): Promise<void> {
    if (this.room || this.joinEpoch === this.epoch) return;
    const epoch = this.epoch;
    const current = () => this.epoch === epoch;
    this.joinEpoch = epoch;
    try {
      let context: AudioContext;
      try {
        context = this.audioContext ?? new AudioContext({ latencyHint: 'interactive' });
      } catch (error) {
        this.setState('error', CONNECT_FAILED_PREFIX + errorText(error)); // no audio output: join fails, never throws
        return;
      }
      this.audioContext = context;
      await context.resume().catch(() => undefined);
      if (!current()) return;
      this.setState('joining');

      let reply: VoiceTokenReply | null | undefined;
      try {
        reply = await getToken();
      } catch (error) {
        if (current()) this.setState('error', errorText(error));
        return;
      }
      if (!current()) return;
      const url = voiceServerUrl(reply?.url);
      if (!reply || typeof reply.token !== 'string' || reply.token === '' || url === null) {
        this.setState('error', NO_VOICE_TOKEN_TEXT);
        return;
      }

      let room: VoiceRoom;
      try {
        room = await this.createRoom({
          audioCaptureDefaults: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
          webAudioMix: { audioContext: context }
        });
      } catch (error) {
        if (current()) this.setState('error', CONNECT_FAILED_PREFIX + errorText(error));
        return;
      }
      if (!current()) {
        await room.disconnect().catch(() => undefined);
        return;
      }
      this.room = room;
      this.listen(room);

      try {
        await room.connect(url, reply.token, { autoSubscribe: false });
      } catch (error) {
        if (!current()) return;
        this.setState('error', CONNECT_FAILED_PREFIX + errorText(error));
        // its Disconnected event may already have let go of it; it is released all the same
        if (this.room !== room) await room.disconnect().catch(() => undefined);
        await this.close(true);
        return;
      }
      if (!current()) return;

      this.lastMicError = null;
      this.publishing = false;
      try {
        await room.localParticipant.setMicrophoneEnabled(false);
        if (this.preferredMicId) await room.switchActiveDevice('audioinput', this.preferredMicId).catch(() => undefined);
        if (this.preferredSpeakerId) await room.switchActiveDevice('audiooutput', this.preferredSpeakerId).catch(() => undefined);
        const devices = await this.devices();
        if (!current()) return;
        this.callbacks.onDevices(devices);
      } catch (error) {
        const text = await describeMicError(error);
        if (!current()) return;
        this.lastMicError = text;
      }
      if (!current()) return;
      const detail = this.lastMicError ? MIC_TROUBLE_PREFIX + this.lastMicError : undefined;
      this.setState(room.state === 'connected' ? 'live' : 'error', detail);
      this.reportMic();
    } finally {
      if (this.joinEpoch === epoch) this.joinEpoch = null;
    }
  }

  private listen(room: VoiceRoom): void {
    const mine = () => this.room === room;
    room.on('trackSubscribed', (track, _publication, participant) => {
      if (mine()) this.attachRemoteTrack(track, participant);
    });
    room.on('trackUnsubscribed', (track, _publication, participant) => {
      if (!mine()) return;
      const another = [...participant.audioTrackPublications.values()].some((p) => p.track && p.track !== track);
      if (!another) this.removeSpeaker(participant.identity);
    });
    room.on('participantDisconnected', (participant) => {
      if (mine()) this.removeSpeaker(participant.identity);
    });
    room.on('disconnected', () => {
      if (!mine()) return;
      this.removeAllSpeakers();
      this.room = null;
      this.closeAudioContext();
      // a room lost while joining ends that join with its own error instead
      if (this.connState !== 'joining') this.setState('idle');
    });
  }

  applyFrame(nearby: readonly NearbyVoice[]): void {
    const room = this.room;
    const context = this.audioContext;
    if (!room) return;
    this.latestNearby = nearby;
    const { subscribe, unsubscribe } = diffSubscriptions(nearby, this.speakers.keys());
    for (const id of subscribe) {
      const participant = room.remoteParticipants.get(id);
      if (!participant) continue; // tried again with the next frame
      for (const publication of participant.trackPublications.values()) {
        if (publication.track) this.attachRemoteTrack(publication.track, participant);
        else publication.setSubscribed(true);
      }
    }
    for (const id of unsubscribe) {
      const participant = room.remoteParticipants.get(id);
      if (participant) for (const publication of participant.trackPublications.values()) publication.setSubscribed(false);
      this.removeSpeaker(id);
    }
    if (!context) return;
    for (const entry of nearby) {
      const id = speakerId(entry);
      const speaker = id === null ? undefined : this.speakers.get(id);
      if (speaker) applySpeakerMix(speaker, entry, context, 0.05, this.outputVolume);
    }
  }

  attachRemoteTrack(track: VoiceRemoteTrack, participant: VoiceRemoteParticipant): void {
    const context = this.audioContext;
    if (track.kind !== 'audio' || !context) return;
    const audio = track as VoiceRemoteAudioTrack;
    const id = participant.identity;
    this.removeSpeaker(id);
    if (context.state === 'suspended') context.resume().catch(() => undefined);
    const element = audio.attach();
    const panner = context.createStereoPanner();
    audio.setWebAudioPlugins([panner]);
    const speaker: RemoteSpeaker = { panner, element, track: audio };
    this.speakers.set(id, speaker);
    // Until the next frame it plays as the latest frame placed it, silent when that frame did not
    // list it, never at the track's own full volume.
    const entry = this.latestNearby.find((e) => speakerId(e) === id);
    if (entry) applySpeakerMix(speaker, entry, context, 0.05, this.outputVolume);
    else audio.setVolume(0);
    if (this.preferredSpeakerId) this.routeElement(element, this.preferredSpeakerId);
  }

  private routeElement(element: HTMLMediaElement, deviceId: string): void {
    const sink = (element as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> }).setSinkId;
    if (typeof sink !== 'function') return;
    try {
      sink.call(element, deviceId).catch(() => undefined);
    } catch {
      // an output the element cannot use keeps the default
    }
  }

  removeSpeaker(id: string): void {
    const speaker = this.speakers.get(id);
    if (!speaker) return;
    this.speakers.delete(id);
    try {
      speaker.panner.disconnect();
    } catch {
      // already disconnected
    }
    speaker.element.remove();
    try {
      speaker.track.detach(speaker.element);
    } catch {
      // the track may already have ended
    }
  }

  private removeAllSpeakers(): void {
    for (const id of [...this.speakers.keys()]) this.removeSpeaker(id);
    this.latestNearby = [];
  }

  setOutputVolume(volume: unknown): void {
    this.outputVolume = clamp(volume, 0, 1, 1);
    if (!this.audioContext) return;
    for (const speaker of this.speakers.values()) {
      if (speaker.baseGain !== undefined) speaker.track.setVolume(speaker.baseGain * this.outputVolume);
    }
  }

  setCueVolume(volume: unknown): void {
    this.cueVolume = clamp(volume, 0, 1, 0.35);
  }

  pttDown(): Promise<void> {
    if (this.pttActive) return Promise.resolve();
    this.pttActive = true;
    this.playCue('down');
    return this.queue.run(() => this.switchMicrophone(true));
  }

  pttUp(): Promise<void> {
    if (!this.pttActive) return Promise.resolve();
    this.pttActive = false;
    this.playCue('up');
    return this.queue.run(() => this.switchMicrophone(false));
  }

  private async switchMicrophone(enabled: boolean): Promise<void> {
    const room = this.room;
    if (!room) return; // nothing to switch before a join; not a microphone failure
    try {
      await room.localParticipant.setMicrophoneEnabled(enabled);
      if (this.room !== room) return;
      this.lastMicError = null;
      this.publishing = enabled;
      if (enabled) await this.attachGainStage(true);
    } catch (error) {
      const text = await describeMicError(error);
      if (this.room !== room) return;
      this.lastMicError = text;
      this.publishing = false;
    }
    this.reportMic();
  }

  playCue(kind: 'down' | 'up'): void {
    const context = this.audioContext;
    if (!(this.cueVolume > 0) || !context || context.state !== 'running') return;
    try {
      const t = context.currentTime;
      const oscillator = context.createOscillator();
      oscillator.type = 'sine';
      oscillator.frequency.setValueAtTime(kind === 'down' ? 660 : 440, t);
      oscillator.frequency.linearRampToValueAtTime(kind === 'down' ? 880 : 330, t + 0.06);
      const gain = context.createGain();
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(this.cueVolume * 0.25, t + 0.01);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.09);
      oscillator.connect(gain);
      gain.connect(context.destination);
      oscillator.start(t);
      oscillator.stop(t + 0.1);
    } catch {
      // a cue is a courtesy
    }
  }

  async setMicGain(gain: unknown): Promise<void> {
    this.micGain = clampMicGain(gain);
    if (this.gainProcessor) this.gainProcessor.setGain(this.micGain);
    else await this.attachGainStage(false);
  }

  private async attachGainStage(reuse: boolean): Promise<void> {
    const room = this.room;
    if (!room) return;
    for (const publication of room.localParticipant.audioTrackPublications.values()) {
      const track = publication.track;
      if (!track || typeof track.setProcessor !== 'function') continue;
      const attached = this.processedTrack === track;
      if (!needsProcessorAttach({ reuse, hasProcessor: this.gainProcessor !== null, processorAttached: attached })) continue;
      const processor = new MicGainProcessor(this.micGain);
      try {
        await track.setProcessor(processor);
      } catch {
        this.forgetProcessor();
        continue;
      }
      if (this.room !== room) return;
      if (processor.processedTrack?.readyState === 'live') {
        this.gainProcessor = processor;
        this.processedTrack = track;
      } else {
        this.forgetProcessor(); // the gain is not applied; the next gain change tries again
      }
    }
  }

  private forgetProcessor(): void {
    this.gainProcessor = null;
    this.processedTrack = null;
  }

  devices(): Promise<VoiceDevices> {
    return listDevices();
  }

  async selectDevice(kind: 'audioinput' | 'audiooutput', id: string): Promise<void> {
    if (kind === 'audioinput') this.preferredMicId = id || null;
    else this.preferredSpeakerId = id || null;
    const room = this.room;
    if (!room) return;
    try {
      await room.switchActiveDevice(kind, id || 'default');
    } catch (error) {
      const prefix = kind === 'audioinput' ? SWITCH_MIC_FAILED_PREFIX : SWITCH_SPEAKER_FAILED_PREFIX;
      this.callbacks.onMic(this.publishing, prefix + errorText(error));
    }
    this.callbacks.onDevices(await this.devices());
  }

  async resumeAudio(): Promise<void> {
    const context = this.audioContext;
    if (context && context.state === 'suspended') await context.resume().catch(() => undefined);
  }

  async close(keepState = false): Promise<void> {
    this.epoch++;
    this.joinEpoch = null;
    this.pttActive = false;
    this.forgetProcessor();
    this.queue = new SerialQueue();
    this.lastMicError = null;
    this.publishing = false;
    this.reportMic();
    this.removeAllSpeakers();
    const room = this.room;
    this.room = null; // forgotten first, so its Disconnected event finds nothing to undo
    if (room) await room.disconnect().catch(() => undefined);
    this.closeAudioContext();
    if (!keepState) this.setState('idle');
  }

  private closeAudioContext(): void {
    const context = this.audioContext;
    this.audioContext = null;
    if (context && context.state !== 'closed') context.close().catch(() => undefined);
  }
}
