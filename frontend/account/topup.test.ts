import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult, Wallet } from './types';
import type { TopupData, VoucherRedeemResult } from './topupApi';
import {
  TopupController,
  VOUCHER_LINK_FORM,
  VOUCHER_LINK_PATTERN,
  formatThaiDateTime,
  initialTopupState,
  methodBadge,
  rateFigure,
  voucherEnabled,
  voucherLinkPattern,
  type TopupDeps
} from './topup';

const TOKEN = '76561198000000001.opaque';
const SID = '76561198000000001';
const CODE8 = 'Ab3_-x9Z';

describe('VOUCHER_LINK_PATTERN', () => {
  it.each([
    ['no scheme, 8 characters', `gift.truemoney.com/campaign/?v=${CODE8}`, true],
    ['https, no "/" before "?"', `https://gift.truemoney.com/campaign?v=${CODE8}`, true],
    ['7 characters after "v="', 'https://gift.truemoney.com/campaign/?v=Ab3_-x9', false],
    ['a "." after 8 characters', `https://gift.truemoney.com/campaign/?v=${CODE8}.rest`, true],
    ['a "." inside the first 8', 'https://gift.truemoney.com/campaign/?v=Ab3.-x9Zq', false],
    ['other keys before "v="', `https://gift.truemoney.com/campaign/?lang=th&v=${CODE8}`, true],
    ['inside longer text', `ซองของฉัน: https://gift.truemoney.com/campaign/?v=${CODE8} ขอบคุณ`, true],
    ['upper case', `HTTPS://GIFT.TRUEMONEY.COM/CAMPAIGN/?V=${CODE8}`, true],
    ['look-alike host', `https://gift.truemoney.com.evil.example/campaign/?v=${CODE8}`, false],
    ['another host', `https://gift-truemoney.com/campaign/?v=${CODE8}`, false],
    ['a letter in place of the host\'s dot', `https://giftxtruemoney.com/campaign/?v=${CODE8}`, false],
    ['a quote before "v="', `https://gift.truemoney.com/campaign/?x="&v=${CODE8}`, false],
    ['a single quote before "v="', `https://gift.truemoney.com/campaign/?x='&v=${CODE8}`, false],
    ['an angle bracket before "v="', `https://gift.truemoney.com/campaign/?<b>v=${CODE8}`, false],
    ['white space before "v="', `https://gift.truemoney.com/campaign/? v=${CODE8}`, false],
    ['no "?"', `https://gift.truemoney.com/campaign/v=${CODE8}`, false]
  ])('%s', (_name, link, valid) => {
    expect(VOUCHER_LINK_PATTERN.test(link)).toBe(valid);
  });

  it('takes every character of another gift host literally', () => {
    const pattern = voucherLinkPattern('gift.example+test.com');
    expect(pattern.test(`gift.example+test.com/campaign/?v=${CODE8}`)).toBe(true);
    expect(pattern.test(`gift.exampleetest.com/campaign/?v=${CODE8}`)).toBe(false);
    expect(VOUCHER_LINK_FORM).toBe('https://gift.truemoney.com/campaign/?v=...');
  });
});

describe('page values', () => {
  it.each([
    [0, 1],
    ['5', 1],
    [undefined, 1],
    [Number.NaN, 1],
    [2.5, 2.5],
    [-1, -1]
  ])('rate figure %s is %s', (value, expected) => {
    expect(rateFigure(value)).toBe(expected);
  });

  it.each([
    ['', '-'],
    [null, '-'],
    ['not a date', 'not a date'],
    ['2026-03-08T13:05:00Z', '8 มี.ค. 2569 • 20:05 น.']
  ])('formatThaiDateTime(%s) in Bangkok', (value, expected) => {
    expect(formatThaiDateTime(value, 'Asia/Bangkok')).toBe(expected);
  });

  it('the voucher form: the service switch, the method switch, a list without the method', () => {
    const on = [{ id: 'truewallet_voucher', enabled: true }];
    expect(voucherEnabled(true, on)).toBe(true);
    expect(voucherEnabled(false, on)).toBe(false);
    expect(voucherEnabled(true, [{ id: 'truewallet_voucher', enabled: false }])).toBe(false);
    expect(voucherEnabled(true, [{ id: 'promptpay_qr', enabled: false }])).toBe(true);
  });

  it('method badges', () => {
    expect(methodBadge({ comingSoon: true, enabled: true, badge: 'x' })).toBe('เร็วๆ นี้');
    expect(methodBadge({ enabled: true, badge: 'รับ Points ทันที' })).toBe('รับ Points ทันที');
    expect(methodBadge({ enabled: false, badge: 'รับ Points ทันที' })).toBe('ปิดปรับปรุง');
  });
});

// ---------------------------------------------------------------------------------------------

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const wallet = (balance: number): Wallet => ({ steamId: SID, balance, lastDailyAt: null, lastClaimAt: null, transactions: [] });

function topupData(balance: number, extra: Partial<TopupData> = {}): TopupData {
  return {
    steamId: SID,
    enabled: true,
    methods: [],
    rate: { pointsPerBaht: 0, minBaht: 0 },
    wallet: wallet(balance),
    summary: { totalBaht: 0, totalPoints: 0, successCount: 1, pendingCount: 0 },
    history: [{ orderId: `old-${balance}` }],
    updatedAt: 0,
    ...extra
  };
}

function setup(clipboard: string | null = null, copies = true) {
  const fetches: Array<ReturnType<typeof deferred<ApiResult<TopupData>>>> = [];
  const redeems: Array<{ link: string; answer: ReturnType<typeof deferred<VoucherRedeemResult>> }> = [];
  const deps: TopupDeps = {
    fetchTopup: vi.fn(() => {
      const answer = deferred<ApiResult<TopupData>>();
      fetches.push(answer);
      return answer.promise;
    }),
    redeemTrueWalletVoucher: vi.fn((_t, link) => {
      const answer = deferred<VoucherRedeemResult>();
      redeems.push({ link, answer });
      return answer.promise;
    }),
    readClipboardText: vi.fn(async () => clipboard),
    writeClipboardText: vi.fn(async () => copies)
  };
  const reported: number[] = [];
  const state = initialTopupState();
  const topup = new TopupController(state, deps, {
    token: () => TOKEN,
    playerRanks: () => null,
    onAccountUpdated: (w) => reported.push(w.balance)
  });
  return { topup, state, deps, fetches, redeems, reported };
}

const LINK = `https://gift.truemoney.com/campaign/?v=${CODE8}`;
const credited = (balance: number, extra: Partial<Extract<VoucherRedeemResult, { ok: true }>> = {}): VoucherRedeemResult => ({
  ok: true,
  pendingCredit: false,
  message: 'เติม Points สำเร็จแล้ว!',
  amountBaht: 100,
  pointsAdded: 1500,
  order: { orderId: 'TW-1' },
  wallet: { balance },
  summary: { successCount: 2 },
  history: [{ orderId: 'TW-1' }],
  ...extra
});

afterEach(() => {
  vi.useRealTimers();
});

describe('loads and redemptions', () => {
  it('a load takes the defaults for rate 0, keeps the built-in methods for an empty list, and reports the wallet', async () => {
    const { topup, state, fetches, reported } = setup();
    const loading = topup.loadTopup(false);
    fetches[0]!.resolve({ ok: true, data: topupData(300) });
    await loading;
    expect(state).toMatchObject({ loading: false, pointsPerBaht: 1, minBaht: 1, methods: initialTopupState().methods });
    expect(reported).toEqual([300]);
  });

  it('a redemption answer drops the load that started before it', async () => {
    const { topup, state, fetches, redeems, reported } = setup();
    const stale = topup.loadTopup(true);
    state.voucherUrl = `  ${LINK}  `;
    const redeeming = topup.redeemVoucher();
    expect(redeems[0]!.link).toBe(LINK);
    redeems[0]!.answer.resolve(credited(1800));
    await redeeming;
    fetches[0]!.resolve({ ok: true, data: topupData(300) });
    await stale;
    expect(state.wallet?.balance).toBe(1800);
    expect(state.history).toEqual([{ orderId: 'TW-1' }]);
    expect(state.summary.successCount).toBe(2);
    expect(reported).toEqual([1800]);
    expect(state.refreshing).toBe(false);
    expect(state.voucherUrl).toBe('');
    expect(state.result).toEqual({ ok: true, title: 'เติมเงินสำเร็จ +1,500 Points!', detail: 'เติม Points สำเร็จแล้ว!', orderId: 'TW-1' });
  });

  it('a load whose answer has no wallet keeps the last one and reports none', async () => {
    const { topup, state, fetches, reported } = setup();
    const first = topup.loadTopup(false);
    fetches[0]!.resolve({ ok: true, data: topupData(300) });
    await first;
    const second = topup.loadTopup(true);
    fetches[1]!.resolve({ ok: true, data: topupData(0, { wallet: null, history: [] }) });
    await second;
    expect(state.wallet?.balance).toBe(300);
    expect(state.history).toEqual([]);
    expect(reported).toEqual([300]);
  });

  it('of two overlapping loads only the newest applies', async () => {
    const { topup, state, fetches, reported } = setup();
    const first = topup.loadTopup(false);
    const second = topup.loadTopup(true);
    fetches[1]!.resolve({ ok: true, data: topupData(900) });
    await second;
    fetches[0]!.resolve({ ok: true, data: topupData(100) });
    await first;
    expect(state.wallet?.balance).toBe(900);
    expect(reported).toEqual([900]);
  });

  it('pending credit: the title names the baht and the points', async () => {
    const { topup, state, redeems } = setup();
    state.voucherUrl = LINK;
    const redeeming = topup.redeemVoucher();
    redeems[0]!.answer.resolve(credited(0, { pendingCredit: true, pointsAdded: 100, wallet: null }));
    await redeeming;
    expect(state.result?.title).toBe('รับยอดซอง 100 บาทแล้ว • กำลังซิงค์ +100 Points');
  });

  it('an empty field and an invalid link send nothing; a refused voucher keeps the link', async () => {
    const { topup, state, deps, redeems } = setup();
    await topup.redeemVoucher();
    expect(state.result).toEqual({ ok: false, title: 'กรุณาวางลิงก์ซองของขวัญ TrueMoney Wallet', detail: `รูปแบบลิงก์ต้องเป็น ${VOUCHER_LINK_FORM}` });
    state.voucherUrl = 'https://gift.truemoney.com/campaign/?v=short';
    await topup.redeemVoucher();
    expect(state.result?.title).toBe('รูปแบบ Voucher URL ไม่ถูกต้อง');
    expect(deps.redeemTrueWalletVoucher).not.toHaveBeenCalled();

    state.voucherUrl = LINK;
    const redeeming = topup.redeemVoucher();
    expect(state.submitting).toBe(true);
    await topup.redeemVoucher(); // ignored while submitting
    expect(redeems).toHaveLength(1);
    redeems[0]!.answer.resolve({ ok: false, error: 'ซองของขวัญนี้ถูกใช้ไปแล้ว', code: 'VOUCHER_USED' });
    await redeeming;
    expect(state.result).toEqual({ ok: false, title: 'เติมเงินด้วย Voucher ไม่สำเร็จ', detail: 'ซองของขวัญนี้ถูกใช้ไปแล้ว' });
    expect(state.voucherUrl).toBe(LINK);
    expect(state.submitting).toBe(false);
  });

  it('a switched-off method sends nothing', async () => {
    const { topup, state, deps } = setup();
    state.methods = [{ id: 'truewallet_voucher', enabled: false }];
    state.voucherUrl = LINK;
    await topup.redeemVoucher();
    expect(deps.redeemTrueWalletVoucher).not.toHaveBeenCalled();
    expect(state.result).toBeNull();
  });
});

describe('clipboard', () => {
  it('paste takes a non-empty trimmed text and clears the result; an empty clipboard changes nothing', async () => {
    const withText = setup(`  ${LINK}\n`);
    withText.state.result = { ok: false, title: 't', detail: 'd' };
    await withText.topup.pasteVoucherLink();
    expect(withText.state.voucherUrl).toBe(LINK);
    expect(withText.state.result).toBeNull();

    const empty = setup('   ');
    empty.state.voucherUrl = 'kept';
    await empty.topup.pasteVoucherLink();
    expect(empty.state.voucherUrl).toBe('kept');
  });

  it('the copied mark lasts 2,200 ms after the last copy, and only when the copy worked', async () => {
    vi.useFakeTimers();
    const { topup, state } = setup();
    await topup.copyOrderId('A');
    await vi.advanceTimersByTimeAsync(2_000);
    await topup.copyOrderId('B');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(state.copiedOrderId).toBe('B');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(state.copiedOrderId).toBe('');

    const failing = setup(null, false);
    await failing.topup.copyOrderId('A');
    expect(failing.state.copiedOrderId).toBe('');
  });
});
