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

/**
 * Opens a server-given URL in the system browser (inside the shell) or, outside the shell or
 * when the shell's opener fails, in a new window with the given features.
 * Returns false, without opening anything, for anything but http/https.
 */
export async function openServerUrl(url: unknown, features = 'noopener'): Promise<boolean> {
  const safe = safeHttpUrl(url);
  if (safe === null) return false;
  if (isInShell()) {
    try {
      await openExternalUrl(safe);
      return true;
    } catch {
      // the shell refused or failed: fall back to a browser window below
    }
  }
  try {
    window.open(safe, '_blank', features);
    return true;
  } catch {
    return false;
  }
}
