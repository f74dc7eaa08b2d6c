import { describe, expect, it } from 'vitest';
import { parseCalibration, worldToMapPixels } from './mapGeometry';
import {
  BUTTON_STEP,
  clampPan,
  clickToWorld,
  defaultMapPrefs,
  hitsWaypoint,
  liftTags,
  loadWorldMapFiles,
  markerFactor,
  pictureFor,
  placeLabels,
  readMapPrefs,
  readWaypoint,
  sanctuaryLabel,
  viewOffset,
  zoomBy
} from './worldMap';

const p = parseCalibration({
  world_bounds: { min_x: -607000, max_x: 509000, min_y: -505000, max_y: 607000 },
  image: { width: 7800, height: 7817 },
  swap_axes: true
})!;
const view = { vw: 1000, vh: 600 };

describe('map preferences', () => {
  const d = defaultMapPrefs();
  it.each([
    ['missing', null, d],
    ['unreadable', '{', d],
    ['not an object', '[1]', d],
    ['zoom 12', '{"zoom":12}', { ...d, zoom: 8 }],
    ['zoom 0.2', '{"zoom":0.2}', { ...d, zoom: 1 }],
    ['zoom text', '{"zoom":"3"}', d],
    ['labelMode none', '{"labelMode":"none"}', d],
    ['labelMode all', '{"labelMode":"all"}', { ...d, labelMode: 'all' }],
    ['zoneOn without plant', '{"zoneOn":{"sanctuary":false}}', { ...d, zoneOn: { sanctuary: false, migration: true, plant: false } }],
    ['zoneOn not an object', '{"zoneOn":true}', d],
    ['pan and flags', '{"panX":-40,"panY":"x","follow":false,"firstPanDone":true,"showMud":0}', { ...d, panX: -40, follow: false, firstPanDone: true }]
  ])('%s', (_n, raw, want) => expect(readMapPrefs(raw)).toEqual(want));

  it('reads a waypoint only with finite numbers', () => {
    expect(readWaypoint('{"x":1,"y":-2}')).toEqual({ x: 1, y: -2 });
    for (const raw of [null, '{"x":1}', '{"x":"1","y":2}', 'nope', '{"x":1e999,"y":0}']) expect(readWaypoint(raw)).toBeNull();
  });
});

describe('view transform', () => {
  const k = 0.2;
  const prefs = { ...defaultMapPrefs(), panX: 5000, panY: -99999, firstPanDone: true };
  const own = { pixel: { x: 3000, y: 2000 }, inside: true };
  it.each([
    ['focused friend first', { focus: { pixel: { x: 100, y: 100 }, onMap: true }, own }, { x: 480, y: 280 }],
    ['off-map focus falls to follow', { focus: { pixel: { x: 1, y: 1 }, onMap: false }, own }, { x: -100, y: -100 }],
    ['own marker outside falls to the clamped pan', { focus: null, own: { ...own, inside: false } }, { x: 80, y: 600 - 7817 * k - 48 }],
    ['no pan yet: centred', { focus: null, own: null, prefs: { ...prefs, firstPanDone: false } }, { x: (1000 - 7800 * k) / 2, y: (600 - 7817 * k) / 2 }]
  ])('%s', (_n, o, want) => {
    const got = viewOffset({ view, p, k, prefs, ...o });
    expect(got.x).toBeCloseTo(want.x, 6);
    expect(got.y).toBeCloseTo(want.y, 6);
  });

  it('clamps a pan with 8 % margins of at least 24 px', () => {
    expect(clampPan(-1e6, -1e6, { vw: 200, vh: 200 }, p, 0.1)).toEqual({ x: 200 - 780 - 24, y: 200 - 781.7 - 24 });
    expect(clampPan(1e6, 1e6, view, p, 0.1)).toEqual({ x: 80, y: 48 });
  });

  it.each([
    ['+ from 1.25', 1.25, BUTTON_STEP, 1.6875],
    ['− from 1', 1, 1 / BUTTON_STEP, 1],
    ['+ capped at 8', 7, BUTTON_STEP, 8]
  ])('zoom %s', (_n, zoom, factor, want) => expect(zoomBy({ zoom, factor, held: true, offset: null, view: null }).zoom).toBeCloseTo(want, 10));

  it('keeps the view centre on the same map point when zooming free', () => {
    const offset = { x: -300, y: -200 };
    const { zoom, pan } = zoomBy({ zoom: 2, factor: 1.5, held: false, offset, view });
    const before = { x: (500 - offset.x) / 2, y: (300 - offset.y) / 2 };
    expect({ x: (500 - pan!.x) / zoom, y: (300 - pan!.y) / zoom }).toEqual(before);
    expect(zoomBy({ zoom: 2, factor: 1.5, held: true, offset, view }).pan).toBeNull();
  });

  it.each([
    [null, 1, 'gateway-1950.webp'],
    [0.1, 1, 'gateway-1170.webp'],
    [0.1, 2, 'gateway-1950.webp'],
    [0.2, 2, 'gateway-3900.webp'],
    [0.5, 1, 'gateway-3900.webp'],
    [0.5, 2, 'gateway.webp'],
    [2, 1, 'gateway.webp']
  ])('scale %s at pixel ratio %s loads %s', (k, dpr, want) => expect(pictureFor(7800, k, dpr)).toBe(want));

  it('grows markers slowly with zoom', () => {
    expect(markerFactor(0.5)).toBe(1);
    expect(markerFactor(4) * 4).toBeCloseTo(4 ** 0.28, 10);
  });
});

describe('waypoint clicks and tags', () => {
  it.each([
    ['10 px left', -10, 0, true],
    ['on the tag', 60, -50, true],
    ['below the pin', 0, 30, false],
    ['100 px away', 100, 0, false]
  ])('%s', (_n, dx, dy, hit) => expect(hitsWaypoint(dx, dy)).toBe(hit));

  it('turns a click into a world point inside the picture only', () => {
    const k = 0.1;
    const offset = { x: 10, y: 20 };
    const world = { x: -49000, y: 71000 };
    const px = worldToMapPixels(world, p);
    const back = clickToWorld({ x: offset.x + px.x * k, y: offset.y + px.y * k }, offset, k, p)!;
    expect(back.x).toBeCloseTo(world.x, 3);
    expect(back.y).toBeCloseTo(world.y, 3);
    expect(clickToWorld({ x: 5, y: 5 }, offset, k, p)).toBeNull();
  });

  it.each([
    ['same height 10 px apart', [{ x: 0, y: 100 }, { x: 10, y: 100 }], [0, 40]],
    ['10 px lower', [{ x: 0, y: 100 }, { x: 10, y: 110 }], [0, 80]],
    ['far apart', [{ x: 0, y: 100 }, { x: 300, y: 100 }], [0, 0]],
    ['focused drawn first stays put', [{ x: 0, y: 100 }, { x: 0, y: 100 }, { x: 0, y: 100 }], [0, 40, 80]]
  ])('lifts tags: %s', (_n, pts, want) => expect(liftTags(pts)).toEqual(want));

  it.each([
    ['67', 1, 'Sanctuary 01 (การโตไม่เกิน 40%)'],
    ['73', 7, 'Sanctuary 07 (การโตไม่เกิน 40%)'],
    ['90', 8, 'Sanctuary 08 (การโตไม่เกิน 40%)'],
    ['x', 12, 'Sanctuary 12 (การโตไม่เกิน 40%)']
  ])('sanctuary %s', (ref, pos, want) => expect(sanctuaryLabel(ref, pos)).toBe(want));

  it('places one label per cell, Regions first, away from edges and sanctuary labels', () => {
    const at: Record<string, { x: number; y: number }> = {
      A: { x: 200, y: 100 }, B: { x: 210, y: 104 }, C: { x: 10, y: 100 }, D: { x: 500, y: 300 }, E: { x: 700, y: 300 }
    };
    const landmarks = [
      { name: 'B', kind: 'Site' as const, x: 0, y: 0 },
      { name: 'A', kind: 'Region' as const, x: 0, y: 0 },
      { name: 'C', kind: 'Site' as const, x: 0, y: 0 },
      { name: 'D', kind: 'Site' as const, x: 0, y: 0 },
      { name: 'E', kind: 'Site' as const, x: 0, y: 0 }
    ];
    const labels = placeLabels({ landmarks, mode: 'all', view, toScreen: (l) => ({ ...at[l.name], inside: true }), sanctuary: [{ x: 560, y: 310 }] });
    expect(labels.map((l) => [l.text, l.major])).toEqual([['A', true], ['E', false]]);
    expect(placeLabels({ landmarks, mode: 'off', view, toScreen: (l) => ({ ...at[l.name], inside: true }), sanctuary: [] })).toEqual([]);
  });
});

describe('map files', () => {
  const files: Record<string, unknown> = {
    'calibration.json': { world_bounds: { min_x: 0, max_x: 1, min_y: 0, max_y: 1 }, image: { width: 10, height: 10 } },
    'landmarks.json': { items: [] }
  };
  const fake = (status: Record<string, number>) =>
    (async (url: string) => {
      const name = url.split('/').pop()!;
      const code = status[name] ?? (files[name] ? 200 : 404);
      return new Response(JSON.stringify(files[name] ?? {}), { status: code });
    }) as typeof fetch;
  it.each([
    ['calibration 404', { 'calibration.json': 404 }, 'calibration 404'],
    ['landmarks 500', { 'landmarks.json': 500 }, 'landmarks 500']
  ])('%s', async (_n, status, error) => expect(await loadWorldMapFiles('', fake(status))).toEqual({ error }));
  it('leaves failed list files empty', async () => {
    const r = await loadWorldMapFiles('', fake({}));
    expect('data' in r && [r.data.zones, r.data.mud, r.data.salt]).toEqual([[], [], []]);
  });
  it('names a network failure', async () => {
    expect(await loadWorldMapFiles('', (async () => { throw new TypeError(''); }) as typeof fetch)).toEqual({ error: 'โหลดข้อมูลแผนที่ไม่สำเร็จ' });
  });
});
