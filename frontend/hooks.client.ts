// Start-up of the client router: unexpected errors are written to the console. (Links that leave
// the application are taken by the shell's own page script, src/shell/link_click.js.)
import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error(`routing error ${status}:`, error);
  return { message: error instanceof Error && error.message ? error.message : message };
};
