import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PartyData, PartyFriend } from '../account/types';
import type { KillfeedItem, MyDinoData } from '../account/gameApi';
import { readVoiceOverlayState, type VoiceOverlayState } from '../voice/voiceSession';
import { parseCalibration, parseLandmarks, worldToMapPixels, zoneCircleRadiiPixels, type MapProjection } from './mapGeometry';
import { bigmapLabels, mapRotation, mapViewFrame, minimapRaster, pinClasses, placePin } from './mapView';
import { dragMove, dragScale, wheelSpan } from './overlayEdit';
import { defaultOverlayWidgets } from './overlayConfig';
import {
  ageText,
  causeText,
  hudRecord,
  killfeedRows,
  partyHealthColor,
  partyRow,
  partyRows,
  percent,
  portraitUrl,
  primeBadge,
  rowMarks,
  stageLabel,
  voiceWidgetState
} from './widgetModel';

const shipped = (name: string): unknown => JSON.parse(readFileSync(new URL(`../../static/map/${name}`, import.meta.url), 'utf8'));
const P = parseCalibration(shipped('calibration.json')) as MapProjection;

afterEach(() => vi.unstubAllGlobals());

describe('status record', () => {
  it.each([
    [0.5, 50],
    [1.0, 100],
    [1.5, 2],
    [250, 100],
    [-3, 0],
    [undefined, 7],
    [Number.NaN, 7]
  ])('percent(%s) is %d', (value, expected) => {
    expect(percent(value, 7)).toBe(expected);
  });

  it.each([
    [{ required: 0, total: 0, completed: 3 }, '3/5'],
    [{ required: 0, total: 0, completed: 5 }, '5/10 ✓'],
    [{ required: 3, total: 2, completed: 4 }, '4/3 ✓'],
    [{ isElder: true, completed: 0 }, 'PRIME'],
    [{}, '0/5'],
    [null, null]
  ])('prime badge of %j is %s', (prime, badge) => {
    expect(primeBadge(prime as MyDinoData['prime'])).toBe(badge);
  });

  it.each([
    [75, 'โตเต็มวัย'],
    [74.9, 'วัยรุ่น'],
    [45, 'วัยรุ่น'],
    [20, 'วัยเด็ก'],
    [19.9, 'แรกเกิด']
  ])('stage at %d is %s', (growth, label) => {
    expect(stageLabel(growth)).toBe(label);
  });

  it('shows a preview without a dinosaur and prefers the dino answer to the live record', () => {
    expect(hudRecord(null, null, null, true)).toMatchObject({ isPreview: true, species: 'Tyrannosaurus', stageLabel: 'ตัวอย่างจัดวาง', primeBadge: '5/5 ✓' });
    expect(hudRecord(null, null, null, false).stageLabel).toBe('รอเกิดตัวละครในเกม');
    const dino = {
      hasDino: true,
      species: 'Stegosaurus',
      female: true,
      growthPct: 51.26,
      vitals: { health: { pct: 40.4 }, stamina: {}, hunger: { pct: 10 }, thirst: {}, blood: { pct: 66.6 } },
      nutrition: { carb: { pct: 12.2 }, protein: {}, lipid: { pct: 3 } },
      prime: null
    } as unknown as MyDinoData;
    expect(hudRecord({ species: 'Allosaurus', hp: 0.5, stamina: 1.5 }, dino, null, false)).toMatchObject({
      isPreview: false, species: 'Allosaurus', growthPct: 51.3, stageLabel: 'วัยรุ่น', female: true,
      hp: 40, stam: 2, food: 10, water: 100, blood: 67, carbs: 12, proteins: 0, lipids: 3
    });
  });
});

describe('kill feed', () => {
  const items: KillfeedItem[] = [
    { seq: 1, kind: 'pvp', unixTs: 1000, killerSteam: 'A', victimSteam: 'B' },
    { seq: 2, kind: 'natural', unixTs: 900, victimSteam: '', cause: 'Bleeding' },
    { seq: 3, kind: 'pvp', unixTs: 990, killerSteam: 'C', victimSteam: 'A' }
  ];
  it.each([
    [{ mode: 'all', maxItems: 5, autoHideSec: 0, editMode: false, now: 1010 }, [3, 2, 1]],
    [{ mode: 'pvp', maxItems: 5, autoHideSec: 0, editMode: false, now: 1010 }, [3, 1]],
    [{ mode: 'all', maxItems: 2, autoHideSec: 0, editMode: false, now: 1010 }, [3, 2]],
    [{ mode: 'all', maxItems: 5, autoHideSec: 15, editMode: false, now: 1010 }, [1]],
    [{ mode: 'all', maxItems: 5, autoHideSec: 15, editMode: true, now: 1010 }, [3, 2, 1]]
  ] as const)('rows for %j', (options, seqs) => {
    expect(killfeedRows(items, options).map((i) => i.seq)).toEqual(seqs);
  });

  const feed = (seqs: number[]): KillfeedItem[] => seqs.map((seq) => ({ seq, kind: 'natural', unixTs: 5000 + seq * 20 }));
  it.each([
    ['oldest first', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]],
    ['newest first', [12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1]],
    ['mixed', [7, 12, 1, 9, 3, 11, 5, 10, 2, 8, 4, 6]]
  ])('an answer %s shows the five newest kills, newest first', (_, seqs) => {
    const rows = killfeedRows(feed(seqs), { mode: 'all', maxItems: 5, autoHideSec: 0, editMode: false, now: 6000 });
    expect(rows.map((i) => i.seq)).toEqual([12, 11, 10, 9, 8]);
  });

  it('orders rows without seq by their time', () => {
    const rows = killfeedRows(
      [{ unixTs: 100, kind: 'natural' }, { unixTs: 300, kind: 'natural' }, { unixTs: 200, kind: 'natural' }],
      { mode: 'all', maxItems: 5, autoHideSec: 0, editMode: false, now: 400 }
    );
    expect(rows.map((i) => i.unixTs)).toEqual([300, 200, 100]);
  });

  it('hides a pvp feed of natural deaths outside edit mode', () => {
    expect(killfeedRows([items[1]], { mode: 'pvp', maxItems: 5, autoHideSec: 0, editMode: false, now: 1000 })).toEqual([]);
  });

  it.each([
    [5, 'เมื่อสักครู่'],
    [10, '10 วิ'],
    [59, '59 วิ'],
    [125, '2 นาที'],
    [7300, '2 ชม.'],
    [-20, 'เมื่อสักครู่']
  ])('a row %d s old reads %s', (age, text) => {
    expect(ageText(10_000, 10_000 - age)).toBe(text);
  });

  it.each([
    ['Natural death', 'ตายตามธรรมชาติ / คำสั่ง'],
    ['Bleeding', 'เสียเลือดมาก'],
    ['FallDamage', 'ตกจากที่สูง'],
    ['Starvation', 'ขาดอาหาร'],
    ['Dehydration', 'ขาดน้ำ'],
    ['Thirst', 'ขาดน้ำ'],
    ['Drowned', 'จมน้ำ'],
    ['NoOxygen', 'จมน้ำ'],
    ['Lava', 'Lava'],
    ['', 'เสียชีวิต']
  ])('cause %j reads %s', (cause, text) => {
    expect(causeText(cause)).toBe(text);
  });

  it.each([
    [{ killerSteam: 'me', victimSteam: 'x' }, 'me', ['me-kill']],
    [{ killerSteam: 'x', victimSteam: 'me' }, 'me', ['me-died']],
    [{ killerSteam: 'f1', victimSteam: 'x' }, 'me', ['friend-hit']],
    [{ killerSteam: 'me', victimSteam: 'f1' }, 'me', ['me-kill']],
    [{ killerSteam: '', victimSteam: '' }, '', []],
    [{ victimSteam: '' }, '', []]
  ])('marks of %j for %j', (item, self, marks) => {
    expect(rowMarks(item, self, new Set(['f1']))).toEqual(marks);
  });
});

describe('party rows', () => {
  it.each([
    [{ arrowDeg: 37.6, relativeBearingDeg: 10, distanceM: 64 }, 38],
    [{ relativeBearingDeg: 10.4, compassBearingDeg: 200 }, 10],
    [{ compassBearingDeg: 199.5 }, 200],
    [{}, null]
  ])('arrow of %j is %s', (navigation, arrow) => {
    expect(partyRow({ navigation } as PartyFriend, 'id:a').arrowDeg).toBe(arrow);
  });

  it.each([
    [null, '#a78bfa'],
    [65, '#4ade80'],
    [64, '#fbbf24'],
    [32, '#fbbf24'],
    [31, '#ef4444']
  ])('health %s is %s', (health, colour) => {
    expect(partyHealthColor(health)).toBe(colour);
  });

  it('a friend without dino data has no species', () => {
    expect(partyRow({ name: 'X', online: true } as PartyFriend, 'id:a')).toMatchObject({ species: null, healthPct: null, distanceM: null });
  });

  it('keys every online friend uniquely, whatever SteamIDs the server repeats or leaves out', () => {
    const friends = [{ steamId: 'a' }, { steamId: 'a' }, {}, { steamId: '' }, { steamId: 'b', online: false }].map((f) => ({ online: true, ...f }));
    const rows = partyRows({ friends } as unknown as PartyData, false);
    expect(rows.map((r) => r.key)).toEqual(['id:a', 'at:1', 'at:2', 'at:3']);
  });

  it('encodes the species as one path segment', () => {
    expect(portraitUrl('../../evil?x=1#y')).toMatch(/\/dinos\/..%2F..%2Fevil%3Fx%3D1%23y\.webp$/);
    expect(portraitUrl('')).toBeNull();
  });
});

describe('voice widget', () => {
  const v = (s: Partial<VoiceOverlayState>): VoiceOverlayState => ({ conn: 'idle', pttHeld: false, pttKey: 'KeyN', micPublishing: false, micError: null, ts: 0, ...s });
  it.each([
    [v({ micError: 'x', conn: 'live', pttHeld: true }), true, false, ['err', 'ไมค์ขัดข้อง', 'เช็คสิทธิ์ไมค์ในแอป']],
    [v({ conn: 'live', pttHeld: true }), true, false, ['speaking', 'กำลังพูด', 'กำลังส่งเสียงไมโครโฟน']],
    [v({ conn: 'live' }), true, false, ['ready', 'ปิดไมค์ • พร้อมพูด', 'กดค้าง [N] เพื่อพูด']],
    [v({ conn: 'live' }), false, false, ['ready', 'ปิดไมค์ • พร้อมพูด', 'เชื่อมต่อห้องเสียงแล้ว']],
    [v({ conn: 'joining' }), true, false, ['joining', 'กำลังเชื่อมเสียง...', 'กำลังเข้าห้องเสียงรอบตัว']],
    [v({ pttKey: 'Mouse3' }), true, false, ['idle', 'รอเชื่อมต่อเสียง', 'กดค้าง [เมาส์ข้าง 1] เพื่อพูดในเกม']],
    [v({ pttKey: '' }), true, true, ['idle', 'ปิดไมค์ • พร้อมพูด', 'กดค้าง [N] เพื่อพูดในเกม']]
  ])('%j (key shown %s, editing %s)', (state, showKey, editing, [tone, title, sub]) => {
    expect(voiceWidgetState(state, showKey, editing)).toMatchObject({ tone, title, sub });
  });

  it('reads the published state with the stored push-to-talk key', () => {
    const data = new Map<string, string>([
      ['zoravin.voice.overlay_state', JSON.stringify({ conn: 'live', pttHeld: 1, pttKey: 'KeyQ', micPublishing: true, micError: 5, ts: 9 })],
      ['zoravin.voice.pttKey', 'Mouse4']
    ]);
    vi.stubGlobal('localStorage', { getItem: (k: string) => data.get(k) ?? null });
    expect(readVoiceOverlayState()).toEqual({ conn: 'live', pttHeld: false, pttKey: 'Mouse4', micPublishing: true, micError: null, ts: 9 });
    data.set('zoravin.voice.overlay_state', '{bad');
    data.delete('zoravin.voice.pttKey');
    expect(readVoiceOverlayState()).toEqual({ conn: 'idle', pttHeld: false, pttKey: 'KeyN', micPublishing: false, micError: null, ts: 0 });
  });
});

describe('map view', () => {
  const lens = { lw: 200, lh: 200 };
  const own = { x: 0, y: 0 };
  const frame = (rotation = 0, l = lens, span = 1100) => mapViewFrame(P, own, span, l, rotation);

  it('covers the span across the lens', () => {
    const f = frame();
    expect(f.r).toBeCloseTo(1100 / 2 / 1.425641, 3);
    expect(f.scaleK).toBeCloseTo(200 / (2 * f.r), 9);
    expect(f.tx + f.cx * f.scaleK).toBeCloseTo(100, 9);
  });

  it('holds a friend far east at the circle rim, the box edge, and turns it with the map', () => {
    const east = worldToMapPixels({ x: 0, y: 200000 }, P); // map-frame y grows east
    const circle = placePin('minimap', 'circle', frame(), east);
    expect(circle.clamped).toBe(true);
    expect(circle.angleDeg).toBeCloseTo(90, 6);
    expect(Math.hypot(circle.px - 100, circle.py - 100)).toBeCloseTo(86, 6);
    const box = placePin('minimap', 'rounded', frame(), east);
    expect([box.px, box.py]).toEqual([186, 100]);
    expect(pinClasses('minimap', box)).toEqual(['clamped', 'near-right']);
    const turned = placePin('minimap', 'circle', frame(mapRotation(true, 90)), east);
    expect(turned.angleDeg).toBeCloseTo(0, 6);
    expect(turned.py).toBeCloseTo(14, 6);
    expect(mapRotation(false, 90)).toBe(0);
    expect(mapRotation(true, null)).toBe(0);
  });

  it('chooses the large raster only when the screen density asks for it', () => {
    expect(minimapRaster(7800, 0.2, 1)).toBe('map/gateway-1950.webp');
    expect(minimapRaster(7800, 0.2, 1.5)).toBe('map/gateway-3900.webp');
  });

  it('labels Regions only beyond 9000 m and keeps one label per cell', () => {
    const landmarks = parseLandmarks(shipped('landmarks.json'));
    const wide = bigmapLabels(landmarks, P, mapViewFrame(P, null, 10000, { lw: 900, lh: 900 }, 0), 10000);
    expect(wide.length).toBeGreaterThan(5);
    expect(wide.every((l) => l.major)).toBe(true);
    const near = [
      { name: 'First', kind: 'Region' as const, x: -62000 + 3000, y: 45000 + 80000 },
      { name: 'Second', kind: 'Region' as const, x: -62000 + 3000, y: 45000 + 85000 }
    ];
    // both land in one 98 × 24 px cell of a 4200 m view
    const labels = bigmapLabels(near, P, mapViewFrame(P, { x: -62000, y: 45000 }, 4200, { lw: 540, lh: 498 }, 0), 4200);
    expect(labels.map((l) => l.name)).toEqual(['First']);
  });

  it('gives circle zones their pixel radii', () => {
    expect(zoneCircleRadiiPixels(88.9, -88.9, P).ry).toBeCloseTo((88900 * 7817) / 1116000, 6);
  });
});

describe('edit mode arithmetic', () => {
  const layout = defaultOverlayWidgets().minimap;
  const viewport = { width: 1920, height: 1080 };
  it('snaps a move to the centre with its guide, and near the left margin to 1.6', () => {
    const wPct = (216 / 1920) * 100;
    const centred = dragMove({ xPct: 40, yPct: 10 }, layout, ((100 - wPct) / 2 - 40 + 0.5) * 19.2, 0, viewport);
    expect(centred.xPct).toBe(Math.round(((100 - wPct) / 2) * 100) / 100);
    expect(centred.guides.vertical).toBe(50);
    const left = dragMove({ xPct: 10, yPct: 10 }, layout, -8 * 19.2, 0, viewport);
    expect([left.xPct, left.guides.vertical]).toEqual([1.6, 1.6]);
    const free = dragMove({ xPct: 10, yPct: 10 }, layout, 96, 0, viewport);
    expect([free.xPct, free.guides.vertical, free.guides.horizontal]).toEqual([15, null, null]);
  });

  it.each([
    [100, 100, 50, 146],
    [100, -1000, 0, 55],
    [170, 100, 100, 175]
  ])('scale drag from %d by (%d, %d) px gives %d', (start, dx, dy, scale) => {
    expect(dragScale(start, dx, dy)).toBe(scale);
  });

  it.each([
    ['minimap', 1100, -1, 902],
    ['minimap', 4500, 1, 5000],
    ['minimap', 260, -1, 250],
    ['bigmap', 4200, 1, 5124],
    ['bigmap', 1100, -1, 1000]
  ] as const)('wheel over the %s at %d m (delta %d) gives %d m', (kind, span, delta, next) => {
    expect(wheelSpan(kind, span, delta)).toBe(next);
  });
});
