// The map files the page ships: counts, order and shapes, and every item on the picture.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  isInsideMap,
  parseCalibration,
  parseLandmarks,
  parseMud,
  parseSalt,
  parseZones,
  worldToMapNorm,
  zoneToWorld,
  type MapProjection
} from './mapGeometry';

const raw = (name: string): { items: unknown[] } & Record<string, unknown> =>
  JSON.parse(readFileSync(new URL(`../../static/map/${name}`, import.meta.url), 'utf8'));
const P = parseCalibration(raw('calibration.json')) as MapProjection;
const landmarks = parseLandmarks(raw('landmarks.json'));
const zones = parseZones(raw('zones.json'));
const mud = parseMud(raw('mud.json'));
const salt = parseSalt(raw('salt.json'));

const runs = <T>(list: T[]): [T, number][] =>
  list.reduce<[T, number][]>((acc, v) => {
    const last = acc[acc.length - 1];
    if (last && last[0] === v) last[1]++;
    else acc.push([v, 1]);
    return acc;
  }, []);

describe('shipped map files', () => {
  it('calibrates the 7800 × 7817 picture with swapped axes', () => {
    expect(P).toEqual({
      world: { minX: -607000, maxX: 509000, minY: -505000, maxY: 607000 },
      image: { width: 7800, height: 7817 },
      swapAxes: true,
      invertX: false,
      invertY: false
    });
  });

  it('lists the 77 places grouped by kind in order, every one parsed', () => {
    expect(raw('landmarks.json').items).toHaveLength(77);
    expect(runs(landmarks.map((l) => l.kind))).toEqual([
      ['Region', 26],
      ['Landmark', 9],
      ['Site', 15],
      ['Tunnel', 2],
      ['Water', 25]
    ]);
    expect(new Set(landmarks.map((l) => l.name)).size).toBe(77);
    expect(landmarks[0]).toEqual({ name: 'Central Jungle', kind: 'Region', x: -49000, y: 71000 });
    expect(landmarks[26]).toEqual({ name: 'Central Dome (Hexagon)', kind: 'Landmark', x: 104000, y: -43000 });
    expect(landmarks[37]).toEqual({ name: 'Site E15 - Volcano Notrh', kind: 'Site', x: -333000, y: 246000 });
    expect(landmarks[76]).toEqual({ name: 'West Pond', kind: 'Water', x: 20000, y: -277000 });
  });

  it('lists 27 mud points (repeated names kept) and 23 salt rocks', () => {
    expect(mud).toHaveLength(27);
    expect(mud.filter((m) => m.name === 'Site I21 - WaterTreat')).toHaveLength(7);
    expect(mud[12]).toEqual({ name: 'Port', x: -276, y: 503 });
    expect(mud[13]).toEqual({ name: 'Port', x: -271.5, y: 504 });
    expect(salt).toHaveLength(23);
    expect(salt[16]).toEqual({ x: 73.6971, y: 55.6593 });
  });

  it('has 73 zones with the stated kinds, shapes, refs and examples', () => {
    expect(raw('zones.json').items).toHaveLength(73);
    expect(zones).toHaveLength(73);
    const count = (kind: string, shape: string) => zones.filter((z) => z.kind === kind && z.shape === shape).length;
    expect([count('sanctuary', 'poly'), count('sanctuary', 'circle')]).toEqual([6, 1]);
    expect([count('migration', 'poly'), count('migration', 'circle')]).toEqual([8, 4]);
    expect([count('plant', 'poly'), count('plant', 'circle')]).toEqual([25, 29]);
    expect(zones.map((z) => z.ref).sort()).toEqual(Array.from({ length: 73 }, (_, i) => String(i + 1).padStart(2, '0')));
    expect(zones.filter((z) => z.kind === 'sanctuary').map((z) => z.ref).sort()).toEqual(['67', '68', '69', '70', '71', '72', '73']);
    const mass = zones.filter((z) => z.mass);
    expect(mass).toHaveLength(5);
    expect(mass.every((z) => z.kind === 'migration')).toBe(true);
    expect(zones.find((z) => z.ref === '70')).toEqual({ kind: 'sanctuary', shape: 'circle', cx: -176.7, cy: 428.6, rx: 6.8, ry: 6.8, ref: '70' });
    expect(zones.find((z) => z.ref === '05')).toEqual({ kind: 'migration', shape: 'circle', cx: -358, cy: 354.6, rx: 88.9, ry: 88.9, ref: '05', mass: true });
    expect(String(raw('zones.json')._source && JSON.stringify(raw('zones.json')._source))).toMatch(/stand-in/);
  });

  it('closes every ring, 5 to 121 points and 697 in all, inside the stated ranges', () => {
    const rings = zones.flatMap((z) => (z.shape === 'poly' ? [z.pts] : []));
    for (const pts of rings) {
      expect(pts[pts.length - 1]).toEqual(pts[0]);
      expect(pts.length).toBeGreaterThanOrEqual(5);
      expect(pts.length).toBeLessThanOrEqual(121);
    }
    expect(rings.reduce((n, pts) => n + pts.length, 0)).toBe(697);
    expect(Math.min(...rings.map((r) => r.length))).toBe(5);
    expect(Math.max(...rings.map((r) => r.length))).toBe(121);
    const xs = zones.flatMap((z) => (z.shape === 'poly' ? z.pts.map((p) => p[0]) : [z.cx]));
    const ys = zones.flatMap((z) => (z.shape === 'poly' ? z.pts.map((p) => p[1]) : [z.cy]));
    expect([Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)]).toEqual([-552.5, 422.7, -443.1, 540.3]);
  });

  it('puts every item inside the picture', () => {
    const outside: string[] = [];
    const check = (label: string, x: number, y: number) => {
      if (!isInsideMap(worldToMapNorm({ x, y }, P))) outside.push(label);
    };
    for (const l of landmarks) check(l.name, l.x, l.y);
    for (const m of mud) check(`mud ${m.name}`, zoneToWorld(m.x, m.y).x, zoneToWorld(m.x, m.y).y);
    for (const s of salt) check(`salt ${s.x},${s.y}`, s.x * 1000, s.y * 1000);
    for (const z of zones) {
      const pts = z.shape === 'poly' ? z.pts : [[z.cx, z.cy]];
      for (const [x, y] of pts) check(`zone ${z.ref}`, x * 1000, y * 1000);
    }
    expect(outside).toEqual([]);
  });
});
