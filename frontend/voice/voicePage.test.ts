import { describe, expect, it, vi } from 'vitest';
import { captureDecision, deviceLabel, hearingRadius, isMicBlocked, pttKeyLabel, testMicrophone } from './voicePage';

describe('pttKeyLabel', () => {
  it.each([
    ['Mouse0', 'คลิกซ้าย'],
    ['Mouse1', 'คลิกกลาง (Middle)'],
    ['Mouse2', 'คลิกขวา'],
    ['Mouse3', 'เมาส์ข้าง 1 (Back)'],
    ['Mouse4', 'เมาส์ข้าง 2 (Forward)'],
    ['KeyN', 'N'],
    ['Digit7', '7'],
    ['Numpad5', 'Num 5'],
    ['F13', 'F13'],
    ['Space', 'Space'],
    ['Backquote', '~ / `'],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['ControlRight', 'Ctrl (ขวา)'],
    ['ShiftLeft', 'Shift (ซ้าย)'],
    ['AltRight', 'Alt (ขวา)'],
    ['ArrowLeft', '←'],
    ['NumpadAdd', 'NumpadAdd'],
    ['Keyn', 'Keyn']
  ])('%s → %s', (code, label) => expect(pttKeyLabel(code)).toBe(label));
});

describe('key capture', () => {
  it.each([
    [{ type: 'keydown', code: 'Escape' }, { kind: 'cancel' }],
    [{ type: 'keydown', code: 'ShiftLeft' }, { kind: 'keep' }],
    [{ type: 'keydown', code: 'Tab' }, { kind: 'keep' }],
    [{ type: 'keydown', code: 'KeyV', repeat: true }, { kind: 'keep' }],
    [{ type: 'keydown', code: 'KeyV' }, { kind: 'key', code: 'KeyV' }],
    [{ type: 'mousedown', button: 3 }, { kind: 'mouse', button: 3, code: 'Mouse3' }],
    [{ type: 'auxclick', button: 1 }, { kind: 'mouse', button: 1, code: 'Mouse1' }],
    [{ type: 'mousedown', button: 0 }, { kind: 'pass' }],
    [{ type: 'contextmenu', button: 2 }, { kind: 'pass' }]
  ])('%o → %o', (event, decision) => expect(captureDecision(event)).toEqual(decision));
});

describe('page values', () => {
  it.each([
    ['NotAllowedError: Permission denied (ถูกบล็อกสิทธิ์ไมโครโฟนใน Windows)', true],
    ['Requested device not found (ไม่พบอุปกรณ์ไมโครโฟน)', true],
    ['The request is NOT ALLOWED by the user agent', true],
    ['Could not start audio source', false],
    [null, false]
  ])('microphone blocked for %s: %s', (text, blocked) => expect(isMicBlocked(text)).toBe(blocked));

  it('names devices without a label by kind and id, and the radius falls back to 70', () => {
    expect(deviceLabel({ deviceId: 'abcdef123', label: '' }, 'audioinput')).toBe('ไมโครโฟน (abcdef)');
    expect(deviceLabel({ deviceId: 'xyz', label: '' }, 'audiooutput')).toBe('ลำโพง (xyz)');
    expect(deviceLabel({ deviceId: 'x', label: 'USB Mic' }, 'audioinput')).toBe('USB Mic');
    expect([hearingRadius(0), hearingRadius(undefined), hearingRadius(45)]).toEqual([70, 70, 45]);
  });
});

describe('testMicrophone', () => {
  const stream = (label: string) => {
    const track = { label, stop: vi.fn() };
    return { track, stream: { getAudioTracks: () => [track], getTracks: () => [track] } };
  };

  it('names the opened microphone, asks for the chosen one and stops its tracks', async () => {
    const { track, stream: s } = stream('USB Mic');
    const getUserMedia = vi.fn(async () => s);
    expect(await testMicrophone({ getUserMedia } as unknown as MediaDevices, 'mic-1')).toEqual({ ok: true, message: 'พร้อมใช้งาน: USB Mic' });
    expect(getUserMedia).toHaveBeenCalledWith({ audio: { deviceId: { ideal: 'mic-1' } } });
    expect(track.stop).toHaveBeenCalled();
    const unnamed = stream('');
    expect((await testMicrophone({ getUserMedia: async () => unnamed.stream } as unknown as MediaDevices, '')).message).toBe('พร้อมใช้งาน: ไมโครโฟนเริ่มต้น');
  });

  it('reports a failure with its name and message, and a missing MediaDevices', async () => {
    const denied = Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' });
    const failing = { getUserMedia: async () => Promise.reject(denied) } as unknown as MediaDevices;
    expect(await testMicrophone(failing, '')).toEqual({ ok: false, message: 'เปิดไมค์ไม่สำเร็จ (NotAllowedError): Permission denied' });
    expect(await testMicrophone(undefined, '')).toEqual({ ok: false, message: 'ระบบไม่รองรับ WebRTC MediaDevices' });
  });
});
