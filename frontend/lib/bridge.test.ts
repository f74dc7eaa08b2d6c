// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import {
  APP_VERSION,
  EXTERNAL_URL_SCHEMES,
  NOT_IN_SHELL_TEXT,
  REFUSED_URL_TEXT,
  currentWindowHandle,
  dragRegion,
  emitEvent,
  getAppVersion,
  invokeCommand,
  isInShell,
  listenEvent,
  openExternalUrl,
  type ZoravinBridge
} from './bridge';
import pkg from '../../package.json';
import linkClickScript from '../../src/shell/link_click.js?raw';

type Handler = (payload: unknown) => void;

function fakeBridge(overrides: Record<string, unknown> = {}) {
  const handlers = new Map<number, { event: string; handler: Handler }>();
  let nextId = 1;
  const win = {
    label: 'main',
    minimize: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
    startDragging: vi.fn(async () => {}),
    setSize: vi.fn(async () => {}),
    setPosition: vi.fn(async () => {}),
    setIgnoreCursorEvents: vi.fn(async () => {})
  };
  const base = {
    invoke: vi.fn(async (_name: string, _args?: Record<string, unknown>) => null as unknown),
    listen: vi.fn((event: string, handler: Handler) => {
      handlers.set(nextId, { event, handler });
      return nextId++;
    }),
    unlisten: vi.fn((id: number) => void handlers.delete(id)),
    emit: vi.fn(),
    window: win,
    version: '1.4.26',
    openUrl: vi.fn(async (_url: string) => {})
  };
  const bridge = Object.assign(base, overrides) as typeof base;
  const fire = (event: string, payload: unknown) => {
    for (const h of [...handlers.values()]) if (h.event === event) h.handler(payload);
  };
  window.__ZORAVIN__ = bridge as ZoravinBridge;
  return { bridge, win, fire };
}

afterEach(() => {
  delete window.__ZORAVIN__;
  vi.restoreAllMocks();
});

describe('in a plain browser', () => {
  it('has no shell, rejects commands with a Thai text and skips events and window operations', async () => {
    expect(isInShell()).toBe(false);
    await expect(invokeCommand('get_launcher_version')).rejects.toBe(NOT_IN_SHELL_TEXT);
    const unlisten = await listenEvent('talk-key', () => {});
    expect(() => unlisten()).not.toThrow();
    await expect(emitEvent('voice-overlay-state', { live: true })).resolves.toBeUndefined();
    expect(currentWindowHandle()).toBeNull();
    expect(await getAppVersion()).toBe(APP_VERSION);
    expect(APP_VERSION).toBe(pkg.version);
  });

  it('opens allowed URLs in a new window without opener access and refuses the rest', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternalUrl('https://zoravin.example/a b');
    expect(open).toHaveBeenCalledWith('https://zoravin.example/a%20b', '_blank', 'noopener');
    await expect(openExternalUrl('javascript:alert(1)')).rejects.toBe(REFUSED_URL_TEXT);
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('inside the shell', () => {
  it('resolves a command with its value and passes the argument object', async () => {
    const { bridge } = fakeBridge({ invoke: vi.fn(async () => ({ gameRunning: true })) });
    expect(isInShell()).toBe(true);
    await expect(invokeCommand('check_the_isle_status')).resolves.toEqual({ gameRunning: true });
    await invokeCommand('write_clipboard_text', { text: 'Zoravin' });
    expect(bridge.invoke.mock.calls).toEqual([
      ['check_the_isle_status', {}],
      ['write_clipboard_text', { text: 'Zoravin' }]
    ]);
  });

  it.each([
    ['a text', 'เปิด Steam ไม่สำเร็จ: denied', 'เปิด Steam ไม่สำเร็จ: denied'],
    ['an Error', new Error('ไม่พบคำสั่ง'), 'ไม่พบคำสั่ง'],
    ['an object with a message', { message: 'ผิดพลาด' }, 'ผิดพลาด'],
    ['a thrown value', 42, '42']
  ])('rejects a failed command with its text when the shell fails with %s', async (_, failure, text) => {
    fakeBridge({
      invoke: vi.fn(async () => {
        throw failure;
      })
    });
    await expect(invokeCommand('launch_the_isle')).rejects.toBe(text);
  });

  it('delivers events until unlistened, unlistens once, and survives a throwing handler', async () => {
    const { bridge, fire } = fakeBridge();
    const seen: unknown[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const unlisten = await listenEvent('overlay-runtime-state', (p) => seen.push(p));
    const unlistenFaulty = await listenEvent('overlay-runtime-state', () => {
      throw new Error('boom');
    });
    fire('overlay-runtime-state', { enabled: true });
    fire('talk-key', { down: true });
    unlisten();
    unlisten();
    fire('overlay-runtime-state', { enabled: false });
    expect(seen).toEqual([{ enabled: true }]);
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    unlistenFaulty();
  });

  it('emits events to every window through the shell', async () => {
    const { bridge } = fakeBridge();
    await emitEvent('voice-overlay-state', { state: 'live' });
    expect(bridge.emit).toHaveBeenCalledWith('voice-overlay-state', { state: 'live' });
  });

  it.each([
    ['https://zoravin.example/news?id=1', 'https://zoravin.example/news?id=1'],
    ['http://127.0.0.1:8081/v1/auth/steam', 'http://127.0.0.1:8081/v1/auth/steam'],
    ['mailto:admin@zoravin.example', 'mailto:admin@zoravin.example'],
    ['tel:+66812345678', 'tel:+66812345678'],
    ['  HTTPS://Zoravin.Example  ', 'https://zoravin.example/']
  ])('hands the allowed URL %s to the shell', async (url, expected) => {
    const { bridge } = fakeBridge();
    await openExternalUrl(url);
    expect(bridge.openUrl).toHaveBeenCalledWith(expected);
  });

  it.each(['javascript:alert(1)', ' JAVASCRIPT:alert(1)', 'file:///etc/passwd', 'data:text/html,x', 'steam://rungameid/376210', 'ms-settings:privacy', '', 'not a url', '/relative'])(
    'refuses %j without reaching the shell',
    async (url) => {
      const { bridge } = fakeBridge();
      await expect(openExternalUrl(url)).rejects.toBe(REFUSED_URL_TEXT);
      expect(bridge.openUrl).not.toHaveBeenCalled();
    }
  );

  it('rejects with the shell text when the system cannot open the URL', async () => {
    fakeBridge({ openUrl: vi.fn(async () => Promise.reject('ไม่มีโปรแกรมเปิดลิงก์')) });
    await expect(openExternalUrl('https://zoravin.example')).rejects.toBe('ไม่มีโปรแกรมเปิดลิงก์');
  });

  it('forwards the window operations and reports refusals as text', async () => {
    const { win } = fakeBridge();
    const handle = currentWindowHandle()!;
    expect(handle.label).toBe('main');
    await handle.minimize();
    await handle.close();
    await handle.startDragging();
    await handle.setSize(940, 600);
    await handle.setPosition(10, 20, { logical: false });
    await handle.setIgnoreCursorEvents(true);
    expect(win.minimize).toHaveBeenCalledTimes(1);
    expect(win.close).toHaveBeenCalledTimes(1);
    expect(win.startDragging).toHaveBeenCalledTimes(1);
    expect(win.setSize).toHaveBeenCalledWith(940, 600, true);
    expect(win.setPosition).toHaveBeenCalledWith(10, 20, false);
    expect(win.setIgnoreCursorEvents).toHaveBeenCalledWith(true);
    win.setIgnoreCursorEvents.mockRejectedValueOnce(new Error('window.set_ignore_cursor_events not allowed'));
    await expect(handle.setIgnoreCursorEvents(true)).rejects.toBe('window.set_ignore_cursor_events not allowed');
  });

  it.each([
    ['1.4.26', '1.4.26'],
    ['', APP_VERSION]
  ])("answers the shell's version %j as %j", async (version, expected) => {
    fakeBridge({ version });
    expect(await getAppVersion()).toBe(expected);
  });
});

describe("link clicks inside the shell (the shell's page script)", () => {
  let openUrl: Mock;
  beforeAll(() => {
    // jsdom has no SVG link elements; web views do.
    const scope = globalThis as Record<string, unknown>;
    if (!('SVGAElement' in scope)) scope.SVGAElement = class {};
    // The script as the shell puts it into its pages, with the same list of schemes.
    new Function(linkClickScript.replace('__EXTERNAL_SCHEMES__', JSON.stringify(EXTERNAL_URL_SCHEMES)))();
  });
  beforeEach(() => {
    openUrl = fakeBridge().bridge.openUrl;
    document.body.innerHTML = '';
  });

  function click(html: string, init: MouseEventInit = {}, prevent = false) {
    document.body.innerHTML = html;
    const target = document.querySelector('[data-click]') ?? document.querySelector('a')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    if (prevent) event.preventDefault();
    let prevented = false;
    // Added after the script's listener, so it sees what the script did.
    const after = (e: Event) => {
      prevented = e.defaultPrevented;
      e.preventDefault(); // jsdom cannot navigate
    };
    document.addEventListener('click', after);
    target.dispatchEvent(event);
    document.removeEventListener('click', after);
    return { prevented };
  }

  it.each([
    ['a new-window link', '<a href="https://zoravin.example/" target="_blank">x</a>', {}, true],
    ['a mailto link in a new window', '<a href="mailto:a@b.example" target="_blank">x</a>', {}, true],
    ['a plain link with Ctrl', '<a href="https://zoravin.example/">x</a>', { ctrlKey: true }, true],
    ['a plain link with Shift', '<a href="tel:+661">x</a>', { shiftKey: true }, true],
    ['a click on an element inside the link', '<a href="https://zoravin.example/" target="_blank"><b data-click>x</b></a>', {}, true],
    ['a plain link', '<a href="https://zoravin.example/">x</a>', {}, false],
    ['a new-window link with Meta', '<a href="https://zoravin.example/" target="_blank">x</a>', { metaKey: true }, false],
    ['a new-window link with Alt', '<a href="https://zoravin.example/" target="_blank">x</a>', { altKey: true }, false],
    ['a middle click', '<a href="https://zoravin.example/" target="_blank">x</a>', { button: 1 }, false],
    ['a javascript: link', '<a href="javascript:void 0" target="_blank">x</a>', {}, false],
    ['a file: link', '<a href="file:///etc/passwd" target="_blank">x</a>', {}, false],
    ['a click outside any link', '<span data-click>x</span>', {}, false]
  ])('%s', (_, html, init, expected) => {
    const { prevented } = click(html, init);
    expect(prevented).toBe(expected);
    expect(openUrl).toHaveBeenCalledTimes(expected ? 1 : 0);
  });

  it('leaves a click that another handler already took', () => {
    click('<a href="https://zoravin.example/" target="_blank">x</a>', {}, true);
    expect(openUrl).not.toHaveBeenCalled();
  });
});

describe('title-bar drag region', () => {
  it.each([
    ['a left press on the bar', '', 0, 1],
    ['a press on a window button', 'button', 0, 0],
    ['a right press on the bar', '', 2, 0]
  ])('%s starts %i drags', (_, inner, button, drags) => {
    const { win } = fakeBridge();
    document.body.innerHTML = '<header><button>x</button></header>';
    const bar = document.querySelector('header') as HTMLElement;
    const action = dragRegion(bar);
    const target = inner ? (bar.querySelector(inner) as HTMLElement) : bar;
    target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button }));
    expect(win.startDragging).toHaveBeenCalledTimes(drags);
    expect(bar.hasAttribute('data-drag-region')).toBe(true);
    action.destroy();
  });
});
