// Test-only stand-in for the SDK's room: no voice server, remote players added by the test, and
// in a browser a real microphone capture for the local track. It implements the client's own view
// of the SDK (VoiceRoom), so it cannot drift from what the SDK is checked against. Exported also
// as `Room`, so a test build can put this module in the SDK's place.
import type { Track } from 'livekit-client';
import type {
  MicProcessor,
  VoiceLocalParticipant,
  VoiceLocalTrack,
  VoiceRemoteAudioTrack,
  VoiceRemoteParticipant,
  VoiceRemotePublication,
  VoiceRoom,
  VoiceRoomOptions
} from '../voiceRoomClient';

/** How the next rooms behave; each hook may wait or throw to fail its call. */
export interface FakeRoomBehaviour {
  connect?: (room: FakeRoom) => void | Promise<void>;
  /** State after a successful connect (default "connected"). */
  stateAfterConnect?: string;
  switchDevice?: (kind: MediaDeviceKind, id: string) => void | Promise<void>;
  microphone?: (enabled: boolean) => void | Promise<void>;
}

type Listener = (...args: never[]) => void;

function newAudioElement(): HTMLMediaElement {
  if (typeof document !== 'undefined') return document.createElement('audio');
  return { remove() {} } as unknown as HTMLMediaElement;
}

export class FakeRemoteTrack implements VoiceRemoteAudioTrack {
  readonly kind: string;
  volume: number | undefined;
  plugins: AudioNode[] = [];
  readonly elements = new Set<HTMLMediaElement>();

  constructor(kind = 'audio') {
    this.kind = kind;
  }

  attach(): HTMLMediaElement {
    const element = newAudioElement();
    this.elements.add(element);
    return element;
  }

  detach(element: HTMLMediaElement): HTMLMediaElement {
    this.elements.delete(element);
    return element;
  }

  setVolume(volume: number): void {
    this.volume = volume;
  }

  setWebAudioPlugins(nodes: AudioNode[]): void {
    this.plugins = nodes;
  }
}

export class FakeRemotePublication implements VoiceRemotePublication {
  track: FakeRemoteTrack | undefined;
  subscribed = false;

  constructor(
    private readonly room: FakeRoom,
    readonly participant: FakeRemoteParticipant,
    readonly kind = 'audio'
  ) {}

  setSubscribed(subscribed: boolean): void {
    this.subscribed = subscribed;
    // the server answers a little later, as the SDK's does
    queueMicrotask(() => {
      if (this.subscribed && !this.track) {
        this.track = new FakeRemoteTrack(this.kind);
        this.room.emit('trackSubscribed', this.track, this, this.participant);
      } else if (!this.subscribed && this.track) {
        const track = this.track;
        this.track = undefined;
        this.room.emit('trackUnsubscribed', track, this, this.participant);
      }
    });
  }
}

export class FakeRemoteParticipant implements VoiceRemoteParticipant {
  readonly trackPublications = new Map<string, FakeRemotePublication>();

  constructor(readonly identity: string) {}

  get audioTrackPublications(): Map<string, FakeRemotePublication> {
    return new Map([...this.trackPublications].filter(([, p]) => p.kind === 'audio'));
  }
}

export class FakeLocalTrack implements VoiceLocalTrack {
  readonly kind = 'audio';
  processor: MicProcessor | undefined;

  constructor(
    readonly mediaStreamTrack: MediaStreamTrack,
    private readonly audioContext: AudioContext
  ) {}

  async setProcessor(processor: MicProcessor): Promise<void> {
    await this.processor?.destroy();
    this.processor = processor;
    await processor.init({ kind: 'audio' as Track.Kind.Audio, track: this.mediaStreamTrack, audioContext: this.audioContext });
  }

  async stop(): Promise<void> {
    await this.processor?.destroy();
    this.processor = undefined;
    this.mediaStreamTrack.stop();
  }
}

function stubMediaTrack(): MediaStreamTrack {
  const track = { kind: 'audio', enabled: true, readyState: 'live', label: 'fake microphone', stop: () => (track.readyState = 'ended') };
  return track as unknown as MediaStreamTrack;
}

export class FakeLocalParticipant implements VoiceLocalParticipant {
  readonly audioTrackPublications = new Map<string, { track?: FakeLocalTrack }>();
  micEnabled = false;
  readonly micCalls: boolean[] = [];

  constructor(private readonly room: FakeRoom) {}

  async setMicrophoneEnabled(enabled: boolean): Promise<void> {
    this.micCalls.push(enabled);
    await this.room.behaviour.microphone?.(enabled);
    const publication = this.audioTrackPublications.get('microphone');
    if (enabled && !publication) {
      const track = new FakeLocalTrack(await this.capture(), this.room.options.webAudioMix.audioContext);
      this.audioTrackPublications.set('microphone', { track });
    }
    if (publication?.track) publication.track.mediaStreamTrack.enabled = enabled;
    this.micEnabled = enabled;
  }

  private async capture(): Promise<MediaStreamTrack> {
    const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
    if (!media?.getUserMedia) return stubMediaTrack();
    const stream = await media.getUserMedia({ audio: this.room.options.audioCaptureDefaults });
    return stream.getAudioTracks()[0];
  }

  async unpublishAll(): Promise<void> {
    for (const { track } of this.audioTrackPublications.values()) await track?.stop();
    this.audioTrackPublications.clear();
    this.micEnabled = false;
  }
}

export class FakeRoom implements VoiceRoom {
  /** Behaviour given to rooms created from now on. */
  static behaviour: FakeRoomBehaviour = {};
  /** Every room created, oldest first. */
  static readonly created: FakeRoom[] = [];

  state = 'disconnected';
  readonly remoteParticipants = new Map<string, FakeRemoteParticipant>();
  readonly localParticipant: FakeLocalParticipant = new FakeLocalParticipant(this);
  readonly behaviour: FakeRoomBehaviour;
  readonly connects: { url: string; token: string; options: { autoSubscribe: boolean } }[] = [];
  readonly deviceSwitches: { kind: MediaDeviceKind; id: string }[] = [];
  disconnects = 0;
  private readonly listeners = new Map<string, Listener[]>();

  constructor(readonly options: VoiceRoomOptions) {
    this.behaviour = { ...FakeRoom.behaviour, ...pageBehaviour() };
    FakeRoom.created.push(this);
  }

  on(event: string, listener: Listener): this {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
    return this;
  }

  emit(event: string, ...args: unknown[]): void {
    for (const listener of this.listeners.get(event) ?? []) (listener as (...a: unknown[]) => void)(...args);
  }

  async connect(url: string, token: string, options: { autoSubscribe: boolean }): Promise<void> {
    this.connects.push({ url, token, options });
    this.state = 'connecting';
    try {
      await this.behaviour.connect?.(this);
    } catch (error) {
      // as the SDK does: a failed connection also reports the room disconnected
      this.state = 'disconnected';
      this.emit('disconnected');
      throw error;
    }
    if (this.state === 'connecting') this.state = this.behaviour.stateAfterConnect ?? 'connected';
  }

  async disconnect(): Promise<void> {
    this.disconnects++;
    const wasOpen = this.state !== 'disconnected';
    this.state = 'disconnected';
    await this.localParticipant.unpublishAll();
    if (wasOpen) this.emit('disconnected');
  }

  async switchActiveDevice(kind: MediaDeviceKind, id: string): Promise<boolean> {
    this.deviceSwitches.push({ kind, id });
    await this.behaviour.switchDevice?.(kind, id);
    return true;
  }

  /** A remote player joins with one audio publication (not yet subscribed). */
  addParticipant(identity: string): FakeRemoteParticipant {
    const participant = new FakeRemoteParticipant(identity);
    participant.trackPublications.set('audio', new FakeRemotePublication(this, participant));
    this.remoteParticipants.set(identity, participant);
    return participant;
  }

  /** A remote player leaves the room. */
  removeParticipant(identity: string): void {
    const participant = this.remoteParticipants.get(identity);
    if (!participant) return;
    this.remoteParticipants.delete(identity);
    this.emit('participantDisconnected', participant);
  }

  /** The server drops the connection. */
  drop(): void {
    this.state = 'disconnected';
    this.emit('disconnected');
  }
}

/** In the test page build, tests set window.__fakeVoiceRoomBehaviour before the first join. */
function pageBehaviour(): FakeRoomBehaviour {
  return typeof window === 'undefined' ? {} : ((window as { __fakeVoiceRoomBehaviour?: FakeRoomBehaviour }).__fakeVoiceRoomBehaviour ?? {});
}

// The test page build reaches its rooms through the page.
if (typeof window !== 'undefined') Object.assign(window, { __fakeVoiceRoom: FakeRoom });

export { FakeRoom as Room };
