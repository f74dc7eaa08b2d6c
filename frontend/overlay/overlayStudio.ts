// The overlay settings page's rules: what each control commits, the simulator's geometry and
// which captured keys can become hotkeys.
import { stepScale } from './overlayEdit';
import {
  OVERLAY_WIDGET_KINDS,
  defaultOverlayWidgets,
  nativeHotkeyCode,
  normalizeOverlayConfig,
  placeWidgetAtAnchor,
  type OverlayAnchor,
  type OverlayConfig,
  type OverlaySaveOptions,
  type OverlayStyleId,
  type OverlayWidgetId,
  type OverlayWidgetLayout
} from './overlayConfig';

/** What the native overlay runtime reports about itself. */
export interface OverlayRuntimeState {
  enabled: boolean;
  editMode: boolean;
  alwaysShow: boolean;
  visibleNow: boolean;
  gameForeground: boolean;
  quickAppHotkey: string;
  quickAppTopActive: boolean;
  toggleHotkey: string;
  editHotkey: string;
  bigmapHotkey: string;
  bigmapHoldMode: boolean;
  bigmapActive: boolean;
}

export function initialRuntimeState(): OverlayRuntimeState {
  return {
    enabled: false,
    editMode: false,
    alwaysShow: true,
    visibleNow: false,
    gameForeground: false,
    quickAppHotkey: 'F3',
    quickAppTopActive: false,
    toggleHotkey: 'F4',
    editHotkey: 'F7',
    bigmapHotkey: 'KeyM',
    bigmapHoldMode: true,
    bigmapActive: false
  };
}

/** The runtime state from an event or command answer; anything else keeps the previous state. */
export function runtimeStateFrom(value: unknown, previous: OverlayRuntimeState): OverlayRuntimeState {
  if (typeof value !== 'object' || value === null) return previous;
  const v = value as Record<string, unknown>;
  const next = { ...previous };
  for (const key of Object.keys(next) as (keyof OverlayRuntimeState)[]) {
    if (typeof v[key] === typeof next[key]) (next as Record<string, unknown>)[key] = v[key];
  }
  return next;
}

/** Simulator boxes are drawn in this order. */
export const SIMULATOR_ORDER: readonly OverlayWidgetId[] = ['minimap', 'bigmap', 'hud', 'voice', 'killfeed', 'party'];
export const ANCHOR_GRID: readonly Exclude<OverlayAnchor, 'custom'>[] = ['tl', 'tc', 'tr', 'ml', 'mc', 'mr', 'bl', 'bc', 'br'];

export type HotkeyTarget = 'toggle' | 'edit' | 'bigmap';
export type OptionField =
  | 'minimapRotateWithHeading'
  | 'minimapShowZones'
  | 'minimapShowPlantZones'
  | 'minimapShowPoi'
  | 'minimapShowFriends'
  | 'minimapShowWaypoint'
  | 'hudShowNutrients'
  | 'voiceShowKey'
  | 'killfeedMode'
  | 'killfeedAutoHide';
export type SliderField = 'opacityPct' | 'minimapSpanM' | 'bigmapSpanM';

export type StudioAction =
  | { kind: 'power' }
  | { kind: 'alwaysShow' }
  | { kind: 'bigmapMode'; mode: 'hold' | 'toggle' }
  | { kind: 'hotkey'; target: HotkeyTarget; code: string }
  | { kind: 'widgetEnabled'; id: OverlayWidgetId }
  | { kind: 'scale'; id: OverlayWidgetId; step: -5 | 5 }
  | { kind: 'anchor'; id: OverlayWidgetId; anchor: OverlayAnchor }
  | { kind: 'style'; styleId: OverlayStyleId }
  | { kind: 'slider'; field: SliderField; value: number }
  | { kind: 'option'; field: OptionField }
  | { kind: 'reset' }
  | { kind: 'drag'; id: OverlayWidgetId; xPct: number; yPct: number };

export interface StudioCommit {
  config: OverlayConfig;
  options: OverlaySaveOptions;
}

const HOTKEY_FIELD: Record<HotkeyTarget, 'toggleHotkey' | 'editHotkey' | 'bigmapHotkey'> = {
  toggle: 'toggleHotkey',
  edit: 'editHotkey',
  bigmap: 'bigmapHotkey'
};

export function scaleStepAllowed(layout: OverlayWidgetLayout, step: -5 | 5): boolean {
  if (!layout.enabled) return false;
  return step < 0 ? layout.scalePct > 55 : layout.scalePct < 175;
}

function withWidget(config: OverlayConfig, id: OverlayWidgetId, layout: OverlayWidgetLayout): OverlayConfig {
  return { ...config, widgets: { ...config.widgets, [id]: layout } };
}

/** The record an action commits and the save options it goes with, or null when nothing changes. */
export function studioCommit(config: OverlayConfig, action: StudioAction, runtime: Pick<OverlayRuntimeState, 'editMode'>): StudioCommit | null {
  let next: OverlayConfig;
  let syncRuntime = true;
  let applyEnabled = false;
  let editMode = runtime.editMode;
  switch (action.kind) {
    case 'power':
      next = { ...config, enabled: !config.enabled };
      applyEnabled = true;
      editMode = next.enabled ? runtime.editMode : false;
      break;
    case 'alwaysShow':
      next = { ...config, alwaysShow: !config.alwaysShow };
      break;
    case 'bigmapMode':
      if (config.bigmapMode === action.mode) return null;
      next = { ...config, bigmapMode: action.mode };
      break;
    case 'hotkey':
      next = { ...config, [HOTKEY_FIELD[action.target]]: action.code };
      break;
    case 'widgetEnabled': {
      const w = config.widgets[action.id];
      next = withWidget(config, action.id, { ...w, enabled: !w.enabled });
      syncRuntime = action.id === 'bigmap';
      break;
    }
    case 'scale': {
      const w = config.widgets[action.id];
      if (!scaleStepAllowed(w, action.step)) return null;
      next = withWidget(config, action.id, { ...w, scalePct: Math.round(stepScale(w.scalePct, action.step)) });
      syncRuntime = false;
      break;
    }
    case 'anchor': {
      const w = config.widgets[action.id];
      if (!w.enabled) return null;
      next = withWidget(config, action.id, placeWidgetAtAnchor(w, action.anchor, 1920, 1080));
      syncRuntime = false;
      break;
    }
    case 'style':
      next = { ...config, styleId: action.styleId };
      syncRuntime = false;
      break;
    case 'slider':
      next = { ...config, [action.field]: action.value };
      syncRuntime = false;
      break;
    case 'option':
      if (action.field === 'killfeedMode') next = { ...config, killfeedMode: config.killfeedMode === 'pvp' ? 'all' : 'pvp' };
      else if (action.field === 'killfeedAutoHide') next = { ...config, killfeedAutoHideSec: config.killfeedAutoHideSec > 0 ? 0 : 30 };
      else next = { ...config, [action.field]: !config[action.field] };
      syncRuntime = false;
      break;
    case 'reset':
      next = { ...config, widgets: defaultOverlayWidgets() };
      syncRuntime = false;
      break;
    case 'drag': {
      const w = config.widgets[action.id];
      next = withWidget(config, action.id, { ...w, xPct: action.xPct, yPct: action.yPct, anchor: 'custom' });
      syncRuntime = false;
      break;
    }
  }
  return { config: normalizeOverlayConfig(next), options: { broadcast: true, syncRuntime, applyEnabled, editMode } };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round2 = (v: number) => Math.round(v * 100) / 100;

function scaledPct(layout: OverlayWidgetLayout): { w: number; h: number } {
  return {
    w: ((layout.widthPx * layout.scalePct) / 100 / 1920) * 100,
    h: ((layout.heightPx * layout.scalePct) / 100 / 1080) * 100
  };
}

/** A widget's box on the simulated screen, in percent of the screen. */
export function simulatorBox(id: OverlayWidgetId, layout: OverlayWidgetLayout): { left: number; top: number; width: number; height: number } {
  const { w, h } = scaledPct(layout);
  const maxW = id === 'bigmap' ? 68 : 48;
  const [minH, maxH] = id === 'voice' ? [5.8, 54] : id === 'bigmap' ? [9, 76] : [9, 54];
  return { left: layout.xPct, top: layout.yPct, width: clamp(w, 7, maxW), height: clamp(h, minH, maxH) };
}

/** Where a simulator drag puts the widget, or null while the screen is too small to measure. */
export function simulatorDragPosition(
  start: { xPct: number; yPct: number },
  layout: OverlayWidgetLayout,
  dxPx: number,
  dyPx: number,
  monitor: { width: number; height: number }
): { xPct: number; yPct: number } | null {
  if (monitor.width <= 10 || monitor.height <= 10) return null;
  const { w, h } = scaledPct(layout);
  return {
    xPct: round2(clamp(start.xPct + (dxPx / monitor.width) * 100, 0.5, 99.5 - Math.min(80, w))),
    yPct: round2(clamp(start.yPct + (dyPx / monitor.height) * 100, 0.5, 99.5 - Math.min(80, h)))
  };
}

export const UNBINDABLE_KEY_HINT = 'ปุ่มนี้ใช้เป็นปุ่มลัดไม่ได้ ลองกดปุ่มอื่น';

/**
 * What a press during a capture does: cancel it, give the key, refuse the key (the capture goes
 * on with a hint), take the press without a key (the capture goes on), or leave it to the page.
 */
export type CaptureResult = { kind: 'cancel' } | { kind: 'key'; code: string } | { kind: 'refused' } | { kind: 'unnamed' } | { kind: 'ignore' };

/**
 * A key press during a capture: Escape cancels; a key the native side cannot bind is refused; a
 * key without a code names no key, but is still kept from the page like every other key.
 */
export function captureKey(code: string): CaptureResult {
  if (code === 'Escape') return { kind: 'cancel' };
  if (code === '') return { kind: 'unnamed' };
  const native = nativeHotkeyCode(code);
  return native === null || native === 0 ? { kind: 'refused' } : { kind: 'key', code };
}

/** A mouse button during a capture: the middle and the two side buttons; others are not captured. */
export function captureMouseButton(button: number): CaptureResult {
  return button === 1 || button === 3 || button === 4 ? { kind: 'key', code: `Mouse${button}` } : { kind: 'ignore' };
}

/** The record with a new quick-app key; a toggle key equal to it moves to F4 (F6 when the new key is F4). */
export function withQuickAppHotkey(config: OverlayConfig, code: string): OverlayConfig {
  let toggle = config.toggleHotkey;
  if (toggle.toLowerCase() === code.toLowerCase()) toggle = code.toLowerCase() === 'f4' ? 'F6' : 'F4';
  return normalizeOverlayConfig({ ...config, quickAppHotkey: code, toggleHotkey: toggle });
}

export function minimapZoomText(spanM: number): string {
  return spanM >= 1000 ? `${(spanM / 1000).toFixed(2)} km` : `${spanM} m`;
}

export function bigmapZoomText(spanM: number): string {
  return `${(spanM / 1000).toFixed(2)} km`;
}

export function statusBadge(config: Pick<OverlayConfig, 'enabled'>, runtime: Pick<OverlayRuntimeState, 'editMode' | 'visibleNow'>): { text: string; tone: 'live' | 'standby' | 'off' } {
  if (!config.enabled) return { text: 'ปิดอยู่', tone: 'off' };
  if (runtime.editMode) return { text: 'กำลังจัดตำแหน่งบนจอจริง', tone: runtime.visibleNow ? 'live' : 'standby' };
  if (runtime.visibleNow) return { text: 'กำลังแสดงบนหน้าจอ', tone: 'live' };
  return { text: 'เปิดอยู่ (รอสลับเข้าหน้าต่างเกม)', tone: 'standby' };
}

export function widgetTitle(id: OverlayWidgetId): string {
  return OVERLAY_WIDGET_KINDS[id].title;
}
