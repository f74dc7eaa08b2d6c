import { describe, expect, it } from 'vitest';
import { defaultOverlayConfig, normalizeOverlayConfig, type OverlayConfig, type OverlaySaveOptions } from '$frontend/overlay/overlayConfig';
import { UNBINDABLE_KEY_HINT } from '$frontend/overlay/overlayStudio';
import { DashboardOverlay, initialDashboardOverlay } from './dashboardOverlay';

function stored(enabled: boolean): OverlayConfig {
  return normalizeOverlayConfig({ ...defaultOverlayConfig(), enabled });
}

function setup() {
  const loads = new Map<string, (c: OverlayConfig) => void>();
  const saves: Array<{ config: OverlayConfig; options: OverlaySaveOptions }> = [];
  const commands: Array<[string, unknown]> = [];
  const toasts: string[] = [];
  const state = initialDashboardOverlay(defaultOverlayConfig());
  const ctl = new DashboardOverlay(state, {
    read: () => stored(false),
    load: (key) => new Promise((resolve) => loads.set(key, resolve)),
    adoptable: (raw) => (typeof raw === 'string' && raw.startsWith('{') ? normalizeOverlayConfig(JSON.parse(raw)) : null),
    save: async (_key, _token, config, options) => {
      saves.push({ config, options });
    },
    command: async (name, args) => {
      commands.push([name, args]);
    },
    inShell: () => true,
    toast: (t) => toasts.push(t)
  });
  return { state, ctl, loads, saves, commands, toasts };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("the other window's records", () => {
  const moved = JSON.stringify({ ...defaultOverlayConfig(), widgets: { minimap: { xPct: 50 } } });

  it('are taken at any time, so the next save starts from the moved widget', async () => {
    const { state, ctl, loads, saves } = setup();
    ctl.profileChanged('765', 'tok');
    loads.get('765')!(stored(false));
    await flush();
    ctl.adopt(moved);
    expect(state.config.widgets.minimap.xPct).toBe(50);
    ctl.runtimeState({ enabled: true });
    await ctl.setQuickAppHotkey('F9');
    expect(saves.map((s) => [s.config.enabled, s.config.quickAppHotkey, s.config.widgets.minimap.xPct])).toEqual([
      [true, 'F3', 50],
      [true, 'F9', 50]
    ]);
  });

  it('wait while the settings page drags, and unreadable ones are not taken', () => {
    const { state, ctl } = setup();
    ctl.holdIncoming(true);
    ctl.adopt(moved);
    expect(state.config.widgets.minimap.xPct).toBe(1.6);
    ctl.holdIncoming(false);
    ctl.adopt('not a record');
    expect(state.config.widgets.minimap.xPct).toBe(1.6);
    ctl.adopt(moved);
    expect(state.config.widgets.minimap.xPct).toBe(50);
  });
});

describe('the runtime report and the profile load', () => {
  it('does not save the runtime start-up "off" over the stored choice before the load is applied', async () => {
    const { state, ctl, loads, saves } = setup();
    ctl.profileChanged('765', 'tok');
    ctl.runtimeState({ enabled: false, quickAppTopActive: true });
    expect(saves).toEqual([]);
    expect(state.topActive).toBe(true);

    loads.get('765')!(stored(true));
    await flush();
    expect(state.config.enabled).toBe(true);
    ctl.runtimeState({ enabled: false });
    expect(state.config.enabled).toBe(false);
    expect(saves).toHaveLength(1);
    expect(saves[0].config.enabled).toBe(false);
    expect(saves[0].options).toMatchObject({ broadcast: true, syncRuntime: false });
  });

  it('drops a load whose profile is no longer current', async () => {
    const { state, ctl, loads } = setup();
    ctl.profileChanged('111', 'tok');
    ctl.profileChanged('222', 'tok');
    loads.get('111')!(stored(true));
    await flush();
    expect(state.config.enabled).toBe(false);
    expect(state.appliedMark).toBe('');
    loads.get('222')!(stored(true));
    await flush();
    expect(state.appliedMark).toBe('222:1');
    expect(state.config.enabled).toBe(true);
  });
});

describe('the quick-app capture', () => {
  it('keeps capturing on a key the native side cannot bind, with a hint', async () => {
    const { state, ctl, saves, commands } = setup();
    ctl.setCapturing(true);
    expect(commands).toEqual([['set_overlay_key_capture_active', { active: true }]]);
    expect(ctl.captureKeyCode('NumpadAdd')).toBe(true);
    expect(state).toMatchObject({ capturing: true, captureHint: UNBINDABLE_KEY_HINT });
    expect(saves).toEqual([]);
    expect(ctl.captureKeyCode('F9')).toBe(true);
    await flush();
    expect(state).toMatchObject({ capturing: false, captureHint: '' });
    expect(state.config.quickAppHotkey).toBe('F9');
    expect(saves[0].options).toMatchObject({ broadcast: true, syncRuntime: true });
  });

  it('takes a key without a code from the page and goes on capturing', () => {
    const { state, ctl, saves } = setup();
    ctl.setCapturing(true);
    expect(ctl.captureKeyCode('')).toBe(true);
    expect(state).toMatchObject({ capturing: true, captureHint: '' });
    expect(saves).toEqual([]);
  });

  it('Escape and a right click leave the key; nothing is taken when not capturing', () => {
    const { state, ctl, commands } = setup();
    const before = state.config.quickAppHotkey;
    expect(ctl.captureKeyCode('KeyA')).toBe(false);
    ctl.setCapturing(true);
    expect(ctl.captureMouse(2)).toBe(false);
    expect(ctl.captureKeyCode('Escape')).toBe(true);
    expect(state.capturing).toBe(false);
    expect(state.config.quickAppHotkey).toBe(before);
    expect(commands.at(-1)).toEqual(['set_overlay_key_capture_active', { active: false }]);
  });

  it('a side button becomes the key and the toast names it', async () => {
    const { state, ctl, toasts } = setup();
    ctl.setCapturing(true);
    ctl.captureMouse(3);
    await flush();
    expect(state.config.quickAppHotkey).toBe('Mouse3');
    expect(toasts).toEqual(['ตั้งปุ่มสลับหน้าต่างแอปทับเกมด่วนเป็น เมาส์ข้าง 1 แล้ว']);
  });
});
