// The map page's view: stored preferences and waypoint, the view transform, zoom, the picture to
// load, marker sizes, hit tests, tag lifting and label placement. Pure, so the page stays thin.
import {
  MAP_FILES,
  MAP_RASTERS,
  centredOffset,
  firstInCell,
  isInsideMap,
  mapNormToWorld,
  parseCalibration,
  parseLandmarks,
  parseMud,
  parseSalt,
  parseZones,
  pictureScreenWidth,
  regionsFirst,
  type MapData,
  type MapLandmark,
  type MapPoint,
  type MapProjection
} from './mapGeometry';

export const MAP_PREFS_KEY = 'zoravin.map.prefs';
export const MAP_WAYPOINT_KEY = 'zoravin.map.waypoint';
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 8;
export const WHEEL_STEP = 1.16;
export const BUTTON_STEP = 1.35;
export const SANCTUARY_LABEL_ZOOM = 1.6;

export type LabelMode = 'major' | 'all' | 'off';
export const LABEL_MODES: readonly LabelMode[] = ['major', 'all', 'off'];
export const LABEL_MODE_TEXT: Record<LabelMode, string> = { major: 'ชื่อเขตหลัก', all: 'ชื่อทั้งหมด', off: 'ซ่อนชื่อ' };

export type ZoneLayer = 'sanctuary' | 'migration' | 'plant';
export const ZONE_LAYERS: readonly { id: ZoneLayer; label: string }[] = [
  { id: 'sanctuary', label: 'เขตอนุบาล' },
  { id: 'migration', label: 'เขตอพยพ' },
  { id: 'plant', label: 'พืชอาหาร' }
];

export const MAJOR_PLACES: readonly string[] = [
  'Central Jungle', 'Delta', 'Delta Bay', 'East Coast', 'Eastern Lake', 'Forks Plains', 'Highland', 'Lagoon', 'Mudflats',
  'NE Cape', 'NW. Ridge', 'North Plains', 'Northern Beach', 'Northern Jungle', 'Port', 'Rail Beach', 'Sandbank Bay',
  'Shallows', 'South Plains', 'Southern Beach', 'Southern Strait', 'Spiky Isle', 'Swamps', 'The Pit', 'Water Access', 'West Rail'
];

export interface MapPrefs {
  showFriends: boolean;
  showMud: boolean;
  showSalt: boolean;
  zoneOn: Record<ZoneLayer, boolean>;
  labelMode: LabelMode;
  follow: boolean;
  zoom: number;
  panX: number;
  panY: number;
  firstPanDone: boolean;
}

export function defaultMapPrefs(): MapPrefs {
  return {
    showFriends: true,
    showMud: true,
    showSalt: true,
    zoneOn: { sanctuary: true, migration: true, plant: false },
    labelMode: 'major',
    follow: true,
    zoom: 1.25,
    panX: 0,
    panY: 0,
    firstPanDone: false
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const bool = (v: unknown, d: boolean) => (typeof v === 'boolean' ? v : d);
export const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));

export function readMapPrefs(raw: string | null): MapPrefs {
  const d = defaultMapPrefs();
  let v: unknown;
  try {
    v = raw === null ? null : JSON.parse(raw);
  } catch {
    return d;
  }
  if (!isObj(v)) return d;
  const z = isObj(v.zoneOn) ? v.zoneOn : {};
  return {
    showFriends: bool(v.showFriends, d.showFriends),
    showMud: bool(v.showMud, d.showMud),
    showSalt: bool(v.showSalt, d.showSalt),
    zoneOn: { sanctuary: bool(z.sanctuary, true), migration: bool(z.migration, true), plant: bool(z.plant, false) },
    labelMode: LABEL_MODES.includes(v.labelMode as LabelMode) ? (v.labelMode as LabelMode) : d.labelMode,
    follow: bool(v.follow, d.follow),
    zoom: fin(v.zoom) ? clampZoom(v.zoom) : d.zoom,
    panX: fin(v.panX) ? v.panX : 0,
    panY: fin(v.panY) ? v.panY : 0,
    firstPanDone: bool(v.firstPanDone, false)
  };
}

export function readWaypoint(raw: string | null): MapPoint | null {
  try {
    const v: unknown = raw === null ? null : JSON.parse(raw);
    return isObj(v) && fin(v.x) && fin(v.y) ? { x: v.x, y: v.y } : null;
  } catch {
    return null;
  }
}

export interface ViewSize {
  vw: number;
  vh: number;
}

export function baseScale(view: ViewSize | null, p: MapProjection | null): number | null {
  if (!view || !p || view.vw <= 0 || view.vh <= 0) return null;
  return Math.max(view.vw / p.image.width, view.vh / p.image.height);
}

export function clampPan(x: number, y: number, view: ViewSize, p: MapProjection, k: number): MapPoint {
  const mx = Math.max(24, 0.08 * view.vw);
  const my = Math.max(24, 0.08 * view.vh);
  return {
    x: Math.min(mx, Math.max(view.vw - p.image.width * k - mx, x)),
    y: Math.min(my, Math.max(view.vh - p.image.height * k - my, y))
  };
}

/** The picture's top-left corner in the view: the focused friend, the own marker, the pan, or centred. */
export function viewOffset(o: {
  view: ViewSize;
  p: MapProjection;
  k: number;
  prefs: MapPrefs;
  focus: { pixel: MapPoint; onMap: boolean } | null;
  own: { pixel: MapPoint; inside: boolean } | null;
}): MapPoint {
  const centre = (px: MapPoint) => centredOffset(px, o.view.vw, o.view.vh, o.k);
  if (o.focus?.onMap) return centre(o.focus.pixel);
  if (o.prefs.follow && o.own?.inside) return centre(o.own.pixel);
  if (o.prefs.firstPanDone) return clampPan(o.prefs.panX, o.prefs.panY, o.view, o.p, o.k);
  return { x: (o.view.vw - o.p.image.width * o.k) / 2, y: (o.view.vh - o.p.image.height * o.k) / 2 };
}

/**
 * A zoom step. When the view is not held by follow or a focused friend, the pan keeps the view's
 * centre on the same map point.
 */
export function zoomBy(o: { zoom: number; factor: number; held: boolean; offset: MapPoint | null; view: ViewSize | null }): {
  zoom: number;
  pan: MapPoint | null;
} {
  const zoom = clampZoom(o.zoom * o.factor);
  if (o.held || !o.offset || !o.view) return { zoom, pan: null };
  const cx = o.view.vw / 2;
  const cy = o.view.vh / 2;
  return { zoom, pan: { x: cx - ((cx - o.offset.x) * zoom) / o.zoom, y: cy - ((cy - o.offset.y) * zoom) / o.zoom } };
}

/** The map picture for the scale in use, or the middle one until the view is measured. */
export function pictureFor(imageWidth: number, k: number | null, dpr: number): string {
  if (k === null) return 'gateway-1950.webp';
  const needed = pictureScreenWidth(imageWidth, k, dpr);
  return (MAP_RASTERS.find((r) => r.width >= needed) ?? MAP_RASTERS[MAP_RASTERS.length - 1]).file;
}

/** Marker size factor inside the picture layer: grows slowly with zoom. */
export function markerFactor(zoom: number): number {
  const z = Math.max(1, zoom);
  return z ** 0.28 / z;
}

/** Whether a right click (dx, dy from the waypoint's screen point) lands on the pin or its tag. */
export function hitsWaypoint(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy + 18) <= 28 || Math.hypot(dx, dy) <= 22 || (Math.abs(dx) <= 68 && dy >= -68 && dy <= 14);
}

/** The world point of a click, or null outside the picture. */
export function clickToWorld(click: MapPoint, offset: MapPoint, k: number, p: MapProjection): MapPoint | null {
  const norm = { x: (click.x - offset.x) / k / p.image.width, y: (click.y - offset.y) / k / p.image.height };
  return isInsideMap(norm) ? mapNormToWorld(norm, p) : null;
}

/** Where name tags sit above their markers before any lift. */
const TAG_RISE = 32;

/**
 * The extra lift of each name tag, in drawing order: 40 px steps (at most 160) while an earlier
 * tag lies within 104 px across and 38 px up or down. The first (focused) tag is never lifted.
 */
export function liftTags(points: readonly MapPoint[]): number[] {
  const placed: MapPoint[] = [];
  return points.map((pt) => {
    let lift = 0;
    const clash = () => placed.some((q) => Math.abs(q.x - pt.x) <= 104 && Math.abs(q.y - (pt.y - TAG_RISE - lift)) <= 38);
    while (lift < 160 && clash()) lift += 40;
    placed.push({ x: pt.x, y: pt.y - TAG_RISE - lift });
    return lift;
  });
}

export function sanctuaryLabel(ref: string, position: number): string {
  const n = Number(ref);
  const number = /^\d+$/.test(ref) && n >= 67 && n <= 73 ? n - 66 : position;
  return `Sanctuary ${String(number).padStart(2, '0')} (การโตไม่เกิน 40%)`;
}

export interface ScreenLabel {
  text: string;
  x: number;
  y: number;
  major: boolean;
}

/** Place labels to draw: by mode, Regions first, away from the edges and sanctuary labels, one per 96 x 20 cell. */
export function placeLabels(o: {
  landmarks: readonly MapLandmark[];
  mode: LabelMode;
  view: ViewSize;
  toScreen: (l: MapLandmark) => { x: number; y: number; inside: boolean };
  sanctuary: readonly { x: number; y: number }[];
}): ScreenLabel[] {
  if (o.mode === 'off') return [];
  const list = o.landmarks.filter((l) => o.mode === 'all' || MAJOR_PLACES.includes(l.name));
  const firstHere = firstInCell(96, 20);
  const out: ScreenLabel[] = [];
  for (const l of regionsFirst(list)) {
    const s = o.toScreen(l);
    if (!s.inside || s.x < 30 || s.x > o.view.vw - 30 || s.y < 14 || s.y > o.view.vh - 14) continue;
    if (o.sanctuary.some((q) => Math.abs(q.x - s.x) < 126 && Math.abs(q.y - s.y) < 24)) continue;
    if (!firstHere(s.x, s.y)) continue;
    out.push({ text: l.name, x: s.x, y: s.y, major: l.kind === 'Region' });
  }
  return out;
}

/** The five map files, always read afresh. Calibration and landmarks must load; the other lists may be empty. */
export async function loadWorldMapFiles(base: string, fetcher: typeof fetch = fetch): Promise<{ data: MapData } | { error: string }> {
  const get = async (file: string) => {
    try {
      const res = await fetcher(`${base}/${file}`, { cache: 'no-store' });
      if (!res.ok) return { status: res.status, body: null };
      return { status: res.status, body: (await res.json()) as unknown };
    } catch (e) {
      return { status: 0, body: null, message: e instanceof Error ? e.message : '' };
    }
  };
  const [cal, landmarks, zones, mud, salt] = await Promise.all(
    [MAP_FILES.calibration, MAP_FILES.landmarks, MAP_FILES.zones, MAP_FILES.mud, MAP_FILES.salt].map(get)
  );
  for (const [name, r] of [['calibration', cal], ['landmarks', landmarks]] as const) {
    if (r.body === null) return { error: r.status ? `${name} ${r.status}` : r.message || 'โหลดข้อมูลแผนที่ไม่สำเร็จ' };
  }
  const projection = parseCalibration(cal.body);
  if (!projection) return { error: 'โหลดข้อมูลแผนที่ไม่สำเร็จ' };
  return {
    data: { projection, landmarks: parseLandmarks(landmarks.body), zones: parseZones(zones.body), mud: parseMud(mud.body), salt: parseSalt(salt.body) }
  };
}
