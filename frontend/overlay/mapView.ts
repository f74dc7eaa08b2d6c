// The overlay's two map views (minimap and big map) as numbers: lens size, zoom, transform,
// pins, and the big map's place labels. The widgets only draw what these return.
import {
  centredOffset,
  firstInCell,
  isInsideMap,
  metresPerPixel,
  pictureScreenWidth,
  regionsFirst,
  worldToMapNorm,
  worldToMapPixels,
  type MapLandmark,
  type MapPoint,
  type MapProjection
} from './mapGeometry';
import type { OverlayMapShape } from './overlayConfig';

export type MapViewKind = 'minimap' | 'bigmap';

/** Where the views centre when the player has no position. */
export const FALLBACK_MAP_CENTRE: MapPoint = { x: 45000, y: -62000 };

export const MAP_VIEW = {
  minimap: {
    measuredAbove: 24,
    markerFloor: 0.02,
    pinFloor: 16,
    pinShare: 0.43,
    near: { top: 32, bottom: 68, left: 26, right: 74 },
    salt: 7,
    mudHalo: 5,
    mudDot: 3.8,
    lines: { zoneCasing: 4.4, zone: 2.5, plantCasing: 3.4, plant: 1.9, mud: 1.4, mudHalo: 1.6, salt: 1.5 }
  },
  bigmap: {
    measuredAbove: 40,
    markerFloor: 0.01,
    pinFloor: 24,
    pinShare: 0.455,
    near: { top: 18, bottom: 82, left: 16, right: 84 },
    salt: 7.6,
    mudHalo: 5.5,
    mudDot: 4.2,
    lines: { zoneCasing: 4.6, zone: 2.6, plantCasing: 3.6, plant: 2, mud: 1.5, mudHalo: 1.7, salt: 1.6 }
  }
} as const;

/** The lens's computed size before it has been measured. */
export function baseLensSize(kind: MapViewKind, widthPx: number, heightPx: number, framed: boolean): { lw: number; lh: number } {
  if (kind === 'bigmap') return { lw: Math.max(240, widthPx - 18), lh: Math.max(240, heightPx - 62) };
  const inset = framed ? 17 : 3;
  const caption = framed ? 20 : 18;
  return { lw: Math.max(80, widthPx - inset), lh: Math.max(80, heightPx - inset - caption) };
}

/** The measured size where it is believable, else the computed one. */
export function lensSize(kind: MapViewKind, base: { lw: number; lh: number }, measured: { w: number; h: number } | null): { lw: number; lh: number } {
  const above = MAP_VIEW[kind].measuredAbove;
  return {
    lw: measured && measured.w > above ? measured.w : base.lw,
    lh: measured && measured.h > above ? measured.h : base.lh
  };
}

export interface MapViewFrame {
  cx: number;
  cy: number;
  r: number;
  lw: number;
  lh: number;
  scaleK: number;
  tx: number;
  ty: number;
  rotation: number;
}

export function mapViewFrame(
  projection: MapProjection,
  centre: MapPoint | null,
  spanM: number,
  lens: { lw: number; lh: number },
  rotation: number
): MapViewFrame {
  const r = spanM / 2 / metresPerPixel(projection);
  const c = worldToMapPixels(centre ?? FALLBACK_MAP_CENTRE, projection);
  const scaleK = Math.max(lens.lw, lens.lh) / (2 * r);
  const t = centredOffset(c, lens.lw, lens.lh, scaleK);
  return { cx: c.x, cy: c.y, r, lw: lens.lw, lh: lens.lh, scaleK, tx: t.x, ty: t.y, rotation };
}

/** The map turns against the heading only when asked to and a heading is known. */
export function mapRotation(rotateWithHeading: boolean, heading: number | null): number {
  return rotateWithHeading && heading !== null ? -heading : 0;
}

/** Screen size of markers at this zoom: multiply screen pixels by this to get raster pixels. */
export function markerScale(kind: MapViewKind, scaleK: number): number {
  return 1 / Math.max(MAP_VIEW[kind].markerFloor, scaleK);
}

export interface Pin {
  px: number;
  py: number;
  nx: number;
  ny: number;
  angleDeg: number;
  clamped: boolean;
}

/** A raster point placed in the lens, turned with the map, and held at the edge when outside. */
export function placePin(kind: MapViewKind, shape: OverlayMapShape, frame: MapViewFrame, p: MapPoint, clamp = true): Pin {
  const i = (p.x - frame.cx) * frame.scaleK;
  const j = (p.y - frame.cy) * frame.scaleK;
  const a = (frame.rotation * Math.PI) / 180;
  let s = i * Math.cos(a) - j * Math.sin(a);
  let c = i * Math.sin(a) + j * Math.cos(a);
  const { pinFloor, pinShare } = MAP_VIEW[kind];
  const lx = Math.max(pinFloor, frame.lw * pinShare);
  const ly = Math.max(pinFloor, frame.lh * pinShare);
  const elliptic = kind === 'minimap' && (shape === 'circle' || shape === 'compass');
  const f = elliptic ? Math.hypot(s / lx, c / ly) : Math.max(Math.abs(s) / lx, Math.abs(c) / ly);
  const clamped = clamp && f > 1;
  if (clamped) {
    s /= f;
    c /= f;
  }
  const px = frame.lw / 2 + s;
  const py = frame.lh / 2 + c;
  return { px, py, nx: (px / frame.lw) * 100, ny: (py / frame.lh) * 100, angleDeg: (Math.atan2(s, -c) * 180) / Math.PI, clamped };
}

/** The waypoint pin's position classes. */
export function pinClasses(kind: MapViewKind, pin: Pin): string[] {
  const n = MAP_VIEW[kind].near;
  const out: string[] = [];
  if (pin.clamped) out.push('clamped');
  if (pin.ny < n.top) out.push('near-top');
  if (pin.ny > n.bottom) out.push('near-bottom');
  if (pin.nx <= 50) out.push('left-half');
  if (pin.nx < n.left) out.push('near-left');
  if (pin.nx > n.right) out.push('near-right');
  return out;
}

/** The raster the minimap shows: the larger one only when the screen density asks for it. */
export function minimapRaster(imageWidth: number, scaleK: number, devicePixelRatio: number): 'map/gateway-3900.webp' | 'map/gateway-1950.webp' {
  return pictureScreenWidth(imageWidth, scaleK, devicePixelRatio) > 2150 ? 'map/gateway-3900.webp' : 'map/gateway-1950.webp';
}

export interface PlaceLabel {
  name: string;
  major: boolean;
  px: number;
  py: number;
}

/** Big-map labels: Regions (then Landmarks unless zoomed far out), one per 98 × 24 px cell. */
export function bigmapLabels(landmarks: readonly MapLandmark[], projection: MapProjection, frame: MapViewFrame, spanM: number): PlaceLabel[] {
  const chosen = regionsFirst(landmarks.filter((l) => l.kind === 'Region' || (l.kind === 'Landmark' && spanM <= 9000)));
  const firstHere = firstInCell(98, 24);
  const labels: PlaceLabel[] = [];
  for (const l of chosen) {
    if (!isInsideMap(worldToMapNorm(l, projection))) continue;
    const pin = placePin('bigmap', 'rounded', frame, worldToMapPixels(l, projection), false);
    const { px, py } = pin;
    if (px < 44 || py < 18 || px > frame.lw - 44 || py > frame.lh - 18) continue;
    if (Math.hypot(px - frame.lw / 2, py - frame.lh / 2) < 26) continue;
    if (!firstHere(px, py)) continue;
    labels.push({ name: l.name, major: l.kind === 'Region', px, py });
  }
  return labels;
}

/** The minimap caption's zoom text. */
export function spanText(spanM: number): string {
  return spanM >= 1000 ? `${(spanM / 1000).toFixed(1)} km` : `${spanM} m`;
}
