// The self-update at start-up: the version, the check inside the shell, the download with its
// progress, retry and skip, and the texts of the update screen. When there is nothing to install
// (or the user skips) it hands over to the session restore.
import type {
  InstallResult,
  LauncherUpdateCheck,
  LauncherUpdateProgress
} from '$frontend/updater/updateBridge';

export type UpdaterPhase = 'done' | 'checking' | 'downloading' | 'error';

export const DEFAULT_VERSION = '1.0.0';

export interface UpdateState {
  version: string;
  phase: UpdaterPhase;
  heldUpdate: LauncherUpdateCheck | null;
  progress: LauncherUpdateProgress;
  updateError: string;
}

export interface UpdateDeps {
  isInShell(): boolean;
  getLauncherVersion(): Promise<string>;
  checkLauncherUpdate(): Promise<LauncherUpdateCheck | null>;
  installLauncherUpdate(
    check: LauncherUpdateCheck,
    onProgress: (progress: LauncherUpdateProgress) => void
  ): Promise<InstallResult>;
}

export function initialUpdateState(): UpdateState {
  return {
    version: DEFAULT_VERSION,
    phase: 'done',
    heldUpdate: null,
    progress: { phase: 'downloading', downloadedBytes: 0, totalBytes: 0, percent: 0 },
    updateError: ''
  };
}

export class UpdateController {
  constructor(
    private readonly state: UpdateState,
    private readonly deps: UpdateDeps,
    /** Runs once the way to the session is free: nothing to install, or the user skipped. */
    private readonly onDone: () => Promise<void>
  ) {}

  async runStartupUpdateCheck(): Promise<void> {
    const s = this.state;
    try {
      const version = await this.deps.getLauncherVersion();
      s.version = typeof version === 'string' && version !== '' ? version : DEFAULT_VERSION;
    } catch {
      s.version = DEFAULT_VERSION;
    }
    if (this.deps.isInShell()) {
      s.phase = 'checking';
      let check: LauncherUpdateCheck | null = null;
      try {
        check = await this.deps.checkLauncherUpdate();
      } catch {
        check = null;
      }
      if (check && check.updateAvailable === true) {
        void this.startUpdateDownload(check);
        return;
      }
    }
    s.phase = 'done';
    await this.onDone();
  }

  async startUpdateDownload(check: LauncherUpdateCheck): Promise<void> {
    const s = this.state;
    s.heldUpdate = check;
    s.updateError = '';
    s.phase = 'downloading';
    s.progress = { phase: 'downloading', downloadedBytes: 0, totalBytes: Number(check.size) || 0, percent: 0 };
    let result: InstallResult;
    try {
      result = await this.deps.installLauncherUpdate(check, (progress) => {
        s.progress = progress;
      });
    } catch (error) {
      result = { ok: false, error: String(error) };
    }
    if (!result.ok) {
      s.updateError = result.error;
      s.phase = 'error';
    }
  }

  retryUpdate(): void {
    if (this.state.heldUpdate) void this.startUpdateDownload(this.state.heldUpdate);
  }

  skipUpdate(): void {
    this.state.phase = 'done';
    void this.onDone();
  }
}

// ---------------------------------------------------------------------------------------------
// Texts of the update screen

export function updatePhaseLine(progress: LauncherUpdateProgress): string {
  if (progress.phase === 'relaunching') return 'ดาวน์โหลดเสร็จแล้ว! กำลังเปิดเวอร์ชันใหม่และลบตัวเก่าอัตโนมัติ...';
  if (progress.phase === 'verifying') return 'กำลังตรวจสอบความสมบูรณ์ของไฟล์ (SHA-256)...';
  return 'กำลังดาวน์โหลดโปรแกรมเวอร์ชันใหม่...';
}

export function updateAmountText(
  progress: LauncherUpdateProgress,
  held: LauncherUpdateCheck | null,
  formatMegabytes: (bytes: number) => string
): string {
  const total = progress.totalBytes || held?.size || 0;
  return `${formatMegabytes(progress.downloadedBytes)} / ${formatMegabytes(total)} (${progressPercent(progress)}%)`;
}

/** The progress in percent, held to 0..100; 0 when it is no number. */
export function progressPercent(progress: LauncherUpdateProgress): number {
  const p = Number(progress.percent);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

/** Width of the progress fill in percent: never below 3 so the bar is always visible. */
export function progressFill(progress: LauncherUpdateProgress): number {
  return Math.max(3, progressPercent(progress));
}
