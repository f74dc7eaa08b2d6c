import { describe, expect, it } from 'vitest';
import { firstRowKey, listKeys, rowId } from './listKeys';

describe('listKeys', () => {
  it('keys the first row of an id by the id and every other row by its position', () => {
    const ids = ['a', 'a', undefined, '', 7, 'at:1', 'id:a', null, { id: 'x' }, Number.NaN, '7'];
    expect(listKeys(ids, (id) => id)).toEqual([
      'id:a',
      'at:1',
      'at:2',
      'at:3',
      'id:7',
      'id:at:1',
      'id:id:a',
      'at:7',
      'at:8',
      'at:9',
      'at:10'
    ]);
  });

  it('never repeats a key', () => {
    const ids = ['a', 'a', 'a#1', 'a#2', 'a', '', '', 'at:0', 0, '0'];
    const keys = listKeys(ids, (id) => id);
    expect(new Set(keys).size).toBe(ids.length);
  });

  it('takes texts and finite numbers as ids', () => {
    expect([rowId('x'), rowId(''), rowId(3), rowId(Infinity), rowId(true), rowId(null)]).toEqual(['x', null, '3', null, null, null]);
  });

  it('names the key of the first row of an id', () => {
    const ids = ['b', 'a', 'a', ''];
    const keys = listKeys(ids, (id) => id);
    expect([firstRowKey('a'), firstRowKey(''), firstRowKey(undefined)]).toEqual(['id:a', null, null]);
    expect(keys.indexOf(firstRowKey('a')!)).toBe(1);
  });
});
