// What the dashboard shows, worked out from the account state the root page hands down: the
// sidebar, news order and pictures, dates, ranks and server tiles. Pure functions only.
import type { NewsItem, PlayerRanks, RankGrant, ServerStatus, Wallet } from '$frontend/account/types';

export type DashboardSection =
  | 'home'
  | 'all-news'
  | 'topup'
  | 'party'
  | 'voice'
  | 'map'
  | 'leaderboard'
  | 'my-dino'
  | 'skin'
  | 'shop'
  | 'garage'
  | 'rules'
  | 'bugs'
  | 'overlay';

export type NavIcon =
  | 'home'
  | 'coin'
  | 'party'
  | 'voice'
  | 'map'
  | 'trophy'
  | 'dino'
  | 'brush'
  | 'shop'
  | 'box'
  | 'rules'
  | 'bug'
  | 'layers';

export interface NavEntry {
  label: string;
  section: DashboardSection;
  icon: NavIcon;
}

export interface NavGroup {
  title: string;
  entries: NavEntry[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    title: 'เกาะ',
    entries: [
      { label: 'หน้าแรก', section: 'home', icon: 'home' },
      { label: 'เติม Points', section: 'topup', icon: 'coin' },
      { label: 'ปาร์ตี้', section: 'party', icon: 'party' },
      { label: 'เสียง', section: 'voice', icon: 'voice' },
      { label: 'แผนที่', section: 'map', icon: 'map' },
      { label: 'อันดับ', section: 'leaderboard', icon: 'trophy' }
    ]
  },
  {
    title: 'ไดโนและของสะสม',
    entries: [
      { label: 'ไดโนของฉัน', section: 'my-dino', icon: 'dino' },
      { label: 'สกิน', section: 'skin', icon: 'brush' },
      { label: 'ร้านค้า', section: 'shop', icon: 'shop' },
      { label: 'คลังของฉัน', section: 'garage', icon: 'box' }
    ]
  },
  { title: 'ช่วยเหลือ', entries: [
    { label: 'กฎเซิร์ฟ', section: 'rules', icon: 'rules' },
    { label: 'แจ้งบัค', section: 'bugs', icon: 'bug' }
  ] },
  { title: 'โปรแกรม', entries: [{ label: 'โอเวอร์เลย์', section: 'overlay', icon: 'layers' }] }
];

export const SECTIONS: readonly DashboardSection[] = ['home', 'all-news', ...NAV_GROUPS.flatMap((g) => g.entries.map((e) => e.section)).filter((s) => s !== 'home')];

export const DEFAULT_SERVER_DISPLAY_NAME = 'Zoravin - Voice chat │ Low rule (TH)';
export const DEFAULT_AVATAR_FILE = 'dashboard/steam-avatar.svg';
export const ALL_NEWS_FILTER = 'ทั้งหมด';
export const NO_RANK_NAME = 'ไม่มี VIP';
export const DEFAULT_RANK_COLOUR = '#ffd97d';
export const DEFAULT_PERK_RANK_COLOUR = '#ffe08a';
export const DEFAULT_OFFER_COLOUR = '#e0b3ff';

/** Unknown texts show the home view. */
export function toSection(value: unknown): DashboardSection {
  return typeof value === 'string' && (SECTIONS as readonly string[]).includes(value) ? (value as DashboardSection) : 'home';
}

/** The entry is lit for its own section; home also while the news list shows. */
export function isNavActive(entry: DashboardSection, current: DashboardSection): boolean {
  return entry === current || (entry === 'home' && current === 'all-news');
}

export function serverDisplayName(status: ServerStatus | null | undefined): string {
  const name = status?.name;
  return typeof name === 'string' && name.trim() !== '' ? name : DEFAULT_SERVER_DISPLAY_NAME;
}

/** en-US digit grouping; anything that is not a finite number counts as 0. */
export function formatNumber(value: unknown): string {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return n.toLocaleString('en-US');
}

export function balanceText(wallet: Wallet | null | undefined): string {
  return formatNumber(wallet?.balance);
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function playerCountText(status: ServerStatus | null | undefined): string {
  if (!status) return '0 / 100';
  return `${finiteOr(status.players, 0)} / ${finiteOr(status.max, 100)}`;
}

export interface ServerTile {
  label: string;
  value: string;
  dot?: 'online' | 'degraded';
}

export function serverTiles(status: ServerStatus | null | undefined): ServerTile[] {
  const degraded = status?.degraded === true;
  const map = typeof status?.map === 'string' && status.map.trim() !== '' ? status.map : 'Gateway';
  return [
    { label: 'สถานะเซิร์ฟเวอร์', value: degraded ? 'กำลังเชื่อมต่อ' : 'ออนไลน์', dot: degraded ? 'degraded' : 'online' },
    { label: 'ผู้เล่นออนไลน์', value: playerCountText(status) },
    { label: 'แผนที่', value: map },
    { label: 'โหมด', value: 'Evrima' }
  ];
}

/** The join guide's line under its server box title. */
export function serverDetailText(status: ServerStatus | null | undefined): string {
  if (!status) return 'Gateway • Evrima';
  const map = typeof status.map === 'string' && status.map.trim() !== '' ? status.map : 'Gateway';
  return `${finiteOr(status.players, 0)}/${finiteOr(status.max, 100)} คน • ${map}`;
}

// ---------------------------------------------------------------------------------------------
// News

function publishedKey(item: NewsItem): string {
  return typeof item.publishedAt === 'string' ? item.publishedAt : '';
}

/** Newest first, comparing the publish dates as texts (no date counts as ""). */
export function sortNews(items: readonly NewsItem[] | null | undefined): NewsItem[] {
  const list = Array.isArray(items) ? items.filter((i) => i && typeof i === 'object') : [];
  return [...list].sort((a, b) => {
    const ka = publishedKey(a);
    const kb = publishedKey(b);
    return ka < kb ? 1 : ka > kb ? -1 : 0;
  });
}

function badgeOf(item: NewsItem): string {
  return typeof item.badge === 'string' ? item.badge : '';
}

/** "ทั้งหมด" then each distinct non-empty badge in list order; no pills when fewer than three. */
export function newsFilters(sorted: readonly NewsItem[]): string[] {
  const pills = [ALL_NEWS_FILTER];
  for (const item of sorted) {
    const badge = badgeOf(item);
    if (badge !== '' && !pills.includes(badge)) pills.push(badge);
  }
  return pills.length > 2 ? pills : [];
}

export function filterNews(sorted: readonly NewsItem[], filter: string): NewsItem[] {
  return filter === ALL_NEWS_FILTER ? [...sorted] : sorted.filter((item) => badgeOf(item) === filter);
}

const PRESET_PICTURES: Record<string, string> = {
  'preset:landscape': 'dashboard/landscape.webp',
  landscape: 'dashboard/landscape.webp',
  'preset:banner_trex': 'dashboard/banner_trex.webp',
  banner_trex: 'dashboard/banner_trex.webp',
  'preset:banner_triceratops': 'dashboard/banner_triceratops.webp',
  banner_triceratops: 'dashboard/banner_triceratops.webp'
};

export const LANDSCAPE_FILE = 'dashboard/landscape.webp';

/** The picture address of a news item; presets resolve to the page's own files under base. */
export function newsImageUrl(item: NewsItem, base = '.'): string {
  const pick = [item.imageUrl, item.image].find((v) => typeof v === 'string' && v.trim() !== '') as string | undefined;
  const key = (pick ?? 'preset:landscape').trim();
  const preset = PRESET_PICTURES[key];
  return preset ? `${base}/${preset}` : key;
}

/** Where a failed picture goes next, or null when it already shows the fallback. */
export function pictureFallback(current: string, fallback: string): string | null {
  const file = fallback.slice(fallback.lastIndexOf('/'));
  return current.endsWith(file) ? null : fallback;
}

function parseDate(text: unknown): Date | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function thaiDate(date: Date, timeZone?: string): string {
  return date.toLocaleDateString('th-TH', { day: 'numeric', month: 'short', year: 'numeric', timeZone });
}

/** "{Thai date}{separator}{HH:mm} น.", or "" for an empty or unreadable date. */
export function thaiDateTime(text: unknown, separator: string, timeZone?: string): string {
  const date = parseDate(text);
  if (!date) return '';
  const time = date.toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone });
  return `${thaiDate(date, timeZone)}${separator}${time} น.`;
}

/** "{Thai date} • {HH:mm} น.", or "" for an empty or unreadable date. */
export function formatNewsDate(text: unknown, timeZone?: string): string {
  return thaiDateTime(text, ' • ', timeZone);
}

export function newsBody(item: NewsItem): string {
  if (typeof item.content === 'string' && item.content.trim() !== '') return item.content;
  return typeof item.summary === 'string' ? item.summary : '';
}

// ---------------------------------------------------------------------------------------------
// Ranks

export function rankSourceLabel(source: unknown): string {
  const text = typeof source === 'string' ? source : '';
  switch (text.toLowerCase()) {
    case 'role':
      return 'ซิงค์จากยศ Discord';
    case 'purchased':
      return 'ซื้อจากร้านค้า';
    case 'free':
      return 'สิทธิ์พื้นฐานเซิร์ฟเวอร์';
    case '':
      return 'เปิดใช้งาน';
    default:
      return text;
  }
}

export function rankExpiryLabel(expiresAt: unknown, timeZone?: string): string {
  if (expiresAt === null || expiresAt === undefined || expiresAt === '') return 'ถาวร';
  const date = parseDate(expiresAt);
  return date ? `ถึง ${thaiDate(date, timeZone)}` : 'มีกำหนดเวลา';
}

const HEX_COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTION_COLOUR = /^(?:rgba?|hsla?)\(\s*[-+0-9.%\s,/deg]+\)$/i;
const NAMED_COLOUR = /^[a-z]{3,24}$/i;

/** A server-given colour when it is a plain colour text, else the fallback. */
export function safeColour(value: unknown, fallback: string): string {
  if (typeof value !== 'string') return fallback;
  const text = value.trim();
  return HEX_COLOUR.test(text) || FUNCTION_COLOUR.test(text) || NAMED_COLOUR.test(text) ? text : fallback;
}

export function primaryRank(ranks: PlayerRanks | null | undefined): RankGrant | null {
  const rank = ranks?.primaryRank;
  return rank && typeof rank === 'object' ? rank : null;
}

export function rankName(rank: RankGrant | null): string {
  return rank && typeof rank.name === 'string' && rank.name.trim() !== '' ? rank.name : NO_RANK_NAME;
}

export function accountStatusTooltip(rank: RankGrant | null, timeZone?: string): string {
  if (!rank) return 'ยังไม่มีสถานะ VIP หรือยศพิเศษ';
  return `${rankName(rank)} • ${rankSourceLabel(rank.source)} (${rankExpiryLabel(rank.expiresAt, timeZone)})`;
}

export function offerPriceText(price: unknown, days: unknown): string {
  const base = `${formatNumber(price)} Points`;
  return typeof days === 'number' && Number.isFinite(days) && days > 0 ? `${base} / ${days} วัน` : base;
}
