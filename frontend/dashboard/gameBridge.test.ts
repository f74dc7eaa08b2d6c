import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BROWSER_LAUNCH_FAILED_TEXT,
  DEFAULT_ISLE_STATUS,
  HIDE_JOIN_GUIDE_KEY,
  LAUNCH_FAILED_TEXT,
  branchLabel,
  checkTheIsleStatus,
  isJoinGuideHidden,
  launchTheIsle,
  openSteamTheIsleProperties,
  readClipboardText,
  setJoinGuideHidden,
  writeClipboardText
} from './gameBridge';

type Handler = (args: Record<string, unknown>) => unknown;

// A page: in the shell when commands are given (each answers or throws), else a plain browser.
function page(commands?: Record<string, Handler>, options: { navigationThrows?: boolean } = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const navigations: string[] = [];
  const location = {
    set href(url: string) {
      if (options.navigationThrows) throw new Error('blocked scheme');
      navigations.push(url);
    }
  };
  const shell = commands && {
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      calls.push([name, args]);
      const handler = commands[name];
      if (!handler) throw `unknown command ${name}`;
      return handler(args);
    }
  };
  vi.stubGlobal('window', { location, __ZORAVIN__: shell });
  return { calls, navigations };
}

function browserClipboard(clipboard: Partial<Clipboard> | undefined) {
  vi.stubGlobal('navigator', { clipboard });
}

function fakeStorage(failing = false): Storage {
  const data = new Map<string, string>();
  const guard = () => {
    if (failing) throw new Error('SecurityError');
  };
  return {
    getItem: (k: string) => (guard(), data.get(k) ?? null),
    setItem: (k: string, v: string) => (guard(), void data.set(k, v)),
    removeItem: (k: string) => (guard(), void data.delete(k))
  } as unknown as Storage;
}

afterEach(() => vi.unstubAllGlobals());

describe('checkTheIsleStatus', () => {
  const native = {
    steamInstalled: true,
    gameInstalled: true,
    isEvrima: false,
    branch: 'legacy',
    buildId: '14612345',
    updatePending: true,
    gameRunning: true
  };

  it.each([
    ['a plain browser', undefined, DEFAULT_ISLE_STATUS],
    ['the native answer', { check_the_isle_status: () => native }, native],
    ['a failed command', { check_the_isle_status: () => { throw 'boom'; } }, DEFAULT_ISLE_STATUS],
    ['an answer that is not an object', { check_the_isle_status: () => 'nope' }, DEFAULT_ISLE_STATUS],
    [
      'mistyped fields fall back one by one',
      { check_the_isle_status: () => ({ ...native, gameRunning: 'yes', buildId: 7 }) },
      { ...native, gameRunning: false, buildId: null }
    ]
  ])('%s', async (_name, commands, expected) => {
    page(commands as Record<string, Handler> | undefined);
    expect(await checkTheIsleStatus()).toEqual(expected);
  });

  it('hands out copies of the default', async () => {
    page();
    (await checkTheIsleStatus()).branch = 'changed';
    expect((await checkTheIsleStatus()).branch).toBe('evrima');
  });
});

describe('launchTheIsle', () => {
  it('outside the shell opens the steam link in the page', async () => {
    const { navigations } = page();
    expect(await launchTheIsle()).toEqual({ ok: true });
    expect(navigations).toEqual(['steam://rungameid/376210']);
  });

  it('outside the shell reports a refused navigation', async () => {
    page(undefined, { navigationThrows: true });
    expect(await launchTheIsle()).toEqual({ ok: false, error: BROWSER_LAUNCH_FAILED_TEXT });
  });

  it.each([
    ['success', () => null, { ok: true }],
    ['the native Thai text', () => { throw 'เปิด Steam ไม่สำเร็จ: Access is denied.'; }, { ok: false, error: 'เปิด Steam ไม่สำเร็จ: Access is denied.' }],
    ['an empty rejection', () => { throw ''; }, { ok: false, error: LAUNCH_FAILED_TEXT }]
  ])('inside the shell: %s', async (_name, handler, expected) => {
    const { calls, navigations } = page({ launch_the_isle: handler as Handler });
    expect(await launchTheIsle()).toEqual(expected);
    expect(calls.map(([name]) => name)).toEqual(['launch_the_isle']);
    expect(navigations).toEqual([]);
  });
});

describe('openSteamTheIsleProperties', () => {
  it('navigates outside the shell and never fails', async () => {
    const { navigations } = page();
    await openSteamTheIsleProperties();
    expect(navigations).toEqual(['steam://nav/games/details/376210']);
    page(undefined, { navigationThrows: true });
    await expect(openSteamTheIsleProperties()).resolves.toBeUndefined();
  });

  it('swallows a native failure', async () => {
    const { calls } = page({ open_steam_the_isle_properties: () => { throw 'เปิดหน้าคลังเกม Steam ไม่สำเร็จ: x'; } });
    await expect(openSteamTheIsleProperties()).resolves.toBeUndefined();
    expect(calls).toEqual([['open_steam_the_isle_properties', {}]]);
  });
});

describe('writeClipboardText', () => {
  it('writes nothing for an empty text', async () => {
    const { calls } = page({ write_clipboard_text: () => null });
    const writeText = vi.fn(async () => {});
    browserClipboard({ writeText });
    expect(await writeClipboardText('')).toBe(false);
    expect(calls).toEqual([]);
    expect(writeText).not.toHaveBeenCalled();
  });

  it('uses the native command inside the shell', async () => {
    const { calls } = page({ write_clipboard_text: () => null });
    const writeText = vi.fn(async () => {});
    browserClipboard({ writeText });
    expect(await writeClipboardText('Zoravin')).toBe(true);
    expect(calls).toEqual([['write_clipboard_text', { text: 'Zoravin' }]]);
    expect(writeText).not.toHaveBeenCalled();
  });

  it.each([
    ['a busy native clipboard falls back to the browser', true, async () => {}, true],
    ['a plain browser', false, async () => {}, true],
    ['a refused browser write', false, async () => { throw new Error('NotAllowedError'); }, false],
    ['no browser clipboard', false, undefined, false]
  ])('%s', async (_name, inShell, writeText, expected) => {
    page(inShell ? { write_clipboard_text: () => { throw 'ไม่สามารถเข้าถึงคลิปบอร์ดของระบบได้ชั่วคราว'; } } : undefined);
    const spy = writeText && vi.fn(writeText);
    browserClipboard(spy ? { writeText: spy } : undefined);
    expect(await writeClipboardText('ZV1-abc')).toBe(expected);
    if (spy) expect(spy).toHaveBeenCalledWith('ZV1-abc');
  });
});

describe('readClipboardText', () => {
  it.each([
    ['the native text', { read_clipboard_text: () => 'ZV1-abc' }, { readText: async () => 'browser' }, 'ZV1-abc'],
    ['an empty native clipboard', { read_clipboard_text: () => '' }, { readText: async () => 'browser' }, ''],
    ['a native answer that is not text', { read_clipboard_text: () => null }, undefined, ''],
    ['a failed native read falls back', { read_clipboard_text: () => { throw 'busy'; } }, { readText: async () => 'browser' }, 'browser'],
    ['a plain browser', undefined, { readText: async () => 'browser' }, 'browser'],
    ['a refused browser read', undefined, { readText: async () => { throw new Error('denied'); } }, null],
    ['no clipboard at all', { read_clipboard_text: () => { throw 'busy'; } }, undefined, null]
  ])('%s', async (_name, commands, clipboard, expected) => {
    page(commands as Record<string, Handler> | undefined);
    browserClipboard(clipboard as Partial<Clipboard> | undefined);
    expect(await readClipboardText()).toBe(expected);
  });
});

describe('join guide preference', () => {
  it('stores "1" and removes the key again', () => {
    const storage = fakeStorage();
    vi.stubGlobal('localStorage', storage);
    expect(isJoinGuideHidden()).toBe(false);
    setJoinGuideHidden(true);
    expect(storage.getItem(HIDE_JOIN_GUIDE_KEY)).toBe('1');
    expect(isJoinGuideHidden()).toBe(true);
    setJoinGuideHidden(false);
    expect(storage.getItem(HIDE_JOIN_GUIDE_KEY)).toBeNull();
    storage.setItem(HIDE_JOIN_GUIDE_KEY, 'true');
    expect(isJoinGuideHidden()).toBe(false);
  });

  it('treats a failing storage as shown and ignores writes', () => {
    vi.stubGlobal('localStorage', fakeStorage(true));
    expect(isJoinGuideHidden()).toBe(false);
    expect(() => setJoinGuideHidden(true)).not.toThrow();
  });
});

describe('branchLabel', () => {
  it.each([
    ['EVRIMA', 'Evrima'],
    ['evrima', 'Evrima'],
    ['', 'Evrima'],
    ['unknown', 'Evrima'],
    [undefined, 'Evrima'],
    [null, 'Evrima'],
    ['Legacy', 'Legacy (ตัวเก่า)'],
    ['hordetesting', 'Hordetesting'],
    ['beta_X', 'beta_X']
  ])('%s -> %s', (branch, label) => {
    expect(branchLabel(branch)).toBe(label);
  });
});
