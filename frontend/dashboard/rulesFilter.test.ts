import { describe, expect, it } from 'vitest';
import { RULE_CATEGORIES, type RuleCategory } from './rulesContent';
import { filterRules, isFolded } from './rulesFilter';

const cat = (id: string, title: string, clauses: [string, string, string[]][]): RuleCategory => ({
  id,
  num: Number(id.slice(-1)),
  shortTab: id,
  title,
  accent: 'purple',
  iconPath: '',
  clauses: clauses.map(([code, t, bullets]) => ({ code, title: t, bullets }))
});

const FIXTURE = [
  cat('cat-1', 'Community', [['1.1', 'Manners', ['be kind']], ['1.2', 'Cheats', ['no macros']]]),
  cat('cat-2', 'Combat', [['2.1', 'KOS', ['sound 3 then chase']], ['2.3', 'Chain fight', ['wait 5 minutes']], ['2.4', 'Lurking', ['no hangout near fights']]]),
  cat('cat-3', 'Pack and Hangout', [['3.1', 'Pack limit', ['8 per party']], ['3.3', 'Rules', ['agree first']]])
];

const shownAs = (categories: RuleCategory[]) => categories.map((c) => [c.id, c.clauses.map((k) => k.code)]);

describe('rules filter', () => {
  it.each([
    ['', 'all', [['cat-1', ['1.1', '1.2']], ['cat-2', ['2.1', '2.3', '2.4']], ['cat-3', ['3.1', '3.3']]]],
    ['2.3', 'all', [['cat-2', ['2.3']]]],
    ['  CHEATS ', 'all', [['cat-1', ['1.2']]]],
    ['5 minutes', 'all', [['cat-2', ['2.3']]]],
    // the title of category 3 matches, so it stays whole; category 2 keeps only the bullet match
    ['HangOut', 'all', [['cat-2', ['2.4']], ['cat-3', ['3.1', '3.3']]]],
    ['hangout', 'cat-2', [['cat-2', ['2.4']]]],
    ['', 'cat-3', [['cat-3', ['3.1', '3.3']]]],
    ['macros', 'cat-2', []],
    ['nothing like this', 'all', []]
  ])('search %j on tab %s', (search, tab, expected) => {
    expect(shownAs(filterRules(FIXTURE, tab, search))).toEqual(expected);
  });

  it('opens folded categories during a search and folds them again after it', () => {
    const collapsed = { 'cat-2': true };
    expect(isFolded(collapsed, 'cat-2', '')).toBe(true);
    expect(isFolded(collapsed, 'cat-2', 'chain')).toBe(false);
    expect(isFolded(collapsed, 'cat-2', '   ')).toBe(true);
    expect(isFolded(collapsed, 'cat-1', '')).toBe(false);
  });
});

describe('rules content', () => {
  it('has the 7 categories, 27 clauses and 68 bullets in their counts', () => {
    expect(RULE_CATEGORIES.map((c) => [c.id, c.num, c.clauses.length, c.clauses.reduce((n, k) => n + k.bullets.length, 0)])).toEqual([
      ['cat-1', 1, 4, 8],
      ['cat-2', 2, 8, 20],
      ['cat-3', 3, 4, 13],
      ['cat-4', 4, 3, 7],
      ['cat-5', 5, 2, 8],
      ['cat-6', 6, 2, 4],
      ['cat-7', 7, 4, 8]
    ]);
    const clauses = RULE_CATEGORIES.flatMap((c) => c.clauses);
    expect(clauses.map((k) => [k.code, k.bullets.length])).toEqual([
      ['1.1', 2], ['1.2', 1], ['1.3', 3], ['1.4', 2],
      ['2.1', 3], ['2.2', 3], ['2.3', 3], ['2.4', 3], ['2.5', 2], ['2.6', 2], ['2.7', 3], ['2.8', 1],
      ['3.1', 4], ['3.2', 3], ['3.3', 5], ['3.4', 1],
      ['4.1', 3], ['4.2', 2], ['4.3', 2],
      ['5.1', 3], ['5.2', 5],
      ['6.1', 2], ['6.2', 2],
      ['7.1', 1], ['7.2', 2], ['7.3', 4], ['7.4', 1]
    ]);
    const bullets = clauses.flatMap((k) => k.bullets);
    expect(bullets.some((b) => b.includes('2.3'))).toBe(false);
    expect(RULE_CATEGORIES[0].clauses.flatMap((k) => k.bullets).some((b) => /f2/i.test(b))).toBe(false);
    expect(clauses[2].bullets.some((b) => b.includes('!unstuck') && b.includes('!kill'))).toBe(true);
  });
});
