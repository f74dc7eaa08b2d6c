import { describe, expect, it } from 'vitest';
import { defaultOverlayConfig, defaultOverlayWidgets, normalizeOverlayConfig, type OverlayConfig } from './overlayConfig';
import {
  captureKey,
  captureMouseButton,
  minimapZoomText,
  simulatorBox,
  simulatorDragPosition,
  statusBadge,
  studioCommit,
  withQuickAppHotkey,
  type StudioAction
} from './overlayStudio';

function config(change: (c: OverlayConfig) => void = () => {}): OverlayConfig {
  const c = defaultOverlayConfig();
  change(c);
  return normalizeOverlayConfig(c);
}

describe('studioCommit', () => {
  const editing = { editMode: true };
  it.each<[string, OverlayConfig, StudioAction, Partial<OverlayConfig> | [(c: OverlayConfig) => unknown, unknown], object]>([
    ['switching off while editing', config((c) => (c.enabled = true)), { kind: 'power' }, { enabled: false }, { syncRuntime: true, applyEnabled: true, editMode: false }],
    ['switching on keeps the edit mode', config((c) => (c.enabled = false)), { kind: 'power' }, { enabled: true }, { syncRuntime: true, applyEnabled: true, editMode: true }],
    ['always show', config((c) => (c.alwaysShow = true)), { kind: 'alwaysShow' }, { alwaysShow: false }, { syncRuntime: true, applyEnabled: false, editMode: true }],
    ['big-map mode', config((c) => (c.bigmapMode = 'hold')), { kind: 'bigmapMode', mode: 'toggle' }, { bigmapMode: 'toggle' }, { syncRuntime: true }],
    ['a captured key', config(), { kind: 'hotkey', target: 'edit', code: 'Mouse3' }, { editHotkey: 'Mouse3' }, { syncRuntime: true }],
    ['the big map switch reaches the runtime', config(), { kind: 'widgetEnabled', id: 'bigmap' }, [(c) => c.widgets.bigmap.enabled, !defaultOverlayWidgets().bigmap.enabled], { syncRuntime: true }],
    ['another widget switch does not', config(), { kind: 'widgetEnabled', id: 'party' }, [(c) => c.widgets.party.enabled, !defaultOverlayWidgets().party.enabled], { syncRuntime: false }],
    ['+ from 172 stops at 175', config((c) => (c.widgets.hud.scalePct = 172)), { kind: 'scale', id: 'hud', step: 5 }, [(c) => c.widgets.hud.scalePct, 175], { syncRuntime: false }],
    ['a style', config(), { kind: 'style', styleId: 'cyber-pulse' }, { styleId: 'cyber-pulse' }, { syncRuntime: false }],
    ['a slider', config(), { kind: 'slider', field: 'opacityPct', value: 40 }, { opacityPct: 40 }, { syncRuntime: false }],
    ['kill-feed mode chip', config((c) => (c.killfeedMode = 'pvp')), { kind: 'option', field: 'killfeedMode' }, { killfeedMode: 'all' }, { syncRuntime: false }],
    ['auto-hide chip', config((c) => (c.killfeedAutoHideSec = 12)), { kind: 'option', field: 'killfeedAutoHide' }, { killfeedAutoHideSec: 0 }, { syncRuntime: false }],
    ['a drag end', config(), { kind: 'drag', id: 'party', xPct: 12.5, yPct: 40 }, [(c) => [c.widgets.party.xPct, c.widgets.party.yPct, c.widgets.party.anchor], [12.5, 40, 'custom']], { syncRuntime: false }]
  ])('%s', (_name, before, action, change, options) => {
    const result = studioCommit(before, action, editing);
    expect(result).not.toBeNull();
    if (Array.isArray(change)) {
      expect(change[0](result!.config)).toEqual(change[1]);
    } else {
      expect(result!.config).toMatchObject(change);
    }
    expect(result!.options).toMatchObject({ broadcast: true, ...options });
  });

  it('refuses the steps that are disabled: − at 55, any step or anchor on a widget that is off, an unchanged mode', () => {
    const at55 = config((c) => (c.widgets.hud.scalePct = 55));
    expect(studioCommit(at55, { kind: 'scale', id: 'hud', step: -5 }, editing)).toBeNull();
    const off = config((c) => (c.widgets.hud.enabled = false));
    expect(studioCommit(off, { kind: 'scale', id: 'hud', step: 5 }, editing)).toBeNull();
    expect(studioCommit(off, { kind: 'anchor', id: 'hud', anchor: 'tl' }, editing)).toBeNull();
    expect(studioCommit(config((c) => (c.bigmapMode = 'hold')), { kind: 'bigmapMode', mode: 'hold' }, editing)).toBeNull();
  });

  it('puts the kill feed at 95 % into the bottom-right corner at 82.57 / 79.13', () => {
    const before = config((c) => (c.widgets.killfeed = { ...c.widgets.killfeed, enabled: true, scalePct: 95 }));
    const w = studioCommit(before, { kind: 'anchor', id: 'killfeed', anchor: 'br' }, editing)!.config.widgets.killfeed;
    expect([w.xPct, w.yPct, w.anchor]).toEqual([82.57, 79.13, 'br']);
  });

  it('reset restores the layouts and keeps style, opacity, hotkeys and options', () => {
    const before = config((c) => {
      c.styleId = 'ancient-fossil';
      c.opacityPct = 50;
      c.toggleHotkey = 'F9';
      c.minimapShowPoi = !c.minimapShowPoi;
      c.widgets.minimap.xPct = 40;
      c.widgets.minimap.anchor = 'custom';
    });
    const after = studioCommit(before, { kind: 'reset' }, editing)!.config;
    expect(after.widgets).toEqual(defaultOverlayWidgets());
    expect({ ...after, widgets: null }).toEqual({ ...before, widgets: null });
  });
});

describe('simulator geometry', () => {
  const layout = { enabled: true, xPct: 10, yPct: 20, scalePct: 100, widthPx: 300, heightPx: 150, anchor: 'custom' as const };
  it.each([
    ['hud', layout, { width: 15.625, height: 13.889 }],
    ['hud', { ...layout, widthPx: 60, heightPx: 40 }, { width: 7, height: 9 }],
    ['hud', { ...layout, widthPx: 1800, heightPx: 1000 }, { width: 48, height: 54 }],
    ['bigmap', { ...layout, widthPx: 1800, heightPx: 1000 }, { width: 68, height: 76 }],
    ['voice', { ...layout, widthPx: 200, heightPx: 40 }, { width: 10.417, height: 5.8 }]
  ] as const)('%s box %j', (id, l, size) => {
    const box = simulatorBox(id, l);
    expect(box.left).toBe(10);
    expect(box.top).toBe(20);
    expect(box.width).toBeCloseTo(size.width, 2);
    expect(box.height).toBeCloseTo(size.height, 2);
  });

  it.each([
    ['a small move', 96, 54, { xPct: 20, yPct: 30 }],
    ['past the left and top edges', -5000, -5000, { xPct: 0.5, yPct: 0.5 }],
    ['past the right and bottom edges', 5000, 5000, { xPct: 83.88, yPct: 85.61 }]
  ])('drag: %s', (_name, dx, dy, expected) => {
    expect(simulatorDragPosition({ xPct: 10, yPct: 20 }, layout, dx, dy, { width: 960, height: 540 })).toEqual(expected);
  });

  it('does nothing while the screen measures 10 px or less', () => {
    expect(simulatorDragPosition({ xPct: 10, yPct: 20 }, layout, 50, 50, { width: 10, height: 540 })).toBeNull();
  });
});

describe('key capture', () => {
  it.each([
    ['Escape', { kind: 'cancel' }],
    ['KeyM', { kind: 'key', code: 'KeyM' }],
    ['Tab', { kind: 'key', code: 'Tab' }],
    ['ShiftLeft', { kind: 'key', code: 'ShiftLeft' }],
    ['F9', { kind: 'key', code: 'F9' }],
    ['NumpadAdd', { kind: 'refused' }],
    ['MetaLeft', { kind: 'refused' }],
    ['', { kind: 'unnamed' }]
  ])('key %j', (code, result) => {
    expect(captureKey(code)).toEqual(result);
  });

  it.each([
    [0, { kind: 'ignore' }],
    [1, { kind: 'key', code: 'Mouse1' }],
    [2, { kind: 'ignore' }],
    [3, { kind: 'key', code: 'Mouse3' }],
    [4, { kind: 'key', code: 'Mouse4' }]
  ])('mouse button %i', (button, result) => {
    expect(captureMouseButton(button)).toEqual(result);
  });

  it.each([
    ['F4', 'F4', 'F6'],
    ['f4', 'F4', 'F6'],
    ['keyq', 'KeyQ', 'F4'],
    ['F4', 'KeyQ', 'F4'],
    ['F4', 'F7', 'F4']
  ])('toggle %j with the quick-app key %j becomes %j; the edit key stays', (toggle, code, expected) => {
    const before = config((c) => {
      c.toggleHotkey = toggle;
      c.editHotkey = 'F7';
    });
    const after = withQuickAppHotkey(before, code);
    expect([after.quickAppHotkey, after.toggleHotkey, after.editHotkey]).toEqual([code, expected, 'F7']);
  });
});

describe('texts', () => {
  it.each([
    [250, '250 m'],
    [950, '950 m'],
    [1000, '1.00 km'],
    [4500, '4.50 km']
  ])('minimap zoom %i', (span, text) => {
    expect(minimapZoomText(span)).toBe(text);
  });

  it.each([
    [false, false, false, 'ปิดอยู่', 'off'],
    [true, true, true, 'กำลังจัดตำแหน่งบนจอจริง', 'live'],
    [true, false, true, 'กำลังแสดงบนหน้าจอ', 'live'],
    [true, false, false, 'เปิดอยู่ (รอสลับเข้าหน้าต่างเกม)', 'standby']
  ])('badge enabled=%s edit=%s visible=%s', (enabled, editMode, visibleNow, text, tone) => {
    expect(statusBadge({ enabled }, { editMode, visibleNow })).toEqual({ text, tone });
  });
});
