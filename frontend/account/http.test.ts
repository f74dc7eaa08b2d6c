// @vitest-environment jsdom
// The request convention every read follows, shown through the reads that build on the core.
import { describe, expect, it, vi } from 'vitest';
import { fetchLiveMe } from '$frontend/overlay/overlayData';
import { fetchNews, fetchParty, fetchRanks, fetchServerStatus, fetchWallet } from './accountApi';
import { BASE, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { fetchCommandStatus, fetchKillfeed, fetchLeaderboard, fetchMyBugReports, fetchMyDino, runGameCommand, setPartyPrivacy } from './gameApi';
import { PAGE_READ_LIMIT_MS, POLL_READ_LIMIT_MS } from './http';
import { cancelGarageAction, fetchGarage, parkDino, useInventoryItem } from './garageApi';
import { buyShopItem, fetchShop } from './shopApi';
import { fetchSkinState, sendSkinAction, type SkinActionRequest } from './skinApi';
import { fetchTopup, redeemTrueWalletVoucher } from './topupApi';

const EXPIRED = { ok: false, unauthorized: true, error: 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่' };

isolateEachTest();

describe('account reads share the request convention', () => {
  it('sends the bearer header with no-store and appends refresh=1 when forced', async () => {
    const { calls } = fakeFetch({ body: { balance: 5 } });
    await fetchWallet(TOKEN, true, BASE);
    await fetchRanks(TOKEN, false, BASE);
    expect(calls.map((c) => c.url)).toEqual([`${BASE}/v1/wallet?refresh=1`, `${BASE}/v1/ranks`]);
    expect(calls[0]).toMatchObject({ method: 'GET', cache: 'no-store', headers: { authorization: `Bearer ${TOKEN}` } });
  });

  it('sends no credential on the unauthenticated reads', async () => {
    const { calls } = fakeFetch({ body: { items: [] } });
    await fetchNews(BASE);
    await fetchServerStatus(BASE);
    expect(calls.every((c) => c.headers.authorization === undefined && c.cache === 'no-store')).toBe(true);
  });
});

describe('reads with fixed texts', () => {
  it.each([
    ['skin', fetchSkinState, '/v1/skin', 'ดึงข้อมูลระบบสกินไม่สำเร็จ (HTTP 500)', 'เชื่อมต่อเซิร์ฟเวอร์ระบบสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', false],
    ['shop', fetchShop, '/v1/shop', 'ดึงข้อมูลร้านค้าไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์ร้านค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true],
    ['garage', fetchGarage, '/v1/garage', 'ดึงข้อมูลคลังไดโนเสาร์ไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์คลังไดโนเสาร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true],
    ['topup', fetchTopup, '/v1/topup', 'ดึงข้อมูลระบบเติม Points ไม่สำเร็จ', 'เชื่อมต่อเซิร์ฟเวอร์ระบบเติม Points ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', true]
  ])('%s: path, refresh, failure, network and 401', async (_name, call, path, failText, networkText, tests401) => {
    const { calls } = fakeFetch({ status: 500, raw: '<html>' }, { status: 500, body: { error: 'E', code: 'C' } }, 'network', { status: 401, body: {} });
    const flag = tests401 ? { unauthorized: false } : {};
    expect(await call(TOKEN, true, BASE)).toEqual({ ok: false, error: failText, ...flag });
    expect(await call(TOKEN, false, BASE)).toEqual({ ok: false, error: 'E', code: 'C', ...flag });
    expect(await call(TOKEN, false, BASE)).toEqual({ ok: false, error: networkText, ...flag });
    const r401 = await call(TOKEN, false, BASE);
    if (tests401) expect(r401).toEqual(EXPIRED);
    else expect(r401).toMatchObject({ ok: false, error: 'ดึงข้อมูลระบบสกินไม่สำเร็จ (HTTP 401)' });
    expect(calls.map((c) => c.url.slice(BASE.length))).toEqual([`${path}?refresh=1`, path, path, path]);
    expect(calls[0]).toMatchObject({ cache: 'no-store', headers: { authorization: `Bearer ${TOKEN}` } });
  });
});

describe('a 2xx answer whose body is no JSON object (a proxy or sign-in portal page) is never success', () => {
  it.each([
    ['skin state', () => fetchSkinState(TOKEN, false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์ระบบสกินไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['shop', () => fetchShop(TOKEN, false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์ร้านค้าไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['garage', () => fetchGarage(TOKEN, false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์คลังไดโนเสาร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['top-up', () => fetchTopup(TOKEN, false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์ระบบเติม Points ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['leaderboard', () => fetchLeaderboard(TOKEN, '', false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์จัดอันดับไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['my dino', () => fetchMyDino(TOKEN, false, BASE), 'เชื่อมต่อเซิร์ฟเวอร์เพื่อดึงข้อมูลไดโนของฉันไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['bug list', () => fetchMyBugReports(TOKEN, BASE), 'เชื่อมต่อเซิร์ฟเวอร์เพื่อโหลดรายการแจ้งบัคไม่สำเร็จ'],
    ['party privacy', () => setPartyPrivacy(TOKEN, true, BASE), 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง'],
    ['voucher', () => redeemTrueWalletVoucher(TOKEN, 'https://gift.truemoney.com/campaign/?v=x', BASE), 'เชื่อมต่อเซิร์ฟเวอร์เพื่อตรวจสอบซองของขวัญไม่สำเร็จ กรุณาลองใหม่'],
    ['purchase', () => buyShopItem(TOKEN, { category: 'rank', offerId: 'vip' }, BASE), 'สั่งซื้อไม่สำเร็จ (HTTP 200)'],
    ['item use', () => useInventoryItem(TOKEN, 'stack', BASE), 'ใช้งานไอเทมไม่สำเร็จ (HTTP 200)'],
    ['park', () => parkDino(TOKEN, BASE), 'เก็บไดโนเสาร์เข้าคลังไม่สำเร็จ (HTTP 200)'],
    ['cancel', () => cancelGarageAction(TOKEN, BASE), 'ยกเลิกรายการไม่สำเร็จ (HTTP 200)'],
    ['skin action', () => sendSkinAction(TOKEN, { op: 'apply', pattern: 0, palette: {} as SkinActionRequest['palette'] }, BASE), 'ใช้สกินไม่สำเร็จ (HTTP 200)'],
    ['game command', () => runGameCommand(TOKEN, '!kill', BASE), 'ส่งคำสั่ง !kill ไม่สำเร็จ']
  ])('%s', async (_name, call, error) => {
    for (const raw of ['<html><body>Sign in to the Wi-Fi</body></html>', '', '[1]']) {
      fakeFetch({ status: 200, raw });
      expect(await call()).toMatchObject({ ok: false, error });
    }
  });
});

describe('a server that takes a request and never answers', () => {
  /** A fetch whose answer never comes; only its abort ends it. */
  function hangingFetch() {
    vi.stubGlobal(
      'fetch',
      vi.fn((_url: string, init: RequestInit = {}) => new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))))
    );
  }

  it.each([
    ['a page load (wallet)', () => fetchWallet(TOKEN, false, BASE), PAGE_READ_LIMIT_MS, expect.objectContaining({ ok: false, error: expect.stringContaining('ไม่สำเร็จ') })],
    ['bug reports', () => fetchMyBugReports(TOKEN, BASE), PAGE_READ_LIMIT_MS, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อโหลดรายการแจ้งบัคไม่สำเร็จ' }],
    ['the party poll', () => fetchParty(TOKEN, false, BASE, POLL_READ_LIMIT_MS), POLL_READ_LIMIT_MS, expect.objectContaining({ ok: false, error: expect.stringContaining('ปาร์ตี้') })],
    ['the dino poll', () => fetchMyDino(TOKEN, false, BASE, POLL_READ_LIMIT_MS), POLL_READ_LIMIT_MS, { ok: false, error: expect.stringContaining('ไดโน') }],
    ['the kill feed', () => fetchKillfeed(TOKEN, {}, BASE), POLL_READ_LIMIT_MS, { ok: false, error: 'network_error' }],
    ['the command status', () => fetchCommandStatus(TOKEN, BASE), POLL_READ_LIMIT_MS, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์คำสั่งไม่สำเร็จ' }],
    ['the live position', () => fetchLiveMe(TOKEN, BASE), POLL_READ_LIMIT_MS, undefined]
  ])('%s fails as without an answer once its time limit has passed', async (_, read, limitMs, failed) => {
    vi.useFakeTimers();
    hangingFetch();
    let answer: unknown = 'waiting';
    void (read() as Promise<unknown>).then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(limitMs - 1);
    expect(answer).toBe('waiting');
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toEqual(failed);
  });

  it('a purchase keeps waiting for its answer', async () => {
    vi.useFakeTimers();
    hangingFetch();
    let answer: unknown = 'waiting';
    void buyShopItem(TOKEN, { category: 'rank', offerId: 'vip' }, BASE).then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(10 * PAGE_READ_LIMIT_MS);
    expect(answer).toBe('waiting');
  });
});
