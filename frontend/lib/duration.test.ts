import { describe, expect, it } from 'vitest';
import { formatDuration } from './duration';

describe('formatDuration', () => {
  it.each([
    [3661, false, '1 ชั่วโมง 1 นาที 1 วินาที'],
    [7200, false, '2 ชั่วโมง'],
    [61, false, '1 นาที 1 วินาที'],
    [3600, true, '1 ชม.'],
    [3660, true, '1 ชม. 1 นาที'],
    [3605, true, '1 ชม. 5 วิ'],
    [59.2, true, '1 นาที'],
    [125, true, '2 นาที 5 วิ'],
    [9, true, '9 วิ'],
    [0, false, ''],
    [-5, true, ''],
    [Number.NaN, false, '']
  ])('%s (short %s) is "%s"', (seconds, short, text) => {
    expect(formatDuration(seconds, short)).toBe(text);
  });
});
