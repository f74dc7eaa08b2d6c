// The launch side of the dashboard: the play button's decisions, the 3-second game-status poll,
// the update check, the copy buttons and what the play button, version card and join guide say.
// The shell owns a reactive PlayState and hands it to a PlayFlow, which only mutates it.
import type { LauncherUpdateCheck } from '$frontend/updater/updateBridge';
import { DEFAULT_ISLE_STATUS, SERVER_SEARCH_NAME, branchLabel, type IsleStatus, type LaunchResult } from './gameBridge';

export const LAUNCH_GRACE_MS = 24_000;
export const STATUS_POLL_MS = 3_000;
export const COPIED_MARK_MS = 2_400;
export const UP_TO_DATE_MARK_MS = 2_800;
export const MIN_UPDATE_CHECK_MS = 450;

/** The search term between ASCII double quotes, as the texts show it. */
export const QUOTED_SEARCH = `"${SERVER_SEARCH_NAME}"`;

export const TOAST_LAUNCHED_COPIED = `เปิดเกมผ่าน Steam แล้ว • คัดลอก ${QUOTED_SEARCH} ไว้ให้กด Ctrl+V ในช่องค้นหาแล้ว`;
export const TOAST_LAUNCHING = 'กำลังเปิด The Isle : Evrima ผ่าน Steam...';
export const TOAST_STEAM_UPDATE = 'พบอัปเดตใน Steam • เปิดหน้า The Isle ใน Steam ให้แล้ว';
export const TOAST_UP_TO_DATE = 'ตัวเกมเป็นเวอร์ชัน Evrima ล่าสุดแล้ว';
export const TOAST_NOT_INSTALLED = 'ตรวจสอบสถานะเซิร์ฟเวอร์และ Steam เรียบร้อยแล้ว';
export const TOAST_EVRIMA_FOUND = 'ตรวจพบเวอร์ชัน Evrima แล้ว! กดเล่นเกมได้เลย';

export interface PlayState {
  status: IsleStatus;
  now: number;
  launchPendingUntil: number;
  updateCheckRunning: boolean;
  upToDateMark: boolean;
  launchError: string;
  joinGuideOpen: boolean;
  branchWarningOpen: boolean;
  joinGuideHidden: boolean;
  searchCopied: boolean;
  fullNameCopied: boolean;
}

export interface PlayDeps {
  checkTheIsleStatus(): Promise<IsleStatus>;
  launchTheIsle(): Promise<LaunchResult>;
  openSteamTheIsleProperties(): Promise<void>;
  writeClipboardText(text: string): Promise<boolean>;
  isJoinGuideHidden(): boolean;
  setJoinGuideHidden(hidden: boolean): void;
  checkLauncherUpdate(): Promise<LauncherUpdateCheck | null>;
  now(): number;
}

/** What the flow reads from the shell's properties at the moment it needs them. */
export interface PlayHost {
  inServer(): boolean;
  serverName(): string;
  showToast(text: string): void;
  onRefreshServer?: () => Promise<unknown> | unknown;
  onLauncherUpdateFound?: (check: LauncherUpdateCheck) => void;
}

export function initialPlayState(now: number, joinGuideHidden: boolean): PlayState {
  return {
    status: { ...DEFAULT_ISLE_STATUS },
    now,
    launchPendingUntil: 0,
    updateCheckRunning: false,
    upToDateMark: false,
    launchError: '',
    joinGuideOpen: false,
    branchWarningOpen: false,
    joinGuideHidden,
    searchCopied: false,
    fullNameCopied: false
  };
}

export function isWrongBranch(status: IsleStatus): boolean {
  return status.gameInstalled && !status.isEvrima;
}

export function isLaunchPending(state: PlayState, inServer: boolean): boolean {
  return state.launchPendingUntil > state.now && !state.status.gameRunning && !inServer;
}

export class PlayFlow {
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private poll: ReturnType<typeof setInterval> | null = null;
  private pollRunning = false;
  // Status answers are numbered so a slow one never replaces a newer one.
  private issued = 0;
  private applied = 0;
  private disposed = false;

  constructor(
    readonly state: PlayState,
    private readonly deps: PlayDeps,
    private readonly host: PlayHost
  ) {}

  /** First status at once, then one every 3 s; a tick skips the call while the last one runs. */
  start(): void {
    this.state.now = this.deps.now();
    void this.pollTick();
    this.poll = setInterval(() => void this.pollTick(), STATUS_POLL_MS);
  }

  dispose(): void {
    this.disposed = true;
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  private async pollTick(): Promise<void> {
    this.state.now = this.deps.now();
    if (this.pollRunning) return;
    this.pollRunning = true;
    try {
      await this.refreshIsleStatus();
    } finally {
      this.pollRunning = false;
    }
  }

  private later(ms: number, run: () => void): void {
    if (this.disposed) return;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  /** A fresh status of the caller's own; the shown status only moves forward. */
  async refreshIsleStatus(): Promise<IsleStatus> {
    const ticket = ++this.issued;
    let status: IsleStatus;
    try {
      status = await this.deps.checkTheIsleStatus();
    } catch {
      status = { ...DEFAULT_ISLE_STATUS };
    }
    if (ticket > this.applied && !this.disposed) {
      this.applied = ticket;
      this.state.status = status;
      if (status.gameRunning && this.state.launchPendingUntil > 0) this.state.launchPendingUntil = 0;
    }
    return status;
  }

  async copyServerSearchName(): Promise<boolean> {
    const ok = await this.deps.writeClipboardText(SERVER_SEARCH_NAME);
    if (ok) {
      this.state.searchCopied = true;
      this.state.fullNameCopied = false;
      this.later(COPIED_MARK_MS, () => (this.state.searchCopied = false));
    }
    return ok;
  }

  async copyFullServerName(): Promise<boolean> {
    const ok = await this.deps.writeClipboardText(this.host.serverName());
    if (ok) {
      this.state.fullNameCopied = true;
      this.state.searchCopied = false;
      this.later(COPIED_MARK_MS, () => (this.state.fullNameCopied = false));
    }
    return ok;
  }

  async launchGame(forceGuide: boolean): Promise<void> {
    this.state.launchError = '';
    const copied = await this.copyServerSearchName();
    const result = await this.deps.launchTheIsle();
    if (result.ok) {
      this.state.now = this.deps.now();
      this.state.launchPendingUntil = this.state.now + LAUNCH_GRACE_MS;
      if (forceGuide || !this.state.joinGuideHidden) this.state.joinGuideOpen = true;
      else this.host.showToast(copied ? TOAST_LAUNCHED_COPIED : TOAST_LAUNCHING);
      return;
    }
    this.state.launchError = result.error ?? '';
    this.state.joinGuideOpen = true;
  }

  async playGame(): Promise<void> {
    this.state.launchError = '';
    const status = await this.refreshIsleStatus();
    const inServer = this.host.inServer();
    const pending = this.state.launchPendingUntil > this.state.now && !status.gameRunning && !inServer;
    if (inServer || status.gameRunning || pending) {
      await this.copyServerSearchName();
      this.state.joinGuideOpen = true;
      return;
    }
    if (isWrongBranch(status)) {
      this.state.branchWarningOpen = true;
      return;
    }
    await this.launchGame(false);
  }

  async checkForUpdates(): Promise<void> {
    if (this.state.updateCheckRunning) return;
    this.state.updateCheckRunning = true;
    try {
      const [status, check] = await Promise.all([
        this.refreshIsleStatus(),
        this.safeUpdateCheck(),
        this.host.onRefreshServer?.(),
        new Promise<void>((resolve) => setTimeout(resolve, MIN_UPDATE_CHECK_MS))
      ]);
      if (this.disposed) return;
      if (check?.updateAvailable === true && this.host.onLauncherUpdateFound) {
        this.host.onLauncherUpdateFound(check);
        return;
      }
      if (isWrongBranch(status)) {
        this.state.branchWarningOpen = true;
        return;
      }
      if (status.updatePending) {
        await this.deps.openSteamTheIsleProperties();
        this.host.showToast(TOAST_STEAM_UPDATE);
        return;
      }
      this.state.upToDateMark = true;
      this.later(UP_TO_DATE_MARK_MS, () => (this.state.upToDateMark = false));
      this.host.showToast(upToDateToast(status));
    } catch (error) {
      console.error('update check:', error);
    } finally {
      this.state.updateCheckRunning = false;
    }
  }

  private async safeUpdateCheck(): Promise<LauncherUpdateCheck | null> {
    try {
      return await this.deps.checkLauncherUpdate();
    } catch {
      return null;
    }
  }

  /** The branch warning's "check again": closes it once the game reports Evrima. */
  async recheckBranch(): Promise<void> {
    const status = await this.refreshIsleStatus();
    if (status.isEvrima) {
      this.state.branchWarningOpen = false;
      this.host.showToast(TOAST_EVRIMA_FOUND);
    }
  }

  /** The branch warning's "launch anyway". */
  async launchAnyway(): Promise<void> {
    this.state.branchWarningOpen = false;
    await this.launchGame(true);
  }

  setJoinGuideHiddenPreference(hidden: boolean): void {
    this.state.joinGuideHidden = hidden;
    this.deps.setJoinGuideHidden(hidden);
  }

  /** The version card's "waiting for Steam's update" and the branch warning's Steam button. */
  async openSteamProperties(): Promise<void> {
    await this.deps.openSteamTheIsleProperties();
  }

  openJoinGuide(): void {
    this.state.joinGuideOpen = true;
  }
}

export function upToDateToast(status: IsleStatus): string {
  if (!status.gameInstalled) return TOAST_NOT_INSTALLED;
  return status.buildId ? `${TOAST_UP_TO_DATE} (Build #${status.buildId})` : TOAST_UP_TO_DATE;
}

// ---------------------------------------------------------------------------------------------
// What the launch row and the join guide show

/** The props the launch row and the join guide both take. */
export interface PlayViewProps {
  play: PlayState;
  flow: PlayFlow;
  inServer: boolean;
  serverName: string;
}

export interface PlayButtonView {
  classes: string[];
  heading: string;
  line: string;
  tooltip: string;
  spinner: boolean;
}

export function playButtonView(state: PlayState, inServer: boolean, name: string): PlayButtonView {
  const running = state.status.gameRunning;
  const pending = isLaunchPending(state, inServer);
  const classes = ['panel', 'play'];
  if (pending) classes.push('is-launching');
  if (running && !inServer) classes.push('is-running');
  if (inServer) classes.push('is-in-server');
  const tooltip = inServer
    ? `คุณกำลังออนไลน์อยู่ใน ${name}`
    : running
      ? 'เกมเปิดอยู่แล้ว คลิกเพื่อคัดลอกชื่อเซิร์ฟและดูวิธีเข้าเซิร์ฟเร็ว'
      : `เปิด The Isle : Evrima และคัดลอกชื่อเซิร์ฟ ${name}`;
  if (inServer) return { classes, heading: 'อยู่ในเซิร์ฟแล้ว', line: `ออนไลน์ใน ${name}`, tooltip, spinner: false };
  if (running) return { classes, heading: 'เกมกำลังทำงาน', line: `คลิกคัดลอก ${QUOTED_SEARCH} และดูวิธีเข้าเซิร์ฟ`, tooltip, spinner: false };
  if (pending) return { classes, heading: 'กำลังเปิดเกม...', line: `คัดลอก ${QUOTED_SEARCH} แล้ว • คลิกดูวิธีเข้าเซิร์ฟ`, tooltip, spinner: true };
  return { classes, heading: 'เล่นเกม', line: 'เปิด The Isle : Evrima และเชื่อมต่อเซิร์ฟเวอร์', tooltip, spinner: false };
}

export type VersionAction = 'switch-branch' | 'steam-update' | 'checked' | 'latest';

export interface VersionCardView {
  value: string;
  build: string;
  action: VersionAction;
  actionText: string;
}

export function versionCardView(state: PlayState): VersionCardView {
  const wrong = isWrongBranch(state.status);
  const value = wrong ? branchLabel(state.status.branch) : 'Evrima';
  const build = !wrong && state.status.buildId ? `#${state.status.buildId}` : '';
  if (wrong) return { value, build, action: 'switch-branch', actionText: '⚠ สลับเป็น Evrima' };
  if (state.status.updatePending) return { value, build, action: 'steam-update', actionText: '↻ รออัปเดต Steam' };
  if (state.upToDateMark) return { value, build, action: 'checked', actionText: '✓ ตรวจสอบแล้ว' };
  return { value, build, action: 'latest', actionText: '✓ อัปเดตล่าสุดแล้ว' };
}

export function joinGuideHeading(state: PlayState, inServer: boolean): string {
  if (inServer) return 'เข้าสู่เซิร์ฟเวอร์ Zoravin เรียบร้อยแล้ว';
  if (state.status.gameRunning) return 'เกมเปิดอยู่แล้ว • วิธีเข้าเซิร์ฟ Zoravin';
  return 'กำลังเปิด The Isle : Evrima ผ่าน Steam';
}

/** "เปิดผ่าน Steam อีกครั้ง" shows only while the game is not up and the player not on the server. */
export function canRelaunch(state: PlayState, inServer: boolean): boolean {
  return !state.status.gameRunning && !inServer;
}
