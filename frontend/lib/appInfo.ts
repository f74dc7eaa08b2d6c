// Where the page lives and which window shows it.

/** Query value of "mode" that the overlay window loads the page with. */
export const OVERLAY_MODE = 'ingame-overlay';

/** The folder of a page address without its trailing "/" ("" for a page at the root). */
export function basePathOf(href: string): string {
  try {
    return new URL('.', href).pathname.replace(/\/$/, '');
  } catch {
    return '';
  }
}

/**
 * Path prefix of the page's own shipped files (pictures, data files). While the page is
 * prerendered it is "." so the markup's addresses stay relative to the page.
 */
export const APP_BASE_PATH: string = typeof location === 'undefined' ? '.' : basePathOf(location.href);

/** True when the page's query asks for the in-game overlay ("mode=ingame-overlay"). */
export function isOverlayMode(search: string = typeof location === 'undefined' ? '' : location.search): boolean {
  return new URLSearchParams(search).get('mode') === OVERLAY_MODE;
}
