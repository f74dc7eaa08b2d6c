// Map geometry of "Gateway": server positions to picture points and back, bearings, compass
// codes, distances, zone shapes, and the one loader of the map data the page ships. The overlay,
// the map page and the my-dino page all use these; none keeps its own copy.
import { APP_BASE_PATH } from '../lib/appInfo';

/** A position as the server reports it (server axis order), world units (cm). */
export interface MapPosition {
  x: number;
  y: number;
  z: number;
  yaw: number | null;
}

/** A point in world units of the map frame. */
export interface MapPoint {
  x: number;
  y: number;
}

/** A point in picture fractions (0..1, x right, y down). */
export interface MapNormPoint {
  x: number;
  y: number;
}

export interface MapProjection {
  world: { minX: number; maxX: number; minY: number; maxY: number };
  image: { width: number; height: number };
  swapAxes: boolean;
  invertX: boolean;
  invertY: boolean;
}

export type MapLandmarkKind = 'Region' | 'Water' | 'Site' | 'Landmark' | 'Tunnel';

export interface MapLandmark {
  name: string;
  kind: MapLandmarkKind;
  x: number;
  y: number;
}

export type MapZoneKind = 'sanctuary' | 'migration' | 'plant';

/** Zone coordinates are in units of 10 m (1 unit = 1000 world units), map frame. */
export type MapZone =
  | { kind: MapZoneKind; shape: 'poly'; pts: [number, number][]; ref: string; mass?: boolean }
  | { kind: MapZoneKind; shape: 'circle'; cx: number; cy: number; rx: number; ry: number; ref: string; mass?: boolean };

export interface MapMudPoint {
  name: string;
  x: number;
  y: number;
}

export interface MapSaltPoint {
  x: number;
  y: number;
}

export const COMPASS_POINTS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'] as const;
export type CompassPoint = (typeof COMPASS_POINTS)[number];

/** World units per zone, mud or salt unit. */
export const ZONE_UNIT = 1000;
/** Moves this short (world units, 2 m) have no reliable direction. */
const MIN_MOVE = 200;
/** Circles never shrink below this many pixels, so small zones stay visible. */
const MIN_CIRCLE_PX = 12;

export function worldToMapNorm(point: MapPoint, p: MapProjection): MapNormPoint {
  let nx = (point.x - p.world.minX) / (p.world.maxX - p.world.minX);
  let ny = (point.y - p.world.minY) / (p.world.maxY - p.world.minY);
  if (p.invertX) nx = 1 - nx;
  if (p.invertY) ny = 1 - ny;
  return p.swapAxes ? { x: ny, y: nx } : { x: nx, y: ny };
}

export function mapNormToWorld(point: MapNormPoint, p: MapProjection): MapPoint {
  let nx = p.swapAxes ? point.y : point.x;
  let ny = p.swapAxes ? point.x : point.y;
  if (p.invertX) nx = 1 - nx;
  if (p.invertY) ny = 1 - ny;
  return {
    x: p.world.minX + nx * (p.world.maxX - p.world.minX),
    y: p.world.minY + ny * (p.world.maxY - p.world.minY)
  };
}

export function isInsideMap(point: MapNormPoint): boolean {
  return point.x >= 0 && point.x <= 1 && point.y >= 0 && point.y <= 1;
}

/** Pixels of the full-size picture. */
export function worldToMapPixels(point: MapPoint, p: MapProjection): MapPoint {
  const n = worldToMapNorm(point, p);
  return { x: n.x * p.image.width, y: n.y * p.image.height };
}

export function swapServerAxes(point: { x: number; y: number }): MapPoint {
  return { x: point.y, y: point.x };
}

/** The game's yaw to a map bearing: yaw 0 faces east, -90 north. */
export function yawToBearing(yaw: number | null | undefined): number | null {
  if (typeof yaw !== 'number' || !Number.isFinite(yaw)) return null;
  return (((yaw + 90) % 360) + 360) % 360;
}

/** Bearing of the line as drawn on the picture (taken in picture fractions, not pixels). */
export function bearingBetween(from: MapPoint, to: MapPoint, p: MapProjection): number {
  const a = worldToMapNorm(from, p);
  const b = worldToMapNorm(to, p);
  const deg = (Math.atan2(b.x - a.x, -(b.y - a.y)) * 180) / Math.PI;
  return (deg + 360) % 360;
}

export function movementBearing(previous: MapPoint, current: MapPoint, p: MapProjection): number | null {
  if (Math.hypot(current.x - previous.x, current.y - previous.y) <= MIN_MOVE) return null;
  return bearingBetween(previous, current, p);
}

export function compassPoint(bearing: number): CompassPoint {
  const index = ((Math.round(bearing / 45) % 8) + 8) % 8;
  return COMPASS_POINTS[index];
}

export function distanceMetres(a: MapPoint, b: MapPoint): number {
  return Math.hypot(b.x - a.x, b.y - a.y) / 100;
}

export function formatDistance(metres: number): string {
  if (!Number.isFinite(metres) || metres < 0) return '—';
  if (metres >= 1000) return `${(metres / 1000).toFixed(1)} km`;
  return `${Math.round(metres)} m`;
}

/** "1.2 km • NE": how far and which way from one map-frame point to another. */
export function distanceAndDirection(from: MapPoint, to: MapPoint, p: MapProjection): string {
  return `${formatDistance(distanceMetres(from, to))} • ${compassPoint(bearingBetween(from, to, p))}`;
}

/** Metres one pixel of the full picture spans across its width. */
export function metresPerPixel(p: MapProjection): number {
  return (p.world.maxY - p.world.minY) / 100 / p.image.width;
}

/** A zone, mud or salt coordinate pair (10 m units) as a map-frame world point. */
export function zoneToWorld(x: number, y: number): MapPoint {
  return { x: x * ZONE_UNIT, y: y * ZONE_UNIT };
}

/** Full-picture pixels of a zone, mud or salt coordinate pair. */
export function zonePointPixels(x: number, y: number, p: MapProjection): MapPoint {
  return worldToMapPixels(zoneToWorld(x, y), p);
}

/** A circle zone's radii in full-picture pixels, each at least 12. */
export function zoneCircleRadiiPixels(rx: number, ry: number, p: MapProjection): { rx: number; ry: number } {
  return {
    rx: Math.max(MIN_CIRCLE_PX, Math.abs((rx * ZONE_UNIT * p.image.width) / (p.world.maxY - p.world.minY))),
    ry: Math.max(MIN_CIRCLE_PX, Math.abs((ry * ZONE_UNIT * p.image.height) / (p.world.maxX - p.world.minX)))
  };
}

/** A polygon zone's ring as an SVG path in full-picture pixels. */
export function zonePolygonPath(pts: readonly (readonly [number, number])[], p: MapProjection): string {
  let path = '';
  pts.forEach(([x, y], i) => {
    const px = zonePointPixels(x, y, p);
    path += `${i === 0 ? 'M' : 'L'}${px.x.toFixed(1)} ${px.y.toFixed(1)}`;
  });
  return pts.length > 0 ? `${path}Z` : '';
}

// ---- the picture in a view (the map page and the overlay's maps place it the same way) ----

/** Where the picture's top-left corner goes so that a picture pixel sits at the view's centre. */
export function centredOffset(pixel: MapPoint, width: number, height: number, k: number): MapPoint {
  return { x: width / 2 - pixel.x * k, y: height / 2 - pixel.y * k };
}

/** How many screen pixels the full picture spans across at scale k (an unusable ratio counts as 1). */
export function pictureScreenWidth(imageWidth: number, k: number, devicePixelRatio: number): number {
  return imageWidth * k * (Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1);
}

/** Regions first, the rest after them, each in file order. */
export function regionsFirst<T extends { kind: MapLandmarkKind }>(list: readonly T[]): T[] {
  return [...list.filter((l) => l.kind === 'Region'), ...list.filter((l) => l.kind !== 'Region')];
}

/**
 * Label culling by cells of w by h screen pixels (the cell is x / w and y / h, each rounded):
 * the returned check is true for the first point of a cell only.
 */
export function firstInCell(w: number, h: number): (x: number, y: number) => boolean {
  const cells = new Set<string>();
  return (x, y) => {
    const cell = `${Math.round(x / w)}:${Math.round(y / h)}`;
    if (cells.has(cell)) return false;
    cells.add(cell);
    return true;
  };
}

/** How loading a picture ended: decoded and ready, loaded but not decodable ahead, or not loaded. */
export type PictureLoad = 'decoded' | 'undecoded' | 'failed';

/** Loads a picture and waits for its decoding, so a view can swap pictures without a blank frame. */
export function loadPicture(src: string): Promise<PictureLoad> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => img.decode().then(() => resolve('decoded'), () => resolve('undecoded'));
    img.onerror = () => resolve('failed');
    img.src = src;
  });
}

// ---- the shipped map files ----

export interface MapData {
  projection: MapProjection;
  landmarks: MapLandmark[];
  zones: MapZone[];
  mud: MapMudPoint[];
  salt: MapSaltPoint[];
}

export const MAP_FILES = {
  calibration: 'map/calibration.json',
  landmarks: 'map/landmarks.json',
  zones: 'map/zones.json',
  mud: 'map/mud.json',
  salt: 'map/salt.json'
} as const;

/** The map picture of each size in "map/", smallest first; smaller ones are drawn stretched to the full size. */
export const MAP_RASTERS = [
  { file: 'gateway-1170.webp', width: 1170 },
  { file: 'gateway-1950.webp', width: 1950 },
  { file: 'gateway-3900.webp', width: 3900 },
  { file: 'gateway.webp', width: 7800 }
] as const;

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const LANDMARK_KINDS: readonly string[] = ['Region', 'Water', 'Site', 'Landmark', 'Tunnel'];
const ZONE_KINDS: readonly string[] = ['sanctuary', 'migration', 'plant'];

/** The calibration file as a projection, or null when it is not usable. */
export function parseCalibration(raw: unknown): MapProjection | null {
  if (!isObj(raw) || !isObj(raw.world_bounds) || !isObj(raw.image)) return null;
  const w = raw.world_bounds;
  const img = raw.image;
  if (![w.min_x, w.max_x, w.min_y, w.max_y, img.width, img.height].every(isNum)) return null;
  const world = { minX: w.min_x as number, maxX: w.max_x as number, minY: w.min_y as number, maxY: w.max_y as number };
  if (world.maxX <= world.minX || world.maxY <= world.minY) return null;
  const image = { width: img.width as number, height: img.height as number };
  if (image.width <= 0 || image.height <= 0) return null;
  return {
    world,
    image,
    swapAxes: raw.swap_axes === true,
    invertX: raw.invert_x === true,
    invertY: raw.invert_y === true
  };
}

function items(raw: unknown): unknown[] {
  return isObj(raw) && Array.isArray(raw.items) ? raw.items : [];
}

/** Keeps the well-formed entries of each list file and drops the rest. */
export function parseLandmarks(raw: unknown): MapLandmark[] {
  return items(raw).flatMap((it) =>
    isObj(it) && typeof it.name === 'string' && LANDMARK_KINDS.includes(it.kind as string) && isNum(it.x) && isNum(it.y)
      ? [{ name: it.name, kind: it.kind as MapLandmarkKind, x: it.x, y: it.y }]
      : []
  );
}

export function parseZones(raw: unknown): MapZone[] {
  return items(raw).flatMap((it): MapZone[] => {
    if (!isObj(it) || !ZONE_KINDS.includes(it.kind as string) || typeof it.ref !== 'string') return [];
    const base = { kind: it.kind as MapZoneKind, ref: it.ref, ...(it.mass === true ? { mass: true } : {}) };
    if (it.shape === 'circle') {
      if (![it.cx, it.cy, it.rx, it.ry].every(isNum)) return [];
      return [{ ...base, shape: 'circle', cx: it.cx as number, cy: it.cy as number, rx: it.rx as number, ry: it.ry as number }];
    }
    if (it.shape === 'poly' && Array.isArray(it.pts)) {
      const pts = it.pts.filter((q): q is [number, number] => Array.isArray(q) && q.length === 2 && isNum(q[0]) && isNum(q[1]));
      if (pts.length < 3 || pts.length !== it.pts.length) return [];
      return [{ ...base, shape: 'poly', pts: pts.map(([x, y]) => [x, y] as [number, number]) }];
    }
    return [];
  });
}

export function parseMud(raw: unknown): MapMudPoint[] {
  return items(raw).flatMap((it) =>
    isObj(it) && typeof it.name === 'string' && isNum(it.x) && isNum(it.y) ? [{ name: it.name, x: it.x, y: it.y }] : []
  );
}

export function parseSalt(raw: unknown): MapSaltPoint[] {
  return items(raw).flatMap((it) => (isObj(it) && isNum(it.x) && isNum(it.y) ? [{ x: it.x, y: it.y }] : []));
}

async function fetchJson(fetcher: typeof fetch, url: string): Promise<unknown> {
  try {
    const res = await fetcher(url, { cache: 'force-cache' });
    return res.ok ? await res.json() : null;
  } catch {
    return null;
  }
}

async function readMapFiles(base: string, fetcher: typeof fetch): Promise<MapData | null> {
  const [cal, landmarks, zones, mud, salt] = await Promise.all(
    [MAP_FILES.calibration, MAP_FILES.landmarks, MAP_FILES.zones, MAP_FILES.mud, MAP_FILES.salt].map((f) =>
      fetchJson(fetcher, `${base}/${f}`)
    )
  );
  const projection = parseCalibration(cal);
  if (!projection) return null;
  return { projection, landmarks: parseLandmarks(landmarks), zones: parseZones(zones), mud: parseMud(mud), salt: parseSalt(salt) };
}

const loaded = new Map<string, Promise<MapData | null>>();

/**
 * The five map files, read once per page (a given fetcher always reads afresh). Null when the
 * calibration is missing or broken: no projection, no map. A broken list file only leaves that
 * list empty. A failed read is forgotten so a later view may try again.
 */
export function loadMapData(base: string = APP_BASE_PATH, fetcher?: typeof fetch): Promise<MapData | null> {
  if (fetcher) return readMapFiles(base, fetcher);
  let load = loaded.get(base);
  if (!load) {
    load = readMapFiles(base, fetch);
    loaded.set(base, load);
    void load.then((data) => {
      if (!data) loaded.delete(base);
    });
  }
  return load;
}
