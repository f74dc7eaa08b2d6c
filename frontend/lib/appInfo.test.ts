import { describe, expect, it } from 'vitest';
import { basePathOf, isOverlayMode } from './appInfo';

describe('APP_BASE_PATH', () => {
  it.each([
    ['http://127.0.0.1:4173/', ''],
    ['http://127.0.0.1:4173/index.html?mode=ingame-overlay', ''],
    ['zoravin://localhost/index.html', ''],
    ['https://zoravin.example/launcher/', '/launcher'],
    ['https://zoravin.example/launcher/index.html#top', '/launcher'],
    ['not a url', '']
  ])('of %s is %j', (href, base) => {
    expect(basePathOf(href)).toBe(base);
  });
});

describe('overlay mode', () => {
  it.each([
    ['?mode=ingame-overlay', true],
    ['?x=1&mode=ingame-overlay', true],
    ['', false],
    ['?mode=main', false],
    ['?mode=INGAME-OVERLAY', false]
  ])('query %j gives %s', (search, expected) => {
    expect(isOverlayMode(search)).toBe(expected);
  });
});
