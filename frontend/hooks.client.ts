// Start-up of the client router: links that leave the application go to the system's browser,
// and unexpected errors are written to the console.
import type { HandleClientError } from '@sveltejs/kit';
import { installLinkClickHandler } from '$lib/bridge';

export function init(): void {
  installLinkClickHandler();
}

export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error(`routing error ${status}:`, error);
  return { message: error instanceof Error && error.message ? error.message : message };
};
