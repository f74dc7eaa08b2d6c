// What the overlay widgets show, as plain functions of the page's data: the status record,
// kill-feed rows, party rows and the voice widget's state.
import type { LiveMe, PartyData, PartyFriend } from '../account/types';
import type { KillfeedItem, MyDinoData } from '../account/gameApi';
import { APP_BASE_PATH } from '../lib/appInfo';
import { listKeys } from '../lib/listKeys';
import type { VoiceOverlayState } from '../voice/voiceSession';
import { hotkeyLabel } from './overlayConfig';

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** A server value as a whole percentage: fractions up to 1.001 are scaled, others clamped. */
export function percent(value: unknown, fallback: number): number {
  if (!isNum(value)) return fallback;
  if (value >= 0 && value <= 1.001) return Math.round(value * 100);
  return Math.round(Math.min(100, Math.max(0, value)));
}

export function stageLabel(growthPct: number): string {
  if (growthPct >= 75) return 'โตเต็มวัย';
  if (growthPct >= 45) return 'วัยรุ่น';
  if (growthPct >= 20) return 'วัยเด็ก';
  return 'แรกเกิด';
}

export function primeBadge(prime: MyDinoData['prime'] | null | undefined): string | null {
  if (!prime || typeof prime !== 'object') return null;
  const p = prime as unknown as Record<string, unknown>;
  if (p.isElder === true) return 'PRIME';
  const required = Math.max(1, isNum(p.required) && p.required !== 0 ? p.required : 5);
  const total = Math.max(required, isNum(p.total) && p.total !== 0 ? p.total : 10);
  const completed = Math.max(0, isNum(p.completed) ? p.completed : 0);
  return completed >= required ? `${completed}/${total} ✓` : `${completed}/${required}`;
}

export interface HudRecord {
  isPreview: boolean;
  species: string;
  growthPct: number;
  stageLabel: string;
  female: boolean | null;
  primeBadge: string | null;
  hp: number;
  stam: number;
  food: number;
  water: number;
  blood: number;
  carbs: number;
  proteins: number;
  lipids: number;
}

const pctOf = (v: unknown): number | null => {
  const pct = v && typeof v === 'object' ? (v as Record<string, unknown>).pct : undefined;
  return isNum(pct) ? Math.round(pct) : null;
};

export function hudRecord(me: LiveMe | null, dino: MyDinoData | null, party: PartyData | null, editMode: boolean): HudRecord {
  const partyDino = party?.me?.dino ?? null;
  const hasDino = isText(me?.species) || (dino?.hasDino === true && isText(dino.species)) || isText(partyDino?.species);
  if (!hasDino) {
    return {
      isPreview: true,
      species: 'Tyrannosaurus',
      growthPct: 100,
      stageLabel: editMode ? 'ตัวอย่างจัดวาง' : 'รอเกิดตัวละครในเกม',
      female: false,
      primeBadge: '5/5 ✓',
      hp: 92,
      stam: 78,
      food: 64,
      water: 85,
      blood: 100,
      carbs: 32,
      proteins: 48,
      lipids: 25
    };
  }
  const species = [me?.species, dino?.species, partyDino?.species].find(isText) ?? 'Unknown';
  let growthPct: number;
  if (isNum(dino?.growthPct)) growthPct = Math.round(dino.growthPct * 10) / 10;
  else if (!isNum(me?.growth)) growthPct = isNum(partyDino?.growthPct) ? partyDino.growthPct : 0;
  else growthPct = percent(me.growth, 0);
  const vitals = (dino?.vitals ?? {}) as unknown as Record<string, unknown>;
  const nutrition = (dino?.nutrition ?? {}) as unknown as Record<string, unknown>;
  const female = typeof dino?.female === 'boolean' ? dino.female : typeof partyDino?.female === 'boolean' ? partyDino.female : null;
  return {
    isPreview: false,
    species,
    growthPct,
    stageLabel: stageLabel(growthPct),
    female,
    primeBadge: primeBadge(dino?.prime),
    hp: pctOf(vitals.health) ?? percent(me?.hp, 100),
    stam: pctOf(vitals.stamina) ?? percent(me?.stamina, 100),
    food: pctOf(vitals.hunger) ?? percent(me?.hunger, 100),
    water: pctOf(vitals.thirst) ?? percent(me?.thirst, 100),
    blood: pctOf(vitals.blood) ?? 100,
    carbs: pctOf(nutrition.carb) ?? 0,
    proteins: pctOf(nutrition.protein) ?? 0,
    lipids: pctOf(nutrition.lipid) ?? 0
  };
}

/** A gauge's colour: its own, amber at 42 % or less, red at 22 % or less. */
export function gaugeColor(value: number, own: string): string {
  if (value <= 22) return '#ef4444';
  if (value <= 42) return '#f59e0b';
  return own;
}

/** The page's own portrait of a species; the name is one path segment, whatever the server sent. */
export function portraitUrl(species: string | null | undefined): string | null {
  return isText(species) ? `${APP_BASE_PATH}/dinos/${encodeURIComponent(species)}.webp` : null;
}

// ---- kill feed ----

/** Newest first: by the feed's rising `seq`, by `unixTs` where a row has no `seq`. */
function newerKillFirst(a: KillfeedItem, b: KillfeedItem): number {
  if (isNum(a.seq) && isNum(b.seq)) return b.seq - a.seq;
  return (isNum(b.unixTs) ? b.unixTs : 0) - (isNum(a.unixTs) ? a.unixTs : 0);
}

/** The rows the widget shows, newest first, whatever order the answer has. */
export function killfeedRows(
  items: readonly KillfeedItem[],
  options: { mode: 'all' | 'pvp'; maxItems: number; autoHideSec: number; editMode: boolean; now: number }
): KillfeedItem[] {
  return [...items]
    .sort(newerKillFirst)
    .filter((it) => options.mode !== 'pvp' || it.kind === 'pvp')
    .filter((it) => options.editMode || options.autoHideSec <= 0 || !(options.now - (it.unixTs ?? 0) > options.autoHideSec))
    .slice(0, options.maxItems);
}

export function killfeedSampleRows(now: number, selfSteam: string): KillfeedItem[] {
  return [
    { seq: -1, unixTs: now - 12, kind: 'pvp', killerName: 'HunterTH', killerSteam: selfSteam, killerSpecies: 'Tyrannosaurus', killerGrowthPct: 100, victimName: 'ApexPrey', victimSteam: '', victimSpecies: 'Triceratops', victimGrowthPct: 94 },
    { seq: -2, unixTs: now - 45, kind: 'pvp', killerName: 'RaptorPack', killerSteam: '', killerSpecies: 'Omniraptor', killerGrowthPct: 100, victimName: 'Runner01', victimSteam: '', victimSpecies: 'Gallimimus', victimGrowthPct: 82 }
  ];
}

export function causeText(cause: string | null | undefined): string {
  const c = (cause ?? '').toLowerCase();
  if (c.includes('natural')) return 'ตายตามธรรมชาติ / คำสั่ง';
  if (c.includes('bleed')) return 'เสียเลือดมาก';
  if (c.includes('fall')) return 'ตกจากที่สูง';
  if (c.includes('starv')) return 'ขาดอาหาร';
  if (c.includes('dehydrat') || c.includes('thirst')) return 'ขาดน้ำ';
  if (c.includes('drown') || c.includes('oxygen')) return 'จมน้ำ';
  return cause ? cause : 'เสียชีวิต';
}

export function ageText(now: number, unixTs: number | undefined): string {
  const a = Math.max(0, now - (isNum(unixTs) ? unixTs : now));
  if (a < 10) return 'เมื่อสักครู่';
  if (a < 60) return `${Math.floor(a)} วิ`;
  const m = Math.floor(a / 60);
  if (m < 60) return `${m} นาที`;
  return `${Math.floor(m / 60)} ชม.`;
}

/** Marks of a row; an empty id never matches (a row without a SteamID is nobody's). */
export function rowMarks(item: KillfeedItem, selfSteam: string, friendSteams: ReadonlySet<string>): string[] {
  const same = (id: unknown) => isText(selfSteam) && isText(id) && id === selfSteam;
  const marks: string[] = [];
  if (same(item.killerSteam)) marks.push('me-kill');
  if (same(item.victimSteam)) marks.push('me-died');
  const friend = (id: unknown) => isText(id) && friendSteams.has(id);
  if (marks.length === 0 && (friend(item.killerSteam) || friend(item.victimSteam))) marks.push('friend-hit');
  return marks;
}

// ---- party ----

export interface PartyRow {
  key: string;
  name: string;
  species: string | null;
  female: boolean | null;
  growthPct: number | null;
  healthPct: number | null;
  distanceM: number | null;
  arrowDeg: number | null;
}

export function partyHealthColor(healthPct: number | null): string {
  if (!isNum(healthPct)) return '#a78bfa';
  if (healthPct >= 65) return '#4ade80';
  if (healthPct >= 32) return '#fbbf24';
  return '#ef4444';
}

export function partyRow(friend: PartyFriend, key: string): PartyRow {
  const nav = (friend.navigation ?? {}) as Record<string, unknown>;
  const arrow = [nav.arrowDeg, nav.relativeBearingDeg, nav.compassBearingDeg].find(isNum);
  const dino = friend.dino ?? null;
  return {
    key,
    name: friend.name ?? '',
    species: isText(dino?.species) ? dino.species : null,
    female: typeof dino?.female === 'boolean' ? dino.female : null,
    growthPct: isNum(dino?.growthPct) ? dino.growthPct : null,
    healthPct: isNum(dino?.healthPct) ? dino.healthPct : null,
    distanceM: isNum(nav.distanceM) ? nav.distanceM : null,
    arrowDeg: arrow === undefined ? null : Math.round(arrow)
  };
}

export function partyRows(party: PartyData | null, editMode: boolean): PartyRow[] {
  const online = (party?.friends ?? []).filter((f) => f.online === true);
  const keys = listKeys(online, (f) => f.steamId);
  const rows = online.map((f, i) => partyRow(f, keys[i]));
  if (rows.length > 0 || !editMode) return rows;
  return [
    { key: 'sample-a', name: 'เพื่อนร่วมฝูง A', species: 'Triceratops', female: false, growthPct: 100, healthPct: 86, distanceM: 64, arrowDeg: 38 },
    { key: 'sample-b', name: 'เพื่อนร่วมฝูง B', species: 'Tenontosaurus', female: true, growthPct: 78, healthPct: 78, distanceM: 215, arrowDeg: 295 }
  ];
}

// ---- voice ----

export type VoiceTone = 'err' | 'speaking' | 'ready' | 'joining' | 'idle';

export interface VoiceWidgetState {
  tone: VoiceTone;
  title: string;
  sub: string;
  key: string;
  mouseKey: boolean;
  speaking: boolean;
}

export function voiceWidgetState(voice: VoiceOverlayState, showKey: boolean, editMode: boolean): VoiceWidgetState {
  const code = voice.pttKey || 'KeyN';
  const key = hotkeyLabel(code);
  const mouseKey = /^Mouse\d+$/.test(code);
  const speaking = voice.conn === 'live' && voice.pttHeld && !voice.micError;
  const base = { key, mouseKey, speaking };
  if (voice.micError) return { ...base, tone: 'err', title: 'ไมค์ขัดข้อง', sub: 'เช็คสิทธิ์ไมค์ในแอป' };
  if (speaking) return { ...base, tone: 'speaking', title: 'กำลังพูด', sub: 'กำลังส่งเสียงไมโครโฟน' };
  if (voice.conn === 'live') {
    return { ...base, tone: 'ready', title: 'ปิดไมค์ • พร้อมพูด', sub: showKey ? `กดค้าง [${key}] เพื่อพูด` : 'เชื่อมต่อห้องเสียงแล้ว' };
  }
  if (voice.conn === 'joining') return { ...base, tone: 'joining', title: 'กำลังเชื่อมเสียง...', sub: 'กำลังเข้าห้องเสียงรอบตัว' };
  return { ...base, tone: 'idle', title: editMode ? 'ปิดไมค์ • พร้อมพูด' : 'รอเชื่อมต่อเสียง', sub: `กดค้าง [${key}] เพื่อพูดในเกม` };
}
