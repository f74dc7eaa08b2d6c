// The one way pages open a URL that came from the server: only http and https go anywhere,
// so a server-given "javascript:" or "file:" link can never reach the shell or the browser.
import { isInShell, openExternalUrl } from '$lib/bridge';

/** The URL normalised when it is an absolute http(s) URL, else null. */
export function safeHttpUrl(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  const text = url.trim();
  if (text === '') return null;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
  return parsed.href;
}

/** The shell and browser calls a URL is opened through; the page's state classes pass their own. */
export interface UrlOpeners {
  isInShell(): boolean;
  openExternalUrl(url: string): Promise<void>;
  openWindow(url: string, target: string, features: string): void;
}

const pageOpeners: UrlOpeners = {
  isInShell,
  openExternalUrl,
  openWindow: (url, target, features) => void window.open(url, target, features)
};

/**
 * Opens a server-given URL in the system browser (inside the shell) or, outside the shell or
 * when the shell's opener fails, in a new window with the given features.
 * Returns false, without opening anything, for anything but http/https.
 */
export async function openServerUrl(
  url: unknown,
  features = 'noopener',
  openers: UrlOpeners = pageOpeners
): Promise<boolean> {
  const safe = safeHttpUrl(url);
  if (safe === null) return false;
  if (openers.isInShell()) {
    try {
      await openers.openExternalUrl(safe);
      return true;
    } catch {
      // the shell refused or failed: fall back to a browser window below
    }
  }
  try {
    openers.openWindow(safe, '_blank', features);
    return true;
  } catch (error) {
    console.error('open window:', error);
    return false;
  }
}
