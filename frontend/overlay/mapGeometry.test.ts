import { readFileSync } from 'node:fs';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  bearingBetween,
  compassPoint,
  distanceMetres,
  formatDistance,
  isInsideMap,
  loadMapData,
  mapNormToWorld,
  metresPerPixel,
  movementBearing,
  parseCalibration,
  parseZones,
  swapServerAxes,
  worldToMapNorm,
  worldToMapPixels,
  yawToBearing,
  zoneCircleRadiiPixels,
  zonePolygonPath,
  type MapProjection
} from './mapGeometry';

const shipped = (name: string): unknown => JSON.parse(readFileSync(new URL(`../../static/map/${name}`, import.meta.url), 'utf8'));
const P = parseCalibration(shipped('calibration.json')) as MapProjection;

describe('projection', () => {
  it.each([
    ['fallback centre', { x: 45000, y: -62000 }, [3107.4, 4566.9]],
    ['Central Jungle', { x: -49000, y: 71000 }, [4040.3, 3908.5]],
    ['server (100000, 200000)', swapServerAxes({ x: 100000, y: 200000 }), [4243.7, 5652.6]]
  ])('%s lands on its pixel', (_name, point, [px, py]) => {
    const p = worldToMapPixels(point, P);
    expect(p.x).toBeCloseTo(px, 1);
    expect(p.y).toBeCloseTo(py, 1);
  });

  it('normalises the fallback centre and undoes the picture centre', () => {
    const n = worldToMapNorm({ x: 45000, y: -62000 }, P);
    expect(n.x).toBeCloseTo(0.39838, 5);
    expect(n.y).toBeCloseTo(0.58423, 5);
    const w = mapNormToWorld({ x: 0.5, y: 0.5 }, P);
    expect(w.x).toBeCloseTo(-49000, 6);
    expect(w.y).toBeCloseTo(51000, 6);
  });

  it('swaps the server axes', () => {
    expect(swapServerAxes({ x: 100000, y: 200000 })).toEqual({ x: 200000, y: 100000 });
  });

  it('mapNormToWorld undoes worldToMapNorm under every flag', () => {
    const coord = fc.double({ min: -1e6, max: 1e6, noNaN: true });
    fc.assert(
      fc.property(coord, coord, fc.boolean(), fc.boolean(), fc.boolean(), (x, y, swapAxes, invertX, invertY) => {
        const p = { ...P, swapAxes, invertX, invertY };
        const back = mapNormToWorld(worldToMapNorm({ x, y }, p), p);
        expect(back.x).toBeCloseTo(x, 4);
        expect(back.y).toBeCloseTo(y, 4);
      }),
      { seed: 4114, numRuns: 2000 }
    );
  });

  it.each([
    [{ x: 0, y: 0 }, true],
    [{ x: 1, y: 1 }, true],
    [{ x: 0.5, y: 1 }, true],
    [{ x: -0.0001, y: 0.5 }, false],
    [{ x: 0.5, y: 1.0001 }, false]
  ])('isInsideMap(%o) is %s', (point, inside) => {
    expect(isInsideMap(point)).toBe(inside);
  });

  it('a full-picture pixel spans 1.4256 m', () => {
    expect(metresPerPixel(P)).toBeCloseTo(1.4256, 4);
  });
});

describe('bearings and distances', () => {
  it.each([
    [{ x: 0, y: 10000 }, 90],
    [{ x: 10000, y: 0 }, 180],
    [{ x: -10000, y: 0 }, 0],
    [{ x: 0, y: -10000 }, 270]
  ])('bearing from the origin to %o is %d', (to, bearing) => {
    expect(bearingBetween({ x: 0, y: 0 }, to, P)).toBeCloseTo(bearing, 9);
  });

  it.each([
    [-200, 250],
    [0, 90],
    [-90, 0],
    [270, 0],
    [null, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null]
  ])('yawToBearing(%s) is %s', (yaw, bearing) => {
    expect(yawToBearing(yaw)).toBe(bearing);
  });

  it('a move of 200 units has no bearing, a longer one has', () => {
    expect(movementBearing({ x: 0, y: 0 }, { x: 0, y: 200 }, P)).toBeNull();
    expect(movementBearing({ x: 0, y: 0 }, { x: 120, y: 160 }, P)).toBeNull();
    expect(movementBearing({ x: 0, y: 0 }, { x: 0, y: 201 }, P)).toBeCloseTo(90, 9);
  });

  it.each([
    [0, 'N'],
    [22.4, 'N'],
    [22.5, 'NE'],
    [90, 'E'],
    [180, 'S'],
    [250, 'W'],
    [337.4, 'NW'],
    [337.5, 'N'],
    [359.9, 'N']
  ])('compassPoint(%d) is %s', (bearing, code) => {
    expect(compassPoint(bearing)).toBe(code);
  });

  it('measures metres on x and y only', () => {
    expect(distanceMetres({ x: 0, y: 0 }, { x: 30000, y: 40000 })).toBe(500);
  });

  it.each([
    [0, '0 m'],
    [12.4, '12 m'],
    [999.6, '1000 m'],
    [1000, '1.0 km'],
    [1234, '1.2 km'],
    [-1, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—']
  ])('formatDistance(%s) is %s', (metres, text) => {
    expect(formatDistance(metres)).toBe(text);
  });
});

describe('zone geometry', () => {
  it('scales circle radii to pixels with a floor of 12', () => {
    const r = zoneCircleRadiiPixels(6.8, 6.8, P);
    expect(r.rx).toBeCloseTo((6800 * 7800) / 1112000, 6);
    expect(r.ry).toBeCloseTo((6800 * 7817) / 1116000, 6);
    expect(zoneCircleRadiiPixels(0.5, 1, P)).toEqual({ rx: 12, ry: 12 });
  });

  it('draws a ring in full-picture pixels', () => {
    expect(zonePolygonPath([[-49, 71], [0, 0], [-49, 71]], P)).toBe('M4040.3 3908.5L3542.3 4251.7L4040.3 3908.5Z');
    expect(zonePolygonPath([], P)).toBe('');
  });
});

describe('map file readers', () => {
  it.each([
    [null],
    [{}],
    [{ world_bounds: { min_x: 0, max_x: 0, min_y: 0, max_y: 1 }, image: { width: 1, height: 1 } }],
    [{ world_bounds: { min_x: 0, max_x: 1, min_y: 0, max_y: 1 }, image: { width: 'x', height: 1 } }]
  ])('refuses an unusable calibration %j', (raw) => {
    expect(parseCalibration(raw)).toBeNull();
  });

  it('drops malformed zones and keeps the good ones', () => {
    const zones = parseZones({
      items: [
        { kind: 'plant', shape: 'circle', cx: 1, cy: 2, rx: 3, ry: 3, ref: '01' },
        { kind: 'plant', shape: 'circle', cx: 1, cy: 'x', rx: 3, ry: 3, ref: '02' },
        { kind: 'plant', shape: 'poly', pts: [[0, 0], [1, 0], [0, 1], [0, 0]], ref: '03', mass: true },
        { kind: 'plant', shape: 'poly', pts: [[0, 0], [1, 'x'], [0, 1], [0, 0]], ref: '04' },
        { kind: 'lava', shape: 'circle', cx: 1, cy: 2, rx: 3, ry: 3, ref: '05' }
      ]
    });
    expect(zones.map((z) => z.ref)).toEqual(['01', '03']);
    expect(zones[1].mass).toBe(true);
  });

  it('loads the five files; a broken list stays empty, a broken calibration gives no map', async () => {
    const files: Record<string, unknown> = {
      '/x/map/calibration.json': shipped('calibration.json'),
      '/x/map/landmarks.json': shipped('landmarks.json'),
      '/x/map/zones.json': 'not json',
      '/x/map/mud.json': shipped('mud.json'),
      '/x/map/salt.json': shipped('salt.json')
    };
    const fake = (async (url: string) => {
      const body = files[url];
      if (body === undefined) return new Response('', { status: 404 });
      return new Response(typeof body === 'string' ? body : JSON.stringify(body));
    }) as typeof fetch;
    const data = await loadMapData('/x', fake);
    expect(data?.landmarks).toHaveLength(77);
    expect(data?.zones).toEqual([]);
    expect(data?.mud).toHaveLength(27);
    expect(data?.salt).toHaveLength(23);
    delete files['/x/map/calibration.json'];
    expect(await loadMapData('/x', fake)).toBeNull();
  });
});
