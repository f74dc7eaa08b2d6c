import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchOverlayPrefs, saveOverlayPrefs } from '../account/gameApi';
import type * as ConfigModule from './overlayConfig';
import type { OverlayRuntimeSyncInput, OverlaySaveOptions } from './overlayConfig';

vi.mock('../account/gameApi', () => ({ fetchOverlayPrefs: vi.fn(), saveOverlayPrefs: vi.fn() }));

// Fresh module state (pending server save, saves per profile) for every test.
let m: typeof ConfigModule;
beforeEach(async () => {
  vi.resetModules();
  m = await import('./overlayConfig');
  vi.mocked(fetchOverlayPrefs).mockReset().mockResolvedValue(null);
  vi.mocked(saveOverlayPrefs).mockReset().mockResolvedValue(true);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function fakeStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k)
  };
}

/** A shell whose commands are recorded; load_overlay_prefs_disk answers `disk`; `hold` may keep a call from answering. */
function fakeShell(disk: string | null = null, failing: string[] = [], hold: (name: string) => Promise<void> | undefined = () => undefined) {
  const calls: [string, Record<string, unknown>][] = [];
  const shell = {
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      calls.push([name, args]);
      await hold(name);
      if (failing.includes(name)) throw 'ไม่รองรับปุ่มลัด x';
      return name === 'load_overlay_prefs_disk' ? disk : null;
    }),
    listen: vi.fn(),
    unlisten: vi.fn(),
    emit: vi.fn()
  };
  vi.stubGlobal('window', { __ZORAVIN__: shell });
  return calls;
}

describe('normalizeOverlayConfig', () => {
  it('answers the defaults in the record key order for anything that is not an object', () => {
    for (const v of [null, undefined, 3, 'x', [], true]) expect(m.normalizeOverlayConfig(v)).toEqual(m.defaultOverlayConfig());
    expect(Object.keys(m.normalizeOverlayConfig({ zzz: 1, enabled: true }))).toEqual([
      'version', 'hotkeyDefaultsRev', 'enabled', 'alwaysShow', 'styleId', 'opacityPct', 'quickAppHotkey', 'toggleHotkey',
      'editHotkey', 'bigmapHotkey', 'bigmapMode', 'bigmapSpanM', 'minimapSpanM', 'minimapRotateWithHeading',
      'minimapShowZones', 'minimapShowPlantZones', 'minimapShowPoi', 'minimapShowFriends', 'minimapShowWaypoint',
      'hudShowNutrients', 'hudShowCoords', 'killfeedMode', 'killfeedMaxItems', 'killfeedAutoHideSec', 'partyCompact',
      'voiceShowKey', 'widgets'
    ]);
  });

  it.each([
    ['opacityPct', 10, 30],
    ['opacityPct', 'abc', 92],
    ['opacityPct', 55.5, 56],
    ['opacityPct', Number.NaN, 92],
    ['bigmapSpanM', 99999, 16000],
    ['minimapSpanM', 100, 250],
    ['killfeedMaxItems', 7.49, 7],
    ['killfeedAutoHideSec', -5, 0],
    ['styleId', 'neon', 'cosmic-glass'],
    ['styleId', 'cyber-pulse', 'cyber-pulse'],
    ['bigmapMode', 'Toggle', 'hold'],
    ['bigmapMode', 'toggle', 'toggle'],
    ['killfeedMode', 'PVP', 'all'],
    ['killfeedMode', 'pvp', 'pvp'],
    ['enabled', 'true', false],
    ['alwaysShow', false, false],
    ['editHotkey', '  F9 ', 'F9'],
    ['bigmapHotkey', 5, 'KeyM'],
    ['version', 1, 2],
    ['updatedAt', '2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z']
  ])('%s %j becomes %j', (key, value, expected) => {
    expect((m.normalizeOverlayConfig({ hotkeyDefaultsRev: 2, [key]: value }) as unknown as Record<string, unknown>)[key]).toEqual(expected);
  });

  it('drops a non-text updatedAt and unknown keys', () => {
    const c = m.normalizeOverlayConfig({ updatedAt: 5, extra: true }) as unknown as Record<string, unknown>;
    expect('updatedAt' in c).toBe(false);
    expect('extra' in c).toBe(false);
  });

  it.each([
    ['old defaults are moved once', { quickAppHotkey: 'f4', toggleHotkey: 'F6' }, ['F3', 'F4']],
    ['a migrated record keeps its keys', { hotkeyDefaultsRev: 2, quickAppHotkey: 'f4', toggleHotkey: 'F6' }, ['f4', 'F6']],
    ['a missing quick-app key moves both', { hotkeyDefaultsRev: 1, toggleHotkey: 'F8' }, ['F3', 'F4']],
    ['other keys stay', { quickAppHotkey: 'F4', toggleHotkey: 'F8' }, ['F4', 'F8']],
    ['spaces are trimmed before comparing', { quickAppHotkey: ' F4 ', toggleHotkey: 'f6 ' }, ['F3', 'F4']]
  ])('hotkey migration: %s', (_name, input, [quick, toggle]) => {
    const c = m.normalizeOverlayConfig(input);
    expect([c.quickAppHotkey, c.toggleHotkey, c.hotkeyDefaultsRev]).toEqual([quick, toggle, 2]);
    expect(m.normalizeOverlayConfig(c)).toEqual(c);
  });

  it('takes widgets field by field and replaces a non-object entry whole', () => {
    const c = m.normalizeOverlayConfig({
      widgets: {
        minimap: 5,
        voice: { widthPx: 1000, heightPx: 10, xPct: 120, yPct: -3, scalePct: 54.6, anchor: 'middle', enabled: false },
        hud: { xPct: 12.3456 }
      }
    });
    expect(c.widgets.minimap).toEqual(m.defaultOverlayWidgets().minimap);
    expect(c.widgets.voice).toEqual({ enabled: false, xPct: 96, yPct: 0, scalePct: 55, widthPx: 360, heightPx: 46, anchor: 'custom' });
    expect(c.widgets.hud).toEqual({ ...m.defaultOverlayWidgets().hud, xPct: 12.35 });
    expect(Object.keys(c.widgets)).toEqual(['minimap', 'bigmap', 'hud', 'killfeed', 'party', 'voice']);
  });
});

describe('placeWidgetAtAnchor', () => {
  it.each([
    ['big map', 'bigmap', 'br', 100, [69.23, 45.75]],
    ['big map', 'bigmap', 'mc', 100, [35.42, 24.07]],
    ['kill feed at 95 %', 'killfeed', 'br', 95, [82.57, 79.13]],
    ['minimap', 'minimap', 'tl', 100, [1.6, 2.4]],
    ['minimap', 'minimap', 'tc', 100, [44.38, 2.4]]
  ] as const)('%s at %s', (_name, id, anchor, scale, [x, y]) => {
    const layout = { ...m.defaultOverlayWidgets()[id], scalePct: scale };
    const placed = m.placeWidgetAtAnchor(layout, anchor);
    expect([placed.xPct, placed.yPct, placed.anchor]).toEqual([x, y, anchor]);
  });

  it('caps the size at 90 % of a small screen and leaves a custom layout where it is', () => {
    const big = { ...m.defaultOverlayWidgets().bigmap, widthPx: 920, heightPx: 920, scalePct: 175 };
    expect(m.placeWidgetAtAnchor(big, 'br', 800, 600)).toMatchObject({ xPct: 8.4, yPct: 7.6 });
    const hud = m.defaultOverlayWidgets().hud;
    expect(m.placeWidgetAtAnchor(hud, 'custom')).toEqual({ ...hud, anchor: 'custom' });
  });
});

describe('hotkeyLabel', () => {
  it.each([
    ['KeyQ', 'Q'],
    ['Digit0', '0'],
    ['NONE', 'ไม่ได้ตั้ง'],
    ['', 'ไม่ได้ตั้ง'],
    [null, 'ไม่ได้ตั้ง'],
    ['F10', 'F10'],
    ['Mouse1', 'เมาส์กลาง'],
    ['Mouse4', 'เมาส์ข้าง 2'],
    ['Backquote', '~ (`)'],
    ['Backslash', '\\'],
    ['ShiftLeft', 'L-SHIFT'],
    ['Numpad4', 'Numpad4'],
    ['ArrowUp', 'ArrowUp']
  ])('%j reads %s', (code, label) => {
    expect(m.hotkeyLabel(code)).toBe(label);
  });
});

describe('native key names', () => {
  const table = JSON.parse(readFileSync(new URL('../../tests/input/hotkey_cases.json', import.meta.url), 'utf8')) as {
    cases: { text: string; code: number | null }[];
  };
  it.each(table.cases.map((c) => [c.text, c.code]))('%j binds to %s', (text, code) => {
    expect(m.nativeHotkeyCode(text as string)).toBe(code);
  });
});

describe('storage', () => {
  it('reads the profile key, then the active key, else the defaults', () => {
    const mine = JSON.stringify({ styleId: 'cyber-pulse' });
    const other = JSON.stringify({ styleId: 'leaf', opacityPct: 40 });
    expect(m.overlayStorageKey(' 765 ')).toBe('zoravin.overlay.v2.765');
    expect(m.overlayStorageKey('')).toBe('zoravin.overlay.v2.default');
    vi.stubGlobal('localStorage', fakeStorage({ 'zoravin.overlay.v2.765': mine, [m.OVERLAY_ACTIVE_KEY]: other }));
    expect(m.readStoredOverlayConfig('765').styleId).toBe('cyber-pulse');
    expect(m.readStoredOverlayConfig('999').opacityPct).toBe(40);
    vi.stubGlobal('localStorage', fakeStorage({ 'zoravin.overlay.v2.765': '{broken', [m.OVERLAY_ACTIVE_KEY]: other }));
    expect(m.readStoredOverlayConfig('765')).toEqual(m.defaultOverlayConfig());
    vi.stubGlobal('localStorage', undefined);
    expect(m.readStoredOverlayConfig('765')).toEqual(m.defaultOverlayConfig());
  });

  it('a throwing storage neither breaks a read nor a save', async () => {
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      }
    };
    vi.stubGlobal('localStorage', throwing);
    expect(m.readStoredOverlayConfig('1')).toEqual(m.defaultOverlayConfig());
    await expect(m.saveOverlayConfig('1', null, {})).resolves.toMatchObject({ version: 2 });
  });
});

describe('saveOverlayConfig', () => {
  it('writes storage, then the disk file, broadcast and runtime sync in order', async () => {
    const store = fakeStorage();
    vi.stubGlobal('localStorage', store);
    const calls = fakeShell();
    const saved = await m.saveOverlayConfig('', null, { enabled: true, bigmapMode: 'toggle' }, { applyEnabled: true, editMode: true });
    expect(saved.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const json = JSON.stringify(saved);
    expect(store.data.get('zoravin.overlay.v2.default')).toBe(json);
    expect(store.data.get(m.OVERLAY_ACTIVE_KEY)).toBe(json);
    expect(calls).toEqual([
      ['save_overlay_prefs_disk', { profileKey: 'default', configJson: json }],
      ['broadcast_overlay_config', { configJson: json }],
      [
        'sync_overlay_runtime',
        {
          input: {
            enabled: true, isInitialBoot: false, editMode: true, alwaysShow: true, quickAppHotkey: 'F3', toggleHotkey: 'F4',
            editHotkey: 'F7', bigmapHotkey: 'KeyM', bigmapHoldMode: false, bigmapWidgetEnabled: true
          }
        }
      ]
    ]);
    expect(Object.keys((calls[2][1] as { input: object }).input)).toEqual([
      'enabled', 'isInitialBoot', 'editMode', 'alwaysShow', 'quickAppHotkey', 'toggleHotkey', 'editHotkey', 'bigmapHotkey',
      'bigmapHoldMode', 'bigmapWidgetEnabled'
    ]);
  });

  it.each([
    [{}, ['save_overlay_prefs_disk', 'broadcast_overlay_config', 'sync_overlay_runtime'], null],
    [{ broadcast: false }, ['save_overlay_prefs_disk', 'sync_overlay_runtime'], null],
    [{ syncRuntime: false }, ['save_overlay_prefs_disk', 'broadcast_overlay_config'], undefined],
    [{ applyEnabled: true, isInitialBoot: true }, ['save_overlay_prefs_disk', 'broadcast_overlay_config', 'sync_overlay_runtime'], false]
  ] as [OverlaySaveOptions, string[], boolean | null | undefined][])('options %j issue %j', async (options, names, enabled) => {
    vi.stubGlobal('localStorage', fakeStorage());
    const calls = fakeShell();
    await m.saveOverlayConfig('765', null, {}, options);
    expect(calls.map((c) => c[0])).toEqual(names);
    const sync = calls.find((c) => c[0] === 'sync_overlay_runtime')?.[1] as { input: OverlayRuntimeSyncInput } | undefined;
    expect(sync?.input.enabled).toBe(enabled);
    if (sync) expect(sync.input.isInitialBoot).toBe(options.isInitialBoot === true);
  });

  it('sends a key the native side cannot bind as not bound and keeps its text in the record', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    const calls = fakeShell();
    const saved = await m.saveOverlayConfig('765', null, { hotkeyDefaultsRev: 2, quickAppHotkey: 'f4', toggleHotkey: 'NumpadAdd', editHotkey: 'F8' });
    const { input } = calls.find((c) => c[0] === 'sync_overlay_runtime')?.[1] as { input: OverlayRuntimeSyncInput };
    expect([input.quickAppHotkey, input.toggleHotkey, input.editHotkey, input.bigmapHotkey]).toEqual(['', '', 'F8', 'KeyM']);
    expect([saved.quickAppHotkey, saved.toggleHotkey]).toEqual(['f4', 'NumpadAdd']);
  });

  it('issues no native command outside the shell and survives failing commands inside it', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    vi.stubGlobal('window', {});
    await expect(m.saveOverlayConfig('765', null, {})).resolves.toMatchObject({ version: 2 });
    const calls = fakeShell(null, ['save_overlay_prefs_disk', 'broadcast_overlay_config', 'sync_overlay_runtime']);
    await expect(m.saveOverlayConfig('765', null, {})).resolves.toMatchObject({ version: 2 });
    expect(calls).toHaveLength(3);
  });

  it('sends one server request 750 ms after the last of two saves, with the second record', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('localStorage', fakeStorage());
    await m.saveOverlayConfig('765', 'tok', { opacityPct: 40 });
    await vi.advanceTimersByTimeAsync(300);
    const second = await m.saveOverlayConfig('765', 'tok', { opacityPct: 50 });
    await vi.advanceTimersByTimeAsync(749);
    expect(saveOverlayPrefs).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(saveOverlayPrefs).toHaveBeenCalledTimes(1);
    expect(saveOverlayPrefs).toHaveBeenCalledWith('tok', second);
    await m.saveOverlayConfig('765', null, {});
    await m.saveOverlayConfig('765', 'tok', {}, { saveRemote: false });
    await vi.advanceTimersByTimeAsync(5000);
    expect(saveOverlayPrefs).toHaveBeenCalledTimes(1);
  });
});

describe('loadOverlayConfig', () => {
  const stamped = (updatedAt: string | undefined, styleId: string) => ({ styleId, ...(updatedAt ? { updatedAt } : {}) });

  it.each([
    ['local newer than server', stamped('2025-01-02', 'tactical-gear'), null, stamped('2025-01-01', 'cyber-pulse'), 'tactical-gear', false],
    ['disk newest', stamped('2025-01-01', 'tactical-gear'), stamped('2025-01-03', 'primal-instinct'), stamped('2025-01-02', 'cyber-pulse'), 'primal-instinct', false],
    ['server newest', stamped('2025-01-01', 'tactical-gear'), null, stamped('2025-01-02', 'cyber-pulse'), 'cyber-pulse', false],
    ['tie goes to local', stamped('2025-01-02', 'tactical-gear'), stamped('2025-01-02', 'hex'), stamped('2025-01-02', 'cyber-pulse'), 'tactical-gear', false],
    ['tie between disk and server goes to disk', null, stamped('2025-01-02', 'explorer-card'), stamped('2025-01-02', 'cyber-pulse'), 'explorer-card', false],
    ['a stamped copy beats an unstamped one', stamped(undefined, 'tactical-gear'), null, stamped('2025-01-01', 'cyber-pulse'), 'cyber-pulse', false],
    ['only a local copy is pushed', stamped('2025-01-02', 'tactical-gear'), null, null, 'tactical-gear', true],
    ['only a disk copy is pushed', null, stamped('2025-01-02', 'ancient-fossil'), null, 'ancient-fossil', true],
    ['a fresh install pushes nothing', null, null, null, 'cosmic-glass', false]
  ])('%s', async (_name, local, disk, server, styleId, pushed) => {
    vi.useFakeTimers();
    const store = fakeStorage(local ? { 'zoravin.overlay.v2.765': JSON.stringify(local) } : {});
    vi.stubGlobal('localStorage', store);
    const calls = fakeShell(disk ? JSON.stringify(disk) : null);
    vi.mocked(fetchOverlayPrefs).mockResolvedValue(server);
    const loaded = await m.loadOverlayConfig('765', 'tok');
    expect(loaded.styleId).toBe(styleId);
    const chosen = [local, disk, server].find((c) => c?.styleId === styleId);
    expect(loaded.updatedAt).toBe(chosen?.updatedAt);
    // saved back everywhere as an initial boot that applies the on/off switch
    const sync = calls.find((c) => c[0] === 'sync_overlay_runtime')?.[1] as { input: OverlayRuntimeSyncInput };
    expect(sync.input).toMatchObject({ enabled: false, isInitialBoot: true, editMode: false });
    expect(JSON.parse(store.data.get('zoravin.overlay.v2.765') ?? '{}').styleId).toBe(styleId);
    await vi.advanceTimersByTimeAsync(750);
    expect(vi.mocked(saveOverlayPrefs).mock.calls.length).toBe(pushed ? 1 : 0);
  });

  it('reads the disk copy under "default" for an empty profile and ignores broken copies', async () => {
    vi.stubGlobal('localStorage', fakeStorage({ 'zoravin.overlay.v2.default': '{broken' }));
    const calls = fakeShell('not json');
    vi.mocked(fetchOverlayPrefs).mockRejectedValue(new Error('offline'));
    expect(await m.loadOverlayConfig('', 'tok')).toEqual(m.defaultOverlayConfig());
    expect(calls[0]).toEqual(['load_overlay_prefs_disk', { profileKey: 'default' }]);
  });

  it('a save made while the server is slow wins: nothing is written back, the newest record is answered', async () => {
    const store = fakeStorage({ 'zoravin.overlay.v2.765': JSON.stringify(stamped('2025-01-02', 'tactical-gear')) });
    vi.stubGlobal('localStorage', store);
    const calls = fakeShell();
    let answer: (v: unknown) => void = () => {};
    vi.mocked(fetchOverlayPrefs).mockReturnValue(new Promise((r) => (answer = r as (v: unknown) => void)));
    const loading = m.loadOverlayConfig('765', 'tok');
    await vi.waitFor(() => expect(fetchOverlayPrefs).toHaveBeenCalled());
    const switchedOn = await m.saveOverlayConfig('765', 'tok', { ...m.defaultOverlayConfig(), enabled: true }, { applyEnabled: true });
    const commandsBefore = calls.length;
    answer(stamped('2030-01-01', 'cyber-pulse'));
    const loaded = await loading;
    expect(loaded).toEqual(switchedOn);
    expect(calls.length).toBe(commandsBefore);
    expect(JSON.parse(store.data.get('zoravin.overlay.v2.765') ?? '{}').enabled).toBe(true);
  });

  it("the other window's save during the load wins: nothing is written back, its record is answered", async () => {
    const store = fakeStorage({ 'zoravin.overlay.v2.765': JSON.stringify(stamped('2025-01-02', 'tactical-gear')) });
    vi.stubGlobal('localStorage', store);
    const calls = fakeShell();
    let answer: (v: unknown) => void = () => {};
    vi.mocked(fetchOverlayPrefs).mockReturnValue(new Promise((r) => (answer = r as (v: unknown) => void)));
    const loading = m.loadOverlayConfig('765', 'tok');
    await vi.waitFor(() => expect(fetchOverlayPrefs).toHaveBeenCalled());
    const moved = stamped('2026-03-03', 'minimal-ring');
    store.data.set('zoravin.overlay.v2.765', JSON.stringify(moved));
    const commandsBefore = calls.length;
    answer(stamped('2030-01-01', 'cyber-pulse'));
    expect(await loading).toEqual(m.normalizeOverlayConfig(moved));
    expect(calls.length).toBe(commandsBefore);
    expect(JSON.parse(store.data.get('zoravin.overlay.v2.765') ?? '{}').styleId).toBe('minimal-ring');
  });

  it('a save made while the loaded record is written back wins, and its commands come after the write-back', async () => {
    const store = fakeStorage({ 'zoravin.overlay.v2.765': JSON.stringify(stamped('2025-01-02', 'tactical-gear')) });
    vi.stubGlobal('localStorage', store);
    // The write-back's disk save is slow to answer.
    let release: () => void = () => {};
    const slow = new Promise<void>((r) => (release = r));
    const diskSaves = () => calls.filter((c) => c[0] === 'save_overlay_prefs_disk');
    const calls = fakeShell(null, [], (name) => (name === 'save_overlay_prefs_disk' && diskSaves().length === 1 ? slow : undefined));
    const loading = m.loadOverlayConfig('765', 'tok');
    await vi.waitFor(() => expect(calls.map((c) => c[0])).toContain('save_overlay_prefs_disk'));
    const bound = m.saveOverlayConfig('765', 'tok', { ...m.defaultOverlayConfig(), quickAppHotkey: 'F9' });
    release();
    const [loaded, saved] = await Promise.all([loading, bound]);
    expect(loaded).toEqual(saved);
    const syncs = calls.filter((c) => c[0] === 'sync_overlay_runtime').map((c) => (c[1] as { input: OverlayRuntimeSyncInput }).input);
    expect(syncs.map((input) => input.quickAppHotkey)).toEqual(['F3', 'F9']);
    expect(diskSaves().map((c) => JSON.parse(String(c[1].configJson)).quickAppHotkey)).toEqual(['F3', 'F9']);
  });

  it('a save for another profile during the load does not stop it', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    fakeShell();
    let answer: (v: unknown) => void = () => {};
    vi.mocked(fetchOverlayPrefs).mockReturnValue(new Promise((r) => (answer = r as (v: unknown) => void)));
    const loading = m.loadOverlayConfig('765', 'tok');
    await vi.waitFor(() => expect(fetchOverlayPrefs).toHaveBeenCalled());
    await m.saveOverlayConfig('999', 'tok', { enabled: true });
    answer(stamped('2030-01-01', 'cyber-pulse'));
    expect((await loading).styleId).toBe('cyber-pulse');
  });
});

describe('adoptableOverlayConfig', () => {
  const stamped = (updatedAt: string, styleId: string) => ({ styleId, updatedAt });
  it("takes other windows' records and never this page's own echo or one older than its newest save", async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    const own = await m.saveOverlayConfig('765', '', { styleId: 'honeycomb-bio' });
    expect(m.adoptableOverlayConfig(JSON.stringify(own))).toBeNull();
    expect(m.adoptableOverlayConfig(stamped('2020-01-01', 'cyber-pulse'))).toBeNull();
    const later = { ...stamped('2020-01-01', 'cyber-pulse'), updatedAt: new Date(Date.parse(own.updatedAt!) + 1).toISOString() };
    expect(m.adoptableOverlayConfig(JSON.stringify(later))?.styleId).toBe('cyber-pulse');
    expect(m.adoptableOverlayConfig({ styleId: 'tactical-gear' })?.styleId).toBe('tactical-gear');
    expect(m.adoptableOverlayConfig('{broken')).toBeNull();
    expect(m.adoptableOverlayConfig(42)).toBeNull();
  });
});
