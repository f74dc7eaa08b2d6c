// What the my-dino page shows, worked out from the server's dinosaur answer: the sub-records
// read defensively, the nearest place, the goal summary of the Prime Elder quests and the texts.
// Also the page's loader: numbered requests, and a timed poll that never overlaps a request.
import type { ApiResult } from '$frontend/account/types';
import type { DinoNutrition, MyDinoData, NutrientStat, VitalStat } from '$frontend/account/gameApi';
import { formatNumber, thaiDateTime } from '$frontend/dashboard/dashboardFormat';
import { boundedCount } from '$lib/boundedCount';
import { MAP_FILES, distanceMetres, formatDistance, parseLandmarks, swapServerAxes, type MapLandmark } from '$frontend/overlay/mapGeometry';
import { isEmptyMyDinoMutationSlot, mutationDescription } from './dinoTables';

// ---------------------------------------------------------------------------------------------
// The sub-records the client passes through, read so that a wrong type counts as missing

export interface QuestView {
  index: number | null;
  name: string | null;
  nameTh: string | null;
  done: boolean;
}

export interface PrimeView {
  isElder: boolean;
  eligible: boolean;
  required: number | null;
  total: number | null;
  completed: number | null;
  quests: QuestView[];
  blockedInfertile: boolean;
  blockedSpasms: boolean;
}

/** Slot lists; an entry that is not text is kept as "" (an empty slot). */
export interface SlotsView {
  active: string[] | null;
  parent: string[];
  elderA: string[];
  elderB: string[];
}

export interface PositionView {
  x: number;
  y: number;
  z: number | null;
}

export interface BanView {
  permanent: boolean;
  expiresAt: string | null;
  reason: string | null;
}

type Obj = Record<string, unknown>;
const asObject = (v: unknown): Obj | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : null);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const slotList = (v: unknown): string[] | null => (Array.isArray(v) ? v.map((e) => (typeof e === 'string' ? e : '')) : null);

export function readPrime(raw: unknown): PrimeView | null {
  const p = asObject(raw);
  if (!p) return null;
  const quests = Array.isArray(p.quests) ? p.quests : [];
  return {
    isElder: p.isElder === true,
    eligible: p.eligible === true,
    required: finite(p.required),
    total: finite(p.total),
    completed: finite(p.completed),
    quests: quests.flatMap((q) => {
      const o = asObject(q);
      return o ? [{ index: finite(o.index), name: text(o.name), nameTh: text(o.nameTh), done: o.done === true }] : [];
    }),
    blockedInfertile: p.blockedInfertile === true,
    blockedSpasms: p.blockedSpasms === true
  };
}

export function readSlots(raw: unknown): SlotsView | null {
  const s = asObject(raw);
  if (!s) return null;
  return { active: slotList(s.active), parent: slotList(s.parent) ?? [], elderA: slotList(s.elderA) ?? [], elderB: slotList(s.elderB) ?? [] };
}

export function readPosition(raw: unknown): PositionView | null {
  const p = asObject(raw);
  const x = finite(p?.x);
  const y = finite(p?.y);
  return x === null || y === null ? null : { x, y, z: finite(p?.z) };
}

export function readBan(raw: unknown): BanView | null {
  const b = asObject(raw);
  if (!b) return null;
  const reason = text(b.reason);
  return { permanent: b.permanent === true, expiresAt: text(b.expiresAt), reason: reason !== null && reason.trim() !== '' ? reason : null };
}

/** The answer as the page reads it. */
export interface DinoView {
  hasDino: boolean;
  online: boolean;
  foundInServer: boolean;
  lastSeenAt: string | null;
  totalPlaySec: number;
  species: string | null;
  female: boolean | null;
  growthPct: number | null;
  vitals: MyDinoData['vitals'];
  nutrition: DinoNutrition;
  prime: PrimeView | null;
  slots: SlotsView | null;
  position: PositionView | null;
  ban: BanView | null;
}

export function dinoView(data: MyDinoData): DinoView {
  return {
    hasDino: data.hasDino,
    online: data.online,
    foundInServer: data.foundInServer,
    lastSeenAt: data.lastSeenAt,
    totalPlaySec: data.totalPlaySec,
    species: data.species,
    female: data.female,
    growthPct: finite(data.growthPct),
    vitals: data.vitals,
    nutrition: data.nutrition,
    prime: readPrime(data.prime),
    slots: readSlots(data.mutationSlots),
    position: readPosition(data.position),
    ban: readBan(data.ban)
  };
}

// ---------------------------------------------------------------------------------------------
// Place

export interface NearestPlace {
  name: string;
  distance: string;
}

/** The first landmark at the smallest distance from the server position. */
export function nearestLandmark(position: PositionView | null, landmarks: readonly MapLandmark[]): NearestPlace | null {
  if (!position || landmarks.length === 0) return null;
  const here = swapServerAxes(position);
  let best: MapLandmark | null = null;
  let bestMetres = Infinity;
  for (const landmark of landmarks) {
    const metres = distanceMetres(here, landmark);
    if (metres < bestMetres) {
      best = landmark;
      bestMetres = metres;
    }
  }
  return best ? { name: best.name, distance: formatDistance(bestMetres) } : null;
}

export function altitudeMetres(position: PositionView | null): number | null {
  return position && position.z !== null ? Math.round(position.z / 100) : null;
}

/** The landmark file, once per page load; any failure leaves no landmarks. */
export async function loadLandmarks(base: string, fetcher: typeof fetch = fetch): Promise<MapLandmark[]> {
  try {
    const res = await fetcher(`${base}/${MAP_FILES.landmarks}`, { cache: 'force-cache' });
    return res.ok ? parseLandmarks(await res.json()) : [];
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

export function formatPlayTime(seconds: number | null | undefined): string {
  const total = finite(seconds);
  if (total === null || total <= 0) return '0 นาที';
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total - hours * 3600) / 60);
  if (hours > 0) return `${formatNumber(hours)} ชม. ${minutes} นาที`;
  return `${Math.max(1, minutes)} นาที`;
}

export function formatDateTime(value: unknown, timeZone?: string): string {
  return thaiDateTime(value, ' เวลา ', timeZone) || 'ไม่ระบุเวลา';
}

export function vitalTooltip(label: string, stat: VitalStat): string {
  if (stat.current !== null && stat.max !== null) {
    return `${label}: ${formatNumber(Math.round(stat.current))} / ${formatNumber(Math.round(stat.max))}`;
  }
  if (stat.pct === null) return label;
  return `${label}: ${Math.round(stat.pct)}%`;
}

export function percentText(pct: number | null): string {
  return pct === null ? '—' : `${Math.round(pct)}%`;
}

/** CSS width of a bar: the value kept within 0-100, unrounded. */
export function barWidth(value: number | null | undefined): string {
  const v = finite(value);
  return `${v === null ? 0 : Math.min(100, Math.max(0, v))}%`;
}

export interface StatePill {
  text: string;
  cls: 'live' | 'saved' | 'idle';
}

export function statePill(view: DinoView | null): StatePill {
  if (view?.online && view.hasDino) return { text: 'ออนไลน์ในเซิร์ฟเวอร์', cls: 'live' };
  if (view?.hasDino) return { text: 'ตัวละครล่าสุด', cls: 'saved' };
  return { text: 'รอเกิดตัวละคร', cls: 'idle' };
}

export function banLine(ban: BanView, timeZone?: string): string {
  const reason = ban.reason !== null ? `เหตุผล: ${ban.reason}` : 'กรุณาติดต่อทีมงานผ่าน Discord';
  const end = ban.permanent ? 'ถาวร' : `สิ้นสุด ${formatDateTime(ban.expiresAt, timeZone)}`;
  return `${reason} • ${end}`;
}

/** The pieces of the location line, each only when known. */
export function locationLine(view: DinoView, landmarks: readonly MapLandmark[], timeZone?: string): string {
  const parts: string[] = [];
  const place = nearestLandmark(view.position, landmarks);
  if (place) parts.push(`📍 ใกล้ ${place.name} (${place.distance})`);
  else if (view.position) parts.push(`📍 พิกัด X ${Math.round(view.position.x)} · Y ${Math.round(view.position.y)}`);
  const altitude = altitudeMetres(view.position);
  if (altitude !== null) parts.push(`• สูง ${altitude} ม.`);
  if (!view.online && view.lastSeenAt !== null) parts.push(`• ล่าสุด ${formatDateTime(view.lastSeenAt, timeZone)}`);
  return parts.join(' ');
}

/** Below these a vital is shown as an alert (a missing value counts as full). */
export const BLOOD_ALERT_BELOW = 90;
export const OXYGEN_ALERT_BELOW = 95;
export const VITAL_LOW_BELOW = 25;

export function isBelow(pct: number | null, limit: number): boolean {
  return (pct ?? 100) < limit;
}

export interface NutritionVerdict {
  text: string;
  perfect: boolean;
}

/** Counts the nutrients whose value is above 0 (a missing value counts as 0). */
export function nutritionVerdict(nutrition: DinoNutrition): NutritionVerdict {
  const stats: NutrientStat[] = [nutrition.carb, nutrition.protein, nutrition.lipid];
  const count = stats.filter((s) => (s.value ?? 0) > 0).length;
  return count === 3 ? { text: '✓ ครบ 3 หมู่', perfect: true } : { text: `${count} / 3 หมู่`, perfect: false };
}

/** A nutrient's percentage as sent, unrounded. */
export function nutrientPercent(stat: NutrientStat): string {
  return stat.pct === null ? '—' : `${stat.pct}%`;
}

// ---------------------------------------------------------------------------------------------
// Prime Elder

export type GoalTone = 'gold' | 'ready' | 'past' | 'progress';

export interface PrimeGoalSummary {
  required: number;
  total: number;
  completed: number;
  pending: number;
  doneCount: number;
  remaining: number;
  tone: GoalTone;
  headline: string;
  subtext: string;
  badgeText: string;
  pips: boolean[];
}

export const PRIME_GROWTH_GATE = 75;
/** Pips drawn at most; the texts still name the server's own figures. */
export const MAX_PRIME_PIPS = 20;

export function primeGoalSummary(prime: PrimeView, growthPct: number | null): PrimeGoalSummary {
  const required = Math.max(1, prime.required || 5);
  const total = Math.max(required, prime.total || 10);
  const completed = Math.max(0, prime.completed ?? 0);
  const doneCount = prime.quests.filter((q) => q.done).length;
  const pending = prime.quests.length - doneCount;
  const remaining = Math.max(0, required - completed);
  const growth = growthPct ?? 0;
  const past = !prime.isElder && growth >= PRIME_GROWTH_GATE;
  const met = prime.isElder || prime.eligible || completed >= required;
  const g = growth.toFixed(1);
  const gap = Math.max(0, PRIME_GROWTH_GATE - growth).toFixed(1);
  const pips = Array.from({ length: boundedCount(required, MAX_PRIME_PIPS) }, (_, i) => i + 1 <= completed);
  const base = { required, total, completed, pending, doneCount, remaining, pips };
  if (prime.isElder) {
    return { ...base, tone: 'gold', headline: 'สำเร็จร่าง Prime Elder สมบูรณ์แล้ว!', subtext: `ผ่านภารกิจสะสม ${completed} จาก ${total} ข้อ`, badgeText: '👑 PRIME ELDER' };
  }
  if (met && !past) {
    return {
      ...base,
      tone: 'ready',
      headline: `ผ่านเกณฑ์ขั้นต่ำครบ ${completed} / ${required} ข้อแล้ว!`,
      subtext: `รักษาสถานะและเลี้ยงให้เติบโตถึง 75% เพื่อปลดล็อก Prime Elder (ปัจจุบัน ${g}%)`,
      badgeText: '✦ พร้อมปลดล็อกที่ 75%'
    };
  }
  if (past && !met) {
    return {
      ...base,
      tone: 'past',
      headline: `ตัวละครโตเกิน 75% แล้ว (ผ่าน ${completed} / ${required} ข้อขั้นต่ำ)`,
      subtext: 'ระบบตัดสินสถานะ Prime Elder ทันทีเมื่อการเติบโตแตะ 75%',
      badgeText: 'เลยเกณฑ์ 75% แล้ว'
    };
  }
  if (met) {
    return {
      ...base,
      tone: 'ready',
      headline: `ผ่านเกณฑ์ภารกิจ ${completed} / ${required} ข้อแล้ว`,
      subtext: 'รอระบบซิงค์สถานะ Prime Elder จากเซิร์ฟเวอร์',
      badgeText: `สำเร็จ ${completed}/${total}`
    };
  }
  return {
    ...base,
    tone: 'progress',
    headline: `ผ่านแล้ว ${completed} / ${required} ข้อขั้นต่ำ`,
    subtext: `ทำเพิ่มอีก ${remaining} ข้อ ก่อนโตถึง 75% (ตอนนี้โต ${g}% • เหลือระยะอีก ${gap}%)`,
    badgeText: `ขาดอีก ${remaining} ข้อ`
  };
}

/** The rule shows the server's numbers as sent (5 and 10 only when missing). */
export function primeRuleText(prime: PrimeView | null): string {
  return `เงื่อนไข: ผ่านอย่างน้อย ${prime?.required ?? 5} จาก ${prime?.total ?? 10} ข้อ ก่อนโตถึง 75%`;
}

export type QuestFilter = 'all' | 'pending' | 'done';

export function filterQuests(quests: readonly QuestView[], filter: QuestFilter): QuestView[] {
  if (filter === 'all') return [...quests];
  return quests.filter((q) => q.done === (filter === 'done'));
}

export function noQuestText(filter: QuestFilter): string {
  return filter === 'done' ? 'ยังไม่มีภารกิจที่ผ่านในตอนนี้' : 'ผ่านภารกิจครบทุกข้อแล้ว!';
}

export function blockedNotes(prime: PrimeView): string[] {
  const notes: string[] = [];
  if (prime.blockedInfertile) {
    notes.push(prime.isElder ? 'หมายเหตุ: เคยติดสถานะเป็นหมันหลังปลดล็อก Prime Elder แล้ว' : '⚠ ตัวละครนี้มีประวัติเคยติดสถานะเป็นหมัน (Infertile)');
  }
  if (prime.blockedSpasms) {
    notes.push(
      prime.isElder ? 'หมายเหตุ: เคยติดอาการกล้ามเนื้อกระตุกหลังปลดล็อก Prime Elder แล้ว' : '⚠ ตัวละครนี้มีประวัติเคยติดอาการกล้ามเนื้อกระตุก (Muscle Spasms)'
    );
  }
  return notes;
}

// ---------------------------------------------------------------------------------------------
// Mutations

export interface SlotCard {
  number: number;
  name: string | null;
  description: string | null;
}

export interface SkillGroup {
  title: string;
  skills: string[];
}

export function activeSkillCount(slots: SlotsView | null): number {
  return (slots?.active ?? []).filter((e) => !isEmptyMyDinoMutationSlot(e)).length;
}

/** One card per entry of the active list, or null while the server has not told. */
export function slotCards(slots: SlotsView | null): SlotCard[] | null {
  if (!slots || slots.active === null) return null;
  return slots.active.map((entry, i) => {
    const empty = isEmptyMyDinoMutationSlot(entry);
    return { number: i + 1, name: empty ? null : entry, description: empty ? null : (mutationDescription(entry) ?? null) };
  });
}

export function inheritedGroups(slots: SlotsView | null): SkillGroup[] {
  if (!slots) return [];
  const groups: SkillGroup[] = [
    { title: 'พ่อแม่ (Parent)', skills: slots.parent },
    { title: 'สายเลือด Elder A', skills: slots.elderA },
    { title: 'สายเลือด Elder B', skills: slots.elderB }
  ];
  return groups
    .map((g) => ({ title: g.title, skills: g.skills.filter((e) => !isEmptyMyDinoMutationSlot(e)) }))
    .filter((g) => g.skills.length > 0);
}

export function skillTooltip(name: string): string {
  const description = mutationDescription(name);
  return description ? `${name} — ${description}` : name;
}

// ---------------------------------------------------------------------------------------------
// Loading

export interface MyDinoState {
  data: MyDinoData | null;
  loading: boolean;
  refreshing: boolean;
  error: string;
}

export const POLL_INTERVAL_MS = 5000;

/**
 * Requests are numbered and only the newest answer counts. The timed poll starts no request
 * while one of the page's requests is still out, so a slow server is never overtaken by its own
 * polls; a refresh the user asks for starts at once and supersedes what is running.
 */
export class MyDinoLoader {
  private requestSeq = 0;
  private running = 0;

  constructor(
    private readonly state: MyDinoState,
    private readonly fetchDino: (force: boolean) => Promise<ApiResult<MyDinoData>>,
    private readonly hasToken: () => boolean
  ) {}

  async loadMyDino(force: boolean): Promise<void> {
    if (!this.hasToken()) return;
    const seq = ++this.requestSeq;
    if (force) this.state.refreshing = true;
    else if (this.state.data === null) this.state.loading = true;
    this.running++;
    let result: ApiResult<MyDinoData>;
    try {
      result = await this.fetchDino(force);
    } finally {
      this.running--;
    }
    if (seq !== this.requestSeq) return;
    if (result.ok) {
      this.state.error = '';
      this.state.data = result.data;
    } else {
      this.state.error = result.error;
    }
    this.state.loading = false;
    this.state.refreshing = false;
  }

  /** One tick of the timed poll. */
  poll(): void {
    if (this.running === 0) void this.loadMyDino(false);
  }

  /** First load and the timed poll; returns the stop function. */
  start(intervalMs = POLL_INTERVAL_MS): () => void {
    void this.loadMyDino(false);
    const timer = setInterval(() => this.poll(), intervalMs);
    return () => clearInterval(timer);
  }
}
