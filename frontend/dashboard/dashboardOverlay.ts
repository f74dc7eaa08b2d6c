// The dashboard's copy of the player's overlay configuration, kept up with every record the other
// window saves, the quick-app key capture and the native runtime's report (top mode, the overlay
// switched by its own hotkey).
import { hotkeyLabel, normalizeOverlayConfig, type OverlayConfig, type OverlaySaveOptions } from '$frontend/overlay/overlayConfig';
import { UNBINDABLE_KEY_HINT, captureKey, captureMouseButton, withQuickAppHotkey, type CaptureResult } from '$frontend/overlay/overlayStudio';

export interface DashboardOverlayState {
  config: OverlayConfig;
  /** "{SteamID}:{1 or 0}" of the profile whose record is shown. */
  profileMark: string;
  /** The mark whose stored record has been loaded and applied; "" until then. */
  appliedMark: string;
  capturing: boolean;
  captureHint: string;
  topActive: boolean;
}

export interface DashboardOverlayDeps {
  read(profileKey: string): OverlayConfig;
  load(profileKey: string, token: string | undefined): Promise<OverlayConfig>;
  /** A record from the other window as this page may take it, or null (own echo, stale, unreadable). */
  adoptable(raw: unknown): OverlayConfig | null;
  save(profileKey: string, token: string | undefined, config: OverlayConfig, options: OverlaySaveOptions): Promise<unknown>;
  command(name: string, args?: Record<string, unknown>): Promise<unknown>;
  inShell(): boolean;
  toast(text: string): void;
}

export function initialDashboardOverlay(config: OverlayConfig): DashboardOverlayState {
  return { config, profileMark: '', appliedMark: '', capturing: false, captureHint: '', topActive: false };
}

export class DashboardOverlay {
  private steamId = '';
  private token: string | undefined;
  private holding = false;

  constructor(
    private readonly state: DashboardOverlayState,
    private readonly deps: DashboardOverlayDeps
  ) {}

  /** A new signed-in profile or token: show its stored record now and its newest copy when loaded. */
  profileChanged(steamId: string, token: string | undefined): void {
    this.steamId = steamId;
    this.token = token;
    if (steamId === '') return;
    const mark = `${steamId}:${token ? 1 : 0}`;
    if (mark === this.state.profileMark) return;
    this.state.profileMark = mark;
    this.state.appliedMark = '';
    this.state.config = this.deps.read(steamId);
    void this.deps.load(steamId, token).then(
      (config) => {
        if (this.state.profileMark !== mark) return; // another profile took over meanwhile
        this.state.config = config;
        this.state.appliedMark = mark;
      },
      () => {
        if (this.state.profileMark === mark) this.state.appliedMark = mark;
      }
    );
  }

  /** The page's new record (the overlay settings page reports each one). */
  replaceConfig(config: OverlayConfig): void {
    this.state.config = config;
  }

  /** A record the other window saved (its broadcast or its storage write); held back during a drag. */
  adopt(raw: unknown): void {
    if (this.holding) return; // the drag commits its own record on release
    const record = this.deps.adoptable(raw);
    if (record) this.state.config = record;
  }

  /** The settings page's simulator drag: while it runs, records from elsewhere are not taken. */
  holdIncoming(on: boolean): void {
    this.holding = on;
  }

  /** A runtime report: top mode, and the overlay's on/off once the stored record is in place. */
  runtimeState(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const p = payload as Record<string, unknown>;
    if (typeof p.quickAppTopActive === 'boolean') this.state.topActive = p.quickAppTopActive;
    // Before the load the runtime still reports its start-up "off", not the player's choice.
    if (this.state.appliedMark === '' || this.state.appliedMark !== this.state.profileMark) return;
    if (typeof p.enabled !== 'boolean' || p.enabled === this.state.config.enabled) return;
    const next = normalizeOverlayConfig({ ...this.state.config, enabled: p.enabled });
    this.state.config = next;
    void this.deps.save(this.steamId, this.token, next, { broadcast: true, syncRuntime: false }).catch(() => undefined);
  }

  setCapturing(on: boolean): void {
    this.state.captureHint = '';
    if (this.state.capturing === on) return;
    this.state.capturing = on;
    if (this.deps.inShell()) void this.deps.command('set_overlay_key_capture_active', { active: on }).catch(() => undefined);
  }

  /** A key press or mouse button during the capture; returns true when the event was taken. */
  private capture(result: CaptureResult): boolean {
    if (!this.state.capturing || result.kind === 'ignore') return false;
    if (result.kind === 'refused') this.state.captureHint = UNBINDABLE_KEY_HINT;
    else if (result.kind === 'cancel') this.setCapturing(false);
    else if (result.kind === 'key') void this.setQuickAppHotkey(result.code);
    return true;
  }

  captureKeyCode(code: string): boolean {
    return this.capture(captureKey(code));
  }

  captureMouse(button: number): boolean {
    return this.capture(captureMouseButton(button));
  }

  async setQuickAppHotkey(code: string): Promise<void> {
    this.setCapturing(false);
    if (code === '') return;
    const next = withQuickAppHotkey(this.state.config, code);
    this.state.config = next;
    await this.deps.save(this.steamId, this.token, next, { broadcast: true, syncRuntime: true }).catch(() => undefined);
    this.deps.toast(`ตั้งปุ่มสลับหน้าต่างแอปทับเกมด่วนเป็น ${hotkeyLabel(code)} แล้ว`);
  }

  toggleQuickApp(): void {
    if (this.deps.inShell()) void this.deps.command('trigger_quick_app_toggle').catch(() => undefined);
  }

  /** Mount inside the shell: the current top mode; unmount: the native capture flag goes off. */
  async start(): Promise<void> {
    if (!this.deps.inShell()) return;
    try {
      const state = await this.deps.command('get_overlay_runtime_state');
      if (typeof state === 'object' && state !== null && typeof (state as Record<string, unknown>).quickAppTopActive === 'boolean') {
        this.state.topActive = (state as { quickAppTopActive: boolean }).quickAppTopActive;
      }
    } catch {
      // top mode stays off
    }
  }

  stop(): void {
    this.state.capturing = false;
    if (this.deps.inShell()) void this.deps.command('set_overlay_key_capture_active', { active: false }).catch(() => undefined);
  }
}
