import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_ISLE_STATUS, type IsleStatus, type LaunchResult } from './gameBridge';
import {
  COPIED_MARK_MS,
  LAUNCH_GRACE_MS,
  PlayFlow,
  STATUS_POLL_MS,
  TOAST_EVRIMA_FOUND,
  TOAST_LAUNCHED_COPIED,
  TOAST_LAUNCHING,
  TOAST_NOT_INSTALLED,
  TOAST_STEAM_UPDATE,
  initialPlayState,
  joinGuideHeading,
  playButtonView,
  versionCardView,
  type PlayDeps,
  type PlayState
} from './playFlow';
import { Toast, type ToastState } from './toast';

const START = Date.UTC(2026, 0, 1, 5, 0, 0);
const INSTALLED: IsleStatus = { ...DEFAULT_ISLE_STATUS, gameInstalled: true, buildId: '1234' };
const LEGACY: IsleStatus = { ...INSTALLED, isEvrima: false, branch: 'legacy' };
const RUNNING: IsleStatus = { ...INSTALLED, gameRunning: true };
const OFFER = {
  currentVersion: '1.4.26',
  updateAvailable: true,
  latestVersion: '1.5.0',
  downloadUrl: 'https://example.test/z.exe',
  sha256: 'ab'.repeat(32),
  size: 10,
  notes: ''
};

function makeDeps(status: IsleStatus, launch: LaunchResult, clipboard: boolean, hidden: boolean) {
  return {
    checkTheIsleStatus: vi.fn<() => Promise<IsleStatus>>(async () => ({ ...status })),
    launchTheIsle: vi.fn(async () => launch),
    openSteamTheIsleProperties: vi.fn(async () => {}),
    writeClipboardText: vi.fn(async (_text: string) => clipboard),
    isJoinGuideHidden: vi.fn(() => hidden),
    setJoinGuideHidden: vi.fn((_hidden: boolean) => {}),
    checkLauncherUpdate: vi.fn<() => Promise<typeof OFFER | null>>(async () => null),
    now: () => Date.now()
  } satisfies PlayDeps;
}

interface Rig {
  flow: PlayFlow;
  state: PlayState;
  deps: ReturnType<typeof makeDeps>;
  toasts: string[];
  inServer: { value: boolean };
  found: unknown[];
  refreshServer: ReturnType<typeof vi.fn>;
}

function rig({ status = INSTALLED as IsleStatus, launch = { ok: true } as LaunchResult, clipboard = true, hidden = false } = {}): Rig {
  const toasts: string[] = [];
  const found: unknown[] = [];
  const inServer = { value: false };
  const deps = makeDeps(status, launch, clipboard, hidden);
  const refreshServer = vi.fn(async () => {});
  const state = initialPlayState(Date.now(), hidden);
  const flow = new PlayFlow(state, deps, {
    inServer: () => inServer.value,
    serverName: () => 'Zoravin Test Server',
    showToast: (t) => toasts.push(t),
    onRefreshServer: refreshServer,
    onLauncherUpdateFound: (c) => found.push(c)
  });
  return { flow, state, deps, toasts, inServer, found, refreshServer };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('play button decisions', () => {
  const cases: Array<{
    name: string;
    status: IsleStatus;
    inServer?: boolean;
    pending?: boolean;
    hidden?: boolean;
    launches: boolean;
    guide: boolean;
    warning: boolean;
    toast?: string;
  }> = [
    { name: 'installed Evrima launches and opens the guide', status: INSTALLED, launches: true, guide: true, warning: false },
    { name: 'not installed still launches (Steam offers the install)', status: DEFAULT_ISLE_STATUS, launches: true, guide: true, warning: false },
    { name: 'game running only copies and opens the guide, even when hidden', status: RUNNING, hidden: true, launches: false, guide: true, warning: false },
    { name: 'player on the server only copies and opens the guide', status: INSTALLED, inServer: true, launches: false, guide: true, warning: false },
    { name: 'within the launch grace only copies and opens the guide', status: INSTALLED, pending: true, hidden: true, launches: false, guide: true, warning: false },
    { name: 'Legacy branch warns and does not launch', status: LEGACY, launches: false, guide: false, warning: true },
    { name: 'Legacy but running goes to the guide, not the warning', status: { ...LEGACY, gameRunning: true }, launches: false, guide: true, warning: false },
    { name: 'hidden guide after a launch shows the toast instead', status: INSTALLED, hidden: true, launches: true, guide: false, warning: false, toast: TOAST_LAUNCHED_COPIED }
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const r = rig({ status: c.status, hidden: c.hidden });
      r.inServer.value = c.inServer ?? false;
      if (c.pending) r.state.launchPendingUntil = Date.now() + 10_000;
      await r.flow.playGame();
      expect(r.deps.launchTheIsle).toHaveBeenCalledTimes(c.launches ? 1 : 0);
      expect(r.state.joinGuideOpen).toBe(c.guide);
      expect(r.state.branchWarningOpen).toBe(c.warning);
      expect(r.toasts).toEqual(c.toast ? [c.toast] : []);
      // The search term is copied on every path except the warning.
      expect(r.deps.writeClipboardText).toHaveBeenCalledTimes(c.warning ? 0 : 1);
      if (!c.warning) expect(r.deps.writeClipboardText).toHaveBeenCalledWith('Zoravin');
      r.flow.dispose();
    });
  }

  it('a second press within 24 s only copies and opens the guide', async () => {
    const r = rig();
    await r.flow.playGame();
    expect(r.state.launchPendingUntil).toBe(START + LAUNCH_GRACE_MS);
    r.state.joinGuideOpen = false;
    await vi.advanceTimersByTimeAsync(10_000);
    r.state.now = Date.now();
    await r.flow.playGame();
    expect(r.deps.launchTheIsle).toHaveBeenCalledTimes(1);
    expect(r.state.joinGuideOpen).toBe(true);
  });

  it('a failed launch opens the guide with the error and sets no grace', async () => {
    const r = rig({ launch: { ok: false, error: 'ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม' }, hidden: true });
    await r.flow.playGame();
    expect(r.state.launchError).toBe('ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม');
    expect(r.state.joinGuideOpen).toBe(true);
    expect(r.state.launchPendingUntil).toBe(0);
    expect(r.toasts).toEqual([]);
  });

  it('a failed clipboard still launches; the toast says launching and no mark is set', async () => {
    const r = rig({ clipboard: false, hidden: true });
    await r.flow.playGame();
    expect(r.deps.launchTheIsle).toHaveBeenCalledTimes(1);
    expect(r.toasts).toEqual([TOAST_LAUNCHING]);
    expect(r.state.searchCopied).toBe(false);
  });

  it('launch anyway from the branch warning launches and forces the guide', async () => {
    const r = rig({ status: LEGACY, hidden: true });
    await r.flow.playGame();
    await r.flow.launchAnyway();
    expect(r.state.branchWarningOpen).toBe(false);
    expect(r.deps.launchTheIsle).toHaveBeenCalledTimes(1);
    expect(r.state.joinGuideOpen).toBe(true);
  });

  it('check again closes the warning only once the game reports Evrima', async () => {
    const r = rig({ status: LEGACY });
    r.state.branchWarningOpen = true;
    await r.flow.recheckBranch();
    expect(r.state.branchWarningOpen).toBe(true);
    r.deps.checkTheIsleStatus.mockResolvedValue({ ...INSTALLED });
    await r.flow.recheckBranch();
    expect(r.state.branchWarningOpen).toBe(false);
    expect(r.toasts).toEqual([TOAST_EVRIMA_FOUND]);
  });
});

describe('status poll', () => {
  it('polls every 3 s and clears the grace once the game runs', async () => {
    const r = rig();
    r.flow.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.deps.checkTheIsleStatus).toHaveBeenCalledTimes(1);
    await r.flow.playGame();
    expect(r.state.launchPendingUntil).toBeGreaterThan(0);
    expect(playButtonView(r.state, false, 'S').heading).toBe('กำลังเปิดเกม...');
    r.deps.checkTheIsleStatus.mockResolvedValue({ ...RUNNING });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(r.state.launchPendingUntil).toBe(0);
    expect(playButtonView(r.state, false, 'S').heading).toBe('เกมกำลังทำงาน');
    r.flow.dispose();
    const calls = r.deps.checkTheIsleStatus.mock.calls.length;
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(r.deps.checkTheIsleStatus.mock.calls.length).toBe(calls);
  });

  it('the pending look ends on the first tick after 24 s without a running game', async () => {
    const r = rig();
    r.flow.start();
    await r.flow.playGame();
    await vi.advanceTimersByTimeAsync(LAUNCH_GRACE_MS - 1);
    expect(playButtonView(r.state, false, 'S').classes).toContain('is-launching');
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(playButtonView(r.state, false, 'S').classes).not.toContain('is-launching');
    expect(playButtonView(r.state, false, 'S').heading).toBe('เล่นเกม');
    r.flow.dispose();
  });

  it('a tick starts no call while the previous one runs but still moves now', async () => {
    const r = rig();
    let release: (s: IsleStatus) => void = () => {};
    r.deps.checkTheIsleStatus.mockImplementation(() => new Promise<IsleStatus>((res) => (release = res)));
    r.flow.start();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(r.deps.checkTheIsleStatus).toHaveBeenCalledTimes(1);
    expect(r.state.now).toBe(START + STATUS_POLL_MS * 3);
    release({ ...INSTALLED });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(r.deps.checkTheIsleStatus).toHaveBeenCalledTimes(2);
    r.flow.dispose();
  });

  it('an older answer never replaces a newer one, yet each caller gets its own', async () => {
    const r = rig();
    const pending: Array<(s: IsleStatus) => void> = [];
    r.deps.checkTheIsleStatus.mockImplementation(() => new Promise<IsleStatus>((res) => pending.push(res)));
    const first = r.flow.refreshIsleStatus();
    const second = r.flow.refreshIsleStatus();
    pending[1]({ ...RUNNING });
    await expect(second).resolves.toMatchObject({ gameRunning: true });
    pending[0]({ ...INSTALLED });
    await expect(first).resolves.toMatchObject({ gameRunning: false });
    expect(r.state.status.gameRunning).toBe(true);
  });
});

describe('check for updates', () => {
  it('hands an offered launcher update to the root page and shows no toast', async () => {
    const r = rig();
    r.deps.checkLauncherUpdate.mockResolvedValue(OFFER);
    const done = r.flow.checkForUpdates();
    expect(r.state.updateCheckRunning).toBe(true);
    await r.flow.checkForUpdates(); // ignored while running
    await vi.advanceTimersByTimeAsync(450);
    await done;
    expect(r.found).toEqual([OFFER]);
    expect(r.toasts).toEqual([]);
    expect(r.deps.checkLauncherUpdate).toHaveBeenCalledTimes(1);
    expect(r.refreshServer).toHaveBeenCalledTimes(1);
    expect(r.state.updateCheckRunning).toBe(false);
  });

  it('waits at least 450 ms', async () => {
    const r = rig();
    const done = r.flow.checkForUpdates();
    await vi.advanceTimersByTimeAsync(449);
    expect(r.state.updateCheckRunning).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(r.state.updateCheckRunning).toBe(false);
  });

  const outcomes: Array<{ name: string; status: IsleStatus; toast: string | null; warning?: boolean; steam?: boolean; mark?: boolean }> = [
    { name: 'wrong branch opens the warning', status: LEGACY, toast: null, warning: true },
    { name: 'Steam update pending opens the Steam page', status: { ...INSTALLED, updatePending: true }, toast: TOAST_STEAM_UPDATE, steam: true },
    { name: 'up to date with a build', status: INSTALLED, toast: 'ตัวเกมเป็นเวอร์ชัน Evrima ล่าสุดแล้ว (Build #1234)', mark: true },
    { name: 'up to date without a build', status: { ...INSTALLED, buildId: null }, toast: 'ตัวเกมเป็นเวอร์ชัน Evrima ล่าสุดแล้ว', mark: true },
    { name: 'game not installed', status: DEFAULT_ISLE_STATUS, toast: TOAST_NOT_INSTALLED, mark: true }
  ];
  for (const o of outcomes) {
    it(o.name, async () => {
      const r = rig({ status: o.status });
      const done = r.flow.checkForUpdates();
      await vi.advanceTimersByTimeAsync(450);
      await done;
      expect(r.toasts).toEqual(o.toast ? [o.toast] : []);
      expect(r.state.branchWarningOpen).toBe(o.warning ?? false);
      expect(r.deps.openSteamTheIsleProperties).toHaveBeenCalledTimes(o.steam ? 1 : 0);
      expect(r.state.upToDateMark).toBe(o.mark ?? false);
      if (o.mark) {
        expect(versionCardView(r.state).actionText).toBe('✓ ตรวจสอบแล้ว');
        await vi.advanceTimersByTimeAsync(2_800);
        expect(r.state.upToDateMark).toBe(false);
      }
    });
  }

  it('a refresh callback that throws skips the rest and clears the running flag', async () => {
    const r = rig();
    r.refreshServer.mockRejectedValue(new Error('down'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const done = r.flow.checkForUpdates();
    await vi.advanceTimersByTimeAsync(450);
    await done;
    expect(r.toasts).toEqual([]);
    expect(r.state.updateCheckRunning).toBe(false);
  });
});

describe('copy marks and the guide preference', () => {
  it('marks clear after 2.4 s and the two marks exclude each other', async () => {
    const r = rig();
    await r.flow.copyServerSearchName();
    expect(r.state.searchCopied).toBe(true);
    await r.flow.copyFullServerName();
    expect(r.deps.writeClipboardText).toHaveBeenLastCalledWith('Zoravin Test Server');
    expect([r.state.searchCopied, r.state.fullNameCopied]).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(COPIED_MARK_MS);
    expect(r.state.fullNameCopied).toBe(false);
  });

  it('the checkbox stores the choice at once', () => {
    const r = rig();
    r.flow.setJoinGuideHiddenPreference(true);
    expect(r.state.joinGuideHidden).toBe(true);
    expect(r.deps.setJoinGuideHidden).toHaveBeenCalledWith(true);
  });
});

describe('views', () => {
  const name = 'Zoravin Test Server';
  it.each([
    ['on the server', INSTALLED, true, 'อยู่ในเซิร์ฟแล้ว', `ออนไลน์ใน ${name}`, ['is-in-server']],
    ['running', RUNNING, false, 'เกมกำลังทำงาน', 'คลิกคัดลอก "Zoravin" และดูวิธีเข้าเซิร์ฟ', ['is-running']],
    ['idle', INSTALLED, false, 'เล่นเกม', 'เปิด The Isle : Evrima และเชื่อมต่อเซิร์ฟเวอร์', []]
  ] as const)('play button %s', (_n, status, inServer, heading, line, extra) => {
    const state = { ...initialPlayState(START, false), status };
    const view = playButtonView(state, inServer, name);
    expect([view.heading, view.line]).toEqual([heading, line]);
    expect(view.classes).toEqual(['panel', 'play', ...extra]);
  });

  it.each([
    ['legacy', LEGACY, 'Legacy (ตัวเก่า)', '', '⚠ สลับเป็น Evrima'],
    ['steam update', { ...INSTALLED, updatePending: true }, 'Evrima', '#1234', '↻ รออัปเดต Steam'],
    ['no build', { ...INSTALLED, buildId: null }, 'Evrima', '', '✓ อัปเดตล่าสุดแล้ว']
  ] as const)('version card %s', (_n, status, value, build, action) => {
    const view = versionCardView({ ...initialPlayState(START, false), status });
    expect([view.value, view.build, view.actionText]).toEqual([value, build, action]);
  });

  it('join guide heading follows server, game, else launching', () => {
    const s = initialPlayState(START, false);
    expect(joinGuideHeading(s, true)).toBe('เข้าสู่เซิร์ฟเวอร์ Zoravin เรียบร้อยแล้ว');
    expect(joinGuideHeading({ ...s, status: RUNNING }, false)).toBe('เกมเปิดอยู่แล้ว • วิธีเข้าเซิร์ฟ Zoravin');
    expect(joinGuideHeading(s, false)).toBe('กำลังเปิด The Isle : Evrima ผ่าน Steam');
  });
});

describe('toast', () => {
  it('a new text replaces the shown one and restarts the timer', async () => {
    const state: ToastState = { text: '', visible: false };
    const toast = new Toast(state);
    toast.show('a');
    await vi.advanceTimersByTimeAsync(4_000);
    toast.show('b');
    await vi.advanceTimersByTimeAsync(4_000);
    expect(state).toEqual({ text: 'b', visible: true });
    await vi.advanceTimersByTimeAsync(200);
    expect(state.visible).toBe(false);
    toast.show('c', 1_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(state.visible).toBe(false);
  });
});
