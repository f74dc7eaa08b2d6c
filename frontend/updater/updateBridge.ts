// The page's way to the self-updater: the version, the update check and the install with its
// progress events. Nothing here throws; outside the desktop shell each function answers with a
// fixed fallback and calls nothing.
import { errorText, invokeCommand, isInShell, listenEvent, type UnlistenFn } from '$lib/bridge';

export interface LauncherUpdateCheck {
  currentVersion: string;
  updateAvailable: boolean;
  latestVersion: string;
  downloadUrl: string;
  sha256: string;
  size: number;
  notes: string;
}

export interface LauncherUpdateProgress {
  phase: 'downloading' | 'verifying' | 'relaunching';
  downloadedBytes: number;
  totalBytes: number;
  percent: number;
}

export type InstallResult = { ok: true } | { ok: false; error: string };

export const BROWSER_VERSION = '1.0.0';
export const PROGRESS_EVENT = 'launcher-update-progress';
export const WINDOWS_ONLY_TEXT = 'ระบบอัปเดตอัตโนมัติทำงานเฉพาะในโปรแกรม .exe บน Windows';
export const INSTALL_FAILED_TEXT = 'ดาวน์โหลดหรือติดตั้งอัปเดตไม่สำเร็จ กรุณาลองใหม่อีกครั้ง';

export async function getLauncherVersion(): Promise<string> {
  if (!isInShell()) return BROWSER_VERSION;
  try {
    return await invokeCommand<string>('get_launcher_version');
  } catch {
    return BROWSER_VERSION;
  }
}

export async function checkLauncherUpdate(): Promise<LauncherUpdateCheck | null> {
  if (!isInShell()) return null;
  try {
    return await invokeCommand<LauncherUpdateCheck>('check_launcher_update');
  } catch {
    return null; // the page only needs to know that there is nothing to install
  }
}

export async function installLauncherUpdate(
  check: LauncherUpdateCheck,
  onProgress: (progress: LauncherUpdateProgress) => void
): Promise<InstallResult> {
  if (!isInShell()) return { ok: false, error: WINDOWS_ONLY_TEXT };
  let unlisten: UnlistenFn | null = null;
  try {
    // Listening before the command goes out, so the first progress event is not missed.
    unlisten = await listenEvent<LauncherUpdateProgress>(PROGRESS_EVENT, onProgress);
    await invokeCommand('install_launcher_update', {
      downloadUrl: check.downloadUrl,
      expectedSha256: check.sha256,
      expectedSize: check.size
    });
    return { ok: true };
  } catch (error) {
    const text = errorText(error);
    return { ok: false, error: isShowableText(text) ? text : INSTALL_FAILED_TEXT };
  } finally {
    unlisten?.();
  }
}

// The bridge turns every rejection into a string; what a non-text rejection became is no message.
function isShowableText(text: string): boolean {
  return text.trim() !== '' && text !== 'undefined' && text !== 'null' && !/^\[object \w+\]$/.test(text);
}

/** Bytes as megabytes with one decimal ("1.5 MB"); "0.0 MB" for a missing, zero or negative size. */
export function formatMegabytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0.0 MB';
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}
