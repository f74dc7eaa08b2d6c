// The overlay set-up record: its fields, defaults and limits, the normaliser every reader
// applies, anchor placement, and the load and save that keep local storage, the native layout
// file and the community server in step. No user interface here.
import { fetchOverlayPrefs, saveOverlayPrefs } from '../account/gameApi';
import { invokeCommand, isInShell } from '../lib/bridge';

export type OverlayWidgetId = 'minimap' | 'bigmap' | 'hud' | 'killfeed' | 'party' | 'voice';
export type OverlayAnchor = 'tl' | 'tc' | 'tr' | 'ml' | 'mc' | 'mr' | 'bl' | 'bc' | 'br' | 'custom';
/** A key as the page's key events name it ("F3", "KeyM") or "Mouse1"/"Mouse3"/"Mouse4"; "" or "none" = not set. */
export type OverlayHotkey = string;
export type OverlayStyleId =
  | 'minimal-ring'
  | 'cosmic-glass'
  | 'compass-ring'
  | 'tactical-gear'
  | 'explorer-card'
  | 'primal-instinct'
  | 'honeycomb-bio'
  | 'ancient-fossil'
  | 'cyber-pulse';
export type OverlayMapShape = 'circle' | 'rounded' | 'compass' | 'chamfer' | 'leaf' | 'hex' | 'ornate';
export type OverlayGaugeKind = 'rings' | 'bars' | 'arc-rings' | 'segments' | 'bare-bars' | 'hex-diet' | 'big-hp';

export interface OverlayWidgetLayout {
  enabled: boolean;
  xPct: number;
  yPct: number;
  scalePct: number;
  widthPx: number;
  heightPx: number;
  anchor: OverlayAnchor;
}

export type OverlayWidgets = Record<OverlayWidgetId, OverlayWidgetLayout>;

export interface OverlayConfig {
  version: 2;
  hotkeyDefaultsRev: 2;
  enabled: boolean;
  alwaysShow: boolean;
  styleId: OverlayStyleId;
  opacityPct: number;
  quickAppHotkey: OverlayHotkey;
  toggleHotkey: OverlayHotkey;
  editHotkey: OverlayHotkey;
  bigmapHotkey: OverlayHotkey;
  bigmapMode: 'hold' | 'toggle';
  bigmapSpanM: number;
  minimapSpanM: number;
  minimapRotateWithHeading: boolean;
  minimapShowZones: boolean;
  minimapShowPlantZones: boolean;
  minimapShowPoi: boolean;
  minimapShowFriends: boolean;
  minimapShowWaypoint: boolean;
  hudShowNutrients: boolean;
  hudShowCoords: boolean;
  killfeedMode: 'all' | 'pvp';
  killfeedMaxItems: number;
  killfeedAutoHideSec: number;
  partyCompact: boolean;
  voiceShowKey: boolean;
  widgets: OverlayWidgets;
  updatedAt?: string;
}

export interface OverlayWidgetKind {
  title: string;
  subtitle: string;
  minW: number;
  maxW: number;
  minH: number;
  maxH: number;
}

export interface OverlayStyle {
  id: OverlayStyleId;
  num: number;
  name: string;
  subtitle: string;
  accent: string;
  accent2: string;
  mapShape: OverlayMapShape;
  gaugeKind: OverlayGaugeKind;
  framed: boolean;
}

export interface OverlaySaveOptions {
  broadcast?: boolean;
  syncRuntime?: boolean;
  applyEnabled?: boolean;
  isInitialBoot?: boolean;
  editMode?: boolean;
  saveRemote?: boolean;
}

/** The record `sync_overlay_runtime` takes, in the order the native reader declares it. */
export interface OverlayRuntimeSyncInput {
  enabled: boolean | null;
  isInitialBoot: boolean;
  editMode: boolean;
  alwaysShow: boolean;
  quickAppHotkey: string;
  toggleHotkey: string;
  editHotkey: string;
  bigmapHotkey: string;
  bigmapHoldMode: boolean;
  bigmapWidgetEnabled: boolean;
}

export const OVERLAY_WIDGET_IDS: readonly OverlayWidgetId[] = ['minimap', 'bigmap', 'hud', 'killfeed', 'party', 'voice'];

export const OVERLAY_WIDGET_KINDS: Readonly<Record<OverlayWidgetId, OverlayWidgetKind>> = {
  minimap: {
    title: 'แผนที่ย่อ (Minimap)',
    subtitle: 'แผนที่เรียลไทม์ เข็มทิศ เพื่อนในปาร์ตี้ และจุดปักหมุด',
    minW: 160,
    maxW: 420,
    minH: 160,
    maxH: 420
  },
  bigmap: {
    title: 'แผนที่ใหญ่ (Big Map)',
    subtitle: 'แผนที่มุมมองกว้าง แสดงชื่อภูมิภาค เขตต่างๆ เพื่อน และจุดปักหมุด (กดค้างหรือเปิด/ปิด)',
    minW: 340,
    maxW: 920,
    minH: 340,
    maxH: 920
  },
  hud: {
    title: 'สถานะไดโน (HUD)',
    subtitle: 'สายพันธุ์ การเติบโต พลังชีวิต สตามิน่า อาหาร น้ำ และโภชนาการ',
    minW: 230,
    maxW: 500,
    minH: 115,
    maxH: 300
  },
  killfeed: {
    title: 'Killfeed (แจ้งเตือนสังหาร)',
    subtitle: 'รายการสังหารและการตายในเซิร์ฟเวอร์แบบเรียลไทม์',
    minW: 240,
    maxW: 480,
    minH: 120,
    maxH: 380
  },
  party: {
    title: 'ปาร์ตี้ (Party)',
    subtitle: 'รายชื่อเพื่อนร่วมฝูง สายพันธุ์ หลอดเลือด ระยะห่าง และลูกศรชี้ทิศ',
    minW: 220,
    maxW: 440,
    minH: 120,
    maxH: 420
  },
  voice: {
    title: 'ระบบเสียง / ไมค์ (Voice)',
    subtitle: 'สถานะไมค์กดพูด (Push-to-Talk) และปุ่มที่ใช้กดพูดในเกม',
    minW: 168,
    maxW: 360,
    minH: 46,
    maxH: 130
  }
};

export const OVERLAY_ANCHOR_LABELS: Readonly<Record<OverlayAnchor, string>> = {
  tl: 'บนซ้าย',
  tc: 'บนกลาง',
  tr: 'บนขวา',
  ml: 'กลางซ้าย',
  mc: 'กึ่งกลางจอ',
  mr: 'กลางขวา',
  bl: 'ล่างซ้าย',
  bc: 'ล่างกลาง',
  br: 'ล่างขวา',
  custom: 'กำหนดตำแหน่งอิสระ'
};

export const OVERLAY_STYLES: readonly OverlayStyle[] = [
  { num: 1, id: 'minimal-ring', name: 'เส้นบาง', subtitle: 'แผนที่วงกลม วงแหวนค่าสถานะ โปร่งคลีนไร้กรอบทึบ', accent: '#c084fc', accent2: '#38bdf8', mapShape: 'circle', gaugeKind: 'rings', framed: false },
  { num: 2, id: 'cosmic-glass', name: 'เนบิวลาแก้ว (ZORAVIN)', subtitle: 'กรอบกระจกม่วงเรืองแสง แผนที่มุมมน แถบสถานะไล่เฉดคมชัด', accent: '#a855f7', accent2: '#f472b6', mapShape: 'rounded', gaugeKind: 'bars', framed: true },
  { num: 3, id: 'compass-ring', name: 'เข็มทิศนักล่า', subtitle: 'แผนที่ในวงเข็มทิศ 360° วงแหวนค่าสถานะเรียงโค้งรอบทิศ', accent: '#22d3ee', accent2: '#a78bfa', mapShape: 'compass', gaugeKind: 'arc-rings', framed: false },
  { num: 4, id: 'tactical-gear', name: 'อุปกรณ์ภาคสนาม', subtitle: 'กล่องเครื่องมือมุมตัด เกจแบบช่อง (Segmented) ตัวเลขชัด', accent: '#38bdf8', accent2: '#4ade80', mapShape: 'chamfer', gaugeKind: 'segments', framed: true },
  { num: 5, id: 'explorer-card', name: 'สมุดทางสำรวจ', subtitle: 'สมุดภาคสนามกะทัดรัด แผนที่มุมมน แถบค่าสถานะเส้นบาง', accent: '#a3e635', accent2: '#34d399', mapShape: 'rounded', gaugeKind: 'bars', framed: true },
  { num: 6, id: 'primal-instinct', name: 'สัญชาตญาณ', subtitle: 'ไอคอนไดโนเสาร์ของเรา แผนที่ทรงใบไม้ แถบเปลือยไม่บังทัศนวิสัย', accent: '#fb923c', accent2: '#facc15', mapShape: 'leaf', gaugeKind: 'bare-bars', framed: false },
  { num: 7, id: 'honeycomb-bio', name: 'รวงผึ้งโภชนาการ', subtitle: 'กรอบหกเหลี่ยมชีวภาพ แสดงค่าสถานะพร้อมสารอาหาร 3 หมู่เด่นชัด', accent: '#fbbf24', accent2: '#c084fc', mapShape: 'hex', gaugeKind: 'hex-diet', framed: true },
  { num: 8, id: 'ancient-fossil', name: 'ฟอสซิลดึกดำบรรพ์', subtitle: 'กรอบลวดลายโครงกระดูกทองสัมฤทธิ์ แถบค่าสถานะโทนอำพัน', accent: '#d6b370', accent2: '#ef4444', mapShape: 'ornate', gaugeKind: 'bars', framed: true },
  { num: 9, id: 'cyber-pulse', name: 'ฐานสำรวจไฮเทค', subtitle: 'เครื่องมือวิจัยดิจิทัล พลังชีวิตตัวเลขใหญ่พิเศษ อ่านไวขณะปะทะ', accent: '#2dd4bf', accent2: '#818cf8', mapShape: 'chamfer', gaugeKind: 'big-hp', framed: true }
];

/** The style of an id; an unknown id is shown as the default style (entry 2). */
export function overlayStyle(id: string): OverlayStyle {
  return OVERLAY_STYLES.find((s) => s.id === id) ?? OVERLAY_STYLES[1];
}

export const OVERLAY_ACTIVE_KEY = 'zoravin.overlay.v2.active';
const STORAGE_PREFIX = 'zoravin.overlay.v2.';
/** The server copy is written this long after the last save of a burst. */
export const OVERLAY_REMOTE_SAVE_DELAY_MS = 750;

const ANCHORS = Object.keys(OVERLAY_ANCHOR_LABELS) as OverlayAnchor[];

export function defaultOverlayWidgets(): OverlayWidgets {
  const w = (xPct: number, yPct: number, scalePct: number, widthPx: number, heightPx: number, anchor: OverlayAnchor) => ({
    enabled: true,
    xPct,
    yPct,
    scalePct,
    widthPx,
    heightPx,
    anchor
  });
  return {
    minimap: w(1.6, 71, 100, 216, 216, 'bl'),
    bigmap: w(35.42, 24.07, 100, 560, 560, 'mc'),
    hud: w(14.2, 76.5, 100, 300, 162, 'bl'),
    killfeed: w(79.5, 2.4, 95, 320, 210, 'tr'),
    party: w(81.5, 36, 100, 288, 230, 'mr'),
    voice: w(14.2, 69.4, 100, 236, 58, 'custom')
  };
}

export function defaultOverlayConfig(): OverlayConfig {
  return {
    version: 2,
    hotkeyDefaultsRev: 2,
    enabled: false,
    alwaysShow: true,
    styleId: 'cosmic-glass',
    opacityPct: 92,
    quickAppHotkey: 'F3',
    toggleHotkey: 'F4',
    editHotkey: 'F7',
    bigmapHotkey: 'KeyM',
    bigmapMode: 'hold',
    bigmapSpanM: 4200,
    minimapSpanM: 1100,
    minimapRotateWithHeading: false,
    minimapShowZones: true,
    minimapShowPlantZones: false,
    minimapShowPoi: true,
    minimapShowFriends: true,
    minimapShowWaypoint: true,
    hudShowNutrients: true,
    hudShowCoords: true,
    killfeedMode: 'all',
    killfeedMaxItems: 5,
    killfeedAutoHideSec: 0,
    partyCompact: false,
    voiceShowKey: true,
    widgets: defaultOverlayWidgets()
  };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const bool = (v: unknown, fallback: boolean): boolean => (typeof v === 'boolean' ? v : fallback);
const text = (v: unknown, fallback: string): string => (typeof v === 'string' ? v.trim() : fallback);
const round2 = (v: number): number => Math.round(v * 100) / 100;

/** The default when not a finite number, else clamped to lo..hi and rounded (halves up). */
function clampNumber(v: unknown, lo: number, hi: number, fallback: number, round: (n: number) => number = Math.round): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fallback;
  return round(Math.min(hi, Math.max(lo, v)));
}

function normalizeWidget(id: OverlayWidgetId, value: unknown, fallback: OverlayWidgetLayout): OverlayWidgetLayout {
  if (!isRecord(value)) return fallback;
  const kind = OVERLAY_WIDGET_KINDS[id];
  return {
    enabled: bool(value.enabled, fallback.enabled),
    xPct: clampNumber(value.xPct, 0, 96, fallback.xPct, round2),
    yPct: clampNumber(value.yPct, 0, 95, fallback.yPct, round2),
    scalePct: clampNumber(value.scalePct, 55, 175, fallback.scalePct),
    widthPx: clampNumber(value.widthPx, kind.minW, kind.maxW, fallback.widthPx),
    heightPx: clampNumber(value.heightPx, kind.minH, kind.maxH, fallback.heightPx),
    anchor: ANCHORS.includes(value.anchor as OverlayAnchor) ? (value.anchor as OverlayAnchor) : fallback.anchor
  };
}

/** Any value made into a valid record, in the record's key order; never throws. */
export function normalizeOverlayConfig(value: unknown): OverlayConfig {
  const d = defaultOverlayConfig();
  if (!isRecord(value)) return d;
  const widgetsIn = isRecord(value.widgets) ? value.widgets : {};
  const widgets = {} as OverlayWidgets;
  for (const id of OVERLAY_WIDGET_IDS) widgets[id] = normalizeWidget(id, widgetsIn[id], d.widgets[id]);

  let quickAppHotkey = text(value.quickAppHotkey, d.quickAppHotkey);
  let toggleHotkey = text(value.toggleHotkey, d.toggleHotkey);
  // Records written before the quick-app key moved to F3 (it was F4, with the toggle on F6).
  if (
    value.hotkeyDefaultsRev !== 2 &&
    (typeof value.quickAppHotkey !== 'string' || (quickAppHotkey.toLowerCase() === 'f4' && toggleHotkey.toLowerCase() === 'f6'))
  ) {
    quickAppHotkey = 'F3';
    toggleHotkey = 'F4';
  }

  const config: OverlayConfig = {
    version: 2,
    hotkeyDefaultsRev: 2,
    enabled: bool(value.enabled, d.enabled),
    alwaysShow: bool(value.alwaysShow, d.alwaysShow),
    styleId: OVERLAY_STYLES.some((s) => s.id === value.styleId) ? (value.styleId as OverlayStyleId) : d.styleId,
    opacityPct: clampNumber(value.opacityPct, 30, 100, d.opacityPct),
    quickAppHotkey,
    toggleHotkey,
    editHotkey: text(value.editHotkey, d.editHotkey),
    bigmapHotkey: text(value.bigmapHotkey, d.bigmapHotkey),
    bigmapMode: value.bigmapMode === 'toggle' ? 'toggle' : 'hold',
    bigmapSpanM: clampNumber(value.bigmapSpanM, 1000, 16000, d.bigmapSpanM),
    minimapSpanM: clampNumber(value.minimapSpanM, 250, 5000, d.minimapSpanM),
    minimapRotateWithHeading: bool(value.minimapRotateWithHeading, d.minimapRotateWithHeading),
    minimapShowZones: bool(value.minimapShowZones, d.minimapShowZones),
    minimapShowPlantZones: bool(value.minimapShowPlantZones, d.minimapShowPlantZones),
    minimapShowPoi: bool(value.minimapShowPoi, d.minimapShowPoi),
    minimapShowFriends: bool(value.minimapShowFriends, d.minimapShowFriends),
    minimapShowWaypoint: bool(value.minimapShowWaypoint, d.minimapShowWaypoint),
    hudShowNutrients: bool(value.hudShowNutrients, d.hudShowNutrients),
    hudShowCoords: bool(value.hudShowCoords, d.hudShowCoords),
    killfeedMode: value.killfeedMode === 'pvp' ? 'pvp' : 'all',
    killfeedMaxItems: clampNumber(value.killfeedMaxItems, 2, 8, d.killfeedMaxItems),
    killfeedAutoHideSec: clampNumber(value.killfeedAutoHideSec, 0, 120, d.killfeedAutoHideSec),
    partyCompact: bool(value.partyCompact, d.partyCompact),
    voiceShowKey: bool(value.voiceShowKey, d.voiceShowKey),
    widgets
  };
  if (typeof value.updatedAt === 'string') config.updatedAt = value.updatedAt;
  return config;
}

/** The layout moved to an anchor's place on a screen of the given size (margins 1.6 % and 2.4 %). */
export function placeWidgetAtAnchor(
  layout: OverlayWidgetLayout,
  anchor: OverlayAnchor,
  screenWidth = 1920,
  screenHeight = 1080
): OverlayWidgetLayout {
  if (anchor === 'custom') return { ...layout, anchor };
  const wPct = Math.min(90, ((layout.widthPx * layout.scalePct) / 100 / screenWidth) * 100);
  const hPct = Math.min(90, ((layout.heightPx * layout.scalePct) / 100 / screenHeight) * 100);
  const col = anchor[1];
  const row = anchor[0];
  const x = col === 'l' ? 1.6 : col === 'c' ? Math.max(0, (100 - wPct) / 2) : Math.max(0, 100 - wPct - 1.6);
  const y = row === 't' ? 2.4 : row === 'm' ? Math.max(0, (100 - hPct) / 2) : Math.max(0, 100 - hPct - 2.4);
  return { ...layout, xPct: round2(x), yPct: round2(y), anchor };
}

function profileKeyOf(profileKey: string | null | undefined): string {
  const key = (profileKey ?? '').trim();
  return key === '' ? 'default' : key;
}

export function overlayStorageKey(profileKey: string | null | undefined): string {
  return STORAGE_PREFIX + profileKeyOf(profileKey);
}

/** Whether a storage key holds an overlay record: any profile's, or the last one saved (the active key). */
export function isOverlayStorageKey(key: string): boolean {
  return key.startsWith(STORAGE_PREFIX);
}

/** True inside the desktop shell; the native commands are issued only then. */
export function hasShellBridge(): boolean {
  return isInShell();
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null; // a page whose storage access is refused
  }
}

function storedText(key: string): string | null {
  try {
    const value = storage()?.getItem(key);
    return typeof value === 'string' && value !== '' ? value : null;
  } catch {
    return null;
  }
}

function parseJson(raw: string | null): unknown {
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

/** The profile's record from local storage (else the last one saved for any profile), normalised. */
export function readStoredOverlayConfig(profileKey: string | null | undefined): OverlayConfig {
  const raw = storedText(overlayStorageKey(profileKey)) ?? storedText(OVERLAY_ACTIVE_KEY);
  return raw === null ? defaultOverlayConfig() : normalizeOverlayConfig(parseJson(raw));
}

// ---- native key names ----

// What the native key reader trims: ASCII white space and the Unicode spaces.
const NATIVE_SPACE = '\\t-\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const NATIVE_TRIM = new RegExp(`^[${NATIVE_SPACE}]+|[${NATIVE_SPACE}]+$`, 'g');
const NATIVE_NAMED_KEYS: Readonly<Record<string, number>> = {
  Mouse1: 0x04, Mouse3: 0x05, Mouse4: 0x06, Backspace: 0x08, Tab: 0x09, Enter: 0x0d, CapsLock: 0x14,
  Escape: 0x1b, Space: 0x20, PageUp: 0x21, PageDown: 0x22, End: 0x23, Home: 0x24, ArrowLeft: 0x25,
  ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28, Insert: 0x2d, Delete: 0x2e, ShiftLeft: 0xa0,
  ShiftRight: 0xa1, ControlLeft: 0xa2, ControlRight: 0xa3, AltLeft: 0xa4, AltRight: 0xa5, Semicolon: 0xba,
  Equal: 0xbb, Comma: 0xbc, Minus: 0xbd, Period: 0xbe, Slash: 0xbf, Backquote: 0xc0, BracketLeft: 0xdb,
  Backslash: 0xdc, BracketRight: 0xdd, Quote: 0xde
};

// A decimal byte: digits with leading zeros and one optional plus sign.
function nativeByte(digits: string): number | null {
  const m = /^\+?([0-9]+)$/.exec(digits);
  if (!m) return null;
  const value = Number(m[1]);
  return value <= 255 ? value : null;
}

/**
 * The key code the native side binds for a hotkey text (0 = not bound), or null when it refuses
 * the text; a refused key would make the native side reject the whole runtime sync.
 */
export function nativeHotkeyCode(hotkey: string): number | null {
  const t = hotkey.replace(NATIVE_TRIM, '');
  if (t === '' || t.toLowerCase() === 'none') return 0;
  if (t.startsWith('VK_')) {
    const n = nativeByte(t.slice(3));
    if (n !== null) return n;
  }
  if (Object.hasOwn(NATIVE_NAMED_KEYS, t)) return NATIVE_NAMED_KEYS[t];
  let m: RegExpExecArray | null;
  if ((m = /^Key([A-Z])$/.exec(t))) return m[1].charCodeAt(0);
  if ((m = /^Digit([0-9])$/.exec(t))) return m[1].charCodeAt(0);
  if ((m = /^Numpad([0-9])$/.exec(t))) return 0x60 + Number(m[1]);
  if (t.startsWith('F')) {
    const n = nativeByte(t.slice(1));
    if (n !== null && n >= 1 && n <= 24) return 0x6f + n;
  }
  if (/^[A-Za-z0-9]$/.test(t)) return t.toUpperCase().charCodeAt(0);
  return null;
}

/** The key as the sync input carries it: a key the native side cannot bind goes as not bound. */
function bindableHotkey(hotkey: string): string {
  return nativeHotkeyCode(hotkey) === null ? '' : hotkey;
}

export function overlayRuntimeSyncInput(saved: OverlayConfig, options: OverlaySaveOptions = {}): OverlayRuntimeSyncInput {
  return {
    enabled: options.applyEnabled === true ? saved.enabled : null,
    isInitialBoot: options.isInitialBoot === true,
    editMode: options.editMode === true,
    alwaysShow: saved.alwaysShow,
    quickAppHotkey: bindableHotkey(saved.quickAppHotkey),
    toggleHotkey: bindableHotkey(saved.toggleHotkey),
    editHotkey: bindableHotkey(saved.editHotkey),
    bigmapHotkey: bindableHotkey(saved.bigmapHotkey),
    bigmapHoldMode: saved.bigmapMode !== 'toggle',
    bigmapWidgetEnabled: saved.widgets.bigmap.enabled
  };
}

// ---- load and save ----

/** The pending debounced server save; one for every profile, so a burst sends only its last record. */
let overlayRemoteSaveTimer: ReturnType<typeof setTimeout> | null = null;
/** The stamp of this page's newest save; a record from elsewhere stamped no later is stale or its echo. */
let newestOwnSave = '';
/** The native copies of this page's last save; the next save's wait for them. */
let nativeCopies: Promise<void> = Promise.resolve();

/**
 * A record another window saved (its broadcast or its storage write), normalised; null when it
 * cannot be read, or when it is this page's own broadcast coming back or older than this page's
 * newest save, which it must never put back. Unstamped records are taken.
 */
export function adoptableOverlayConfig(raw: unknown): OverlayConfig | null {
  const value = typeof raw === 'string' ? parseJson(raw) : raw;
  if (!isRecord(value)) return null;
  const record = normalizeOverlayConfig(value);
  return record.updatedAt !== undefined && record.updatedAt <= newestOwnSave ? null : record;
}

async function quietly(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch {
    // each copy is best effort; the next step still runs
  }
}

export async function saveOverlayConfig(
  profileKey: string | null | undefined,
  token: string | null | undefined,
  config: unknown,
  options: OverlaySaveOptions = {}
): Promise<OverlayConfig> {
  const saved = { ...normalizeOverlayConfig(config), updatedAt: new Date().toISOString() };
  const json = JSON.stringify(saved);
  const key = overlayStorageKey(profileKey);
  if (saved.updatedAt > newestOwnSave) newestOwnSave = saved.updatedAt;

  const store = storage();
  for (const k of [key, OVERLAY_ACTIVE_KEY]) {
    try {
      store?.setItem(k, json);
    } catch {
      // full or refused storage: the other copies still carry the record
    }
  }

  if (hasShellBridge()) {
    // One save's commands after another's, so the disk file and the runtime end with the last record.
    nativeCopies = nativeCopies.then(async () => {
      await quietly(() => invokeCommand('save_overlay_prefs_disk', { profileKey: profileKeyOf(profileKey), configJson: json }));
      if (options.broadcast !== false) await quietly(() => invokeCommand('broadcast_overlay_config', { configJson: json }));
      if (options.syncRuntime !== false) {
        await quietly(() => invokeCommand('sync_overlay_runtime', { input: overlayRuntimeSyncInput(saved, options) }));
      }
    });
    await nativeCopies;
  }

  if (options.saveRemote !== false && token) {
    if (overlayRemoteSaveTimer !== null) clearTimeout(overlayRemoteSaveTimer);
    overlayRemoteSaveTimer = setTimeout(() => {
      overlayRemoteSaveTimer = null;
      void saveOverlayPrefs(token, saved).catch(() => false);
    }, OVERLAY_REMOTE_SAVE_DELAY_MS);
  }
  return saved;
}

/**
 * The profile's record from the newest of the local, disk and server copies, saved back
 * everywhere. A save made while the copies were being read, by this window or the other one,
 * wins: nothing is written back and that newest record is returned. One made while the record
 * was being written back is returned too.
 */
export async function loadOverlayConfig(profileKey: string | null | undefined, token: string | null | undefined): Promise<OverlayConfig> {
  const key = overlayStorageKey(profileKey);
  const localText = storedText(key);
  const local = parseJson(localText);
  let disk: unknown = null;
  if (hasShellBridge()) {
    try {
      const raw = await invokeCommand<unknown>('load_overlay_prefs_disk', { profileKey: profileKeyOf(profileKey) });
      disk = typeof raw === 'string' && raw !== '' ? parseJson(raw) : null;
    } catch {
      disk = null;
    }
  }
  let server: unknown = null;
  if (token) {
    try {
      server = await fetchOverlayPrefs(token);
    } catch {
      server = null;
    }
  }

  // Both windows write the shared storage at once, so a changed text is a save made meanwhile.
  const savedMeanwhile = storedText(key);
  if (savedMeanwhile !== null && savedMeanwhile !== localText) return normalizeOverlayConfig(parseJson(savedMeanwhile));

  const stamp = (v: Record<string, unknown>) => (typeof v.updatedAt === 'string' ? v.updatedAt : '');
  let chosen: Record<string, unknown> | null = null;
  for (const copy of [local, disk, server]) {
    if (isRecord(copy) && (chosen === null || stamp(copy) > stamp(chosen))) chosen = copy;
  }
  const record = chosen === null ? defaultOverlayConfig() : normalizeOverlayConfig(chosen);
  const pushToServer = !isRecord(server) && (isRecord(local) || isRecord(disk));
  const written = await saveOverlayConfig(profileKey, token, record, {
    broadcast: true,
    syncRuntime: true,
    applyEnabled: true,
    isInitialBoot: true,
    editMode: false,
    saveRemote: pushToServer
  });
  const savedSince = storedText(key);
  if (savedSince !== null && savedSince !== JSON.stringify(written)) return normalizeOverlayConfig(parseJson(savedSince));
  return record;
}

const HOTKEY_LABELS: Readonly<Record<string, string>> = {
  Mouse1: 'เมาส์กลาง',
  Mouse3: 'เมาส์ข้าง 1',
  Mouse4: 'เมาส์ข้าง 2',
  Tab: 'TAB',
  CapsLock: 'CAPS',
  Space: 'SPACE',
  ShiftLeft: 'L-SHIFT',
  ShiftRight: 'R-SHIFT',
  ControlLeft: 'L-CTRL',
  ControlRight: 'R-CTRL',
  AltLeft: 'L-ALT',
  AltRight: 'R-ALT',
  Backquote: '~ (`)',
  Insert: 'INS',
  Delete: 'DEL',
  Home: 'HOME',
  End: 'END',
  PageUp: 'PGUP',
  PageDown: 'PGDN',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Minus: '-',
  Equal: '='
};

/** The text a player sees for a hotkey. */
export function hotkeyLabel(code: string | null | undefined): string {
  if (typeof code !== 'string' || code.trim() === '' || code.trim().toLowerCase() === 'none') return 'ไม่ได้ตั้ง';
  if (/^Key.$/u.test(code)) return code.slice(3);
  if (/^Digit.$/u.test(code)) return code.slice(5);
  return Object.hasOwn(HOTKEY_LABELS, code) ? HOTKEY_LABELS[code] : code;
}
