// Downloads of the 3-D preview's model files from an ordered list of origins; the origin that
// answered last is tried first next time.
import { SERVER_BASE_URL, WEB_HOST } from '$lib/settings';

let lastGoodOrigin: string | null = null;

/** Forgets the origin that answered last (tests). */
export function resetSkinAssetOrigin(): void {
  lastGoodOrigin = null;
}

function hostOfUrl(url: string): string | null {
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

/** The origins to try, in order, without duplicates. */
export function skinAssetOrigins(pageOrigin: string | null = typeof location === 'undefined' ? null : location.origin): string[] {
  const pageHost = pageOrigin ? hostOfUrl(pageOrigin) : null;
  const servesModels = pageHost !== null && (pageHost === hostOfUrl(SERVER_BASE_URL) || pageHost === WEB_HOST);
  const list = [lastGoodOrigin, servesModels ? pageOrigin : null, SERVER_BASE_URL, `https://${WEB_HOST}`, 'http://127.0.0.1'];
  const origins: string[] = [];
  for (const origin of list) {
    const clean = origin?.replace(/\/+$/, '');
    if (clean && !origins.includes(clean)) origins.push(clean);
  }
  return origins;
}

/** The path with the asset version in its query. */
export function versionedAssetPath(path: string): string {
  return `${path}${path.includes('?') ? '&' : '?'}v=2`;
}

/** The bytes of a model file; throws the last origin's failure when every origin fails. */
export async function fetchSkinAsset(path: string, fetchImpl: typeof fetch = fetch): Promise<ArrayBuffer> {
  const target = versionedAssetPath(path.startsWith('/') ? path : `/${path}`);
  let lastError: unknown = null;
  for (const origin of skinAssetOrigins()) {
    const url = origin + target;
    try {
      const res = await fetchImpl(url, { mode: 'cors' });
      if (!res.ok) {
        lastError = new Error(`HTTP ${res.status} for ${url}`);
        continue;
      }
      const bytes = await res.arrayBuffer();
      lastGoodOrigin = origin;
      return bytes;
    } catch (error) {
      lastError = error;
    }
  }
  throw lastError ?? new Error(`Failed to fetch 3D asset ${path}`);
}
