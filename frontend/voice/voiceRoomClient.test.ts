// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MicGainProcessor,
  SerialQueue,
  VoiceRoomClient,
  applySpeakerMix,
  clampMicGain,
  describeMicError,
  diffSubscriptions,
  needsProcessorAttach,
  voiceServerUrl,
  type NearbyVoice,
  type RemoteSpeaker,
  type VoiceConnState,
  type VoiceTokenReply
} from './voiceRoomClient';
import { FakeAudioContext, FakeAudioParam, FakeNode, install, lastContext } from './testing/fakeAudio';
import { FakeRemoteTrack, FakeRoom, type FakeRoomBehaviour } from './testing/fakeRoom';

const BLOCKED = ' (ถูกบล็อกสิทธิ์ไมโครโฟนใน Windows)';
const NO_TOKEN = 'ไม่ได้รับ Token ห้องเสียงจากเซิร์ฟเวอร์';
const REPLY: VoiceTokenReply = { token: 'room-token', url: 'wss://voice.example', room: 'zoravin' };
const mic = (deviceId: string) => ({ kind: 'audioinput' as const, deviceId, label: deviceId });

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function speakerOf(gainTrack = new FakeRemoteTrack()) {
  const context = new FakeAudioContext();
  context.currentTime = 2;
  const panner = context.createStereoPanner();
  const speaker = { panner, element: {} as HTMLMediaElement, track: gainTrack } as unknown as RemoteSpeaker;
  return { speaker, context, pan: panner.pan, track: gainTrack };
}

describe('applySpeakerMix', () => {
  it.each([
    ['gain above 1 plays at full volume', { gain: 1.7, pan: 0 }, 1, 1, 0],
    ['a gain that is not a number plays silent', { gain: 'loud', pan: 0.3 }, 1, 0, 0.3],
    ['pan beyond left plays fully left', { gain: 0.5, pan: -3 }, 1, 0.5, -1],
    ['a missing pan centres the voice', { gain: 0.5 }, 1, 0.5, 0],
    ['output volume scales the gain', { gain: 0.8, pan: 1 }, 0.5, 0.4, 1],
    ['a non-finite output volume counts as 1', { gain: 0.6, pan: 0 }, Number.NaN, 0.6, 0]
  ])('%s', (_name, entry, output, volume, pan) => {
    const { speaker, context, pan: param, track } = speakerOf();
    applySpeakerMix(speaker, entry, context as unknown as AudioContext, 0.05, output);
    expect(track.volume).toBeCloseTo(volume, 10);
    expect(param.scheduled.at(-1)).toEqual({ method: 'setTargetAtTime', value: pan, time: 2, timeConstant: 0.05 });
  });
});

describe('diffSubscriptions', () => {
  it.each([
    ['duplicates collapse', [{ steam: 'a' }, { steam: 'a' }, { steam: 'b' }], [], ['a', 'b'], []],
    ['an empty frame drops everyone', [], ['a', 'b'], [], ['a', 'b']],
    ['an id that comes back is subscribed again', [{ steam: 'a' }, { steam: 'b' }], ['a'], ['b'], []],
    ['entries that cannot name a participant are skipped', [{ steam: 76561198000000000 }, { steam: '' }, {}, { steam: 'c' }], ['x'], ['c'], ['x']]
  ])('%s', (_name, nearby, have, subscribe, unsubscribe) => {
    expect(diffSubscriptions(nearby as NearbyVoice[], have)).toEqual({ subscribe, unsubscribe });
  });
});

describe('small helpers', () => {
  it.each([
    [5, 3],
    ['2', 1],
    [-1, 0],
    [Number.POSITIVE_INFINITY, 1],
    [1.5, 1.5]
  ])('clampMicGain(%s) = %s', (input, expected) => {
    expect(clampMicGain(input)).toBe(expected);
  });

  it('keeps a processor only when reuse is asked and it sits on this track', () => {
    for (const reuse of [false, true])
      for (const hasProcessor of [false, true])
        for (const processorAttached of [false, true])
          expect(needsProcessorAttach({ reuse, hasProcessor, processorAttached })).toBe(!(reuse && hasProcessor && processorAttached));
  });

  it('runs queued jobs in order, past a rejected one', async () => {
    const queue = new SerialQueue();
    const order: string[] = [];
    const slow = deferred();
    const first = queue.run(async () => {
      await slow.promise;
      order.push('first');
    });
    const second = queue.run(async () => {
      order.push('second');
      throw new Error('second failed');
    });
    const third = queue.run(() => {
      order.push('third');
      return 3;
    });
    slow.resolve();
    await first;
    await expect(second).rejects.toThrow('second failed');
    await expect(third).resolves.toBe(3);
    expect(order).toEqual(['first', 'second', 'third']);
  });

  it.each([
    ['wss://voice.example/rtc', true],
    ['ws://127.0.0.1:7880', true],
    ['ws://localhost:7880', true],
    ['ws://voice.example', false],
    ['https://voice.example', false],
    ['not a url', false],
    ['', false]
  ])('voice server url %s admitted: %s', (url, ok) => {
    expect(voiceServerUrl(url)).toBe(ok ? url : null);
  });
});

describe('describeMicError', () => {
  afterEach(() => vi.unstubAllGlobals());
  const devicesGiving = (list: Partial<MediaDeviceInfo>[] | Error) => () =>
    list instanceof Error ? Promise.reject(list) : Promise.resolve(list);

  it.each([
    ['NotAllowedError: no', [], 'NotAllowedError: no' + BLOCKED],
    ['Permission dismissed', [], 'Permission dismissed' + BLOCKED],
    ['access DENIED', [], 'access DENIED' + BLOCKED],
    ['NotFoundError: none', [], 'NotFoundError: none (ไม่พบอุปกรณ์ไมโครโฟน)'],
    ['Requested device not found', [mic('a'), mic('b'), { kind: 'audiooutput', deviceId: 'o' }], 'Requested device not found (พบไมโครโฟน 2 ตัวแต่ไม่สามารถเปิดได้)'],
    ['Requested device not found', new Error('enumeration failed'), 'Requested device not found (ไม่พบอุปกรณ์ไมโครโฟน)'],
    ['Could not start audio source', [], 'Could not start audio source']
  ])('%s', async (message, devices, expected) => {
    install(devicesGiving(devices as Partial<MediaDeviceInfo>[] | Error));
    expect(await describeMicError(new Error(message))).toBe(expected);
  });
});

// ---- The client against the fake room.

interface Harness {
  client: VoiceRoomClient;
  states: [VoiceConnState, string | undefined][];
  mics: [boolean, string | null][];
  devices: number;
  room(): FakeRoom;
}

function harness(behaviour: FakeRoomBehaviour = {}, devices: Partial<MediaDeviceInfo>[] = [mic('m1')]): Harness {
  install(async () => devices);
  FakeRoom.behaviour = behaviour;
  FakeRoom.created.length = 0;
  const h: Harness = {
    states: [],
    mics: [],
    devices: 0,
    client: new VoiceRoomClient(
      {
        onState: (state, detail) => h.states.push([state, detail]),
        onMic: (publishing, error) => h.mics.push([publishing, error]),
        onDevices: () => h.devices++
      },
      (options) => new FakeRoom(options)
    ),
    room: () => {
      const room = FakeRoom.created.at(-1);
      if (!room) throw new Error('no room was created');
      return room;
    }
  };
  return h;
}

async function joined(behaviour: FakeRoomBehaviour = {}): Promise<Harness> {
  const h = harness(behaviour);
  await h.client.join(async () => REPLY);
  expect(h.client.state).toBe('live');
  return h;
}

describe('VoiceRoomClient join', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('joins with the token, muted, with capture defaults, web-audio mixing and no automatic subscription', async () => {
    const h = harness();
    h.client.setPreferredDevices('mic-2', 'out-3');
    await h.client.join(async () => REPLY);
    const room = h.room();
    expect(lastContext().options).toEqual({ latencyHint: 'interactive' });
    expect(room.options.audioCaptureDefaults).toEqual({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    expect(room.options.webAudioMix.audioContext).toBe(lastContext());
    expect(room.connects).toEqual([{ url: REPLY.url, token: REPLY.token, options: { autoSubscribe: false } }]);
    expect(room.localParticipant.micCalls).toEqual([false]);
    expect(room.deviceSwitches).toEqual([
      { kind: 'audioinput', id: 'mic-2' },
      { kind: 'audiooutput', id: 'out-3' }
    ]);
    expect(h.states).toEqual([
      ['joining', undefined],
      ['live', undefined]
    ]);
    expect(h.mics).toEqual([[false, null]]);
    expect(h.devices).toBe(1);
  });

  it.each([
    ['a token failure', async () => Promise.reject(new Error('เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่')), 'เซสชันหมดอายุ กรุณาเข้าสู่ระบบใหม่'],
    ['no reply', async () => null, NO_TOKEN],
    ['no token', async () => ({ url: REPLY.url }) as VoiceTokenReply, NO_TOKEN],
    ['no url', async () => ({ token: 't' }) as VoiceTokenReply, NO_TOKEN],
    ['a url without TLS to another machine', async () => ({ token: 't', url: 'ws://voice.example' }), NO_TOKEN],
    ['an http url', async () => ({ token: 't', url: 'https://voice.example' }), NO_TOKEN]
  ])('ends with an error on %s and creates no room', async (_name, getToken, detail) => {
    const h = harness();
    await h.client.join(getToken);
    expect(h.states).toEqual([
      ['joining', undefined],
      ['error', detail]
    ]);
    expect(FakeRoom.created).toHaveLength(0);
  });

  it('reports a failed connection, then closes keeping the error', async () => {
    const h = harness({ connect: () => Promise.reject(new Error('could not establish signal connection')) });
    await h.client.join(async () => REPLY);
    expect(h.states).toEqual([
      ['joining', undefined],
      ['error', 'เชื่อมต่อไม่สำเร็จ: could not establish signal connection']
    ]);
    expect(h.client.state).toBe('error');
    expect(h.room().disconnects).toBe(1);
    expect(lastContext().state).toBe('closed');
    expect(h.mics).toEqual([[false, null]]);
    // a failed join does not block the next one
    FakeRoom.behaviour = {};
    await h.client.join(async () => REPLY);
    expect(h.client.state).toBe('live');
  });

  it('reports an audio context that cannot be made as a failed join instead of throwing', async () => {
    const h = harness();
    vi.stubGlobal('AudioContext', function () {
      throw new Error('no audio output');
    });
    await expect(h.client.join(async () => REPLY)).resolves.toBeUndefined();
    expect(h.states).toEqual([['error', 'เชื่อมต่อไม่สำเร็จ: no audio output']]);
    expect(FakeRoom.created).toHaveLength(0);
  });

  it('reports an error when the room does not say it is connected', async () => {
    const h = harness({ stateAfterConnect: 'reconnecting' });
    await h.client.join(async () => REPLY);
    expect(h.states.at(-1)).toEqual(['error', undefined]);
  });

  it('ignores failing device switches', async () => {
    const h = harness({ switchDevice: () => Promise.reject(new Error('no such device')) });
    h.client.setPreferredDevices('gone', 'gone-too');
    await h.client.join(async () => REPLY);
    expect(h.room().deviceSwitches).toHaveLength(2);
    expect(h.states.at(-1)).toEqual(['live', undefined]);
    expect(h.mics).toEqual([[false, null]]);
  });

  it('stays live with the microphone trouble as detail when muting at start fails', async () => {
    const h = harness({ microphone: () => Promise.reject(new Error('NotAllowedError: Permission denied')) });
    await h.client.join(async () => REPLY);
    const micError = 'NotAllowedError: Permission denied' + BLOCKED;
    expect(h.states.at(-1)).toEqual(['live', 'ไมค์มีปัญหา: ' + micError]);
    expect(h.client.micError).toBe(micError);
    expect(h.mics).toEqual([[false, micError]]);
    expect(h.devices).toBe(0);
  });

  it('ignores a second join while a room exists', async () => {
    const h = await joined();
    await h.client.join(async () => REPLY);
    expect(FakeRoom.created).toHaveLength(1);
  });

  it('a close while the token is awaited ends the join: no room, no later state', async () => {
    const h = harness();
    const token = deferred<VoiceTokenReply>();
    const joining = h.client.join(() => token.promise);
    await tick();
    await h.client.close();
    token.resolve(REPLY);
    await joining;
    expect(FakeRoom.created).toHaveLength(0);
    expect(h.client.state).toBe('idle');
    expect(h.states).toEqual([
      ['joining', undefined],
      ['idle', undefined]
    ]);
    await h.client.join(async () => REPLY);
    expect(h.client.state).toBe('live');
  });

  it('a close while the room connects disconnects it and reports nothing more', async () => {
    const connecting = deferred();
    const h = harness({ connect: () => connecting.promise });
    const joining = h.client.join(async () => REPLY);
    await tick();
    const room = h.room();
    await h.client.close();
    connecting.resolve();
    await joining;
    expect(room.disconnects).toBe(1);
    expect(h.client.state).toBe('idle');
    expect(h.states.at(-1)).toEqual(['idle', undefined]);
    expect(room.localParticipant.micCalls).toEqual([]);
  });

  it('the room disconnecting removes every speaker and returns to idle', async () => {
    const h = await joined();
    const room = h.room();
    room.addParticipant('a');
    h.client.applyFrame([{ steam: 'a', gain: 1 }]);
    await tick();
    const track = room.remoteParticipants.get('a')!.trackPublications.get('audio')!.track!;
    expect(track.elements.size).toBe(1);
    room.drop();
    expect(track.elements.size).toBe(0);
    expect(h.client.state).toBe('idle');
    expect(lastContext().state).toBe('closed');
    h.client.applyFrame([{ steam: 'a', gain: 1 }]); // no room: nothing happens
  });
});

describe('VoiceRoomClient frames', () => {
  afterEach(() => vi.unstubAllGlobals());

  const track = (room: FakeRoom, id: string) => room.remoteParticipants.get(id)?.trackPublications.get('audio')?.track;
  const pub = (room: FakeRoom, id: string) => room.remoteParticipants.get(id)!.trackPublications.get('audio')!;

  it('subscribes the listed players, drops one who leaves in that frame and takes him back', async () => {
    const h = await joined();
    const room = h.room();
    room.addParticipant('a');
    room.addParticipant('b');
    const frame = [
      { steam: 'a', gain: 0.5, pan: -0.5 },
      { steam: 'b', gain: 0.25, pan: 0.5 }
    ];
    h.client.applyFrame(frame);
    await tick();
    expect(pub(room, 'a').subscribed && pub(room, 'b').subscribed).toBe(true);
    const trackB = track(room, 'b')!;
    const pannerB = trackB.plugins[0] as unknown as FakeNode & { pan: FakeAudioParam };
    expect(trackB.plugins).toHaveLength(1);
    expect(pannerB.kind).toBe('panner');

    h.client.applyFrame(frame);
    expect(track(room, 'a')!.volume).toBe(0.5);
    expect(trackB.volume).toBe(0.25);
    expect(pannerB.pan.target).toBe(0.5);

    h.client.applyFrame([frame[0]]);
    expect(pub(room, 'b').subscribed).toBe(false);
    expect(pannerB.disconnected).toBe(true);
    expect(trackB.elements.size).toBe(0);
    await tick();

    h.client.applyFrame(frame);
    expect(pub(room, 'b').subscribed).toBe(true);
    await tick();
    expect(track(room, 'b')!.elements.size).toBe(1);
  });

  it('tries a player who is not yet in the room again with the next frame', async () => {
    const h = await joined();
    const room = h.room();
    h.client.applyFrame([{ steam: 'late', gain: 1 }]);
    room.addParticipant('late');
    expect(pub(room, 'late').subscribed).toBe(false);
    h.client.applyFrame([{ steam: 'late', gain: 1 }]);
    expect(pub(room, 'late').subscribed).toBe(true);
  });

  it('removes a speaker whose track is unsubscribed or who leaves the room', async () => {
    const h = await joined();
    const room = h.room();
    room.addParticipant('a');
    room.addParticipant('b');
    h.client.applyFrame([{ steam: 'a' }, { steam: 'b' }]);
    await tick();
    const [trackA, trackB] = [track(room, 'a')!, track(room, 'b')!];
    pub(room, 'a').setSubscribed(false);
    await tick();
    room.removeParticipant('b');
    expect(trackA.elements.size + trackB.elements.size).toBe(0);
  });

  it('applies the output volume to every speaker at once', async () => {
    const h = await joined();
    const room = h.room();
    room.addParticipant('a');
    room.addParticipant('b');
    const frame = [
      { steam: 'a', gain: 0.8 },
      { steam: 'b', gain: 0.4 }
    ];
    h.client.applyFrame(frame);
    await tick();
    h.client.applyFrame(frame);
    h.client.setOutputVolume(0.5);
    expect([track(room, 'a')!.volume, track(room, 'b')!.volume]).toEqual([0.4, 0.2]);
    h.client.setOutputVolume('x');
    expect(track(room, 'a')!.volume).toBe(0.8);
  });
});

describe('VoiceRoomClient push-to-talk', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('a press and release faster than the microphone switch end with the microphone off', async () => {
    const switching = deferred();
    const h = await joined({ microphone: (on) => (on ? switching.promise : undefined) });
    const room = h.room();
    const down = h.client.pttDown();
    const up = h.client.pttUp();
    switching.resolve();
    await Promise.all([down, up]);
    expect(room.localParticipant.micCalls).toEqual([false, true, false]);
    expect(room.localParticipant.micEnabled).toBe(false);
    expect(h.client.micPublishing).toBe(false);
    expect(h.mics.at(-1)).toEqual([false, null]);
  });

  it('a blocked microphone fails the press, keeps the room live and is tried again next press', async () => {
    const h = await joined({ microphone: (on) => (on ? Promise.reject(new Error('Permission denied')) : undefined) });
    await h.client.pttDown();
    expect(h.client.micError).toBe('Permission denied' + BLOCKED);
    expect(h.mics.at(-1)).toEqual([false, 'Permission denied' + BLOCKED]);
    expect(h.client.micPublishing).toBe(false);
    expect(h.client.state).toBe('live');
    await h.client.pttUp();
    await h.client.pttDown();
    expect(h.room().localParticipant.micCalls.filter(Boolean)).toHaveLength(2);
  });

  it('without a room a press does nothing and reports no error', async () => {
    const h = harness();
    await h.client.pttDown();
    await h.client.pttUp();
    expect(h.mics).toEqual([]);
    expect(h.client.micError).toBeNull();
  });

  it('plays a rising cue on press and a falling one on release, none at cue volume 0', async () => {
    const h = await joined();
    const context = lastContext();
    context.currentTime = 10;
    await h.client.pttDown();
    await h.client.pttUp();
    const [press, release] = context.oscillators();
    expect(press.frequency.scheduled).toEqual([
      { method: 'setValueAtTime', value: 660, time: 10 },
      { method: 'linearRampToValueAtTime', value: 880, time: 10.06 }
    ]);
    expect(release.frequency.scheduled.map((s) => s.value)).toEqual([440, 330]);
    expect([press.startedAt, press.stoppedAt]).toEqual([10, 10.1]);
    const envelope = (press.outputs[0] as { gain: FakeAudioParam }).gain.scheduled;
    expect(envelope.map((s) => [s.method, s.value, s.time])).toEqual([
      ['setValueAtTime', 0, 10],
      ['linearRampToValueAtTime', 0.35 * 0.25, 10.01],
      ['exponentialRampToValueAtTime', 0.0001, 10.09]
    ]);
    h.client.setCueVolume(0);
    await h.client.pttDown();
    expect(context.oscillators()).toHaveLength(2);
  });

  it('puts the gain stage on the published microphone and moves its gain', async () => {
    const h = await joined();
    await h.client.setMicGain(2);
    await h.client.pttDown();
    const local = h.room().localParticipant.audioTrackPublications.get('microphone')!.track!;
    const processor = local.processor as MicGainProcessor;
    expect(processor.name).toBe('mic-gain');
    expect(processor.gain).toBe(2);
    await h.client.setMicGain(5);
    expect(processor.gain).toBe(3);
    const gainNode = lastContext().nodes.find((n) => (n.outputs[0] as FakeNode)?.kind === 'destination-stream') as FakeNode & { gain: FakeAudioParam };
    expect(gainNode.gain.scheduled.at(-1)).toMatchObject({ method: 'setTargetAtTime', value: 3, timeConstant: 0.02 });
    await h.client.pttUp();
    await h.client.pttDown();
    expect(local.processor).toBe(processor); // reused on the same track
  });

  it('reports a failed device switch once, without changing its own mic error', async () => {
    const h = await joined({ switchDevice: () => Promise.reject(new Error('busy')) });
    await h.client.selectDevice('audioinput', 'other');
    expect(h.mics.at(-1)).toEqual([false, 'สลับไมโครโฟนไม่สำเร็จ: busy']);
    await h.client.selectDevice('audiooutput', '');
    expect(h.room().deviceSwitches.at(-1)).toEqual({ kind: 'audiooutput', id: 'default' });
    expect(h.mics.at(-1)).toEqual([false, 'สลับลำโพงไม่สำเร็จ: busy']);
    expect(h.client.micError).toBeNull();
  });
});

describe('MicGainProcessor', () => {
  beforeEach(() => install());
  afterEach(() => vi.unstubAllGlobals());

  it('builds source → gain → destination and tears it down', async () => {
    const context = new FakeAudioContext();
    const processor = new MicGainProcessor('loud');
    expect(processor.gain).toBe(1);
    await processor.init({ track: {} as MediaStreamTrack, audioContext: context as unknown as AudioContext } as never);
    const [source, gain] = context.nodes;
    expect(source.outputs).toEqual([gain]);
    expect(processor.processedTrack?.readyState).toBe('live');
    const processed = processor.processedTrack!;
    await processor.destroy();
    expect(processed.readyState).toBe('ended');
    expect(source.disconnected && gain.disconnected).toBe(true);
    expect(processor.processedTrack).toBeUndefined();
  });
});
