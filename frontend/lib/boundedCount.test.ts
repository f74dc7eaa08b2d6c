import { describe, expect, it } from 'vitest';
import { boundedCount } from './boundedCount';

describe('boundedCount', () => {
  it.each([
    [5, 5],
    [20, 20],
    [21, 20],
    [1e6, 20],
    [1e308, 20],
    [Infinity, 20],
    [2.7, 2],
    [0, 0],
    [-3, 0],
    [-Infinity, 0],
    [NaN, 0],
    ['9', 0],
    [null, 0]
  ])('%s draws %s', (value, drawn) => {
    expect(boundedCount(value, 20)).toBe(drawn);
  });
});
