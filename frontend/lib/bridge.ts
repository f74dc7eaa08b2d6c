// The page's one way to the native core. Inside the desktop shell every page holds the object
// `window.__ZORAVIN__` (shape: `ZoravinBridge` below, injected before any page script runs);
// in a plain browser it is missing and each function here falls back or is skipped, so every
// page also runs in a browser. Pages call these functions, never the global itself.

import externalUrlPrefixes from '../../src/shell/external_url_prefixes.json';

/** The current window's operations; the shell checks each one against the window's permissions. */
export interface ZoravinWindowBridge {
  readonly label: string;
  minimize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** Logical pixels unless `logical` is false. */
  setSize(width: number, height: number, logical?: boolean): Promise<void>;
  setPosition(x: number, y: number, logical?: boolean): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
}

/**
 * The object the shell injects as `window.__ZORAVIN__`.
 * - invoke: runs a native command with a JSON argument object; resolves with its JSON value,
 *   rejects with its Thai error text.
 * - listen: calls the handler with each payload of the named event; returns an id for unlisten.
 * - emit: sends an event with a JSON payload to every window's page.
 * - openUrl: opens an http, https, mailto or tel URL with the system's handler; rejects with a
 *   text when the scheme is refused or the open fails.
 */
export interface ZoravinBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
  emit(event: string, payload?: unknown): void;
  readonly window: ZoravinWindowBridge;
  readonly version: string;
  openUrl(url: string): Promise<void>;
}

export type UnlistenFn = () => void;

/** Rejection text of a native command called from a plain browser. */
export const NOT_IN_SHELL_TEXT = 'คำสั่งนี้ใช้ได้เฉพาะในโปรแกรม ZORAVIN Launcher';
/** Rejection text for a URL whose scheme may not leave the page. */
export const REFUSED_URL_TEXT = 'ไม่อนุญาตให้เปิดลิงก์นี้';

/** Schemes that may be handed to the system's handler: the shell's own list, read at build time. */
export const EXTERNAL_URL_SCHEMES: readonly string[] = externalUrlPrefixes.map((prefix) =>
  prefix.slice(0, prefix.indexOf(':') + 1)
);

/** The application's version as built into the page (the shell's own answer wins inside it). */
export const APP_VERSION: string = typeof __ZORAVIN_APP_VERSION__ === 'string' ? __ZORAVIN_APP_VERSION__ : '0.0.0';

function bridge(): ZoravinBridge | null {
  if (typeof window === 'undefined') return null;
  const candidate = window.__ZORAVIN__;
  return candidate && typeof candidate.invoke === 'function' ? candidate : null;
}

/** True when the page runs inside the desktop shell rather than a plain browser. */
export function isInShell(): boolean {
  return bridge() !== null;
}

/** The one text a failed native call reports, whatever shape the failure came in. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

async function run<T>(call: () => Promise<T> | T): Promise<T> {
  try {
    return await call();
  } catch (error) {
    throw errorText(error);
  }
}

/** Runs a native command; resolves with its value or rejects with its text (a string). */
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject(NOT_IN_SHELL_TEXT);
  return run(() => shell.invoke(name, args) as Promise<T>);
}

/**
 * Calls the handler with each payload of the named event until the returned function is
 * called (calling it again does nothing). Outside the shell no event ever arrives.
 */
export async function listenEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const shell = bridge();
  if (!shell) return () => {};
  let active = true;
  const id = shell.listen(name, (payload) => {
    if (!active) return;
    try {
      handler(payload as T);
    } catch (error) {
      // one faulty listener must not stop the shell delivering to the others
      console.error(`event "${name}":`, error);
    }
  });
  return () => {
    if (!active) return;
    active = false;
    shell.unlisten(id);
  };
}

/** Sends an event to every window's page; skipped outside the shell. */
export async function emitEvent(name: string, payload?: unknown): Promise<void> {
  const shell = bridge();
  if (!shell) return;
  await run(() => shell.emit(name, payload));
}

/** The URL in normal form when its scheme may go to the system's handler, else null. */
export function externalUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url.trim() === '') return null;
  try {
    const parsed = new URL(url.trim());
    return EXTERNAL_URL_SCHEMES.includes(parsed.protocol) ? parsed.href : null;
  } catch {
    return null;
  }
}

/**
 * Opens an http, https, mailto or tel URL in the system's browser or handler (a new browser
 * window without opener access outside the shell). Rejects with a text when the scheme is
 * refused or the shell cannot open it, so callers can fall back.
 */
export async function openExternalUrl(url: string): Promise<void> {
  const target = externalUrl(url);
  if (target === null) throw REFUSED_URL_TEXT;
  const shell = bridge();
  if (shell) return run(() => shell.openUrl(target));
  window.open(target, '_blank', 'noopener');
}

/** The shell's handle on the window showing this page. */
export interface AppWindow {
  readonly label: string;
  minimize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** Logical pixels unless `logical` is false. */
  setSize(width: number, height: number, options?: { logical?: boolean }): Promise<void>;
  setPosition(x: number, y: number, options?: { logical?: boolean }): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
}

/** The current window, or null in a plain browser. Failures reject with the shell's text. */
export function currentWindowHandle(): AppWindow | null {
  const shell = bridge();
  if (!shell || !shell.window) return null;
  const win = shell.window;
  return {
    label: win.label,
    minimize: () => run(() => win.minimize()),
    close: () => run(() => win.close()),
    startDragging: () => run(() => win.startDragging()),
    setSize: (width, height, options) => run(() => win.setSize(width, height, options?.logical ?? true)),
    setPosition: (x, y, options) => run(() => win.setPosition(x, y, options?.logical ?? true)),
    setIgnoreCursorEvents: (ignore) => run(() => win.setIgnoreCursorEvents(ignore))
  };
}

/** The application's version: the shell's inside it, else the version built into the page. */
export async function getAppVersion(): Promise<string> {
  const shell = bridge();
  const version = shell?.version;
  return typeof version === 'string' && version.trim() !== '' ? version : APP_VERSION;
}

/**
 * Svelte action for a custom title bar: a left press on the element itself (not on a button,
 * link or field inside it) drags the window. Outside the shell it only marks the element.
 */
export function dragRegion(node: HTMLElement): { destroy(): void } {
  node.setAttribute('data-drag-region', '');
  const onDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    const interactive = target?.closest('button, a, input, select, textarea, [data-no-drag]');
    if (interactive && node.contains(interactive)) return;
    const win = currentWindowHandle();
    if (!win) return;
    event.preventDefault();
    win.startDragging().catch((error) => console.error('drag window:', error));
  };
  node.addEventListener('mousedown', onDown);
  return { destroy: () => node.removeEventListener('mousedown', onDown) };
}
