import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { LiveMe, PartyData } from '../account/types';
import type { MyDinoData } from '../account/gameApi';
import { parseCalibration, parseLandmarks, type MapProjection } from './mapGeometry';
import { guardedPoll, nearestPlace, nextHeading, overlayProfileId, ownPosition, sameData, voiceStateFromEvent } from './overlayData';

const shipped = (name: string): unknown => JSON.parse(readFileSync(new URL(`../../static/map/${name}`, import.meta.url), 'utf8'));
const P = parseCalibration(shipped('calibration.json')) as MapProjection;

describe('own position', () => {
  const dino = { position: { x: 10, y: 20, z: 3, yaw: 45 } } as unknown as MyDinoData;
  const party = { me: { mapPosition: { x: 7, y: 8, z: 0, yaw: null } } } as unknown as PartyData;
  it.each([
    ['the live record first', { x: 1, y: 2 }, dino, party, { x: 1, y: 2, z: 0, yaw: null }],
    ['the dino answer without "me"', null, dino, party, { x: 10, y: 20, z: 3, yaw: 45 }],
    ['the party last', null, null, party, { x: 7, y: 8, z: 0, yaw: null }],
    ['no marker for a position that is not finite', { x: Number.NaN, y: 2 }, { position: { x: 1, y: Infinity } }, null, null],
    ['no marker for text coordinates', { x: '1', y: '2' }, null, null, null]
  ])('%s', (_name, me, d, p, expected) => {
    expect(ownPosition(me as LiveMe | null, d as MyDinoData | null, p as PartyData | null)).toEqual(expected);
  });
});

describe('heading', () => {
  it.each([
    ['yaw wins', 30, { x: 0, y: 0 }, { x: 0, y: 150 }, -90, 0],
    ['a short move keeps the heading', 30, { x: 0, y: 0 }, { x: 0, y: 150 }, null, 30],
    ['a long move sets it', 30, { x: 0, y: 0 }, { x: 0, y: 250 }, null, 90],
    ['no previous point keeps it', null, null, { x: 0, y: 250 }, null, null]
  ])('%s', (_name, heading, previous, current, yaw, expected) => {
    const h = nextHeading(heading, previous, current, yaw, P);
    if (expected === null) expect(h).toBeNull();
    else expect(h).toBeCloseTo(expected, 9);
  });
});

describe('nearest place and profile', () => {
  it('takes the nearest Region or Landmark with its direction', () => {
    const landmarks = parseLandmarks(shipped('landmarks.json'));
    expect(nearestPlace({ x: -48000, y: 71000 }, P, landmarks)).toEqual({ name: 'Central Jungle', distanceM: 10, direction: 'N' });
    expect(nearestPlace(null, P, landmarks)).toBeNull();
  });

  it.each([
    [{ id: '76561198000000009', name: 'A', avatar: 'x' }, '76561198000000003.abc', '76561198000000009'],
    [null, '76561198000000003.abc', '76561198000000003'],
    [null, 'not-a-steam-token', ''],
    [null, null, '']
  ])('profile %j with token %j is %j', (profile, token, id) => {
    expect(overlayProfileId(profile, token)).toBe(id);
  });
});

describe('polls and events', () => {
  it('skips a poll while the previous one runs', async () => {
    let runs = 0;
    let release: () => void = () => {};
    const poll = guardedPoll(() => {
      runs++;
      return new Promise<void>((r) => (release = r));
    });
    const first = poll();
    await poll();
    await poll();
    expect(runs).toBe(1);
    release();
    await first;
    void poll();
    expect(runs).toBe(2);
  });

  it.each([
    [{ x: 1, y: [2, 3] }, { x: 1, y: [2, 3] }, true],
    [{ x: 1, y: [2, 3] }, { x: 1, y: [2, 4] }, false],
    [null, null, true],
    [null, { x: 1 }, false],
    [[], [], true]
  ])('answers %j and %j hold the same data: %j', (a, b, same) => {
    expect(sameData(a, b)).toBe(same);
  });

  it('reads a voice event payload', () => {
    expect(voiceStateFromEvent({}, 'KeyN')).toBeNull();
    expect(voiceStateFromEvent('x', 'KeyN')).toBeNull();
    expect(voiceStateFromEvent({ conn: 'live', pttHeld: true, pttKey: '', micError: 3, ts: 5 }, 'KeyB')).toEqual({
      conn: 'live', pttHeld: true, pttKey: 'KeyB', micPublishing: false, micError: null, ts: 5
    });
  });
});
