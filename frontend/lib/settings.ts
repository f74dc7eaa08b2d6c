// Deployment settings shared by the pages. Each comes from a VITE_ variable at build time and
// falls back to a default that points at the local stand-in community server. Release builds
// set VITE_SERVER_BASE_URL to the community server's https origin; it must equal the native
// side's ZORAVIN_SERVER_BASE_URL (cmake/Settings.cmake).

type Env = Record<string, string | undefined>;
const env: Env = ((import.meta as unknown as { env?: Env }).env ?? {}) as Env;

function setting(name: string, fallback: string): string {
  const value = env[name];
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

/** Community server origin, without a trailing "/" (default: the stand-in, http://127.0.0.1:8081). */
export const SERVER_BASE_URL: string = setting('VITE_SERVER_BASE_URL', 'http://127.0.0.1:8081').replace(/\/+$/, '');

/** Host name of SERVER_BASE_URL, as the client's connection messages name it. */
export const SERVER_HOST: string = hostOf(SERVER_BASE_URL);

/** Invite link of the community's Discord server (default https://discord.gg/zoravin). */
export const DISCORD_INVITE_URL: string = setting('VITE_DISCORD_INVITE_URL', 'https://discord.gg/zoravin');

/** The community's short host name shown to players (default zoravin.gg). */
export const COMMUNITY_SHORT_HOST: string = setting('VITE_COMMUNITY_SHORT_HOST', 'zoravin.gg');

/** Host of TrueMoney Wallet gift-voucher links (default gift.truemoney.com). */
export const TRUEMONEY_GIFT_HOST: string = setting('VITE_TRUEMONEY_GIFT_HOST', 'gift.truemoney.com');

/** The front end's web host (https), which also serves the 3-D skin models; equals the native ZORAVIN_WEB_HOST. */
export const WEB_HOST: string = setting('VITE_WEB_HOST', 'zoravin.example');

/** Shape of the skin-code preview passphrase: 34 characters of A-Z, 0-9 and "_". */
export const SKIN_PREVIEW_PASSPHRASE_PATTERN = /^[A-Z0-9_]{34}$/;

/**
 * Passphrase of the browser-only "ZVDEV-" skin codes. It ships inside the page, so it is no
 * secret and those codes are only a preview; every copy built with the same value reads the
 * others' codes. The build refuses a value of the wrong shape (vite.config.ts).
 */
export const SKIN_PREVIEW_PASSPHRASE: string = setting('VITE_SKIN_PREVIEW_PASSPHRASE', 'ZORAVIN_SKIN_PREVIEW_CODES_V1_2026');

export function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url.replace(/^[a-z]+:\/\//i, '').split(/[/:]/)[0] ?? '';
  }
}
