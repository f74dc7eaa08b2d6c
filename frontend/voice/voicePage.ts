// The voice page's logic without the page: key labels, which keys may become the push-to-talk
// key, how a captured event is read, the microphone test and the device option labels.
import { errorText } from '$lib/bridge';
import { DEFAULT_VOICE_RADIUS, mouseButtonCode, type VoiceDevice } from './voiceSession';

export const PTT_REJECTED_CODES: readonly string[] = [
  'ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
  'MetaLeft', 'MetaRight', 'Tab', 'Escape', 'ContextMenu', 'OSLeft', 'OSRight'
];

const NAMED_LABELS: Record<string, string> = {
  Mouse0: 'คลิกซ้าย',
  Mouse1: 'คลิกกลาง (Middle)',
  Mouse2: 'คลิกขวา',
  Mouse3: 'เมาส์ข้าง 1 (Back)',
  Mouse4: 'เมาส์ข้าง 2 (Forward)',
  Backquote: '~ / `',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  ControlLeft: 'Ctrl (ซ้าย)',
  ControlRight: 'Ctrl (ขวา)',
  ShiftLeft: 'Shift (ซ้าย)',
  ShiftRight: 'Shift (ขวา)',
  AltLeft: 'Alt (ซ้าย)',
  AltRight: 'Alt (ขวา)',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→'
};

/** The text shown for a key code. */
export function pttKeyLabel(code: string): string {
  if (code in NAMED_LABELS) return NAMED_LABELS[code];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  const numpad = /^Numpad([0-9])$/.exec(code);
  if (numpad) return `Num ${numpad[1]}`;
  return code;
}

const BLOCKED_PATTERNS = ['permission', 'denied', 'not allowed', 'notallowed', 'device not found', 'notfound', 'บล็อก', 'ไม่พบ'];

/** True when a microphone failure points at a blocked or missing microphone. */
export function isMicBlocked(micError: string | null): boolean {
  if (!micError) return false;
  const text = micError.toLowerCase();
  return BLOCKED_PATTERNS.some((p) => text.includes(p));
}

export function hearingRadius(voiceRadius: number | null | undefined): number {
  return voiceRadius ? voiceRadius : DEFAULT_VOICE_RADIUS;
}

export type CaptureDecision =
  | { kind: 'cancel' }
  | { kind: 'keep' }
  | { kind: 'key'; code: string }
  | { kind: 'mouse'; button: number; code: string }
  | { kind: 'pass' };

/** How key capture takes one event (keydown, or a mouse event with its button). */
export function captureDecision(event: { type: string; code?: string; repeat?: boolean; button?: number }): CaptureDecision {
  if (event.type === 'keydown') {
    if (event.code === 'Escape') return { kind: 'cancel' };
    if (event.repeat || !event.code || PTT_REJECTED_CODES.includes(event.code)) return { kind: 'keep' };
    return { kind: 'key', code: event.code };
  }
  const button = event.button ?? 0;
  if (button === 1 || button === 3 || button === 4) return { kind: 'mouse', button, code: mouseButtonCode(button) };
  return { kind: 'pass' };
}

export interface MicTestResult {
  ok: boolean;
  message: string;
}

export const MIC_TESTING_TEXT = 'กำลังตรวจสอบอุปกรณ์ไมโครโฟน...';

/** Opens the chosen (or any) microphone once and names it; every track is stopped again. */
export async function testMicrophone(media: MediaDevices | undefined, selectedMicId: string): Promise<MicTestResult> {
  if (!media?.getUserMedia) return { ok: false, message: 'ระบบไม่รองรับ WebRTC MediaDevices' };
  try {
    const stream = await media.getUserMedia({ audio: selectedMicId ? { deviceId: { ideal: selectedMicId } } : true });
    const label = stream.getAudioTracks()[0]?.label || 'ไมโครโฟนเริ่มต้น';
    for (const track of stream.getTracks()) track.stop();
    return { ok: true, message: `พร้อมใช้งาน: ${label}` };
  } catch (error) {
    const name = (error as { name?: unknown })?.name;
    return { ok: false, message: `เปิดไมค์ไม่สำเร็จ (${typeof name === 'string' && name ? name : 'Error'}): ${errorText(error)}` };
  }
}

/** A device's option text: its name, else the kind and the start of its id. */
export function deviceLabel(device: VoiceDevice, kind: 'audioinput' | 'audiooutput'): string {
  if (device.label) return device.label;
  return `${kind === 'audioinput' ? 'ไมโครโฟน' : 'ลำโพง'} (${device.deviceId.slice(0, 6)})`;
}
