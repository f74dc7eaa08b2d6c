// Test-only Web Audio stand-ins for Node: nodes and parameters that record what was scheduled.
// install() puts them in place of AudioContext and MediaStream (undo with vi.unstubAllGlobals).
import { vi } from 'vitest';

export interface ScheduledValue {
  method: string;
  value: number;
  time: number;
  timeConstant?: number;
}

export class FakeAudioParam {
  value: number;
  readonly scheduled: ScheduledValue[] = [];

  constructor(value = 0) {
    this.value = value;
  }

  setValueAtTime(value: number, time: number): this {
    this.scheduled.push({ method: 'setValueAtTime', value, time });
    return this;
  }

  linearRampToValueAtTime(value: number, time: number): this {
    this.scheduled.push({ method: 'linearRampToValueAtTime', value, time });
    return this;
  }

  exponentialRampToValueAtTime(value: number, time: number): this {
    this.scheduled.push({ method: 'exponentialRampToValueAtTime', value, time });
    return this;
  }

  setTargetAtTime(value: number, time: number, timeConstant: number): this {
    this.scheduled.push({ method: 'setTargetAtTime', value, time, timeConstant });
    return this;
  }

  /** The last value set or aimed at. */
  get target(): number | undefined {
    return this.scheduled.at(-1)?.value;
  }
}

export class FakeNode {
  readonly outputs: unknown[] = [];
  disconnected = false;

  constructor(readonly kind: string) {}

  connect<T>(target: T): T {
    this.outputs.push(target);
    return target;
  }

  disconnect(): void {
    this.disconnected = true;
  }
}

export class FakeOscillator extends FakeNode {
  type = 'sine';
  readonly frequency = new FakeAudioParam(440);
  startedAt: number | undefined;
  stoppedAt: number | undefined;

  start(time: number): void {
    this.startedAt = time;
  }

  stop(time: number): void {
    this.stoppedAt = time;
  }
}

export class FakeAudioContext {
  static readonly created: FakeAudioContext[] = [];
  /** State of contexts created from now on ("running" unless a test wants a locked one). */
  static initialState: AudioContextState = 'running';

  state: AudioContextState = FakeAudioContext.initialState;
  currentTime = 0;
  readonly destination = new FakeNode('destination');
  readonly nodes: FakeNode[] = [];

  constructor(readonly options?: AudioContextOptions) {
    FakeAudioContext.created.push(this);
  }

  async resume(): Promise<void> {
    if (this.state !== 'closed') this.state = 'running';
  }

  async close(): Promise<void> {
    this.state = 'closed';
  }

  private add<T extends FakeNode>(node: T): T {
    this.nodes.push(node);
    return node;
  }

  createStereoPanner() {
    return this.add(Object.assign(new FakeNode('panner'), { pan: new FakeAudioParam(0) }));
  }

  createGain() {
    return this.add(Object.assign(new FakeNode('gain'), { gain: new FakeAudioParam(1) }));
  }

  createOscillator(): FakeOscillator {
    return this.add(new FakeOscillator('oscillator'));
  }

  createMediaStreamSource(stream: unknown) {
    return this.add(Object.assign(new FakeNode('source'), { mediaStream: stream }));
  }

  createMediaStreamDestination() {
    const track = { kind: 'audio', readyState: 'live', stop: () => (track.readyState = 'ended') };
    return this.add(Object.assign(new FakeNode('destination-stream'), { stream: { getAudioTracks: () => [track] } }));
  }

  oscillators(): FakeOscillator[] {
    return this.nodes.filter((n): n is FakeOscillator => n instanceof FakeOscillator);
  }
}

class FakeMediaStream {
  constructor(readonly tracks: unknown[] = []) {}
}

/** Puts the fakes in place of the browser's audio classes and media devices. */
export function install(devices: () => Promise<Partial<MediaDeviceInfo>[]> = async () => []): void {
  FakeAudioContext.created.length = 0;
  FakeAudioContext.initialState = 'running';
  vi.stubGlobal('AudioContext', FakeAudioContext);
  vi.stubGlobal('MediaStream', FakeMediaStream);
  vi.stubGlobal('navigator', { mediaDevices: { enumerateDevices: devices } });
}

/** The newest audio context the client created. */
export function lastContext(): FakeAudioContext {
  const context = FakeAudioContext.created.at(-1);
  if (!context) throw new Error('no audio context was created');
  return context;
}
