import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult, Json, PlayerRanks, RankShopOffer, Wallet } from '$frontend/account/types';
import type { BuyResult, QuoteResult, ShopData, ShopItem } from '$frontend/account/shopApi';
import {
  ShopController,
  confirmButton,
  filterShop,
  growthPercent,
  initialShopState,
  itemCardButton,
  quotaChips,
  quotedTerms,
  rankCardButton,
  rankEndText,
  tabCounts,
  type ShopDeps,
  type ShopState
} from './shopPage';

const TOKEN = '76561198000000001.opaque';
const SID = '76561198000000001';

const wallet = (balance: number): Wallet => ({ steamId: SID, balance, lastDailyAt: null, lastClaimAt: null, transactions: [] });
const ranks = (name: string | null): PlayerRanks => ({
  steamId: SID,
  rolesChecked: true,
  hasRank: name !== null,
  primaryRank: name ? { name, color: '#f5c542' } : null,
  ranks: [],
  passes: [],
  shopOffers: []
});

describe('purchase rules', () => {
  const item = (extra: Partial<ShopItem>): ShopItem => ({ id: 'x', category: 'carcass', price: 100, ...extra });
  const BUY = { label: 'ซื้อเก็บเข้าคลัง', disabled: false, dimmed: false };
  const SHORT = { label: 'Points ไม่พอ', disabled: false, dimmed: true };
  const SOLD_OUT = { label: 'หมดโควตาวันนี้', disabled: true, dimmed: false };
  const USED_UP = { label: 'ครบสิทธิ์วันนี้แล้ว', disabled: true, dimmed: false };

  it.each([
    ['balance below the price', item({}), 99, SHORT],
    ['balance equal to the price', item({}), 100, BUY],
    ['balance above the price', item({}), 101, BUY],
    ['stock used up', item({ dailyStockLimit: 5, dailyStockRemaining: 0, dailyPlayerLimit: 2, dailyPlayerRemaining: 2 }), 500, SOLD_OUT],
    ['allowance used up', item({ dailyStockLimit: 5, dailyStockRemaining: 4, dailyPlayerLimit: 2, dailyPlayerRemaining: 0 }), 500, USED_UP],
    ['both used up: the stock wins', item({ dailyStockLimit: 5, dailyStockRemaining: 0, dailyPlayerLimit: 2, dailyPlayerRemaining: 0 }), 500, SOLD_OUT],
    ['limits 0 whatever remains', item({ dailyStockLimit: 0, dailyStockRemaining: -3, dailyPlayerLimit: 0, dailyPlayerRemaining: 0 }), 500, BUY],
    ['missing remainders count as 0', item({ dailyStockLimit: 5 }), 500, SOLD_OUT]
  ])('item card: %s', (_name, it_, balance, expected) => {
    expect(itemCardButton(it_, balance)).toEqual(expected);
  });

  it.each([
    ['permanent rank held', { price: 10, isPermanent: true }, 9999, { label: 'มียศถาวรแล้ว', disabled: true, dimmed: false }],
    ['rank with an end held still sells', { price: 300, owned: true, expiresAt: '2027-01-01T00:00:00Z' }, 300, BUY],
    ['balance 900, offer 1,000', { price: 1000 }, 900, SHORT]
  ])('rank card: %s', (_name, offer, balance, expected) => {
    expect(rankCardButton(offer as RankShopOffer, balance)).toEqual(expected);
  });

  it.each([
    ['affordable', { buying: false, quoting: false, balance: 1000, price: 1000 }, { label: 'ยืนยันซื้อเข้าคลัง (1,000 Points)', disabled: false }],
    ['not affordable', { buying: false, quoting: false, balance: 900, price: 1000 }, { label: 'Points ไม่เพียงพอ', disabled: true }],
    ['while quoting', { buying: false, quoting: true, balance: 1000, price: 10 }, { label: 'ยืนยันซื้อเข้าคลัง (10 Points)', disabled: true }],
    ['while buying', { buying: true, quoting: false, balance: 1000, price: 10 }, { label: 'กำลังซื้อเข้าคลัง...', disabled: true }]
  ])('confirm button: %s', (_name, input, expected) => {
    expect(confirmButton(input)).toEqual(expected);
  });

  it('a quote below the list price is the price the confirmation checks; a quote without days keeps the offer\'s', () => {
    const offer: RankShopOffer = { id: 'vip', price: 1000, days: 30 };
    const terms = quotedTerms(offer, { price: 800 });
    expect(terms).toEqual({ price: 800, days: 30 });
    expect(confirmButton({ buying: false, quoting: false, balance: 900, price: terms.price }).disabled).toBe(false);
    expect(quotedTerms(offer, null)).toEqual({ price: 1000, days: 30 });
  });

  it('quota chips: low at 3 left, out when used up, none for limit 0', () => {
    expect(quotaChips({ dailyStockLimit: 50, dailyStockRemaining: 3, dailyPlayerLimit: 2, dailyPlayerRemaining: 0 })).toEqual([
      { text: '📦 รวมเซิร์ฟเหลือ 3/50 วันนี้', state: 'low' },
      { text: '👤 สิทธิ์ของคุณ 0/2 วันนี้', state: 'out' }
    ]);
    expect(quotaChips({ dailyStockLimit: 50, dailyStockRemaining: 0 })).toEqual([{ text: '📦 รวมเซิร์ฟเหลือ 0/50 วันนี้', state: 'out' }]);
    expect(quotaChips({ dailyStockLimit: 50, dailyStockRemaining: 4 })[0]!.state).toBe('');
    expect(quotaChips({ dailyStockLimit: 0, dailyStockRemaining: 9 })).toEqual([]);
  });

  it.each([
    [0.5, 50],
    [undefined, 100],
    [0, 100],
    [0.823, 82]
  ])('growth %s shows %s%%', (growth, pct) => {
    expect(growthPercent(growth)).toBe(pct);
  });
});

describe('tabs and search', () => {
  const lists = {
    rankOffers: [{ id: 'r1', name: 'VIP Rex' }, { id: 'r2', name: 'Legend' }],
    carcassItems: [{ id: 'c1', title: 'ซากใหญ่', summary: '', species: 'Tyrannosaurus' }],
    plantItems: [
      { id: 'p1', title: 'Rex fruit', plantKey: 'fruit' },
      { id: 'p2', title: 'เห็ด', plantKey: 'mushroom', dietHint: 'REX food' },
      { id: 'p3', title: 'เบอร์รี่', plantKey: 'berry' }
    ]
  };
  const ids = (l: ReturnType<typeof filterShop>) => [...l.rankOffers, ...l.carcassItems, ...l.plantItems].map((x) => x.id);

  it('the search "rex" under the plant tab keeps only matching plants; the counts stay unfiltered', () => {
    expect(ids(filterShop(lists, 'plant', '  Rex '))).toEqual(['p1', 'p2']);
    expect(ids(filterShop(lists, 'all', 'rex'))).toEqual(['r1', 'p1', 'p2']);
    expect(ids(filterShop(lists, 'carcass', 'tyranno'))).toEqual(['c1']);
    expect(ids(filterShop(lists, 'rank', ''))).toEqual(['r1', 'r2']);
    expect(tabCounts(lists)).toEqual({ all: 6, rank: 2, carcass: 1, plant: 3 });
  });
});

describe('rank end text', () => {
  it.each([
    [null, 'ถาวร'],
    [undefined, 'ถาวร'],
    ['soon', 'ตามกำหนดเวลา'],
    ['2026-03-08T13:05:00Z', '8 มี.ค. 2569 เวลา 20:05 น.']
  ])('%s gives %s', (value, expected) => {
    expect(rankEndText(value, 'Asia/Bangkok')).toBe(expected);
  });
});

// ---------------------------------------------------------------------------------------------
// Loads and purchases with answers in a chosen order

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function shopData(balance: number, stock: number): ShopData {
  return {
    steamId: SID,
    wallet: wallet(balance),
    playerRanks: ranks('VIP Gold'),
    discordLinked: true,
    discordUsername: null,
    inventoryTotalPieces: 0,
    liveDino: { online: false, hasDino: false, species: null, growthPct: null },
    plantSpawnerReady: true,
    rankOffers: [{ id: 'vip', name: 'VIP', price: 300, days: 30 }],
    carcassItems: [{ id: 'c1', category: 'carcass', price: 80, dailyStockLimit: 20, dailyStockRemaining: stock }],
    plantItems: []
  };
}

function setup(token = TOKEN) {
  const fetches: Array<{ refresh: boolean; answer: ReturnType<typeof deferred<ApiResult<ShopData>>> }> = [];
  const quotes: Array<ReturnType<typeof deferred<QuoteResult>>> = [];
  const buys: Array<ReturnType<typeof deferred<BuyResult>>> = [];
  const deps: ShopDeps = {
    fetchShop: vi.fn((_t, refresh) => {
      const answer = deferred<ApiResult<ShopData>>();
      fetches.push({ refresh, answer });
      return answer.promise;
    }),
    quoteRankOffer: vi.fn(() => {
      const answer = deferred<QuoteResult>();
      quotes.push(answer);
      return answer.promise;
    }),
    buyShopItem: vi.fn(() => {
      const answer = deferred<BuyResult>();
      buys.push(answer);
      return answer.promise;
    })
  };
  const reported: Array<[number | undefined, string | undefined]> = [];
  const state: ShopState = initialShopState();
  const shop = new ShopController(state, deps, {
    token: () => token,
    wallet: () => wallet(50),
    playerRanks: () => null,
    discordLink: () => null,
    onAccountUpdated: (w, r) => reported.push([w?.balance, r?.primaryRank?.name])
  });
  return { shop, state, deps, fetches, quotes, buys, reported };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const okShop = (balance: number, stock: number): ApiResult<ShopData> => ({ ok: true, data: shopData(balance, stock) });
const bought = (balance: number, playerRanks: Json | null = null): BuyResult => ({
  ok: true,
  message: 'ซื้อแล้ว',
  wallet: { balance },
  playerRanks,
  cooldownRemainingSec: 0,
  ownedQty: 1,
  inventoryTotalPieces: 3
});

afterEach(() => {
  vi.useRealTimers();
});

describe('loads', () => {
  it('without a token only the first load ends', async () => {
    const { shop, state, deps } = setup('');
    await shop.loadShop(false);
    expect(state.initialLoading).toBe(false);
    expect(deps.fetchShop).not.toHaveBeenCalled();
  });

  it('only the newest load applies when an older one answers last', async () => {
    const { shop, state, fetches, reported } = setup();
    const older = shop.loadShop(false);
    const newer = shop.loadShop(true);
    expect(state.refreshing).toBe(true);
    fetches[1]!.answer.resolve(okShop(700, 9));
    await newer;
    fetches[0]!.answer.resolve(okShop(999, 20));
    await older;
    expect(state.wallet?.balance).toBe(700);
    expect(state.carcassItems[0]!.dailyStockRemaining).toBe(9);
    expect(reported).toEqual([[700, 'VIP Gold']]);
    expect(state.refreshing).toBe(false);
    expect(state.initialLoading).toBe(false);
  });

  it('a purchase answer drops the load that started before it, and the shown balance stays the bought one', async () => {
    const { shop, state, fetches, buys, reported } = setup();
    state.carcassItems = shopData(500, 5).carcassItems;
    const stale = shop.loadShop(false); // started before the purchase, answers after it
    shop.openItemConfirm(state.carcassItems[0]!);
    const buying = shop.confirmPurchase();
    buys[0]!.resolve(bought(420));
    await buying;
    expect(fetches).toHaveLength(2); // the stale one and the reload with refresh
    expect(fetches[1]!.refresh).toBe(true);
    fetches[0]!.answer.resolve(okShop(500, 5));
    await stale;
    expect(state.wallet?.balance).toBe(420);
    expect(reported).toEqual([[420, undefined]]);
    fetches[1]!.answer.resolve(okShop(420, 4));
    await flush();
    expect(state.carcassItems[0]!.dailyStockRemaining).toBe(4);
    expect(state.feedback).toBe('ซื้อแล้ว');
    expect(state.itemTarget).toBeNull();
  });

  it('the timed poll skips while a load runs, a confirmation is open or a purchase runs', async () => {
    vi.useFakeTimers();
    const { shop, state, fetches } = setup();
    shop.start();
    expect(fetches).toHaveLength(1);
    vi.advanceTimersByTime(18_000);
    expect(fetches).toHaveLength(1); // the first load still runs
    fetches[0]!.answer.resolve(okShop(500, 5));
    await vi.advanceTimersByTimeAsync(18_000);
    expect(fetches).toHaveLength(2);
    fetches[1]!.answer.resolve(okShop(500, 5));
    await vi.advanceTimersByTimeAsync(0);
    shop.openItemConfirm(state.carcassItems[0]!);
    await vi.advanceTimersByTimeAsync(36_000);
    expect(fetches).toHaveLength(2);
    shop.closeConfirmation();
    await vi.advanceTimersByTimeAsync(18_000);
    expect(fetches).toHaveLength(3);
    shop.dispose();
  });
});

describe('quotes and purchases', () => {
  it('a quote for a confirmation that was closed or replaced is dropped', async () => {
    const { shop, state, quotes } = setup();
    const a = { id: 'a', price: 1000 };
    const b = { id: 'b', price: 500 };
    const first = shop.openRankQuote(a);
    const second = shop.openRankQuote(b);
    quotes[1]!.resolve({ ok: true, quote: { price: 400 } });
    await second;
    quotes[0]!.resolve({ ok: true, quote: { price: 1 } });
    await first;
    expect(state.quote).toEqual({ price: 400 });
    expect(state.quoting).toBe(false);

    const third = shop.openRankQuote(a);
    shop.closeConfirmation();
    quotes[2]!.resolve({ ok: false, error: 'ไม่สามารถตรวจสอบราคายศได้ชั่วคราว' });
    await third;
    expect(state.quoteError).toBe('');
    expect(state.rankTarget).toBeNull();
  });

  it('a failed quote leaves the offer\'s own price and the purchase possible', async () => {
    const { shop, state, quotes } = setup();
    const opening = shop.openRankQuote({ id: 'a', price: 40 });
    expect(state.quoting).toBe(true);
    quotes[0]!.resolve({ ok: false, error: 'ไม่สามารถตรวจสอบราคายศได้ชั่วคราว' });
    await opening;
    expect(state.quoteError).toBe('ไม่สามารถตรวจสอบราคายศได้ชั่วคราว');
    const terms = quotedTerms(state.rankTarget!, state.quote);
    expect(confirmButton({ buying: false, quoting: state.quoting, balance: shop.balance, price: terms.price }).disabled).toBe(false);
  });

  it('a refused purchase keeps the dialog open, shows the error and reports the refunded wallet', async () => {
    const { shop, state, buys, fetches, reported } = setup();
    state.playerRanks = ranks('VIP Gold');
    const stale = shop.loadShop(false); // started before the refusal, answers after it
    shop.openItemConfirm({ id: 'c1', category: 'carcass', price: 80 });
    const buying = shop.confirmPurchase();
    shop.closeConfirmation(); // ignored while buying
    expect(state.itemTarget).not.toBeNull();
    buys[0]!.resolve({ ok: false, error: 'สินค้าหมดสต็อกวันนี้', refunded: true, wallet: { balance: 120 } });
    await buying;
    expect(state.itemTarget).not.toBeNull();
    expect(state.buyError).toBe('สินค้าหมดสต็อกวันนี้');
    expect(state.wallet?.balance).toBe(120);
    expect(reported).toEqual([[120, 'VIP Gold']]);
    expect(state.buying).toBe(false);
    fetches[0]!.answer.resolve(okShop(200, 5));
    await stale;
    expect(state.wallet?.balance).toBe(120);
    expect(reported).toHaveLength(1);
    expect(fetches).toHaveLength(1);
  });

  it('a rank purchase takes the new ranks, closes, and waits for the reload before buying ends', async () => {
    const { shop, state, buys, fetches, reported } = setup();
    void shop.openRankQuote({ id: 'vip', price: 300 });
    const buying = shop.confirmPurchase();
    buys[0]!.resolve(bought(950, { ...ranks('VIP') }));
    await flush();
    expect(state.rankTarget).toBeNull();
    expect(state.buying).toBe(true);
    expect(reported).toEqual([[950, 'VIP']]);
    fetches[0]!.answer.resolve(okShop(950, 5));
    await buying;
    expect(state.buying).toBe(false);
    expect(fetches[0]!.refresh).toBe(true);
  });

  it('the banner hides 6,500 ms after the last message', () => {
    vi.useFakeTimers();
    const { shop, state } = setup();
    shop.showBanner('one');
    vi.advanceTimersByTime(6_000);
    shop.showBanner('two');
    vi.advanceTimersByTime(6_000);
    expect(state.feedback).toBe('two');
    vi.advanceTimersByTime(500);
    expect(state.feedback).toBe('');
  });
});
