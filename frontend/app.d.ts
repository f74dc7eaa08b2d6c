// Ambient types of the page: the shell's injected bridge and build-time constants.
import type { ZoravinBridge } from '$lib/bridge';

declare global {
  /** The application's version, defined by the build from package.json. */
  const __ZORAVIN_APP_VERSION__: string;

  interface Window {
    /** Present only inside the desktop shell. */
    __ZORAVIN__?: ZoravinBridge;
  }

  // eslint-disable-next-line @typescript-eslint/no-namespace
  namespace App {}
}

export {};
