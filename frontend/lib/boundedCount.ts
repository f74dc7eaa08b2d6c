// How many marks to draw for a count the server sends. One number must never size a drawing
// beyond a few dozen elements: 200,000 pips froze the window for half a minute and 1e308 threw.

/**
 * The count as a whole number from 0 up to `bound`: a larger one (however large) draws `bound`
 * marks; a negative one, or one that is no number, draws none. Texts keep the real number.
 */
export function boundedCount(value: unknown, bound: number): number {
  if (typeof value !== 'number' || Number.isNaN(value) || value <= 0) return 0;
  return Math.min(bound, Math.floor(value));
}
