// @vitest-environment jsdom
// The request convention every read follows, shown through the reads that build on the core.
import { describe, expect, it } from 'vitest';
import { fetchNews, fetchRanks, fetchServerStatus, fetchWallet } from './accountApi';
import { BASE, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import { fetchGarage } from './garageApi';
import { fetchShop } from './shopApi';
import { fetchSkinState } from './skinApi';
import { fetchTopup } from './topupApi';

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
