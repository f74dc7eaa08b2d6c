// The dashboard's one status line: a new text replaces the shown one and restarts its timer.
export const TOAST_MS = 4_200;

export interface ToastState {
  text: string;
  visible: boolean;
}

export class Toast {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(readonly state: ToastState) {}

  show(text: string, durationMs: number = TOAST_MS): void {
    this.clearTimer();
    this.state.text = text;
    this.state.visible = true;
    this.timer = setTimeout(() => this.hide(), Math.max(0, Number.isFinite(durationMs) ? durationMs : TOAST_MS));
  }

  hide(): void {
    this.clearTimer();
    this.state.visible = false;
  }

  dispose(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
