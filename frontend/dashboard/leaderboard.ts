// The leaderboard page's logic: loading with numbered requests, sorting, searching, the own
// entry and the K/D text. Entries come from the server as they are, so every field read here is
// type-checked: a value that is not a finite number counts as 0 (a missing rank sorts last), and
// a name or SteamID that is not text counts as empty.
import type { ApiResult } from '$frontend/account/types';
import type { LeaderboardData, LeaderboardEntry } from '$frontend/account/gameApi';

/** Species offered when the server sends no list. */
export const LEADERBOARD_SPECIES: readonly string[] = [
  'Allosaurus', 'Austroraptor', 'Beipiaosaurus', 'Carnotaurus', 'Ceratosaurus', 'Deinosuchus',
  'Diabloceratops', 'Dilophosaurus', 'Dryosaurus', 'Gallimimus', 'Herrerasaurus', 'Hypsilophodon',
  'Kentrosaurus', 'Maiasaura', 'Omniraptor', 'Oviraptor', 'Pachycephalosaurus', 'Pteranodon',
  'Stegosaurus', 'Tenontosaurus', 'Triceratops', 'Troodon', 'Tyrannosaurus'
];

export const LEADERBOARD_POLL_MS = 30_000;

export type SortMode = 'kd' | 'kills' | 'rank';

export interface RankedEntry extends LeaderboardEntry {
  displayRank: number;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const rankOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Infinity);
export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Negative when a goes first; never NaN, so the order is the same in every engine. */
function ascending(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const byRank = (a: LeaderboardEntry, b: LeaderboardEntry) => ascending(rankOf(a.rank), rankOf(b.rank));

const COMPARE: Record<SortMode, (a: LeaderboardEntry, b: LeaderboardEntry) => number> = {
  kd: (a, b) => ascending(num(b.kdRatio), num(a.kdRatio)) || ascending(num(b.kills), num(a.kills)) || ascending(num(a.deaths), num(b.deaths)) || byRank(a, b),
  kills: (a, b) => ascending(num(b.kills), num(a.kills)) || ascending(num(b.kdRatio), num(a.kdRatio)) || ascending(num(a.deaths), num(b.deaths)) || byRank(a, b),
  rank: byRank
};

/**
 * A sorted copy with display places: the server's rank under "rank" (the place in the list
 * for an entry without one), else the place in the list from 1.
 */
export function sortEntries(entries: readonly LeaderboardEntry[], mode: SortMode): RankedEntry[] {
  return [...entries]
    .sort(COMPARE[mode])
    .map((entry, i) => ({ ...entry, displayRank: mode === 'rank' && Number.isFinite(rankOf(entry.rank)) ? (entry.rank as number) : i + 1 }));
}

/** Entries whose name (any case) or SteamID holds the search; places stay as sorted. */
export function searchEntries(sorted: readonly RankedEntry[], search: string): RankedEntry[] {
  const q = search.trim().toLowerCase();
  if (q === '') return [...sorted];
  return sorted.filter((e) => text(e.name).toLowerCase().includes(q) || text(e.steamId).toLowerCase().includes(q));
}

/** The player's own entry: marked by the server or carrying the player's SteamID. */
export function ownEntry(sorted: readonly RankedEntry[], steamId: unknown): RankedEntry | null {
  const id = text(steamId);
  return sorted.find((e) => e.isMe === true || (id !== '' && text(e.steamId) === id)) ?? null;
}

export function kdText(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : '0.00';
}

export function kdColour(value: unknown): string {
  const kd = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return kd >= 1.5 ? '#4ade80' : kd >= 1 ? '#e9d5ff' : '#fbbf24';
}

export function podiumLabel(displayRank: number): string {
  return displayRank === 1 ? '🥇 อันดับ 1' : displayRank === 2 ? '🥈 อันดับ 2' : '🥉 อันดับ 3';
}

export function speciesChoices(data: LeaderboardData | null): readonly string[] {
  return data && data.speciesList.length > 0 ? data.speciesList : LEADERBOARD_SPECIES;
}

/** Title of the empty box: the search, else the species, else the general text. */
export function emptyTitle(search: string, species: string): string {
  const q = search.trim();
  if (q !== '') return `ไม่พบผู้เล่นที่ตรงกับ "${q}"`;
  if (species !== '') return `ยังไม่มีสถิติการต่อสู้สำหรับสายพันธุ์ ${species}`;
  return 'ยังไม่มีข้อมูลการจัดอันดับในขณะนี้';
}

export interface LeaderboardState {
  data: LeaderboardData | null;
  loading: boolean;
  refreshing: boolean;
  error: string;
  requestSeq: number;
}

export function initialLeaderboardState(): LeaderboardState {
  return { data: null, loading: false, refreshing: false, error: '', requestSeq: 0 };
}

export type LeaderboardFetch = (species: string, refresh: boolean) => Promise<ApiResult<LeaderboardData>>;

/** Numbers the loads; only the newest answer is taken and only it clears the running flags. */
export async function loadLeaderboard(state: LeaderboardState, fetch: LeaderboardFetch | null, species: string, refresh = false): Promise<void> {
  if (!fetch) return;
  const seq = ++state.requestSeq;
  if (refresh) state.refreshing = true;
  else state.loading = true;
  const answer = await fetch(species, refresh);
  if (seq !== state.requestSeq) return;
  if (answer.ok) {
    state.error = '';
    state.data = answer.data;
  } else {
    state.error = answer.error;
  }
  state.loading = false;
  state.refreshing = false;
}
