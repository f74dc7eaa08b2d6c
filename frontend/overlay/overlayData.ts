// The overlay page's data helpers: its own live-position request, the position it draws from,
// the nearest place, the heading, the profile id, and polls that never overlap.
import { POLL_READ_LIMIT_MS, authHeaders, fetchWithin } from '../account/http';
import { steamIdFromToken } from '../account/session';
import type { LiveMe, MapPosition, PartyData, SteamProfile } from '../account/types';
import type { MyDinoData } from '../account/gameApi';
import type { VoiceConnState, VoiceOverlayState } from '../voice/voiceSession';
import { SERVER_BASE_URL } from '../lib/settings';
import {
  bearingBetween,
  compassPoint,
  distanceMetres,
  movementBearing,
  swapServerAxes,
  yawToBearing,
  type CompassPoint,
  type MapLandmark,
  type MapPoint,
  type MapProjection
} from './mapGeometry';
import { MAP_WAYPOINT_KEY, readWaypoint } from './worldMap';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The waypoint the map page stored; none when storage refuses. */
export function readStoredWaypoint(): MapPoint | null {
  try {
    return readWaypoint(localStorage.getItem(MAP_WAYPOINT_KEY));
  } catch {
    return null;
  }
}

/** The profile the overlay's records belong to: the cached profile, else the token's SteamID. */
export function overlayProfileId(profile: SteamProfile | null, token: string | null): string {
  return profile?.id || steamIdFromToken(token) || '';
}

/**
 * Whether two poll answers hold the same data. The page keeps the value it has then, so an
 * unchanged answer recomputes nothing of what it draws.
 */
export function sameData(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/** "/v1/me": the live record, null when the player is not in the game, undefined on failure. */
export async function fetchLiveMe(token: string, base: string = SERVER_BASE_URL): Promise<LiveMe | null | undefined> {
  try {
    const res = await fetchWithin(`${base}/v1/me`, { method: 'GET', cache: 'no-store', headers: authHeaders(token) }, POLL_READ_LIMIT_MS);
    if (!res.ok) return undefined;
    const body = (await res.json()) as unknown;
    if (!body || typeof body !== 'object') return undefined;
    const me = (body as { me?: unknown }).me;
    return me && typeof me === 'object' && !Array.isArray(me) ? (me as LiveMe) : null;
  } catch {
    return undefined;
  }
}

/** Where the player is: live record, then dino answer, then party; only finite x and y count. */
export function ownPosition(me: LiveMe | null, dino: MyDinoData | null, party: PartyData | null): MapPosition | null {
  const candidates: unknown[] = [me, dino?.position, party?.me?.mapPosition];
  for (const c of candidates) {
    if (!c || typeof c !== 'object') continue;
    const p = c as Record<string, unknown>;
    if (!finite(p.x) || !finite(p.y)) continue;
    return { x: p.x, y: p.y, z: finite(p.z) ? p.z : 0, yaw: finite(p.yaw) ? p.yaw : null };
  }
  return null;
}

export function ownMapPoint(position: MapPosition | null): MapPoint | null {
  return position ? swapServerAxes(position) : null;
}

export interface NearestPlace {
  name: string;
  distanceM: number;
  direction: CompassPoint;
}

export function nearestPlace(point: MapPoint | null, projection: MapProjection | null, landmarks: readonly MapLandmark[]): NearestPlace | null {
  if (!point || !projection) return null;
  let best: MapLandmark | null = null;
  let bestD = Infinity;
  for (const l of landmarks) {
    if (l.kind !== 'Region' && l.kind !== 'Landmark') continue;
    const d = distanceMetres(point, l);
    if (d < bestD) {
      best = l;
      bestD = d;
    }
  }
  return best ? { name: best.name, distanceM: bestD, direction: compassPoint(bearingBetween(point, best, projection)) } : null;
}

/** The heading after a new point: the yaw when known, else the bearing of a long enough move. */
export function nextHeading(
  heading: number | null,
  previous: MapPoint | null,
  current: MapPoint,
  yaw: number | null,
  projection: MapProjection
): number | null {
  const fromYaw = yawToBearing(yaw);
  if (fromYaw !== null) return fromYaw;
  if (previous) return movementBearing(previous, current, projection) ?? heading;
  return heading;
}

/** A poll that is skipped while its previous run is still waiting for the server. */
export function guardedPoll(run: () => Promise<void>): () => Promise<void> {
  let busy = false;
  return async () => {
    if (busy) return;
    busy = true;
    try {
      await run();
    } finally {
      busy = false;
    }
  };
}

/** A "voice-overlay-state" payload as a state; null for an empty or unusable one. */
export function voiceStateFromEvent(payload: unknown, pttKey: string): VoiceOverlayState | null {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload) || Object.keys(payload).length === 0) return null;
  const p = payload as Record<string, unknown>;
  const conns: readonly VoiceConnState[] = ['idle', 'joining', 'live', 'error'];
  return {
    conn: conns.includes(p.conn as VoiceConnState) ? (p.conn as VoiceConnState) : 'idle',
    pttHeld: p.pttHeld === true,
    pttKey: typeof p.pttKey === 'string' && p.pttKey !== '' ? p.pttKey : pttKey,
    micPublishing: p.micPublishing === true,
    micError: typeof p.micError === 'string' ? p.micError : null,
    ts: finite(p.ts) ? p.ts : 0
  };
}
