import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  INSTALL_FAILED_TEXT,
  WINDOWS_ONLY_TEXT,
  checkLauncherUpdate,
  formatMegabytes,
  getLauncherVersion,
  installLauncherUpdate,
  type LauncherUpdateCheck
} from './updateBridge';

type Handler = (args: Record<string, unknown>) => unknown;

// A page inside the shell whose commands answer through the handlers and whose listeners can be
// fed events; `events` lists what happened in order.
function shellPage(commands: Record<string, Handler>) {
  const events: string[] = [];
  const listeners = new Map<number, (payload: unknown) => void>();
  let nextId = 1;
  const shell = {
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      events.push(`invoke ${name}`);
      const handler = commands[name];
      if (!handler) throw `unknown command ${name}`;
      return handler(args);
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      events.push(`listen ${event}`);
      listeners.set(nextId, handler);
      return nextId++;
    },
    unlisten: (id: number) => {
      events.push('unlisten');
      listeners.delete(id);
    }
  };
  vi.stubGlobal('window', { __ZORAVIN__: shell });
  const emit = (payload: unknown) => listeners.forEach((l) => l(payload));
  return { events, listeners, emit };
}

const offer: LauncherUpdateCheck = {
  currentVersion: '1.4.26',
  updateAvailable: true,
  latestVersion: '1.5.0',
  downloadUrl: 'https://updates.example/v1/launcher.exe',
  sha256: 'ab'.repeat(32),
  size: 1_572_864,
  notes: ''
};

afterEach(() => vi.unstubAllGlobals());

describe('in a plain browser', () => {
  it('answers the fallbacks without calling anything', async () => {
    vi.stubGlobal('window', {});
    const onProgress = vi.fn();
    expect(await getLauncherVersion()).toBe('1.0.0');
    expect(await checkLauncherUpdate()).toBeNull();
    expect(await installLauncherUpdate(offer, onProgress)).toEqual({ ok: false, error: WINDOWS_ONLY_TEXT });
    expect(onProgress).not.toHaveBeenCalled();
  });
});

describe('version and check', () => {
  it('pass the native answers through', async () => {
    shellPage({ get_launcher_version: () => '1.4.26', check_launcher_update: () => offer });
    expect(await getLauncherVersion()).toBe('1.4.26');
    expect(await checkLauncherUpdate()).toEqual(offer);
  });

  it('fall back when the commands fail', async () => {
    shellPage({
      get_launcher_version: () => Promise.reject('boom'),
      check_launcher_update: () => Promise.reject('เซิร์ฟเวอร์อัปเดตตอบกลับสถานะ HTTP 503')
    });
    expect(await getLauncherVersion()).toBe('1.0.0');
    expect(await checkLauncherUpdate()).toBeNull();
  });
});

describe('installLauncherUpdate', () => {
  it('listens before invoking, forwards every progress event and stops listening', async () => {
    const page = shellPage({
      install_launcher_update: (args) => {
        page.emit({ phase: 'downloading', downloadedBytes: 0, totalBytes: 10, percent: 0 });
        page.emit({ phase: 'verifying', downloadedBytes: 10, totalBytes: 10, percent: 100 });
        expect(args).toEqual({ downloadUrl: offer.downloadUrl, expectedSha256: offer.sha256, expectedSize: offer.size });
        return null;
      }
    });
    const seen: unknown[] = [];
    expect(await installLauncherUpdate(offer, (p) => seen.push(p))).toEqual({ ok: true });
    expect(page.events).toEqual(['listen launcher-update-progress', 'invoke install_launcher_update', 'unlisten']);
    expect(seen.map((p) => (p as { phase: string }).phase)).toEqual(['downloading', 'verifying']);
    expect(page.listeners.size).toBe(0);
  });

  it.each([
    ['a Thai text', 'ค่า SHA-256 ของไฟล์อัปเดตไม่ตรงกับเซิร์ฟเวอร์', 'ค่า SHA-256 ของไฟล์อัปเดตไม่ตรงกับเซิร์ฟเวอร์'],
    ['an empty text', '', INSTALL_FAILED_TEXT],
    ['blanks', '  ', INSTALL_FAILED_TEXT],
    ['an object', { code: 5 }, INSTALL_FAILED_TEXT],
    ['undefined', undefined, INSTALL_FAILED_TEXT],
    ['null', null, INSTALL_FAILED_TEXT]
  ])('a failure with %s answers the right text', async (_, rejection, text) => {
    const page = shellPage({ install_launcher_update: () => Promise.reject(rejection) });
    expect(await installLauncherUpdate(offer, () => {})).toEqual({ ok: false, error: text });
    expect(page.listeners.size).toBe(0);
  });

  it('delivers each event once on a retry after a failure', async () => {
    let attempt = 0;
    const page = shellPage({
      install_launcher_update: () => {
        page.emit({ phase: 'downloading', downloadedBytes: 0, totalBytes: 0, percent: 0 });
        if (++attempt === 1) return Promise.reject('การเชื่อมต่อขาดหายขณะดาวน์โหลดอัปเดต');
        return null;
      }
    });
    const onProgress = vi.fn();
    expect((await installLauncherUpdate(offer, onProgress)).ok).toBe(false);
    expect(onProgress).toHaveBeenCalledTimes(1);
    expect(await installLauncherUpdate(offer, onProgress)).toEqual({ ok: true });
    expect(onProgress).toHaveBeenCalledTimes(2);
  });

  it('reports a failed subscription without invoking the command', async () => {
    const page = shellPage({ install_launcher_update: () => null });
    (window as unknown as { __ZORAVIN__: { listen: () => never } }).__ZORAVIN__.listen = () => {
      throw new Error('');
    };
    expect(await installLauncherUpdate(offer, () => {})).toEqual({ ok: false, error: INSTALL_FAILED_TEXT });
    expect(page.events).not.toContain('invoke install_launcher_update');
  });
});

describe('formatMegabytes', () => {
  it.each([
    [1_572_864, '1.5 MB'],
    [52_428_800, '50.0 MB'],
    [1, '0.0 MB'],
    [0, '0.0 MB'],
    [-5, '0.0 MB'],
    [undefined, '0.0 MB'],
    [Number.NaN, '0.0 MB']
  ])('%s bytes gives %s', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });
});
