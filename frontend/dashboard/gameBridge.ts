// The pages' one way to the game: status, launch, the Steam library page and the clipboard.
// Every call has a plain-browser fallback and none of them throws.
import { invokeCommand, isInShell } from '$lib/bridge';

export interface IsleStatus {
  steamInstalled: boolean;
  gameInstalled: boolean;
  isEvrima: boolean;
  branch: string;
  buildId: string | null;
  updatePending: boolean;
  gameRunning: boolean;
}

export interface LaunchResult {
  ok: boolean;
  /** Thai text, only when ok is false. */
  error?: string;
}

/** What the player pastes into the game's server search; copied before every launch. */
export const SERVER_SEARCH_NAME = 'Zoravin';
/** "1": the join guide does not open by itself after a launch. */
export const HIDE_JOIN_GUIDE_KEY = 'zoravin.hide_join_guide';

export const THE_ISLE_LAUNCH_URL = 'steam://rungameid/376210';
export const THE_ISLE_LIBRARY_URL = 'steam://nav/games/details/376210';

/** Assumed outside the shell or when the status command fails. */
export const DEFAULT_ISLE_STATUS: Readonly<IsleStatus> = Object.freeze({
  steamInstalled: true,
  gameInstalled: false,
  isEvrima: true,
  branch: 'evrima',
  buildId: null,
  updatePending: false,
  gameRunning: false
});

export const BROWSER_LAUNCH_FAILED_TEXT = 'ไม่สามารถเรียกเปิดโปรโตคอล Steam จากเบราว์เซอร์ได้';
export const LAUNCH_FAILED_TEXT = 'ไม่สามารถสั่งเปิดเกมผ่าน Steam ได้ กรุณาเปิดโปรแกรม Steam ก่อน';

function navigate(url: string): void {
  window.location.href = url;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

// The native answer is trusted for shape only as far as each field checks out.
function toIsleStatus(answer: unknown): IsleStatus {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return { ...DEFAULT_ISLE_STATUS };
  const a = answer as Record<string, unknown>;
  const d = DEFAULT_ISLE_STATUS;
  return {
    steamInstalled: flag(a.steamInstalled, d.steamInstalled),
    gameInstalled: flag(a.gameInstalled, d.gameInstalled),
    isEvrima: flag(a.isEvrima, d.isEvrima),
    branch: typeof a.branch === 'string' ? a.branch : d.branch,
    buildId: typeof a.buildId === 'string' ? a.buildId : null,
    updatePending: flag(a.updatePending, d.updatePending),
    gameRunning: flag(a.gameRunning, d.gameRunning)
  };
}

export async function checkTheIsleStatus(): Promise<IsleStatus> {
  if (!isInShell()) return { ...DEFAULT_ISLE_STATUS };
  try {
    return toIsleStatus(await invokeCommand('check_the_isle_status'));
  } catch {
    return { ...DEFAULT_ISLE_STATUS };
  }
}

export async function launchTheIsle(): Promise<LaunchResult> {
  if (!isInShell()) {
    try {
      navigate(THE_ISLE_LAUNCH_URL);
      return { ok: true };
    } catch {
      return { ok: false, error: BROWSER_LAUNCH_FAILED_TEXT };
    }
  }
  try {
    await invokeCommand('launch_the_isle');
    return { ok: true };
  } catch (error) {
    const text = typeof error === 'string' && error.trim() !== '' ? error : LAUNCH_FAILED_TEXT;
    return { ok: false, error: text };
  }
}

export async function openSteamTheIsleProperties(): Promise<void> {
  try {
    if (isInShell()) await invokeCommand('open_steam_the_isle_properties');
    else navigate(THE_ISLE_LIBRARY_URL);
  } catch {
    // nothing to tell the player: the library page simply does not open
  }
}

function browserClipboard(): Clipboard | null {
  try {
    return typeof navigator !== 'undefined' && navigator.clipboard ? navigator.clipboard : null;
  } catch {
    return null;
  }
}

/** True when the text reached a clipboard; an empty text writes nothing. */
export async function writeClipboardText(text: string): Promise<boolean> {
  if (typeof text !== 'string' || text === '') return false;
  if (isInShell()) {
    try {
      await invokeCommand('write_clipboard_text', { text });
      return true;
    } catch {
      // the system clipboard may be busy: the browser's may still work
    }
  }
  try {
    const clipboard = browserClipboard();
    if (!clipboard || typeof clipboard.writeText !== 'function') return false;
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** The clipboard's text ("" when it holds none), or null when no clipboard could be read. */
export async function readClipboardText(): Promise<string | null> {
  if (isInShell()) {
    try {
      const answer = await invokeCommand('read_clipboard_text');
      return typeof answer === 'string' ? answer : '';
    } catch {
      // fall through to the browser's clipboard
    }
  }
  const clipboard = browserClipboard();
  if (!clipboard || typeof clipboard.readText !== 'function') return null;
  try {
    const text = await clipboard.readText();
    return typeof text === 'string' ? text : '';
  } catch {
    return null;
  }
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function isJoinGuideHidden(): boolean {
  try {
    return storage()?.getItem(HIDE_JOIN_GUIDE_KEY) === '1';
  } catch {
    return false;
  }
}

export function setJoinGuideHidden(hidden: boolean): void {
  try {
    const store = storage();
    if (hidden) store?.setItem(HIDE_JOIN_GUIDE_KEY, '1');
    else store?.removeItem(HIDE_JOIN_GUIDE_KEY);
  } catch {
    // a full or blocked storage only means the choice is not remembered
  }
}

/** The name shown for a game branch. */
export function branchLabel(branch: string | null | undefined): string {
  const text = typeof branch === 'string' ? branch : '';
  switch (text.toLowerCase()) {
    case 'evrima':
    case '':
    case 'unknown':
      return 'Evrima';
    case 'legacy':
      return 'Legacy (ตัวเก่า)';
    case 'hordetesting':
      return 'Hordetesting';
    default:
      return text;
  }
}
