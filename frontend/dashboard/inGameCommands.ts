// The in-game commands dialog's state: the server's command status (polled each second while
// the dialog is open), sending "!unstuck" and "!kill" (the latter armed by a first press), and
// copying "!food" for the game chat.
import { formatDuration } from '$lib/duration';
import type { ApiResult } from '$frontend/account/types';
import type { CommandStatus, RunCommandResult } from '$frontend/account/gameApi';

export const COMMAND_POLL_MS = 1000;
export const COPIED_MS = 1800;

export interface CommandsState {
  status: CommandStatus | null;
  sending: string | null;
  alert: { ok: boolean; text: string } | null;
  copied: string | null;
  killArmed: boolean;
}

export function initialCommandsState(): CommandsState {
  return { status: null, sending: null, alert: null, copied: null, killArmed: false };
}

export interface CommandsDeps {
  token(): string | undefined;
  fetchStatus(token: string): Promise<ApiResult<CommandStatus>>;
  run(token: string, command: string): Promise<RunCommandResult>;
  copy(text: string): Promise<boolean>;
}

export class InGameCommands {
  private asked = 0;
  private applied = 0;
  private polling = false;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly state: CommandsState,
    private readonly deps: CommandsDeps
  ) {}

  /** A status answer is taken only when it was asked for after the newest one taken. */
  private take(seq: number, status: CommandStatus | null | undefined): void {
    if (!status || seq < this.applied) return;
    this.applied = seq;
    this.state.status = status;
  }

  async refresh(): Promise<void> {
    const token = this.deps.token();
    if (!token || this.polling) return;
    this.polling = true;
    const seq = ++this.asked;
    try {
      const answer = await this.deps.fetchStatus(token);
      if (answer.ok) this.take(seq, answer.data);
    } catch {
      // the last status stays
    } finally {
      this.polling = false;
    }
  }

  /** Starts the dialog's poll: at once and then each second; returns its stop. */
  startPolling(): () => void {
    this.state.killArmed = false;
    void this.refresh();
    const timer = setInterval(() => void this.refresh(), COMMAND_POLL_MS);
    return () => clearInterval(timer);
  }

  /** Opening the dialog: no old alert and never armed. */
  opened(): void {
    this.state.alert = null;
    this.state.killArmed = false;
  }

  disarm(): void {
    this.state.killArmed = false;
  }

  async run(command: string): Promise<void> {
    const token = this.deps.token();
    if (!token || this.state.sending !== null) return;
    if (command === '!kill' && !this.state.killArmed) {
      this.state.killArmed = true;
      return;
    }
    this.state.killArmed = false;
    this.state.sending = command;
    this.state.alert = null;
    try {
      const seq = ++this.asked;
      const r = await this.deps.run(token, command);
      this.take(seq, r.status);
      this.state.alert = r.ok ? { ok: true, text: r.message } : { ok: false, text: r.error };
      await this.refresh(); // skipped while a poll runs; that poll's older answer is dropped
    } finally {
      this.state.sending = null;
    }
  }

  async copy(command: string, hint: boolean): Promise<void> {
    if (!(await this.deps.copy(command))) return;
    this.state.copied = command;
    if (hint) {
      this.state.alert = { ok: true, text: `คัดลอกคำสั่ง ${command} แล้ว — เปิดช่องแชทในเกม (Local หรือ Global) แล้วกด Ctrl+V เพื่อส่งคำสั่งได้เลย` };
    }
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = setTimeout(() => {
      this.copiedTimer = null;
      if (this.state.copied === command) this.state.copied = null;
    }, COPIED_MS);
  }

  dispose(): void {
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
  }
}

/** The send button of a command card: its text and whether it can be pressed. */
export function sendButton(action: 'unstuck' | 'kill', state: CommandsState): { text: string; disabled: boolean; armed: boolean } {
  const names = action === 'kill' ? ['!kill'] : ['!unstuck', '!bug'];
  const cooldown = state.status?.cooldowns[action] ?? 0;
  const armed = action === 'kill' && state.killArmed;
  let text: string;
  if (state.sending !== null && names.includes(state.sending)) text = 'กำลังส่ง...';
  else if (cooldown > 0) text = `คูลดาวน์ ${formatDuration(cooldown, true)}`;
  else if (armed) text = '⚠ ยืนยันฆ่าตัวละคร?';
  else text = `ส่งคำสั่ง ${names[0]}`;
  return { text, disabled: state.sending !== null || cooldown > 0, armed };
}

export function countdownLine(pending: NonNullable<CommandStatus['pending']>): string {
  const label = pending.action === 'unstuck' ? '!unstuck / !bug' : '!kill';
  return `⏱ กำลังนับถอยหลังคำสั่ง ${label} — เหลืออีก ${pending.remainingSec.toFixed(1)} วินาที`;
}

export function liveLine(status: CommandStatus | null, inServer: boolean): { ready: boolean; text: string } {
  if (status?.hasLiveDino) return { ready: true, text: 'พบตัวละครในเซิร์ฟเวอร์ พร้อมส่งคำสั่ง' };
  const ready = status === null && inServer;
  if (inServer) return { ready, text: 'ออนไลน์ในเซิร์ฟ (ต้องเกิดตัวไดโนเสาร์ก่อนใช้คำสั่ง)' };
  return { ready, text: 'ยังไม่ได้เข้าเซิร์ฟเวอร์เกม' };
}
