// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { SERVER_HOST } from '$lib/settings';
import { BASE, SID, TOKEN, fakeFetch, isolateEachTest } from './fakeFetch';
import {
  fetchCommandStatus,
  fetchDiscordStatus,
  fetchKillfeed,
  fetchLeaderboard,
  fetchMyBugReports,
  fetchMyDino,
  fetchOverlayPrefs,
  linkDiscord,
  pollDiscordOAuth,
  runGameCommand,
  saveOverlayPrefs,
  setPartyPrivacy,
  startDiscordOAuth,
  submitBugReport,
  unlinkDiscord
} from './gameApi';

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');

isolateEachTest();

describe('Discord', () => {
  const connect = `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จ กรุณาลองใหม่`;

  it('fetchDiscordStatus returns and caches the link, keeping extra fields', async () => {
    const { calls } = fakeFetch({ body: { linked: true, steamId: SID, discordId: '42', discordUsername: 'rex', oauthConfigured: false, extra: 1 } });
    const result = await fetchDiscordStatus(TOKEN, BASE);
    const link = { linked: true, steamId: SID, discordId: '42', discordUsername: 'rex', linkedAt: null, oauthConfigured: false, extra: 1 };
    expect(result).toEqual({ ok: true, data: link });
    expect(stored('zoravin.discord_link')).toEqual(link);
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/discord/status`, cache: 'no-store', headers: { authorization: `Bearer ${TOKEN}` } });
  });

  it.each([
    [{ status: 401, raw: 'x' }, { ok: false, error: 'เซสชัน Steam หมดอายุ กรุณาเข้าสู่ระบบใหม่', unauthorized: true }],
    [{ status: 500, body: {} }, { ok: false, error: 'ตรวจสอบสถานะการเชื่อม Discord ไม่สำเร็จ', unauthorized: false }],
    [{ status: 500, body: { error: 'E', code: 'C' } }, { ok: false, error: 'E', code: 'C', unauthorized: false }],
    [{ status: 200, raw: '<html>' }, { ok: false, error: connect, unauthorized: false }],
    ['network' as const, { ok: false, error: connect, unauthorized: false }]
  ])('fetchDiscordStatus on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await fetchDiscordStatus(TOKEN, BASE)).toEqual(expected);
    expect(localStorage.getItem('zoravin.discord_link')).toBeNull();
  });

  it.each([
    [{ body: { state: 's', url: 'https://discord.test/s' } }, { ok: true, state: 's', url: 'https://discord.test/s' }],
    [{ body: { state: 's' } }, { ok: false, code: 'OAUTH_ERROR', error: 'เริ่มการเชื่อมต่อ Discord OAuth2 ไม่สำเร็จ' }],
    [
      { status: 503, body: { code: 'DISCORD_OAUTH_NOT_CONFIGURED', error: 'ยังไม่ได้ตั้งค่า' } },
      { ok: false, code: 'DISCORD_OAUTH_NOT_CONFIGURED', error: 'ยังไม่ได้ตั้งค่า' }
    ],
    [{ raw: 'nope' }, { ok: false, code: 'NETWORK_ERROR', error: `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จ` }],
    ['network' as const, { ok: false, code: 'NETWORK_ERROR', error: `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จ` }]
  ])('startDiscordOAuth on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await startDiscordOAuth(TOKEN, BASE)).toEqual(expected);
  });

  it('pollDiscordOAuth reads the body first, then ends in expired on 401 and returns the identity', async () => {
    vi.useFakeTimers();
    const { calls } = fakeFetch({ status: 401, raw: 'x' }, { body: { pending: true } }, { body: { discordId: '42' } }, {
      body: { discordId: '42', discordProof: 'proof', discordAvatar: 'https://cdn.test/a.png' }
    });
    const result = pollDiscordOAuth(TOKEN, 's/1', { base: BASE });
    await vi.advanceTimersByTimeAsync(4 * 1500);
    expect(await result).toEqual({ discordId: '42', discordUsername: '42', discordHandle: null, discordAvatar: 'https://cdn.test/a.png', discordProof: 'proof' });
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/discord/oauth/poll?state=s%2F1`, headers: { authorization: `Bearer ${TOKEN}` } });
    expect(localStorage.length).toBe(0);

    for (const status of [401, 404]) {
      fakeFetch({ status, body: {} });
      const ended = pollDiscordOAuth(TOKEN, 's', { base: BASE });
      await vi.advanceTimersByTimeAsync(1500);
      expect(await ended).toBe('expired');
    }
  });

  it('pollDiscordOAuth stops with aborted when the signal aborts mid-request', async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    vi.stubGlobal('fetch', vi.fn(() => (controller.abort(), Promise.reject(new DOMException('aborted', 'AbortError')))));
    const result = pollDiscordOAuth(TOKEN, 's', { base: BASE, signal: controller.signal });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await result).toBe('aborted');
  });

  it('linkDiscord posts the body and caches the link on success', async () => {
    const { calls } = fakeFetch({ body: { ok: true, discordId: '42', discordUsername: 'rex' } });
    const result = await linkDiscord(TOKEN, { code: 'ABCD1234', discordProof: 'p' }, BASE);
    const link = { linked: true, steamId: SID, discordId: '42', discordUsername: 'rex', linkedAt: null };
    expect(result).toEqual({ ok: true, data: link });
    expect(stored('zoravin.discord_link')).toEqual(link);
    expect(calls[0]).toMatchObject({
      method: 'POST',
      body: { code: 'ABCD1234', discordProof: 'p' },
      headers: { authorization: `Bearer ${TOKEN}`, 'content-type': 'application/json' }
    });
  });

  it.each([
    [{ body: { ok: false } }, { ok: false, error: 'ผูกบัญชีไม่สำเร็จ กรุณาตรวจสอบรหัส Code อีกครั้ง' }],
    [{ status: 400, body: { error: 'รหัสหมดอายุ', code: 'CODE_EXPIRED' } }, { ok: false, error: 'รหัสหมดอายุ', code: 'CODE_EXPIRED' }],
    [{ raw: '<html>' }, { ok: false, error: connect }],
    ['network' as const, { ok: false, error: connect }]
  ])('linkDiscord fails on %j and stores nothing', async (reply, expected) => {
    fakeFetch(reply);
    expect(await linkDiscord(TOKEN, { code: 'X' }, BASE)).toEqual(expected);
    expect(localStorage.getItem('zoravin.discord_link')).toBeNull();
  });

  it.each([
    [{ status: 200, body: {} }, { ok: true }],
    [{ status: 404, raw: '' }, { ok: true }],
    [{ status: 500, raw: 'x' }, { ok: false, code: 'HTTP_500', error: 'ยกเลิกการเชื่อม Discord ไม่สำเร็จ' }],
    [{ status: 403, body: { code: 'C', error: 'E' } }, { ok: false, code: 'C', error: 'E' }],
    ['network' as const, { ok: false, code: 'NETWORK_ERROR', error: `เชื่อมต่อ ${SERVER_HOST} ไม่สำเร็จขณะยกเลิกการเชื่อม Discord` }]
  ])('unlinkDiscord on %j', async (reply, expected) => {
    localStorage.setItem('zoravin.discord_link', '{"linked":true,"steamId":"x"}');
    const { calls } = fakeFetch(reply);
    expect(await unlinkDiscord(TOKEN, BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ method: 'DELETE', url: `${BASE}/v1/discord/link`, body: undefined });
    expect(localStorage.getItem('zoravin.discord_link')).not.toBeNull();
  });
});

describe('leaderboard and party privacy', () => {
  it.each([
    ['', false, '/v1/leaderboard'],
    ['  ', false, '/v1/leaderboard'],
    [' Troodon ', true, '/v1/leaderboard?species=Troodon&refresh=1'],
    ['', true, '/v1/leaderboard?refresh=1']
  ])('species "%s" refresh %s requests %s', async (species, refresh, path) => {
    const { calls } = fakeFetch({ body: {} });
    await fetchLeaderboard(TOKEN, species, refresh, BASE);
    expect(calls[0]!.url).toBe(BASE + path);
  });

  it('fills leaderboard defaults and reports failures with the status', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(2_000_000);
    fakeFetch({ body: { speciesList: ['Troodon', 3], entries: [{ rank: 1 }, 'x'], me: 'bad' } }, { status: 502, raw: 'x' }, 'network');
    expect(await fetchLeaderboard(TOKEN, '', false, BASE)).toEqual({
      ok: true,
      data: { species: null, since: null, speciesList: ['Troodon'], totalEntries: 0, me: null, entries: [{ rank: 1 }], updatedAt: 2000 }
    });
    expect(await fetchLeaderboard(TOKEN, '', false, BASE)).toEqual({ ok: false, error: 'ดึงข้อมูลอันดับไม่สำเร็จ (HTTP 502)' });
    expect(await fetchLeaderboard(TOKEN, '', false, BASE)).toEqual({ ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์จัดอันดับไม่สำเร็จ กรุณาลองใหม่อีกครั้ง' });
  });

  it.each([
    [{ body: { showDiscord: false } }, { ok: true, showDiscord: false }],
    [{ body: { showDiscord: 'x' } }, { ok: true, showDiscord: true }],
    [{ body: { ok: false } }, { ok: false, error: 'บันทึกการตั้งค่า Discord ไม่สำเร็จ (HTTP 200)' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง' }]
  ])('setPartyPrivacy on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    expect(await setPartyPrivacy(TOKEN, true, BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ method: 'POST', url: `${BASE}/v1/party/privacy`, body: { showDiscord: true } });
  });
});

describe('fetchMyDino', () => {
  it('type-checks every field and fills missing stats with nulls', async () => {
    const { calls } = fakeFetch({
      body: {
        steamId: SID,
        name: 42,
        foundInServer: true,
        hasDino: 'yes',
        lastSeenAt: 5,
        totalPlaySec: '100',
        species: 'Troodon',
        female: 'f',
        growth: 0.5,
        growthPct: '50',
        vitals: { health: { current: 10, max: 20, pct: 'x' }, blood: 'bad' },
        nutrition: { protein: { value: 1, max: 2, pct: 50 } },
        prime: { required: 5 },
        mutationSlots: [],
        position: { x: 1, y: 2, z: 3, yaw: null },
        walletBalance: 300,
        ban: null,
        updatedAt: 99
      }
    });
    const result = await fetchMyDino(TOKEN, true, BASE);
    const nullVital = { current: null, max: null, pct: null };
    const nullNutrient = { value: null, max: null, pct: null };
    expect(calls[0]!.url).toBe(`${BASE}/v1/dino?refresh=1`);
    expect(result).toEqual({
      ok: true,
      data: {
        steamId: SID,
        name: '',
        foundInServer: true,
        hasDino: false,
        online: false,
        lastSeenAt: null,
        totalPlaySec: 0,
        species: 'Troodon',
        female: null,
        growth: 0.5,
        growthPct: null,
        vitals: {
          health: { current: 10, max: 20, pct: null },
          blood: nullVital,
          stamina: nullVital,
          hunger: nullVital,
          thirst: nullVital,
          oxygen: nullVital
        },
        nutrition: { carb: nullNutrient, protein: { value: 1, max: 2, pct: 50 }, lipid: nullNutrient },
        prime: { required: 5 },
        mutationSlots: null,
        position: { x: 1, y: 2, z: 3, yaw: null },
        walletBalance: 300,
        discord: null,
        ban: null,
        updatedAt: 99
      }
    });
  });

  it.each([
    [{ status: 404, body: { error: 'ไม่พบ', code: 'NO_DINO' } }, { ok: false, error: 'ไม่พบ', code: 'NO_DINO' }],
    [{ status: 500, raw: 'x' }, { ok: false, error: 'ดึงข้อมูลไดโนเสาร์ไม่สำเร็จ (HTTP 500)' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อดึงข้อมูลไดโนของฉันไม่สำเร็จ กรุณาลองใหม่อีกครั้ง' }]
  ])('fails on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await fetchMyDino(TOKEN, false, BASE)).toEqual(expected);
  });
});

describe('kill feed and overlay preferences', () => {
  it.each([
    [{ since: 0 }, '/v1/killfeed'],
    [{ since: 5, limit: 12, mode: 'pvp' }, '/v1/killfeed?since=5&limit=12&mode=pvp'],
    [{ limit: 3 }, '/v1/killfeed?limit=3']
  ])('options %j request %s', async (options, path) => {
    const { calls } = fakeFetch({ body: {} });
    await fetchKillfeed(TOKEN, options, BASE);
    expect(calls[0]!.url).toBe(BASE + path);
  });

  it.each([
    [{ body: { latestSeq: 9, items: [{ seq: 9 }, 1] } }, { ok: true, latestSeq: 9, items: [{ seq: 9 }] }],
    [{ body: {} }, { ok: true, latestSeq: 0, items: [] }],
    [{ status: 503, body: {} }, { ok: false, error: 'HTTP 503' }],
    [{ raw: 'x' }, { ok: false, error: 'network_error' }],
    ['network' as const, { ok: false, error: 'network_error' }]
  ])('fetchKillfeed on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await fetchKillfeed(TOKEN, {}, BASE)).toEqual(expected);
  });

  it.each([
    [{ body: { prefs: { version: 2 } } }, { version: 2 }],
    [{ body: { prefs: [1] } }, null],
    [{ body: {} }, null],
    [{ status: 500, body: { prefs: {} } }, null],
    ['network' as const, null]
  ])('fetchOverlayPrefs on %j', async (reply, expected) => {
    fakeFetch(reply);
    expect(await fetchOverlayPrefs(TOKEN, BASE)).toEqual(expected);
  });

  it('saveOverlayPrefs posts {prefs} and reports the 2xx status only', async () => {
    const { calls } = fakeFetch({ raw: 'not read' }, { status: 500, body: {} }, 'network');
    expect(await saveOverlayPrefs(TOKEN, { version: 2 }, BASE)).toBe(true);
    expect(await saveOverlayPrefs(TOKEN, {}, BASE)).toBe(false);
    expect(await saveOverlayPrefs(TOKEN, {}, BASE)).toBe(false);
    expect(calls[0]).toMatchObject({ method: 'POST', url: `${BASE}/v1/overlay/prefs`, body: { prefs: { version: 2 } } });
  });
});

describe('in-game commands', () => {
  const defaults = { ok: true, hasLiveDino: false, waitSeconds: 10, maxMoveMetres: 5, cooldownSeconds: 15, pending: null, cooldowns: { kill: 0, unstuck: 0 } };

  it.each([
    [{}, defaults],
    [{ cooldowns: { kill: -3 } }, defaults],
    [{ pending: { action: 'eat', remainingSec: 3 } }, defaults],
    [{ pending: { action: 'kill', remainingSec: 'x' } }, defaults],
    [
      { hasLiveDino: true, waitSeconds: 8, pending: { action: 'unstuck', remainingSec: -1 }, cooldowns: { kill: 4, unstuck: '2' } },
      { ...defaults, hasLiveDino: true, waitSeconds: 8, pending: { action: 'unstuck', remainingSec: 0 }, cooldowns: { kill: 4, unstuck: 0 } }
    ]
  ])('fetchCommandStatus builds %j', async (body, data) => {
    fakeFetch({ body });
    expect(await fetchCommandStatus(TOKEN, BASE)).toEqual({ ok: true, data });
  });

  it.each([
    [{ status: 401, body: {} }, 'HTTP 401'],
    [{ raw: 'x' }, 'เชื่อมต่อเซิร์ฟเวอร์คำสั่งไม่สำเร็จ'],
    ['network' as const, 'เชื่อมต่อเซิร์ฟเวอร์คำสั่งไม่สำเร็จ']
  ])('fetchCommandStatus fails on %j', async (reply, error) => {
    fakeFetch(reply);
    expect(await fetchCommandStatus(TOKEN, BASE)).toEqual({ ok: false, error });
  });

  it.each([
    [{ body: {} }, { ok: true, message: 'ส่งคำสั่ง !kill เข้าเกมเรียบร้อยแล้ว', inGameNotice: null, status: null }],
    [
      { body: { message: 'เริ่มนับ', inGameNotice: true, status: { hasLiveDino: true } } },
      { ok: true, message: 'เริ่มนับ', inGameNotice: true, status: { ...defaults, hasLiveDino: true } }
    ],
    [{ status: 429, body: { message: 'รอก่อน', code: 'COOLDOWN', remainingSec: 7 } }, { ok: false, error: 'รอก่อน', code: 'COOLDOWN', remainingSec: 7, status: null }],
    [{ body: { ok: false, error: 'E' } }, { ok: false, error: 'E', status: null }],
    [{ status: 500, raw: 'x' }, { ok: false, error: 'ส่งคำสั่ง !kill ไม่สำเร็จ', status: null }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์ไม่สำเร็จ กรุณาลองใหม่อีกครั้ง', status: null }]
  ])('runGameCommand on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    expect(await runGameCommand(TOKEN, '!kill', BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ method: 'POST', url: `${BASE}/v1/commands/run`, body: { command: '!kill' } });
  });
});

describe('bug reports', () => {
  it('fetchMyBugReports sets no cache option and lists the items', async () => {
    const { calls } = fakeFetch({ body: { items: [{ id: 'b1' }, 'x'] } }, { body: { ok: false } }, 'network');
    expect(await fetchMyBugReports(TOKEN, BASE)).toEqual({ ok: true, items: [{ id: 'b1' }] });
    expect(calls[0]).toMatchObject({ url: `${BASE}/v1/bugs/mine`, cache: undefined, headers: { authorization: `Bearer ${TOKEN}` } });
    expect(await fetchMyBugReports(TOKEN, BASE)).toEqual({ ok: false, error: 'โหลดประวัติการแจ้งบัคไม่สำเร็จ (HTTP 200)' });
    expect(await fetchMyBugReports(TOKEN, BASE)).toEqual({ ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อโหลดรายการแจ้งบัคไม่สำเร็จ' });
  });

  it.each([
    [{ body: { item: { id: 'b1' } } }, { ok: true, message: 'ส่งรายงานแจ้งบัคเรียบร้อยแล้ว', item: { id: 'b1' }, items: [{ id: 'b1' }] }],
    [{ body: { item: { id: 'b2' }, items: [{ id: 'b2' }, { id: 'b1' }], message: 'M' } }, { ok: true, message: 'M', item: { id: 'b2' }, items: [{ id: 'b2' }, { id: 'b1' }] }],
    [{ body: {} }, { ok: false, error: 'ส่งรายงานแจ้งบัคไม่สำเร็จ (HTTP 200)' }],
    [{ status: 413, body: { error: 'ไฟล์ใหญ่เกิน', code: 'TOO_LARGE' } }, { ok: false, error: 'ไฟล์ใหญ่เกิน', code: 'TOO_LARGE' }],
    ['network' as const, { ok: false, error: 'เชื่อมต่อเซิร์ฟเวอร์เพื่อส่งรายงานแจ้งบัคไม่สำเร็จ' }]
  ])('submitBugReport on %j', async (reply, expected) => {
    const { calls } = fakeFetch(reply);
    expect(await submitBugReport(TOKEN, { title: 't' }, BASE)).toEqual(expected);
    expect(calls[0]).toMatchObject({ method: 'POST', url: `${BASE}/v1/bugs`, body: { title: 't' } });
  });
});
