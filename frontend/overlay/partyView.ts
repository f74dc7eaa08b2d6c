// The party as the party page and the map page show it: text formats, health colours, the
// short-way arrow turn, safe avatars, and the refresher both pages poll the party through.
import type { ApiResult, MapPosition, PartyData, PartyDino, PartyFriend } from '$frontend/account/types';
import { listKeys } from '$lib/listKeys';
import { distanceMetres, swapServerAxes, type MapPoint } from './mapGeometry';

export const PARTY_POLL_MS = 2500;

/** Metres as the party page writes them. */
export function partyDistanceText(metres: number | null | undefined): string {
  if (typeof metres !== 'number' || !Number.isFinite(metres) || metres < 0) return '—';
  if (metres >= 1000) return `${(metres / 1000).toFixed(2)} km`;
  if (metres < 20) return `${metres.toFixed(1)} m`;
  return `${Math.round(metres)} m`;
}

export function healthColor(pct: number | null | undefined): string {
  if (typeof pct !== 'number' || !Number.isFinite(pct)) return '#a78bfa';
  if (pct >= 65) return '#4ade80';
  if (pct >= 32) return '#fbbf24';
  return '#f87171';
}

const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** How full a health bar is drawn: the percentage within 0..100, `missing` when there is none. */
export function healthBarPct(pct: number | null | undefined, missing: number): number {
  return fin(pct) ? Math.max(0, Math.min(100, pct)) : missing;
}

export function healthText(dino: PartyDino | null | undefined): string {
  if (!dino) return 'ไม่มีข้อมูลเลือด';
  if (fin(dino.health) && fin(dino.maxHealth)) return `${dino.health.toLocaleString('en-US')} / ${dino.maxHealth.toLocaleString('en-US')} HP`;
  if (!fin(dino.healthPct)) return 'รอข้อมูลเลือด';
  return `${dino.healthPct}% HP`;
}

export function lastSeenText(lastSeenAt: string | null | undefined, now: number = Date.now()): string {
  const at = typeof lastSeenAt === 'string' ? Date.parse(lastSeenAt) : NaN;
  if (!Number.isFinite(at)) return 'ออฟไลน์';
  const minutes = Math.max(0, Math.round((now - at) / 60_000));
  if (minutes < 1) return 'เพิ่งออฟไลน์เมื่อสักครู่';
  if (minutes < 60) return `ออนไลน์เมื่อ ${minutes} นาทีก่อน`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `ออนไลน์เมื่อ ${hours} ชั่วโมงก่อน`;
  return `ออนไลน์ล่าสุด ${new Date(at).toLocaleDateString('th-TH', { day: 'numeric', month: 'short' })}`;
}

/** The angle to show for a new bearing so the arrow turns the short way from the last one. */
export function turnShortWay(last: number | undefined, bearing: number): number {
  if (last === undefined || !Number.isFinite(last)) return bearing;
  const from = ((last % 360) + 360) % 360;
  const d = ((((bearing - from + 540) % 360) + 360) % 360) - 180;
  return Math.round((last + d) * 10) / 10;
}

/** Remembers the last shown angle per key (a SteamID, or "me"). */
export class AngleMemory {
  private readonly last = new Map<string, number>();
  show(key: string, bearing: number): number {
    const shown = turnShortWay(this.last.get(key), bearing);
    this.last.set(key, shown);
    return shown;
  }
}

/** Only https pictures from the server; anything else takes the stand-in avatar. */
export function safeAvatar(url: unknown, fallback: string): string {
  if (typeof url !== 'string') return fallback;
  try {
    return new URL(url).protocol === 'https:' ? url : fallback;
  } catch {
    return fallback;
  }
}

export function roleBadge(role: unknown): string | null {
  return role === 'leader' ? '👑 หัวหน้าปาร์ตี้' : role === 'admin' ? '★ รองหัวหน้า' : null;
}

export function hasFinitePosition(f: PartyFriend): f is PartyFriend & { mapPosition: { x: number; y: number; z: number; yaw: number | null } } {
  return !!f.mapPosition && fin(f.mapPosition.x) && fin(f.mapPosition.y);
}

export interface FriendOnMap {
  friend: PartyFriend & { mapPosition: MapPosition };
  /** Unique among the friends on the map: the SteamID's for its first friend, else by position. */
  key: string;
  point: MapPoint;
  /** The server's distance, else measured from the own point; null without either. */
  distance: number | null;
}

/** The online friends the maps can place (finite x and y), in the server's order. */
export function friendsOnMap(party: PartyData | null | undefined, own: MapPoint | null): FriendOnMap[] {
  const placed = (party?.friends ?? []).filter((f) => f.online === true).filter(hasFinitePosition);
  const keys = listKeys(placed, (friend) => friend.steamId);
  return placed.map((friend, i) => {
    const point = swapServerAxes(friend.mapPosition);
    const navDistance = friend.navigation?.distanceM;
    const distance = fin(navDistance) ? navDistance : own ? distanceMetres(own, point) : null;
    return { friend, key: keys[i], point, distance };
  });
}

export type PartyFetch = (forced: boolean) => Promise<ApiResult<PartyData>>;
export type PrivacySet = (showDiscord: boolean) => Promise<{ ok: true; showDiscord: boolean } | { ok: false; error: string }>;

export interface PartyPageState {
  loading: boolean;
  refreshing: boolean;
  error: string;
  privacyBusy: boolean;
  /** The Discord switch's value while a change is unconfirmed by a party answer. */
  privacyOverride: boolean | null;
}

export function initialPartyPageState(): PartyPageState {
  return { loading: false, refreshing: false, error: '', privacyBusy: false, privacyOverride: null };
}

/**
 * Party polls, forced refreshes and the Discord privacy switch. A poll is skipped while another
 * request runs, and an answer to an older request than one already taken is dropped, so a slow
 * background poll never overwrites a forced refresh. A privacy override stays until a party answer
 * requested after the change arrives, even when the follow-up refresh itself fails.
 */
export class PartyRefresher {
  private issued = 0;
  private taken = 0;
  private running = 0;
  private forcedRunning = 0;
  private overrideUntil = 0;

  constructor(
    private readonly state: PartyPageState,
    private readonly fetch: PartyFetch,
    private readonly hasData: () => boolean,
    private readonly onData: (party: PartyData) => void
  ) {}

  /** A background poll; skipped while a request is running. */
  poll(): Promise<void> {
    return this.running > 0 ? Promise.resolve() : this.refresh(false);
  }

  async refresh(forced: boolean): Promise<void> {
    const seq = ++this.issued;
    this.running++;
    if (forced) {
      this.forcedRunning++;
      this.state.refreshing = true;
    } else if (!this.hasData()) this.state.loading = true;
    try {
      const answer = await this.fetch(forced);
      if (seq < this.taken) return;
      if (answer.ok) {
        this.taken = seq;
        this.state.error = '';
        if (this.overrideUntil && seq >= this.overrideUntil) {
          this.overrideUntil = 0;
          this.state.privacyOverride = null;
        }
        this.onData(answer.data);
      } else if (forced || !this.hasData()) {
        this.state.error = answer.error;
      }
    } finally {
      this.running--;
      if (forced) this.forcedRunning--;
      this.state.refreshing = this.forcedRunning > 0;
      if (this.running === 0) this.state.loading = false;
    }
  }

  /** Flips the Discord switch from `shown` (the value on screen). */
  async togglePrivacy(shown: boolean, set: PrivacySet): Promise<void> {
    if (this.state.privacyBusy) return;
    this.state.privacyBusy = true;
    this.state.privacyOverride = !shown;
    this.state.error = '';
    this.overrideUntil = 0;
    try {
      const answer = await set(!shown);
      if (!answer.ok) {
        this.state.privacyOverride = shown;
        this.state.error = answer.error;
        return;
      }
      this.state.privacyOverride = answer.showDiscord;
      this.overrideUntil = this.issued + 1;
    } finally {
      this.state.privacyBusy = false;
    }
    await this.refresh(false);
  }
}
