// Integration tests: the launcher's server client against the running stand-in server on the
// fixed port 127.0.0.1:8081. The server is started here and stopped afterwards; each test
// starts from the seed (POST /test/reset), and the tests in this file run one at a time.
import { request } from 'node:http';
import { connect } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as accountApi from '../../frontend/account/accountApi';
import * as game from '../../frontend/account/gameApi';
import * as garageApi from '../../frontend/account/garageApi';
import * as shopApi from '../../frontend/account/shopApi';
import * as signIn from '../../frontend/account/signIn';
import * as skinApi from '../../frontend/account/skinApi';
import * as topupApi from '../../frontend/account/topupApi';
import { loadOverlayConfig, saveOverlayConfig } from '../../frontend/overlay/overlayConfig';
import { startStandIn } from '../../tests/pages/harness.mjs';
import { ACCOUNTS } from './seed.mjs';

const BASE = 'http://127.0.0.1:8081';
let standIn;

async function control(path, body, method = 'POST') {
  const res = await fetch(`${BASE}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...standIn.controlHeaders },
    body: body === undefined ? undefined : JSON.stringify(body)
  });
  return { status: res.status, body: await res.json() };
}

// One request exactly as given (its Host too), on its own connection: { status, text }.
function rawRequest({ port = 8081, method = 'GET', path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The status line the server answers one request line with (the client cannot send such a line).
function statusForRequestLine(port, line) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(`${line}\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`));
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (text += chunk));
    socket.on('end', () => resolve(text.split('\r\n')[0]));
    socket.on('error', reject);
  });
}

// The page tests' lock: the port is shared with them and with other runs of this file.
// Waiting for the lock can take as long as another file's page tests.
beforeAll(async () => {
  standIn = await startStandIn();
}, 900_000);

afterAll(async () => {
  await standIn?.close();
});

beforeEach(async () => {
  expect((await control('/test/reset', {})).status).toBe(200);
});

describe('sign-in', () => {
  it('round trip through the test-control API yields the chosen account', async () => {
    await control('/test/login/next', { account: 'online' });
    const challenge = await signIn.startSteamLogin(BASE);
    expect(challenge.url).toMatch(/^http:\/\/127\.0\.0\.1:8081\//);
    expect(await control('/test/login/complete', { state: challenge.state })).toMatchObject({ status: 200 });
    const result = await signIn.pollSteamLogin(challenge.state, { base: BASE });
    expect(result).toEqual({ token: ACCOUNTS.online.token, steam: ACCOUNTS.online.steamId });
    expect(await accountApi.fetchMe(result.token, BASE)).toMatchObject({ ok: true, steam: ACCOUNTS.online.steamId, online: true, inGameName: 'AlphaTrike' });
    // The state is single use: polling again finds nothing.
    expect(await signIn.pollSteamLogin(challenge.state, { base: BASE })).toBe('expired');
  });

  it('opening the sign-in URL completes the sign-in; an expired state ends the poll', async () => {
    const challenge = await signIn.startSteamLogin(BASE);
    expect((await fetch(challenge.url)).status).toBe(200);
    expect(await signIn.pollSteamLogin(challenge.state, { base: BASE })).toMatchObject({ token: ACCOUNTS.linked.token });

    const stale = await signIn.startSteamLogin(BASE);
    await control('/test/expire', { state: stale.state });
    expect(await signIn.pollSteamLogin(stale.state, { base: BASE })).toBe('expired');
  });
});

describe('account state', () => {
  it('walks party friends on the stand-in clock and reports their direction from the player', async () => {
    const token = ACCOUNTS.online.token;
    await control('/test/clock', { freeze: true });
    const read = async () => {
      const party = await accountApi.fetchParty(token, true, BASE);
      return party.ok ? party.data : null;
    };
    const first = await read();
    expect(first.inGroup).toBe(true);
    expect(first.friends.map((f) => [f.name, f.groupRole, f.online, Boolean(f.dino)])).toEqual([
      ['SwampQueen', 'leader', true, true],
      ['NestGuard', 'admin', true, true],
      ['RaptorRay', 'member', true, true],
      ['HornBreaker', 'member', false, true],
      ['EggSitter', 'member', false, false]
    ]);
    expect(first.friends[3]).toMatchObject({ lastSeenAt: expect.any(String), navigation: null, mapPosition: null });
    expect(await read()).toMatchObject({ friends: first.friends.map((f) => ({ mapPosition: f.mapPosition })) });
    await control('/test/clock', { advanceSec: 15 });
    const later = await read();
    const [a, b] = [first.friends[0], later.friends[0]];
    expect(Math.hypot(b.mapPosition.x - a.mapPosition.x, b.mapPosition.y - a.mapPosition.y)).toBeGreaterThan(5000);
    const me = later.me.mapPosition;
    const nav = b.navigation;
    expect(nav.distanceM).toBeCloseTo(Math.hypot(b.mapPosition.x - me.x, b.mapPosition.y - me.y) / 100, 0);
    expect(nav).toMatchObject({ arrowMode: 'relative', relativeDirection: expect.any(String), compassCode: expect.stringMatching(/^(N|NE|E|SE|S|SW|W|NW)$/), compassDirection: expect.any(String) });
    expect(nav.arrowDeg).toBeCloseTo((((nav.compassBearingDeg - (me.yaw + 90)) % 360) + 360) % 360, 0);

    await control('/test/party', { account: 'online', crowd: 100 });
    expect((await read()).onlineCount).toBe(103);
    await control('/test/account/online', { account: 'online', online: false });
    expect((await read()).friends.every((f) => f.navigation === null)).toBe(true);
  });

  it('answers every account read with the shapes the client reads', async () => {
    const token = ACCOUNTS.online.token;
    expect(await accountApi.fetchServerStatus(BASE)).toMatchObject({ name: expect.any(String), players: expect.any(Number), degraded: false });
    const news = await accountApi.fetchNews(BASE);
    expect(new Set(news.map((n) => n.badge)).size).toBeGreaterThanOrEqual(2);
    expect(news.some((n) => n.linkUrl)).toBe(true);
    expect(news.at(-1).publishedAt).toBeUndefined();
    expect(await accountApi.fetchProfile(token, 'fallback.svg', '', null, BASE)).toMatchObject({ id: ACCOUNTS.online.steamId, name: 'AlphaTrike' });
    const ranks = await accountApi.fetchRanks(token, true, BASE);
    expect(ranks.ok && ranks.data.primaryRank).toMatchObject({ color: expect.any(String), source: expect.any(String), expiresAt: expect.any(String) });
    expect(ranks.ok && ranks.data.shopOffers.map((o) => o.days ?? 0)).toContain(0);
    const party = await accountApi.fetchParty(token, false, BASE);
    expect(party.ok && party.data.friends.filter((f) => f.dino && f.mapPosition).length).toBeGreaterThanOrEqual(2);
    expect(party.ok && party.data.me.mapPosition).toMatchObject({ x: expect.any(Number), y: expect.any(Number) });
    const wallet = await accountApi.fetchWallet(token, false, BASE);
    expect(wallet.ok && wallet.data.transactions.length).toBeGreaterThan(0);
  });

  it('reports a revoked token as unauthorized', async () => {
    const token = ACCOUNTS.online.token;
    expect(await control('/test/token/revoke', { account: 'online' })).toMatchObject({ status: 200 });
    expect(await accountApi.fetchMe(token, BASE)).toEqual({ ok: false, reason: 'unauthorized' });
    expect(await accountApi.fetchWallet(token, false, BASE)).toMatchObject({ ok: false, unauthorized: true });
    expect(await shopApi.fetchShop(token, false, BASE)).toMatchObject({ ok: false, unauthorized: true });
  });

  it('switches an account online and the server degraded', async () => {
    await control('/test/account/online', { account: 'linked', online: true });
    await control('/test/server/degraded', { degraded: true });
    expect(await accountApi.fetchMe(ACCOUNTS.linked.token, BASE)).toMatchObject({ ok: true, online: true, server: { degraded: true } });
  });
});

describe('faults', () => {
  it.each([
    [{ kind: 'status', status: 503 }, { ok: false, error: 'ข้อผิดพลาดจำลอง (HTTP 503)', code: 'HTTP_503' }],
    [{ kind: 'status', status: 404 }, { ok: false, code: 'HTTP_404' }],
    [{ kind: 'not-json' }, { ok: false, error: expect.stringContaining('ไม่สำเร็จขณะดึงยอด Points') }]
  ])('one-shot %j on /v1/wallet fails once', async (fault, expected) => {
    await control('/test/fault', { path: '/v1/wallet', oneShot: true, ...fault });
    expect(await accountApi.fetchWallet(ACCOUNTS.linked.token, false, BASE)).toMatchObject(expected);
    expect(await accountApi.fetchWallet(ACCOUNTS.linked.token, false, BASE)).toMatchObject({ ok: true });
  });

  it('ok:false on HTTP 200 fails a write; a 401 fault reads as unauthorized; faults clear', async () => {
    await control('/test/fault', { path: '/v1/party/privacy', kind: 'ok-false' });
    await control('/test/fault', { path: '/v1/me', kind: 'status', status: 401 });
    expect(await game.setPartyPrivacy(ACCOUNTS.linked.token, false, BASE)).toMatchObject({ ok: false, error: 'ข้อผิดพลาดจำลองจากเซิร์ฟเวอร์' });
    expect(await accountApi.fetchMe(ACCOUNTS.linked.token, BASE)).toEqual({ ok: false, reason: 'unauthorized' });
    await control('/test/fault', undefined, 'DELETE');
    expect(await game.setPartyPrivacy(ACCOUNTS.linked.token, false, BASE)).toEqual({ ok: true, showDiscord: false });
  });
});

describe('Discord linking', () => {
  it('links through OAuth and a bot code for the same Discord id, single use', async () => {
    const token = ACCOUNTS.unlinked.token;
    expect(await game.fetchDiscordStatus(token, BASE)).toMatchObject({ ok: true, data: { linked: false, oauthConfigured: true } });
    const start = await game.startDiscordOAuth(token, BASE);
    expect(start.ok).toBe(true);
    await control('/test/oauth/complete', { state: start.state, discordId: '444444444444444444', discordUsername: 'trike' });
    const identity = await game.pollDiscordOAuth(token, start.state, { base: BASE });
    expect(identity).toMatchObject({ discordId: '444444444444444444', discordUsername: 'trike', discordProof: expect.any(String) });

    const other = (await control('/test/linkcode', { discordId: '555555555555555555' })).body.code;
    expect(await game.linkDiscord(token, { code: other, discordProof: identity.discordProof }, BASE)).toMatchObject({ ok: false, code: 'CODE_DISCORD_MISMATCH' });

    const code = (await control('/test/linkcode', { discordId: '444444444444444444' })).body.code;
    expect(code).toMatch(/^[A-Z0-9]{8}$/);
    expect(await game.linkDiscord(token, { code, discordProof: identity.discordProof }, BASE)).toMatchObject({
      ok: true,
      data: { linked: true, steamId: ACCOUNTS.unlinked.steamId, discordId: '444444444444444444' }
    });
    expect(await game.linkDiscord(token, { code, discordProof: identity.discordProof }, BASE)).toMatchObject({ ok: false, code: 'INVALID_CODE' });
    expect(await game.fetchDiscordStatus(token, BASE)).toMatchObject({ ok: true, data: { linked: true } });
    expect(await game.unlinkDiscord(token, BASE)).toEqual({ ok: true });
    expect(await game.unlinkDiscord(token, BASE)).toEqual({ ok: true });
  });

  it('reports OAuth as not configured and refuses an expired code', async () => {
    const token = ACCOUNTS.unlinked.token;
    await control('/test/oauth/configured', { configured: false });
    expect(await game.startDiscordOAuth(token, BASE)).toMatchObject({ ok: false, code: 'DISCORD_OAUTH_NOT_CONFIGURED' });
    expect(await game.fetchDiscordStatus(token, BASE)).toMatchObject({ ok: true, data: { oauthConfigured: false } });
    const code = (await control('/test/linkcode', { discordId: '666666666666666666' })).body.code;
    await control('/test/expire', { code });
    expect(await game.linkDiscord(token, { code, discordId: '666666666666666666' }, BASE)).toMatchObject({ ok: false, code: 'INVALID_CODE' });
  });
});

describe('game calls', () => {
  it('sets the dinosaur of an account through the test-control API', async () => {
    const token = ACCOUNTS.online.token;
    expect(await control('/test/dino', { account: 'online', state: 'gone' })).toMatchObject({ status: 400 });
    await control('/test/dino', { account: 'online', species: 'Spinosaurus', position: { x: 1, y: 2 }, prime: { isElder: true }, ban: { permanent: true, reason: 'x' } });
    const live = await game.fetchMyDino(token, false, BASE);
    expect(live.ok && live.data).toMatchObject({ hasDino: true, species: 'Spinosaurus', position: { x: 1, y: 2 }, prime: { isElder: true, total: 10 }, ban: { permanent: true } });
    await control('/test/dino', { account: 'online', state: 'never', patch: { totalPlaySec: 'x' } });
    const never = await game.fetchMyDino(token, false, BASE);
    expect(never.ok && never.data).toMatchObject({ hasDino: false, foundInServer: false, totalPlaySec: 0, prime: null });
  });

  it('answers leaderboard, dino, kill feed, prefs, commands and bugs', async () => {
    const token = ACCOUNTS.online.token;
    const board = await game.fetchLeaderboard(token, ' Troodon ', true, BASE);
    expect(board.ok && board.data.speciesList).toHaveLength(23);
    expect(board.ok && board.data.species).toBe('Troodon');
    expect(board.ok && board.data.entries.length).toBeGreaterThan(0);
    const dino = await game.fetchMyDino(token, false, BASE);
    expect(dino.ok && dino.data).toMatchObject({ hasDino: true, species: 'Tyrannosaurus', vitals: { health: { pct: expect.any(Number) } } });
    const feed = await game.fetchKillfeed(token, { since: 1, mode: 'pvp' }, BASE);
    expect(feed).toMatchObject({ ok: true, latestSeq: 3, items: [{ seq: 3, kind: 'pvp' }] });
    expect(await game.fetchOverlayPrefs(token, BASE)).toBeNull();
    expect(await game.saveOverlayPrefs(token, { version: 2, enabled: true }, BASE)).toBe(true);
    expect(await game.fetchOverlayPrefs(token, BASE)).toEqual({ version: 2, enabled: true });
    expect(await game.runGameCommand(token, '!kill', BASE)).toMatchObject({ ok: true, status: { pending: { action: 'kill' } } });
    expect(await game.runGameCommand(token, '!kill', BASE)).toMatchObject({ ok: false, code: 'COOLDOWN', remainingSec: expect.any(Number) });
    expect(await game.fetchCommandStatus(token, BASE)).toMatchObject({ ok: true, data: { hasLiveDino: true } });
    expect(await game.submitBugReport(token, { category: 'map', title: 'ติดหิน', description: 'ติดหินริมแม่น้ำ' }, BASE)).toMatchObject({ ok: true, item: { title: 'ติดหิน' } });
    expect(await game.fetchMyBugReports(token, BASE)).toMatchObject({ ok: true, items: [{ title: 'ติดหิน' }] });
  });

  it('keeps bug pictures byte for byte and refuses other types or bytes that do not match', async () => {
    const token = ACCOUNTS.online.token;
    const gif = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');
    const report = (imageDataUrls) => ({ category: 'other', title: 'ภาพแนบ', description: 'ทดสอบรูปภาพแนบ', imageDataUrls, includeGameContext: true, launcherVersion: '1.4.26' });
    for (const bad of ['data:image/svg+xml;base64,' + Buffer.from('<svg/>').toString('base64'), 'data:image/gif;base64,' + Buffer.from('<html></html>').toString('base64'), 'http://127.0.0.1:8787/news/event.svg']) {
      expect(await game.submitBugReport(token, report([bad]), BASE)).toMatchObject({ ok: false, code: 'BAD_IMAGE' });
    }
    const sent = await game.submitBugReport(token, report(['data:image/gif;base64,' + gif.toString('base64')]), BASE);
    expect(sent).toMatchObject({ ok: true, item: { context: { species: 'Tyrannosaurus' }, imageUrls: [expect.stringMatching(/^http:\/\/127\.0\.0\.1:8081\/uploads\/bugs\/[0-9a-f]{16}$/)] } });
    const res = await fetch(sent.ok ? sent.item.imageUrls[0] : '');
    expect(res.headers.get('content-type')).toBe('image/gif');
    expect(Buffer.from(await res.arrayBuffer()).equals(gif)).toBe(true);
  });
});

describe('shop, garage, top-up', () => {
  it('a purchase changes the wallet; too few Points are refused', async () => {
    const token = ACCOUNTS.linked.token;
    const before = await accountApi.fetchWallet(token, false, BASE);
    const bought = await shopApi.buyShopItem(token, { category: 'carcass', itemId: 'carcass_small' }, BASE);
    expect(bought).toMatchObject({ ok: true, wallet: { balance: before.data.balance - 80 } });
    expect(await accountApi.fetchWallet(token, false, BASE)).toMatchObject({ ok: true, data: { balance: before.data.balance - 80 } });
    const quote = await shopApi.quoteRankOffer(token, 'vip_gold_30', BASE);
    expect(quote).toEqual({ ok: true, quote: { price: 300, days: 30 } });
    expect(await shopApi.buyShopItem(ACCOUNTS.unlinked.token, { category: 'rank', offerId: 'vip_gold_30' }, BASE)).toMatchObject({
      ok: false,
      code: 'INSUFFICIENT_POINTS',
      wallet: { balance: 0 }
    });
  });

  it('answers skin, shop, garage, inventory and top-up', async () => {
    const token = ACCOUNTS.online.token;
    const skin = await skinApi.fetchSkinState(token, false, BASE);
    expect(skin.ok && skin.data.liveDino).toMatchObject({ hasDino: true, species: 'Tyrannosaurus' });
    const palette = { body: '#112233', markings: '#445566', flank: '#778899', underbelly: '#aabbcc', detail: '#ddeeff', display: '#000000', teeth: '#ffffff', mouth: '#aa0000', claws: '#222222', eyes: '#ffcc00' };
    expect(await skinApi.sendSkinAction(token, { op: 'apply', pattern: 3, palette }, BASE)).toMatchObject({ ok: true });
    expect(await skinApi.sendSkinAction(token, { op: 'apply', pattern: 3, palette }, BASE)).toMatchObject({ ok: false, code: 'COOLDOWN' });
    const shopData = await shopApi.fetchShop(token, false, BASE);
    expect(shopData.ok && shopData.data.carcassItems.length).toBeGreaterThan(0);
    expect(shopData.ok && shopData.data.plantItems.every((i) => typeof i.dailyStockRemaining === 'number')).toBe(true);
    const garage = await garageApi.fetchGarage(token, false, BASE);
    expect(garage.ok && garage.data.garage.length).toBe(2);
    expect(await garageApi.parkDino(token, BASE)).toMatchObject({ ok: true, garageState: { usedSlots: 2, pendingAction: { action: 'park' } } });
    expect(await garageApi.restoreDino(token, 'gd-1', [], BASE)).toMatchObject({ ok: false, code: 'PENDING' });
    expect(await garageApi.cancelGarageAction(token, BASE)).toMatchObject({ ok: true, cancelled: true });
    expect(await garageApi.useInventoryItem(token, 'rank:vip_silver_7', BASE)).toMatchObject({ ok: true, remainingQty: 0, playerRanks: { hasRank: true } });
    const topup = await topupApi.fetchTopup(token, false, BASE);
    expect(topup.ok && topup.data.history.length).toBeGreaterThan(0);
    const voucher = 'https://gift.truemoney.com/campaign/?v=0195AbCdEfGh1234';
    const redeemed = await topupApi.redeemTrueWalletVoucher(token, voucher, BASE);
    expect(redeemed).toMatchObject({ ok: true, pendingCredit: false, amountBaht: 100, pointsAdded: 100, order: { orderId: expect.any(String) } });
    expect(await topupApi.redeemTrueWalletVoucher(token, voucher, BASE)).toMatchObject({ ok: false, code: 'VOUCHER_USED' });
  });
});

describe('shop stock, allowances, quotes and refunds', () => {
  const token = ACCOUNTS.online.token;
  const buy = (itemId, category = 'carcass') => shopApi.buyShopItem(token, { category, itemId }, BASE);
  const item = async (id) => {
    const data = await shopApi.fetchShop(token, false, BASE);
    return [...data.data.carcassItems, ...data.data.plantItems].find((i) => i.id === id);
  };

  it('counts the server stock and the player allowance and refuses each when used up', async () => {
    expect(await item('carcass_apex')).toMatchObject({ dailyStockRemaining: 1, dailyPlayerLimit: 1, dailyPlayerRemaining: 1 });
    expect(await buy('carcass_apex')).toMatchObject({ ok: true, ownedQty: 1, inventoryTotalPieces: 4 });
    expect(await item('carcass_apex')).toMatchObject({ dailyStockRemaining: 0, dailyPlayerRemaining: 0, ownedQty: 1 });
    expect(await buy('carcass_apex')).toMatchObject({ ok: false, code: 'OUT_OF_STOCK', wallet: { balance: 4600 } });
    for (let i = 0; i < 3; i++) expect(await buy('carcass_small')).toMatchObject({ ok: true });
    expect(await buy('carcass_small')).toMatchObject({ ok: false, code: 'DAILY_LIMIT' });
    // Another player's allowance is their own; the server stock is shared.
    expect(await shopApi.buyShopItem(ACCOUNTS.linked.token, { category: 'carcass', itemId: 'carcass_small' }, BASE)).toMatchObject({ ok: true });
    expect(await item('carcass_small')).toMatchObject({ dailyStockRemaining: 10, dailyPlayerRemaining: 0 });
  });

  it('quotes one offer below its list price and fails another, which still sells at its list price', async () => {
    expect(await shopApi.quoteRankOffer(token, 'vip_silver_7', BASE)).toEqual({ ok: true, quote: { price: 80, days: 7 } });
    expect(await shopApi.quoteRankOffer(token, 'vip_legend', BASE)).toMatchObject({ ok: false, code: 'QUOTE_UNAVAILABLE' });
    expect(await shopApi.buyShopItem(token, { category: 'rank', offerId: 'vip_silver_7' }, BASE)).toMatchObject({ ok: true, wallet: { balance: 4920 } });
    expect(await shopApi.buyShopItem(token, { category: 'rank', offerId: 'vip_legend' }, BASE)).toMatchObject({ ok: true, wallet: { balance: 2420 } });
  });

  it('a refused purchase gives the Points back and carries the wallet; nothing reaches the inventory', async () => {
    expect((await control('/test/shop/refuse', { id: 'plant_fruit' })).status).toBe(200);
    expect(await buy('plant_fruit', 'plant')).toMatchObject({ ok: false, code: 'DELIVERY_FAILED', refunded: true, wallet: { balance: 5000 } });
    expect(await item('plant_fruit')).toMatchObject({ dailyStockRemaining: 30, dailyPlayerRemaining: 5, ownedQty: 0 });
    expect(await buy('plant_fruit', 'plant')).toMatchObject({ ok: true, wallet: { balance: 4940 } });
    expect((await control('/test/shop/refuse', { id: 'nothing' })).status).toBe(400);
  });

  it('redeems test vouchers, switches the method off, and keeps only masked links', async () => {
    const link = 'https://gift.truemoney.com/campaign/?v=pendingAbCd1234';
    expect(await topupApi.redeemTrueWalletVoucher(token, link, BASE)).toMatchObject({ ok: true, pendingCredit: true, wallet: { balance: 5000 } });
    const topup = await topupApi.fetchTopup(token, false, BASE);
    expect(topup.data.history[0]).toMatchObject({ status: 'pending_credit', statusLabel: 'รอเครดิต', maskedVoucher: 'https://gift.truemoney.com/campaign/?v=pend••••••••34' });
    expect(JSON.stringify(topup.data)).not.toContain('pendingAbCd1234');
    await control('/test/topup/method', { enabled: false });
    const off = await topupApi.fetchTopup(token, false, BASE);
    expect(off.data.methods.find((m) => m.id === 'truewallet_voucher').enabled).toBe(false);
    expect(await topupApi.redeemTrueWalletVoucher(token, 'gift.truemoney.com/campaign/?v=AbCdEfGh', BASE)).toMatchObject({ ok: false, code: 'TOPUP_DISABLED' });
    const { body } = await control('/test/requests', undefined, 'GET');
    expect(body.requests.filter((r) => r.path === '/v1/topup/truewallet')).toEqual([
      { method: 'POST', path: '/v1/topup/truewallet' },
      { method: 'POST', path: '/v1/topup/truewallet' }
    ]);
    expect(JSON.stringify(body)).not.toContain('AbCd');
  });
});

describe('bad requests and other sites', () => {
  it.each([
    ['the API', 8081],
    ['the pictures', 8787]
  ])('%s answer a request line without a URL with 400 and go on serving', async (_, port) => {
    expect(await statusForRequestLine(port, 'GET http://[x HTTP/1.1')).toBe('HTTP/1.1 400 Bad Request');
    expect((await fetch(`${BASE}/v1/health`)).status).toBe(200);
    expect((await fetch('http://127.0.0.1:8787/avatars/rex.svg')).status).toBe(200);
  });

  it('the test-control API answers only JSON with the run\'s secret, from its own address', async () => {
    const revoke = { path: '/test/token/revoke', method: 'POST', body: JSON.stringify({ account: 'linked' }) };
    const json = { 'Content-Type': 'application/json' };
    const own = { Host: '127.0.0.1:8081', ...standIn.controlHeaders };
    const refused = [
      ['no secret', { ...revoke, headers: { ...json, Host: '127.0.0.1:8081' } }, 403],
      ['a wrong secret', { ...revoke, headers: { ...json, ...own, 'x-stand-in-secret': 'guess' } }, 403],
      ['a text body: a simple cross-site POST', { ...revoke, headers: { ...own, 'Content-Type': 'text/plain' } }, 415],
      ['no body type', { ...revoke, headers: own }, 415],
      ['a foreign Origin', { ...revoke, headers: { ...json, ...own, Origin: 'https://evil.test' } }, 403],
      ['another local site', { ...revoke, headers: { ...json, ...own, Origin: 'http://127.0.0.1:4173' } }, 403],
      ['a sandboxed frame', { ...revoke, headers: { ...json, ...own, Origin: 'null' } }, 403],
      ['a foreign Host', { ...revoke, headers: { ...json, ...own, Host: 'evil.test:8081' } }, 403],
      ['a foreign Host reading the tokens', { path: '/test/accounts', headers: { ...own, Host: 'evil.test:8081' } }, 403],
      ['no secret reading the tokens', { path: '/test/accounts', headers: { Host: 'localhost:8081' } }, 403]
    ];
    for (const [what, req, status] of refused) {
      const answer = await rawRequest(req);
      expect([what, answer.status]).toEqual([what, status]);
      expect(answer.text).not.toContain(ACCOUNTS.linked.token);
    }
    expect(await accountApi.fetchMe(ACCOUNTS.linked.token, BASE)).toMatchObject({ ok: true });

    const accounts = await rawRequest({ path: '/test/accounts', headers: { ...own, Host: 'localhost:8081' } });
    expect(accounts.status).toBe(200);
    expect(accounts.text).toContain(ACCOUNTS.linked.token);
    expect((await rawRequest({ ...revoke, headers: { ...json, ...own, Origin: 'http://127.0.0.1:8081' } })).status).toBe(200);
    expect(await accountApi.fetchMe(ACCOUNTS.linked.token, BASE)).toEqual({ ok: false, reason: 'unauthorized' });
  });
});

describe('CORS', () => {
  it.each([
    ['zoravin://localhost', true],
    ['http://127.0.0.1:4173', true],
    ['https://evil.test', false],
    ['null', false]
  ])('preflight from %s admitted: %s', async (origin, admitted) => {
    const res = await fetch(`${BASE}/v1/discord/link`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'DELETE', 'Access-Control-Request-Headers': 'authorization' }
    });
    expect(res.headers.get('access-control-allow-origin')).toBe(admitted ? origin : null);
    if (admitted) {
      expect(res.headers.get('access-control-allow-methods')).toContain('DELETE');
      expect(res.headers.get('access-control-allow-headers')).toMatch(/Authorization.*Content-Type/);
      expect(res.headers.get('access-control-allow-credentials')).toBeNull();
    }
  });
});

describe('voice', () => {
  const auth = (token) => ({ headers: { Authorization: `Bearer ${token}` } });

  // The data of the first `count` events of the stream.
  async function readEvents(token, count) {
    const controller = new AbortController();
    const res = await fetch(`${BASE}/v1/stream?token=${encodeURIComponent(token)}`, { signal: controller.signal });
    expect(res.headers.get('content-type')).toBe('text/event-stream');
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    const events = [];
    while (events.length < count) {
      const { value } = await reader.read();
      text += decoder.decode(value, { stream: true });
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const event = text.slice(0, end);
        text = text.slice(end + 2);
        if (event.startsWith('data: ')) events.push(event.slice(6));
      }
    }
    controller.abort();
    return events.slice(0, count);
  }

  it('hands out a room token and follows its switches', async () => {
    const token = ACCOUNTS.linked.token;
    const res = await fetch(`${BASE}/v1/voice/token`, auth(token));
    expect(await res.json()).toEqual({ token: `standin-voice-${ACCOUNTS.linked.steamId}`, url: 'wss://voice.zoravin.example', room: 'zoravin' });
    expect((await fetch(`${BASE}/v1/voice/token`, auth('nobody'))).status).toBe(401);
    for (const status of [401, 503, 500]) {
      await control('/test/voice/token', { status });
      expect((await fetch(`${BASE}/v1/voice/token`, auth(token))).status).toBe(status);
    }
    await control('/test/voice/token', { notJson: true });
    expect(await (await fetch(`${BASE}/v1/voice/token`, auth(token))).text()).toMatch(/^<html>/);
    expect((await control('/test/voice/token', { status: 404 })).status).toBe(400);
  });

  it('streams frames per account with a moving me and players coming and going; scripted frames and failures', async () => {
    await control('/test/voice/stream', { periodMs: 20 });
    const frames = (await readEvents(ACCOUNTS.online.token, 8)).map((data) => JSON.parse(data));
    expect(frames[0]).toMatchObject({ me: { name: 'AlphaTrike' }, voice_radius_m: 70 });
    expect(new Set(frames.map((f) => f.me.x)).size).toBe(8);
    const sizes = new Set(frames.map((f) => f.nearby.length));
    expect(sizes.size).toBeGreaterThan(1);
    for (const entry of frames.flatMap((f) => f.nearby)) {
      expect(typeof entry.steam).toBe('string');
      expect(entry.gain).toBeGreaterThanOrEqual(0);
      expect(Math.abs(entry.pan)).toBeLessThanOrEqual(1);
    }
    await control('/test/voice/stream', { frames: ['not json', { nearby: [] }], periodMs: 20 });
    expect(await readEvents(ACCOUNTS.online.token, 2)).toEqual(['not json', '{"nearby":[]}']);
    await control('/test/voice/stream', { mode: 'fail' });
    expect((await fetch(`${BASE}/v1/stream?token=${ACCOUNTS.online.token}`)).status).toBe(503);
    expect((await fetch(`${BASE}/v1/stream?token=bad`)).status).toBe(401);
    const { body } = await control('/test/voice/streams', undefined, 'GET');
    expect(body.requests.map((r) => r.steamId)).toEqual([ACCOUNTS.online.steamId, ACCOUNTS.online.steamId, ACCOUNTS.online.steamId, null]);
  });
});

describe('overlay record on the server', () => {
  const { token, steamId } = ACCOUNTS.online;
  beforeEach(() => {
    const data = new Map();
    vi.stubGlobal('localStorage', { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('a load takes the server copy when it is newer than the local one', async () => {
    expect(await game.saveOverlayPrefs(token, { styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' })).toBe(true);
    localStorage.setItem(`zoravin.overlay.v2.${steamId}`, JSON.stringify({ styleId: 'tactical-gear', updatedAt: '2025-01-01T00:00:00.000Z' }));
    const loaded = await loadOverlayConfig(steamId, token);
    expect(loaded).toMatchObject({ styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' });
    // the server already had a copy: nothing is sent back
    await new Promise((r) => setTimeout(r, 900));
    expect(await game.fetchOverlayPrefs(token)).toEqual({ styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' });
  });

  it('a fresh profile pushes nothing', async () => {
    expect(await loadOverlayConfig(steamId, token)).toMatchObject({ styleId: 'cosmic-glass' });
    await new Promise((r) => setTimeout(r, 900));
    expect(await game.fetchOverlayPrefs(token)).toBeNull();
  });

  it('a saved record reaches the server 750 ms later', async () => {
    const saved = await saveOverlayConfig(steamId, token, { opacityPct: 44 });
    await new Promise((r) => setTimeout(r, 500));
    expect(await game.fetchOverlayPrefs(token)).toBeNull();
    await vi.waitFor(async () => expect(await game.fetchOverlayPrefs(token)).toEqual(saved), { timeout: 3000, interval: 100 });
  });
});

describe('garage actions on the stand-in clock', () => {
  const token = ACCOUNTS.online.token;
  const advance = (advanceSec) => control('/test/clock', { advanceSec });
  const garage = async () => (await garageApi.fetchGarage(token, false, BASE)).data;
  beforeEach(async () => {
    await control('/test/clock', { freeze: true });
  });

  it('a park waits, executes, stores the live dinosaur, notifies once and starts the rank cooldown', async () => {
    await garageApi.parkDino(token, BASE);
    await advance(18);
    expect((await garage()).pendingAction).toMatchObject({ action: 'park', targetSpecies: 'Tyrannosaurus', waitSec: 60, maxMoveM: 5, executing: false, remainingSec: 42 });
    await advance(42);
    expect((await garage()).pendingAction).toMatchObject({ executing: true, remainingSec: 0 });
    expect(await garageApi.cancelGarageAction(token, BASE)).toMatchObject({ ok: false });
    await advance(3);
    const done = await garage();
    expect(done.pendingAction).toBeNull();
    expect(done.garage.map((d) => d.species)).toEqual(['Stegosaurus', 'Allosaurus', 'Tyrannosaurus']);
    expect(done.liveDino).toMatchObject({ online: true, hasDino: false });
    expect(done.lastActionNotice).toMatchObject({ kind: 'ok', id: expect.any(String), ts: expect.any(Number) });
    expect(done.cooldown).toMatchObject({ cooldownSec: 120, remainingSec: 120, active: true });
    expect((await garage()).lastActionNotice.id).toBe(done.lastActionNotice.id);
  });

  it('a restore swaps the live dinosaur; a move during the wait fails with a notice', async () => {
    await garageApi.restoreDino(token, 'gd-2', [], BASE);
    await control('/test/garage', { account: 'online', moved: true });
    const moved = await garage();
    expect(moved.pendingAction).toBeNull();
    expect(moved.lastActionNotice).toMatchObject({ kind: 'error' });
    expect(moved.garage).toHaveLength(2);

    await garageApi.restoreDino(token, 'gd-2', [], BASE);
    await advance(63);
    const swapped = await garage();
    expect(swapped.liveDino).toMatchObject({ hasDino: true, species: 'Allosaurus' });
    expect(swapped.garage.map((d) => d.species)).toEqual(['Stegosaurus', 'Tyrannosaurus']);
  });

  it('refuses a listed dinosaur, a full garage, and items on cooldown, without a ready spawner or without room', async () => {
    await control('/test/garage', { account: 'online', listed: 'gd-1', full: true });
    expect(await garageApi.restoreDino(token, 'gd-1', [], BASE)).toMatchObject({ ok: false, code: 'LISTED' });
    expect(await garageApi.parkDino(token, BASE)).toMatchObject({ ok: false, code: 'GARAGE_FULL' });

    const stack = 'carcass:carcass_small';
    expect(await garageApi.useInventoryItem(token, stack, BASE)).toMatchObject({ ok: true, remainingQty: 1, cooldownRemainingSec: 300 });
    expect(await garageApi.useInventoryItem(token, stack, BASE)).toMatchObject({ ok: false, code: 'COOLDOWN', cooldownRemainingSec: 300 });
    await advance(300);
    await control('/test/garage', { account: 'online', noRoom: true });
    expect(await garageApi.useInventoryItem(token, stack, BASE)).toMatchObject({ ok: false, code: 'NO_ROOM' });
    await control('/test/garage', { account: 'online', noRoom: false, spawnerReady: false });
    expect(await garageApi.useInventoryItem(token, stack, BASE)).toMatchObject({ ok: false, code: 'SPAWNER_NOT_READY' });
    expect((await garage()).inventory.find((i) => i.stackKey === stack)).toMatchObject({ quantity: 1, cooldownRemainingSec: 0 });
  });
});

describe('live overlay data', () => {
  const { token } = ACCOUNTS.online;
  const me = async () => (await fetch(`${BASE}/v1/me`, { headers: { Authorization: `Bearer ${token}` } })).json();

  it('moves the online player along its loop with the live clock, which stands still until set', async () => {
    const seed = (await me()).me;
    expect((await me()).me).toEqual(seed);
    await control('/test/live', { atSec: 30 });
    const quarter = (await me()).me;
    expect([quarter.x, quarter.y, quarter.yaw]).toEqual([seed.x - 15000, seed.y + 15000, 180]);
    expect((await game.fetchMyDino(token, false, BASE)).data.position).toMatchObject({ x: quarter.x, y: quarter.y });
    await control('/test/live', { atSec: 60 });
    expect((await me()).me).toMatchObject({ x: seed.x - 30000, y: seed.y });
  });

  it('drops "me" while the player stays online', async () => {
    await control('/test/live', { account: 'online', me: false });
    const body = await me();
    expect(body.online).toBe(true);
    expect(body.me).toBeUndefined();
    expect((await game.fetchMyDino(token, false, BASE)).data.position).not.toBeNull();
  });

  it('grows the kill feed with the clock, with kills and deaths of the player, honouring since, limit and mode', async () => {
    await control('/test/live', { atSec: 125 });
    const all = await game.fetchKillfeed(token, { limit: 50 }, BASE);
    expect(all.items).toHaveLength(3 + 6);
    expect(all.latestSeq).toBe(9);
    const added = all.items.slice(3);
    expect(new Set(added.map((i) => i.cause)).size).toBeGreaterThanOrEqual(4);
    expect(added.some((i) => i.kind === 'pvp' && i.killerSteam === ACCOUNTS.online.steamId)).toBe(true);
    expect(added.some((i) => i.kind === 'pvp' && i.victimSteam === ACCOUNTS.online.steamId)).toBe(true);
    expect((await game.fetchKillfeed(token, { since: 7 }, BASE)).items.map((i) => i.seq)).toEqual([8, 9]);
    expect((await game.fetchKillfeed(token, { limit: 2 }, BASE)).items.map((i) => i.seq)).toEqual([8, 9]);
    expect((await game.fetchKillfeed(token, { mode: 'pvp', limit: 50 }, BASE)).items.every((i) => i.kind === 'pvp')).toBe(true);
  });
});
