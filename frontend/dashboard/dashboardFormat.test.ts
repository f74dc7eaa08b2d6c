import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NewsItem } from '$frontend/account/types';
import {
  NAV_GROUPS,
  accountStatusTooltip,
  balanceText,
  filterNews,
  formatNewsDate,
  isNavActive,
  newsFilters,
  newsImageUrl,
  offerPriceText,
  pictureFallback,
  rankExpiryLabel,
  rankName,
  rankSourceLabel,
  safeColour,
  serverDetailText,
  serverDisplayName,
  serverTiles,
  sortNews,
  toSection
} from './dashboardFormat';
import { DashboardNav, escapeAction, initialNavState, runExclusive } from './dashboardNav';
import { voiceDot, watchVoiceDot } from './voiceDot';

const BKK = 'Asia/Bangkok';

describe('sidebar', () => {
  it('has 13 entries in four groups, in order', () => {
    expect(NAV_GROUPS.map((g) => g.title)).toEqual(['เกาะ', 'ไดโนและของสะสม', 'ช่วยเหลือ', 'โปรแกรม']);
    expect(NAV_GROUPS.flatMap((g) => g.entries.map((e) => e.section))).toEqual([
      'home', 'topup', 'party', 'voice', 'map', 'leaderboard', 'my-dino', 'skin', 'shop', 'garage', 'rules', 'bugs', 'overlay'
    ]);
  });

  it('lights home during all-news and shows home for unknown sections', () => {
    expect(isNavActive('home', 'all-news')).toBe(true);
    expect(isNavActive('shop', 'all-news')).toBe(false);
    expect(toSection('nope')).toBe('home');
    expect(toSection('garage')).toBe('garage');
  });
});

describe('numbers and server', () => {
  it.each([
    [null, '0 / 100', 'Gateway', 'ออนไลน์', 'Gateway • Evrima'],
    [{ players: 1234, max: 5000, map: 'Spiro', degraded: true }, '1234 / 5000', 'Spiro', 'กำลังเชื่อมต่อ', '1234/5000 คน • Spiro'],
    [{ players: 7 }, '7 / 100', 'Gateway', 'ออนไลน์', '7/100 คน • Gateway']
  ])('tiles of %j', (status, players, map, state, detail) => {
    const tiles = serverTiles(status);
    expect(tiles.map((t) => t.value)).toEqual([state, players, map, 'Evrima']);
    expect(serverDetailText(status)).toBe(detail);
  });

  it('groups thousands and defaults what is missing', () => {
    expect(balanceText({ balance: 1234567 } as never)).toBe('1,234,567');
    expect(balanceText(null)).toBe('0');
    expect(balanceText({ balance: 'x' } as never)).toBe('0');
    expect(serverDisplayName(null)).toBe('Zoravin - Voice chat │ Low rule (TH)');
    expect(serverDisplayName({ name: 'My Server' })).toBe('My Server');
    expect(offerPriceText(12000, 30)).toBe('12,000 Points / 30 วัน');
    expect(offerPriceText(500, 0)).toBe('500 Points');
  });
});

describe('news', () => {
  const items: NewsItem[] = [
    { title: 'old', badge: 'A', publishedAt: '2026-01-01T00:00:00Z' },
    { title: 'none', badge: 'B' },
    { title: 'new', badge: 'A', publishedAt: '2026-03-01T00:00:00Z' }
  ];

  it('sorts newest first by text, a missing date last', () => {
    expect(sortNews(items).map((i) => i.title)).toEqual(['new', 'old', 'none']);
  });

  it('offers pills only for two or more distinct badges', () => {
    const sorted = sortNews(items);
    expect(newsFilters(sorted)).toEqual(['ทั้งหมด', 'A', 'B']);
    expect(newsFilters(sorted.filter((i) => i.badge === 'A'))).toEqual([]);
    expect(filterNews(sorted, 'A').map((i) => i.title)).toEqual(['new', 'old']);
    expect(filterNews(sorted, 'ทั้งหมด')).toHaveLength(3);
  });

  it.each([
    [{}, './dashboard/landscape.webp'],
    [{ image: 'banner_trex' }, './dashboard/banner_trex.webp'],
    [{ imageUrl: 'preset:banner_triceratops', image: 'banner_trex' }, './dashboard/banner_triceratops.webp'],
    [{ imageUrl: '', image: 'https://pics.test/a.svg' }, 'https://pics.test/a.svg']
  ])('picture of %j', (fields, url) => {
    expect(newsImageUrl({ title: 't', ...fields })).toBe(url);
  });

  it('a failed picture falls back to the landscape once', () => {
    expect(pictureFallback('https://pics.test/a.svg', './dashboard/landscape.webp')).toBe('./dashboard/landscape.webp');
    expect(pictureFallback('http://x/dashboard/landscape.webp', './dashboard/landscape.webp')).toBeNull();
  });

  it('writes Thai dates with the time in a fixed zone', () => {
    expect(formatNewsDate('2026-12-08T12:00:00+07:00', BKK)).toBe('8 ธ.ค. 2569 • 12:00 น.');
    expect(formatNewsDate('2026-12-07T23:05:00Z', BKK)).toBe('8 ธ.ค. 2569 • 06:05 น.');
    expect(formatNewsDate('', BKK)).toBe('');
    expect(formatNewsDate('not a date', BKK)).toBe('');
  });
});

describe('ranks', () => {
  it.each([
    ['ROLE', 'ซิงค์จากยศ Discord'],
    ['purchased', 'ซื้อจากร้านค้า'],
    ['Free', 'สิทธิ์พื้นฐานเซิร์ฟเวอร์'],
    ['Event', 'Event'],
    ['', 'เปิดใช้งาน'],
    [undefined, 'เปิดใช้งาน']
  ])('source %s', (source, label) => expect(rankSourceLabel(source)).toBe(label));

  it.each([
    [null, 'ถาวร'],
    [undefined, 'ถาวร'],
    ['x', 'มีกำหนดเวลา'],
    ['2027-02-01T00:00:00+07:00', 'ถึง 1 ก.พ. 2570']
  ])('expiry %s', (expiresAt, label) => expect(rankExpiryLabel(expiresAt, BKK)).toBe(label));

  it('names and explains the primary rank', () => {
    expect(rankName(null)).toBe('ไม่มี VIP');
    expect(accountStatusTooltip(null)).toBe('ยังไม่มีสถานะ VIP หรือยศพิเศษ');
    expect(accountStatusTooltip({ name: 'VIP Gold', source: 'role', expiresAt: null })).toBe('VIP Gold • ซิงค์จากยศ Discord (ถาวร)');
  });

  it.each([
    ['#ffcc00', '#ffcc00'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['gold', 'gold'],
    ['red; background: url(http://x)', '#fff'],
    ['url(http://x)', '#fff'],
    ['var(--x)', '#fff'],
    [42, '#fff'],
    ['#12345', '#fff']
  ])('colour %j', (value, shown) => expect(safeColour(value, '#fff')).toBe(shown));
});

describe('navigation and Escape', () => {
  it('moves between sections as the pages ask', () => {
    const nav = new DashboardNav(initialNavState());
    nav.state.garageSection = 'dinos';
    nav.openItemInventory();
    expect([nav.state.section, nav.state.garageSection]).toEqual(['garage', 'items']);
    nav.state.newsFilter = 'อัปเดต';
    nav.openAllNews();
    expect([nav.state.section, nav.state.newsFilter]).toEqual(['all-news', 'ทั้งหมด']);
    for (const [move, section] of [
      [() => nav.openShop(), 'shop'],
      [() => nav.openTopup(), 'topup'],
      [() => nav.openMyDino(), 'my-dino'],
      [() => nav.openMap(), 'map'],
      [() => nav.openVoiceSettings(), 'voice'],
      [() => nav.go('bogus'), 'home']
    ] as const) {
      move();
      expect(nav.state.section).toBe(section);
    }
  });

  it('closes the article before the perks, and leaves all-news last', () => {
    expect(escapeAction({ perks: true, article: true }, 'home')).toEqual({ close: 'article' });
    expect(escapeAction({ perks: true, joinGuide: true, branchWarning: true }, 'all-news')).toEqual({ close: 'joinGuide' });
    expect(escapeAction({ perks: true, branchWarning: true }, 'home')).toEqual({ close: 'branchWarning' });
    expect(escapeAction({ commands: true, joinGuide: true }, 'home')).toEqual({ close: 'commands' });
    expect(escapeAction({}, 'all-news')).toEqual({ back: 'home' });
    expect(escapeAction({}, 'shop')).toBeNull();
  });

  it('runs one refresh at a time and clears the flag when it throws', async () => {
    const flag = { running: false };
    let release: () => void = () => {};
    const task = vi.fn(() => new Promise<void>((res) => (release = res)));
    const first = runExclusive(flag, task);
    await runExclusive(flag, task);
    expect(task).toHaveBeenCalledTimes(1);
    release();
    await first;
    expect(flag.running).toBe(false);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await runExclusive(flag, () => Promise.reject(new Error('down')));
    expect(flag.running).toBe(false);
    vi.restoreAllMocks();
  });
});

describe('voice dot', () => {
  afterEach(() => vi.useRealTimers());

  it('shows only while live, speaking while push-to-talk is held', () => {
    expect(voiceDot({ conn: 'joining', pttHeld: true }).live).toBe(false);
    expect(voiceDot({ conn: 'live', pttHeld: false })).toEqual({ live: true, speaking: false, title: 'เชื่อมต่อระบบเสียงแล้ว' });
    expect(voiceDot({ conn: 'live', pttHeld: true })).toEqual({ live: true, speaking: true, title: 'กำลังส่งเสียงพูด' });
  });

  it('follows the session through its subscription, reporting only changes', () => {
    const runs = new Set<(value: unknown) => void>();
    const session = {
      conn: 'idle',
      pttHeld: false,
      subscribe(run: (value: unknown) => void) {
        runs.add(run);
        run(session);
        return () => runs.delete(run);
      }
    };
    const notify = () => runs.forEach((run) => run(session));
    const seen: string[] = [];
    const stop = watchVoiceDot(session, (d) => seen.push(`${d.live}:${d.speaking}`));
    session.conn = 'live';
    notify();
    notify();
    session.pttHeld = true;
    notify();
    stop();
    session.conn = 'idle';
    notify();
    expect(seen).toEqual(['false:false', 'true:false', 'true:true']);
  });
});
