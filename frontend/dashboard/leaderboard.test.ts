import { describe, expect, it } from 'vitest';
import type { LeaderboardData, LeaderboardEntry } from '$frontend/account/gameApi';
import { listKeys } from '$lib/listKeys';
import {
  LEADERBOARD_SPECIES,
  emptyTitle,
  initialLeaderboardState,
  kdColour,
  kdText,
  loadLeaderboard,
  ownEntry,
  searchEntries,
  sortEntries,
  speciesChoices
} from './leaderboard';

const e = (steamId: string, name: string, kdRatio: unknown, kills: unknown, deaths: unknown, rank: unknown, extra: Partial<LeaderboardEntry> = {}) =>
  ({ steamId, name, kdRatio, kills, deaths, rank, ...extra }) as LeaderboardEntry;

const places = (entries: LeaderboardEntry[], mode: 'kd' | 'kills' | 'rank') => sortEntries(entries, mode).map((x) => `${x.steamId}@${x.displayRank}`);

describe('leaderboard sort', () => {
  const ties = [
    e('a', 'A', 2, 10, 5, 4),
    e('b', 'B', 2, 12, 6, 3),
    e('c', 'C', 2, 12, 4, 2),
    e('d', 'D', 2, 12, 4, 1),
    e('f', 'F', 3, 3, 1, 9)
  ];
  it.each([
    // equal K/D: more kills, then fewer deaths, then the server's rank
    ['kd', ties, ['f@1', 'd@2', 'c@3', 'b@4', 'a@5']],
    ['kills', ties, ['d@1', 'c@2', 'b@3', 'a@4', 'f@5']],
    // under "rank" the places are the server's ranks
    ['rank', ties, ['d@1', 'c@2', 'b@3', 'a@4', 'f@9']],
    // missing or non-numeric values sort as 0; a missing rank goes last and keeps its list place
    ['kd', [e('x', 'X', '9.9', 5, 1, 1), e('y', 'Y', 0.5, 1, 1, 2), e('z', 'Z', null, 'many', 0, 3)], ['y@1', 'x@2', 'z@3']],
    ['kills', [e('x', 'X', 1, '50', 1, 1), e('y', 'Y', 1, 2, 1, 2), e('z', 'Z', 1, NaN, 1, 3)], ['y@1', 'x@2', 'z@3']],
    ['rank', [e('x', 'X', 1, 1, 1, undefined), e('y', 'Y', 1, 1, 1, 7), e('z', 'Z', 1, 1, 1, 'first'), e('w', 'W', 1, 1, 1, 2)], ['w@2', 'y@7', 'x@3', 'z@4']]
  ] as const)('%s', (mode, entries, expected) => {
    expect(places([...entries], mode)).toEqual(expected);
  });

  it('gives the same order whatever order the entries arrive in', () => {
    const mixed = [e('a', 'A', 'x', 1, 1, null), e('b', 'B', 1, null, 1, 2), e('c', 'C', 1, 1, undefined, 1), e('d', 'D', Infinity, 1, 1, 3)];
    const once = places(mixed, 'kd');
    expect(places([...mixed].reverse(), 'kd')).toEqual(once);
    expect(places([mixed[2], mixed[0], mixed[3], mixed[1]], 'kd')).toEqual(once);
  });
});

describe('leaderboard search and own entry', () => {
  const sorted = sortEntries(
    [
      e('76561198000000011', 'SwampQueen', 3, 30, 10, 1),
      e('76561198000000012', 'NestGuard', 2, 20, 10, 2),
      e('76561198000000001', 'RexHunter', 1, 10, 10, 3),
      e('76561198000000099', 42 as unknown as string, 0.5, 5, 10, 4, { steamId: 7 as unknown as string })
    ],
    'kd'
  );

  it.each([
    ['', ['SwampQueen@1', 'NestGuard@2', 'RexHunter@3', '42@4']],
    ['  rex ', ['RexHunter@3']],
    ['00000012', ['NestGuard@2']],
    ['4', []],
    ['nobody', []]
  ])('search %j keeps the places of the whole list', (search, expected) => {
    expect(searchEntries(sorted, search).map((x) => `${x.name}@${x.displayRank}`)).toEqual(expected);
  });

  it('finds the own entry by SteamID even when isMe is false', () => {
    expect(ownEntry(sorted, '76561198000000001')?.name).toBe('RexHunter');
    const marked = sortEntries([e('1', 'One', 1, 1, 1, 1), e('2', 'Two', 0, 0, 0, 2, { isMe: true })], 'kd');
    expect(ownEntry(marked, 'someone else')?.name).toBe('Two');
    expect(ownEntry(sorted, '76561198000000404')).toBeNull();
    expect(ownEntry(sortEntries([e('', 'NoId', 1, 1, 1, 1)], 'kd'), '')).toBeNull();
  });

  it('keys rows uniquely even for repeated or missing SteamIDs', () => {
    const rows: Partial<LeaderboardEntry>[] = [{ steamId: 'a' }, { steamId: 'a' }, {}, { steamId: 5 as unknown as string }, {}];
    expect(listKeys(rows, (row) => row.steamId)).toEqual(['id:a', 'at:1', 'at:2', 'id:5', 'at:4']);
  });
});

describe('K/D text and colour', () => {
  it.each([
    [1.5, '1.50', '#4ade80'],
    [1.0, '1.00', '#e9d5ff'],
    [0.99, '0.99', '#fbbf24'],
    [undefined, '0.00', '#fbbf24'],
    ['2', '0.00', '#fbbf24'],
    [NaN, '0.00', '#fbbf24']
  ])('%s', (kd, textValue, colour) => {
    expect(kdText(kd)).toBe(textValue);
    expect(kdColour(kd)).toBe(colour);
  });
});

describe('leaderboard texts and choices', () => {
  it('offers the 23 built-in species when the server sends none', () => {
    expect(LEADERBOARD_SPECIES).toHaveLength(23);
    expect(speciesChoices({ speciesList: [] } as unknown as LeaderboardData)).toBe(LEADERBOARD_SPECIES);
    expect(speciesChoices({ speciesList: ['Troodon'] } as unknown as LeaderboardData)).toEqual(['Troodon']);
  });

  it('titles the empty box by search, then species', () => {
    expect(emptyTitle(' rex ', 'Troodon')).toBe('ไม่พบผู้เล่นที่ตรงกับ "rex"');
    expect(emptyTitle('', 'Troodon')).toBe('ยังไม่มีสถิติการต่อสู้สำหรับสายพันธุ์ Troodon');
    expect(emptyTitle(' ', '')).toBe('ยังไม่มีข้อมูลการจัดอันดับในขณะนี้');
  });
});

describe('loadLeaderboard', () => {
  const data = (species: string) => ({ species, entries: [] }) as unknown as LeaderboardData;

  it('keeps only the newest answer when an older one arrives later', async () => {
    const state = initialLeaderboardState();
    const pending: ((v: unknown) => void)[] = [];
    const fetch = (species: string) => new Promise<never>((resolve) => pending.push(() => resolve({ ok: true, data: data(species) } as never)));
    const slow = loadLeaderboard(state, fetch, 'Troodon');
    const fast = loadLeaderboard(state, fetch, 'Allosaurus');
    pending[1](null);
    await fast;
    expect(state.data?.species).toBe('Allosaurus');
    expect(state.loading).toBe(false);
    pending[0](null);
    await slow;
    expect(state.data?.species).toBe('Allosaurus');
  });

  it('keeps the data on a failure, shows its text, and does nothing without a token', async () => {
    const state = initialLeaderboardState();
    await loadLeaderboard(state, async () => ({ ok: true, data: data('') }), '');
    await loadLeaderboard(state, async () => ({ ok: false, error: 'ดึงข้อมูลอันดับไม่สำเร็จ (HTTP 503)' }), '', true);
    expect(state).toMatchObject({ data: { species: '' }, error: 'ดึงข้อมูลอันดับไม่สำเร็จ (HTTP 503)', refreshing: false, requestSeq: 2 });
    await loadLeaderboard(state, null, '');
    expect(state.requestSeq).toBe(2);
  });
});
