#!/usr/bin/env node
// Stand-in community server for tests and `make run`: the /v1/ interface the launcher's client
// calls, from in-memory seed data, plus a test-control API under /test/ and a small pictures
// server. A test fixture, not part of the product. It never logs tokens or voucher links.
import http from 'node:http';
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { ACCOUNTS, PICTURES_ORIGIN, RANK_OFFERS, SPECIES, makeSeed } from './seed.mjs';
import { dinoAnswer, setDino } from './dino.mjs';
import { now, registerGarage, resetGarage } from './garage.mjs';
import { partyAnswer, registerParty, resetParty } from './party.mjs';
import { createShop } from './shop.mjs';
import { liveTick, registerLive, resetLive } from './live.mjs';
import { BUG_BODY_LIMIT, bugsOf, replyToBug, resetBugs, servePicture, submitBug } from './bugs.mjs';
import { leaderboardAnswer, resetLeaderboard, setSlowSpecies } from './leaderboard.mjs';
import { registerSkins, resetSkins, serveSkinAsset } from './skins.mjs';
import { startUpdateTls } from './update-tls.mjs';
import { handleVoice, resetVoice, voiceControls } from './voice.mjs';

const HOST = '127.0.0.1';
const PORT = Number(process.env.STAND_IN_PORT ?? 8081);
const PICTURES_PORT = Number(process.env.STAND_IN_PICTURES_PORT ?? 8787);
const ORIGIN = `http://${HOST}:${PORT}`;
const QUIET = process.env.STAND_IN_QUIET === '1';

const LOGIN_TTL_MS = 15 * 60_000;
const LINK_CODE_TTL_MS = 10 * 60_000;
const COMMAND_COOLDOWN_SEC = 15;
const SKIN_COOLDOWN_SEC = 1800;

// ---------------------------------------------------------------------------------------------
// State

let db;
const logins = new Map(); // state -> { createdAt, token | null }
const oauths = new Map(); // state -> { createdAt, steamId, identity | null }
const proofs = new Map(); // discordProof -> discordId
const linkCodes = new Map(); // code -> { discordId, expiresAt, used }
const revoked = new Set();
let shop; // shop and top-up state: shop.mjs
let faults = [];
let requests = []; // method and path of each /v1/ request, for tests (never the query or body)

function reset() {
  db = makeSeed();
  for (const map of [logins, oauths, proofs, linkCodes]) map.clear();
  revoked.clear();
  shop?.reset();
  faults = [];
  requests = [];
  resetLeaderboard();
  resetGarage();
  resetParty();
  resetLive();
  resetVoice();
  resetSkins();
}
reset();

const nowSec = () => Date.now() / 1000;
const iso = (ms = Date.now()) => new Date(ms).toISOString();
const opaque = (bytes = 12) => randomBytes(bytes).toString('hex');

function accountByToken(token) {
  if (!token || revoked.has(token)) return null;
  return db.accounts.find((a) => a.token === token) ?? null;
}

/** An account named by the test-control API: "linked", "unlinked", "online", a SteamID or a token. */
function accountByName(name) {
  if (typeof name !== 'string') return null;
  return db.accounts.find((a) => a.key === name || a.steamId === name || a.token === name) ?? null;
}

function newAccountFor(name) {
  // A fresh account for SteamIDs the seed does not know, so tests can isolate themselves.
  if (typeof name !== 'string' || !/^\d{17}$/.test(name)) return null;
  const template = makeSeed().accounts.find((a) => a.key === 'unlinked');
  const account = { ...template, key: name, steamId: name, token: `${name}.standin-${opaque(6)}`, name: `Player ${name.slice(-4)}` };
  account.wallet = { ...template.wallet, steamId: name };
  account.ranks = { ...template.ranks, steamId: name };
  db.accounts.push(account);
  return account;
}

// ---------------------------------------------------------------------------------------------
// HTTP helpers

function allowedOrigin(origin) {
  if (typeof origin !== 'string') return null;
  if (origin.startsWith('zoravin:')) return origin;
  if (/^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/.test(origin)) return origin;
  return null;
}

function corsHeaders(req) {
  const origin = allowedOrigin(req.headers.origin);
  if (!origin) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': 'GET, POST, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin'
  };
}

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8',
    'Cache-Control': 'no-store',
    ...headers
  });
  res.end(text);
}

async function readBody(req, limit = 8 * 1024 * 1024) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw Object.assign(new Error('too large'), { status: 413 });
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') return {};
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    throw Object.assign(new Error('bad json'), { status: 400 });
  }
}

/** The request's URL, or null when its target makes none (`GET http://[x HTTP/1.1`). */
function requestUrl(req, base) {
  try {
    return new URL(req.url ?? '/', base);
  } catch {
    return null;
  }
}

const fail = (status, code, error, extra = {}) => ({ status, body: { ok: false, code, error, ...extra } });
const ok = (body) => ({ status: 200, body: { ok: true, ...body } });
const UNAUTHORIZED = fail(401, 'UNAUTHORIZED', 'เซสชันไม่ถูกต้องหรือหมดอายุ');

// ---------------------------------------------------------------------------------------------
// Views of an account

function walletView(a) {
  return structuredClone(a.wallet);
}

function ranksView(a) {
  const ownedIds = new Set(a.ranks.ranks.map((r) => r.id));
  const shopOffers = RANK_OFFERS.map((offer) => {
    const held = a.ranks.ranks.find((r) => r.id === offer.rankId);
    return {
      id: offer.id,
      name: offer.name,
      color: offer.color,
      price: offer.price,
      ...(offer.days ? { days: offer.days } : {}),
      isPermanent: Boolean(held && held.expiresAt === null),
      owned: ownedIds.has(offer.rankId),
      ownedQty: a.inventory.filter((i) => i.stackKey === `rank:${offer.id}`).reduce((n, i) => n + i.quantity, 0),
      expiresAt: held?.expiresAt ?? null
    };
  });
  return { ...structuredClone(a.ranks), shopOffers };
}

function liveDinoOf(a) {
  const hasDino = Boolean(a.online && a.me);
  return {
    online: a.online,
    hasDino,
    readyForSpawn: hasDino,
    species: hasDino ? a.me.species : null,
    speciesTh: hasDino && a.me.species === 'Tyrannosaurus' ? 'ไทแรนโนซอรัส (ทีเร็กซ์)' : null,
    female: hasDino ? (a.me.female ?? false) : null,
    growth: hasDino ? a.me.growth : null,
    growthPct: hasDino ? Math.round(a.me.growth * 100) : null,
    isPrime: false,
    healthPct: hasDino ? Math.round(a.me.hp * 100) : null,
    mutationSlots: hasDino ? { active: ['Reinforced Tendons', 'None', 'None'], parent: [], elderA: [], elderB: [] } : null
  };
}

function inventoryPieces(a) {
  return a.inventory.reduce((n, i) => n + i.quantity, 0);
}

function commandStatus(a) {
  const left = (until) => Math.max(0, Math.ceil((until - now()) / 1000));
  return {
    ok: true,
    hasLiveDino: Boolean(a.online && a.me),
    waitSeconds: 10,
    maxMoveMetres: 5,
    cooldownSeconds: COMMAND_COOLDOWN_SEC,
    pending: a.pendingCommand && a.pendingCommand.until > now()
      ? { action: a.pendingCommand.action, remainingSec: (a.pendingCommand.until - now()) / 1000 }
      : null,
    cooldowns: { kill: left(a.commandCooldowns.kill), unstuck: left(a.commandCooldowns.unstuck) }
  };
}

function charge(a, amount, note) {
  a.wallet.balance -= amount;
  a.wallet.transactions.unshift({ id: `tx-${opaque(4)}`, kind: 'purchase', amount: -amount, at: iso(), note });
}

function credit(a, amount, note, kind = 'topup') {
  a.wallet.balance += amount;
  a.wallet.transactions.unshift({ id: `tx-${opaque(4)}`, kind, amount, at: iso(), note });
}

function addInventory(a, entry) {
  const held = a.inventory.find((i) => i.stackKey === entry.stackKey);
  if (held) held.quantity += 1;
  else a.inventory.push({ ...entry, quantity: 1 });
  return a.inventory.find((i) => i.stackKey === entry.stackKey).quantity;
}

function linkCodeFor(discordId) {
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  let code = '';
  for (const byte of randomBytes(8)) code += alphabet[byte % alphabet.length];
  linkCodes.set(code, { discordId, expiresAt: Date.now() + LINK_CODE_TTL_MS, used: false });
  return code;
}

shop = createShop({ ok, fail, opaque, walletView, ranksView, liveDinoOf, inventoryPieces, charge, credit, addInventory });

// ---------------------------------------------------------------------------------------------
// /v1/ routes: "METHOD path" -> handler({ req, url, body, account, token }) -> { status, body }.
// Routes marked auth answer 401 without a valid bearer token. Later additions (voice token,
// update manifest, position stream) go into this table too.

const routes = new Map();
const route = (key, handler, auth = true) => routes.set(key, { handler, auth });

route('GET /v1/health', () => ok({ service: 'stand-in' }), false);
route('GET /v1/status', () => ({ status: 200, body: { ...db.server } }), false);
route('GET /v1/news', () => ({ status: 200, body: { items: structuredClone(db.news) } }), false);

route('GET /v1/login/start', () => {
  const state = opaque(16);
  logins.set(state, { createdAt: Date.now(), token: null });
  return { status: 200, body: { state, url: `${ORIGIN}/v1/login/complete?state=${state}` } };
}, false);

route('GET /v1/login/complete', ({ url }) => {
  const entry = logins.get(url.searchParams.get('state') ?? '');
  if (!entry || Date.now() - entry.createdAt > LOGIN_TTL_MS) return { status: 404, body: 'ลิงก์เข้าสู่ระบบหมดอายุแล้ว' };
  const account = accountByName(db.nextLoginAccount) ?? newAccountFor(db.nextLoginAccount);
  if (!account) return { status: 500, body: 'ไม่มีบัญชีสำหรับเข้าสู่ระบบ' };
  entry.token = account.token;
  return { status: 200, body: 'เข้าสู่ระบบสำเร็จ กลับไปที่ ZORAVIN Launcher ได้เลย' };
}, false);

route('GET /v1/login/poll', ({ url }) => {
  const state = url.searchParams.get('state') ?? '';
  const entry = logins.get(state);
  if (!entry || Date.now() - entry.createdAt > LOGIN_TTL_MS) {
    logins.delete(state);
    return fail(404, 'STATE_EXPIRED', 'ไม่พบคำขอเข้าสู่ระบบหรือหมดอายุแล้ว');
  }
  if (!entry.token) return { status: 200, body: { pending: true } };
  logins.delete(state);
  const account = accountByToken(entry.token);
  return { status: 200, body: { pending: false, token: entry.token, steam: account?.steamId ?? '' } };
}, false);

route('GET /v1/me', ({ account }) => ({
  status: 200,
  body: { steam: account.steamId, online: account.online, ...(account.online && account.me && !account.hideMe ? { me: { ...account.me } } : {}), server: { ...db.server } }
}));

route('GET /v1/profile', ({ account }) => ({ status: 200, body: { steam: account.steamId, name: account.name, avatar: account.avatar } }));
route('GET /v1/wallet', ({ account }) => ({ status: 200, body: walletView(account) }));
route('GET /v1/ranks', ({ account }) => ({ status: 200, body: ranksView(account) }));
route('GET /v1/party', ({ account }) => ({ status: 200, body: partyAnswer(account, { nowSec }) }));

route('POST /v1/party/privacy', ({ account, body }) => {
  if (typeof body.showDiscord !== 'boolean') return fail(400, 'BAD_REQUEST', 'ข้อมูลไม่ถูกต้อง');
  account.showDiscord = body.showDiscord;
  return ok({ showDiscord: account.showDiscord });
});

// Discord

route('GET /v1/discord/status', ({ account }) => ({
  status: 200,
  body: { steamId: account.steamId, ...account.discord, oauthConfigured: db.oauthConfigured }
}));

route('GET /v1/discord/oauth/start', ({ account }) => {
  if (!db.oauthConfigured) return fail(503, 'DISCORD_OAUTH_NOT_CONFIGURED', 'เซิร์ฟเวอร์ยังไม่ได้ตั้งค่า Discord OAuth2 กรุณากรอก Discord ID แทน');
  const state = opaque(16);
  oauths.set(state, { createdAt: Date.now(), steamId: account.steamId, identity: null });
  return { status: 200, body: { state, url: `${ORIGIN}/v1/discord/oauth/complete?state=${state}` } };
});

function completeOAuth(state, discordId, discordUsername) {
  const entry = oauths.get(state ?? '');
  if (!entry || Date.now() - entry.createdAt > LOGIN_TTL_MS) return false;
  const proof = `proof-${opaque(12)}`;
  proofs.set(proof, discordId);
  entry.identity = { discordId, discordUsername, discordHandle: `@${discordUsername}`, discordAvatar: `${PICTURES_ORIGIN}/avatars/${encodeURIComponent(discordUsername)}.svg`, discordProof: proof };
  return true;
}

route('GET /v1/discord/oauth/complete', ({ url }) => {
  const done = completeOAuth(url.searchParams.get('state'), '222222222222222222', 'newplayer');
  return done ? { status: 200, body: 'ยืนยัน Discord สำเร็จ กลับไปที่ ZORAVIN Launcher ได้เลย' } : { status: 404, body: 'ลิงก์หมดอายุแล้ว' };
}, false);

route('GET /v1/discord/oauth/poll', ({ url, account }) => {
  const state = url.searchParams.get('state') ?? '';
  const entry = oauths.get(state);
  if (!entry || entry.steamId !== account.steamId || Date.now() - entry.createdAt > LOGIN_TTL_MS) {
    oauths.delete(state);
    return fail(404, 'STATE_EXPIRED', 'คำขอหมดอายุแล้ว');
  }
  if (!entry.identity) return { status: 200, body: { pending: true } };
  oauths.delete(state);
  return { status: 200, body: { pending: false, ...entry.identity } };
});

route('POST /v1/discord/link', ({ account, body }) => {
  const code = typeof body.code === 'string' ? body.code.trim().toUpperCase() : '';
  let discordId = null;
  if (typeof body.discordProof === 'string') {
    discordId = proofs.get(body.discordProof) ?? null;
    if (!discordId) return fail(400, 'INVALID_PROOF', 'การยืนยัน Discord ไม่ถูกต้องหรือหมดอายุ กรุณาล็อกอิน Discord ใหม่');
  } else if (typeof body.discordId === 'string' && /^\d{17,20}$/.test(body.discordId.trim())) {
    discordId = body.discordId.trim();
  }
  const entry = linkCodes.get(code);
  if (!entry || entry.used || entry.expiresAt < Date.now()) {
    return fail(400, 'INVALID_CODE', 'รหัสไม่ถูกต้อง ถูกใช้ไปแล้ว หรือหมดอายุ กรุณาขอรหัสใหม่จาก ZoravinBOT');
  }
  discordId ??= entry.discordId;
  if (entry.discordId !== discordId) return fail(409, 'CODE_DISCORD_MISMATCH', 'รหัสนี้ออกให้บัญชี Discord อื่น');
  const owner = db.accounts.find((a) => a !== account && a.discord.linked && a.discord.discordId === discordId);
  if (owner) return fail(409, 'DISCORD_ALREADY_LINKED', 'บัญชี Discord นี้ผูกกับ Steam อื่นแล้ว');
  entry.used = true;
  account.discord = { linked: true, discordId, discordUsername: `discord_${discordId.slice(-4)}`, linkedAt: iso() };
  return ok({ linked: true, steamId: account.steamId, ...account.discord });
});

route('DELETE /v1/discord/link', ({ account }) => {
  if (!account.discord.linked) return fail(404, 'NOT_LINKED', 'ยังไม่ได้เชื่อม Discord');
  account.discord = { linked: false, discordId: null, discordUsername: null, linkedAt: null };
  return ok({ linked: false });
});

// Game data

route('GET /v1/leaderboard', ({ url, account }) => leaderboardAnswer(db.leaderboard, url, account, SPECIES, nowSec));

route('GET /v1/dino', ({ account: a }) => ({ status: 200, body: dinoAnswer(a, { iso, nowSec }) }));

route('GET /v1/killfeed', ({ url }) => {
  const since = Number(url.searchParams.get('since') ?? 0) || 0;
  const limit = Math.min(100, Number(url.searchParams.get('limit') ?? 20) || 20);
  const mode = url.searchParams.get('mode');
  const items = db.killfeed.filter((k) => k.seq > since && (!mode || mode === 'all' || k.kind === mode)).slice(-limit);
  return { status: 200, body: { latestSeq: db.killfeed.at(-1)?.seq ?? 0, items } };
});

route('GET /v1/overlay/prefs', ({ account }) => ({ status: 200, body: { prefs: account.overlayPrefs } }));
route('POST /v1/overlay/prefs', ({ account, body }) => {
  if (!body.prefs || typeof body.prefs !== 'object' || Array.isArray(body.prefs)) return fail(400, 'BAD_REQUEST', 'ข้อมูลไม่ถูกต้อง');
  account.overlayPrefs = body.prefs;
  return ok({});
});

route('GET /v1/commands/status', ({ account }) => ({ status: 200, body: commandStatus(account) }));
route('POST /v1/commands/run', ({ account: a, body }) => {
  const action = { '!kill': 'kill', '!unstuck': 'unstuck', '!bug': 'unstuck' }[body.command];
  if (!action) return fail(400, 'UNKNOWN_COMMAND', 'ไม่รู้จักคำสั่งนี้', { status: commandStatus(a) });
  if (!a.online || !a.me) return fail(409, 'NO_LIVE_DINO', 'ต้องเกิดตัวไดโนเสาร์ในเซิร์ฟเวอร์ก่อนใช้คำสั่ง', { status: commandStatus(a) });
  const left = Math.ceil((a.commandCooldowns[action] - now()) / 1000);
  if (left > 0) return fail(429, 'COOLDOWN', `กรุณารออีก ${left} วินาที`, { remainingSec: left, status: commandStatus(a) });
  a.pendingCommand = { action, until: now() + 10_000 };
  a.commandCooldowns[action] = now() + (10 + COMMAND_COOLDOWN_SEC) * 1000;
  return ok({ message: `รับคำสั่ง ${body.command} แล้ว กรุณายืนนิ่ง 10 วินาที`, inGameNotice: true, status: commandStatus(a) });
});

route('GET /v1/bugs/mine', ({ account }) => ok({ items: structuredClone(account.bugs) }));
route('POST /v1/bugs', ({ account, body }) => submitBug(account, body, ORIGIN, { ok, fail }));

// Skin

function skinCooldown(a) {
  const readyAtMs = a.skin.lastAppliedAt ? a.skin.lastAppliedAt + SKIN_COOLDOWN_SEC * 1000 : 0;
  const remainingSec = Math.max(0, Math.ceil((readyAtMs - Date.now()) / 1000));
  return {
    cooldownSec: SKIN_COOLDOWN_SEC,
    lastAppliedAt: a.skin.lastAppliedAt ? iso(a.skin.lastAppliedAt) : null,
    readyAt: readyAtMs ? iso(readyAtMs) : null,
    remainingSec,
    canApply: remainingSec === 0
  };
}

route('GET /v1/skin', ({ account: a }) => {
  const live = liveDinoOf(a);
  return {
    status: 200,
    body: {
      steamId: a.steamId, enabled: true, unlocked: true, freeMode: true, balance: a.wallet.balance, limit: 0, resetAt: null, slots: null,
      cooldown: skinCooldown(a),
      liveDino: { online: live.online, hasDino: live.hasDino, species: live.species, female: live.female, growthPct: live.growthPct },
      currentSkin: a.skin.currentSkin,
      updatedAt: nowSec()
    }
  };
});

route('POST /v1/skin/action', ({ account: a, body }) => {
  if (body.op !== 'apply' || !Number.isInteger(body.pattern) || !body.palette || typeof body.palette !== 'object') {
    return fail(400, 'BAD_REQUEST', 'ข้อมูลสกินไม่ถูกต้อง');
  }
  if (!a.online || !a.me) return fail(409, 'NO_LIVE_DINO', 'ต้องเกิดตัวไดโนเสาร์ในเซิร์ฟเวอร์ก่อนใช้สกิน', { cooldown: skinCooldown(a) });
  if (!skinCooldown(a).canApply) return fail(429, 'COOLDOWN', 'ยังอยู่ในช่วงคูลดาวน์การเปลี่ยนสกิน', { cooldown: skinCooldown(a) });
  a.skin.lastAppliedAt = Date.now();
  a.skin.currentSkin = { species: a.me.species, pattern: body.pattern, palette: body.palette };
  return ok({ cooldown: skinCooldown(a), code: 'APPLIED', balance: a.wallet.balance, spent: 0, id: `skin-${opaque(4)}` });
});

// Shop

route('GET /v1/shop', ({ account }) => ({ status: 200, body: shop.shopView(account) }));
route('POST /v1/shop/buy', ({ account, body }) => shop.buy(account, body));

// Garage and inventory: garage.mjs (registered with the test-control API below)

// Top-up

route('GET /v1/topup', ({ account }) => ({ status: 200, body: shop.topupView(account) }));
route('POST /v1/topup/truewallet', ({ account, body }) => shop.redeem(account, body));

// ---------------------------------------------------------------------------------------------
// Test-control API (/test/...): see README.md

// The test-control API changes and reveals everything (tokens too), so only the tests of this
// run drive it: they send the run's secret (start() answers it as controlHeaders, the start-up
// line prints it) with JSON bodies to this server's own address. A page of another site can
// neither know the secret nor send it without a preflight, and a name of another site bound to
// 127.0.0.1 (DNS rebinding) arrives with its own Host.
const TEST_SECRET_HEADER = 'x-stand-in-secret';
const testSecret = opaque(24);

function testControlRefusal(req) {
  const port = req.socket.localPort;
  const own = [`127.0.0.1:${port}`, `localhost:${port}`];
  const origin = req.headers.origin;
  if (!own.includes(req.headers.host ?? '') || (origin !== undefined && !own.some((o) => origin === `http://${o}`))) {
    return fail(403, 'FOREIGN_SITE', 'the test-control API answers only its own address');
  }
  const method = req.method ?? 'GET';
  if (method !== 'GET' && !/^application\/json\s*(;|$)/i.test(req.headers['content-type'] ?? '')) {
    return fail(415, 'NOT_JSON', 'the test-control API takes JSON bodies only');
  }
  const given = Buffer.from(String(req.headers[TEST_SECRET_HEADER] ?? ''));
  const expected = Buffer.from(testSecret);
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return fail(403, 'NO_SECRET', `the test-control API wants this run's secret in ${TEST_SECRET_HEADER}`);
  }
  return null;
}

const control = new Map();
const ctl = (key, handler) => control.set(key, handler);
const need = (cond, message) => (cond ? null : { status: 400, body: { ok: false, error: message } });

ctl('POST /test/reset', () => (reset(), ok({})));
ctl('GET /test/accounts', () => ok({ accounts: db.accounts.map((a) => ({ key: a.key, steamId: a.steamId, token: a.token, online: a.online, linked: a.discord.linked, balance: a.wallet.balance })) }));
ctl('POST /test/login/next', ({ body }) => {
  const known = accountByName(body.account) ?? (typeof body.account === 'string' && /^\d{17}$/.test(body.account));
  return need(known, 'unknown account') ?? (db.nextLoginAccount = body.account, ok({ account: body.account }));
});
ctl('POST /test/login/complete', ({ body }) => {
  const entry = logins.get(body.state);
  if (!entry) return { status: 404, body: { ok: false, error: 'unknown state' } };
  const account = accountByName(body.account ?? db.nextLoginAccount) ?? newAccountFor(body.account ?? db.nextLoginAccount);
  if (!account) return { status: 400, body: { ok: false, error: 'unknown account' } };
  entry.token = account.token;
  return ok({ steamId: account.steamId });
});
ctl('POST /test/oauth/complete', ({ body }) => {
  const discordId = typeof body.discordId === 'string' ? body.discordId : '222222222222222222';
  const username = typeof body.discordUsername === 'string' ? body.discordUsername : 'newplayer';
  return completeOAuth(body.state, discordId, username) ? ok({}) : { status: 404, body: { ok: false, error: 'unknown state' } };
});
ctl('POST /test/oauth/configured', ({ body }) => need(typeof body.configured === 'boolean', 'configured must be a boolean') ?? (db.oauthConfigured = body.configured, ok({})));
ctl('POST /test/linkcode', ({ body }) => {
  const bad = need(typeof body.discordId === 'string' && /^\d{17,20}$/.test(body.discordId), 'discordId must be 17-20 digits');
  if (bad) return bad;
  const code = linkCodeFor(body.discordId);
  return ok({ code, expiresAt: iso(linkCodes.get(code).expiresAt) });
});
ctl('POST /test/token/revoke', ({ body }) => {
  const account = accountByName(body.account ?? body.token);
  return need(account, 'unknown account') ?? (revoked.add(account.token), ok({}));
});
function putOnline(a, online) {
  a.online = online;
  a.me = online ? (a.me ?? { name: a.name, x: 101000, y: -394000, z: 1250, yaw: 135, species: 'Tyrannosaurus', growth: 0.82, hp: 0.91, stamina: 0.64, hunger: 0.4, thirst: 0.72 }) : null;
}
ctl('POST /test/account/online', ({ body }) => {
  const a = accountByName(body.account);
  if (!a || typeof body.online !== 'boolean') return { status: 400, body: { ok: false, error: 'account and online required' } };
  putOnline(a, body.online);
  return ok({});
});
ctl('POST /test/dino', ({ body }) => {
  const a = accountByName(body.account);
  if (!a) return { status: 400, body: { ok: false, error: 'unknown account' } };
  const bad = setDino(a, body);
  return bad ? { status: 400, body: { ok: false, error: bad } } : ok({});
});
ctl('POST /test/server/degraded', ({ body }) => need(typeof body.degraded === 'boolean', 'degraded must be a boolean') ?? (db.server.degraded = body.degraded, ok({})));
ctl('POST /test/expire', ({ body }) => {
  const past = Date.now() - 24 * 3600_000;
  if (logins.has(body.state)) logins.get(body.state).createdAt = past;
  else if (oauths.has(body.state)) oauths.get(body.state).createdAt = past;
  else if (linkCodes.has(body.code)) linkCodes.get(body.code).expiresAt = past;
  else return { status: 404, body: { ok: false, error: 'nothing to expire' } };
  return ok({});
});
ctl('POST /test/fault', ({ body }) => {
  const kinds = ['status', 'not-json', 'ok-false', 'delay'];
  const bad = need(typeof body.path === 'string' && body.path.startsWith('/v1/') && kinds.includes(body.kind ?? 'status'), 'path (/v1/...) and kind required');
  if (bad) return bad;
  faults.push({
    method: typeof body.method === 'string' ? body.method.toUpperCase() : null,
    path: body.path,
    kind: body.kind ?? 'status',
    status: Number.isInteger(body.status) ? body.status : body.kind === 'not-json' ? 200 : 503,
    delayMs: Math.min(60_000, Math.max(0, Number(body.delayMs) || 0)),
    oneShot: body.oneShot === true
  });
  return ok({ faults: faults.length });
});
ctl('DELETE /test/fault', () => ((faults = []), ok({})));
ctl('GET /test/requests', () => ok({ requests }));
ctl('POST /test/account/balance', ({ body }) => {
  const a = accountByName(body.account);
  return need(a && Number.isInteger(body.balance), 'account and a whole balance required') ?? ((a.wallet.balance = body.balance), ok({}));
});
ctl('POST /test/shop/refuse', ({ body }) => need(shop.refuseNext(body.id), 'unknown offer or item id') ?? ok({}));
ctl('POST /test/topup/method', ({ body }) => need(typeof body.enabled === 'boolean', 'enabled must be a boolean') ?? (shop.setVoucherMethod(body.enabled), ok({})));
ctl('GET /test/bugs', ({ url }) => {
  const account = accountByName(url.searchParams.get('account'));
  return need(account, 'unknown account') ?? ok({ reports: bugsOf(account) });
});
ctl('POST /test/bugs/reply', ({ body }) => {
  const account = accountByName(body.account);
  return need(account && replyToBug(account, body), 'account and a report id required') ?? ok({});
});
ctl('POST /test/leaderboard/slow', ({ body }) => need(setSlowSpecies(body), 'species (text or null) required') ?? ok({}));
voiceControls(ctl, { ok, need });

registerGarage({ route, ctl, ok, fail, need, accountByName, walletView, ranksView, liveDinoOf });
registerParty({ ctl, ok, need, accountByName });
registerLive({ ctl, ok, need, accountByName });
registerSkins({ ctl, ok, need, accountByName, putOnline, cooldownSec: SKIN_COOLDOWN_SEC });

// ---------------------------------------------------------------------------------------------
// Dispatch

function takeFault(method, path) {
  const index = faults.findIndex((f) => f.path === path && (!f.method || f.method === method));
  if (index < 0) return null;
  const fault = faults[index];
  if (fault.oneShot) faults.splice(index, 1);
  return fault;
}

async function handle(req, res) {
  const cors = corsHeaders(req);
  const url = requestUrl(req, ORIGIN);
  if (!url) return send(res, 400, { ok: false, code: 'BAD_REQUEST', error: 'คำขอไม่ถูกต้อง' }, cors);
  const method = req.method ?? 'GET';
  if (!QUIET) console.log(`${method} ${url.pathname}`); // no query: it may carry states or vouchers
  if (method === 'OPTIONS') {
    res.writeHead(cors['Access-Control-Allow-Origin'] ? 204 : 403, cors);
    return res.end();
  }
  if (url.pathname.startsWith('/skins3d/')) return serveSkinAsset(req, res, url.pathname, cors);
  const key = `${method} ${url.pathname}`;
  try {
    if (method === 'GET' && url.pathname.startsWith('/uploads/bugs/')) return servePicture(url.pathname, res, cors);
    const refusal = url.pathname.startsWith('/test/') ? testControlRefusal(req) : null;
    if (refusal) return send(res, refusal.status, refusal.body, cors);
    const body = method === 'POST' ? await readBody(req, url.pathname === '/v1/bugs' ? BUG_BODY_LIMIT : undefined) : {};
    if (control.has(key)) {
      const answer = control.get(key)({ body, url });
      return send(res, answer.status, answer.body, cors);
    }
    if (await handleVoice(req, res, url, { accountByToken, send, cors })) return;
    const entry = routes.get(key);
    if (!entry) return send(res, routes.has(`GET ${url.pathname}`) || routes.has(`POST ${url.pathname}`) ? 405 : 404, { ok: false, code: 'NOT_FOUND', error: 'ไม่พบ endpoint นี้' }, cors);
    if (url.pathname.startsWith('/v1/')) requests.push({ method, path: url.pathname });
    const fault = url.pathname.startsWith('/v1/') ? takeFault(method, url.pathname) : null;
    if (fault?.kind === 'delay') await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault?.kind === 'status') return send(res, fault.status, { ok: false, code: `HTTP_${fault.status}`, error: `ข้อผิดพลาดจำลอง (HTTP ${fault.status})` }, cors);
    if (fault?.kind === 'not-json') return send(res, fault.status, '<html><body>Bad gateway</body></html>', { ...cors, 'Content-Type': 'text/html' });
    if (fault?.kind === 'ok-false') return send(res, 200, { ok: false, code: 'SIMULATED', error: 'ข้อผิดพลาดจำลองจากเซิร์ฟเวอร์' }, cors);
    const token = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;
    const account = accountByToken(token);
    if (entry.auth && !account) return send(res, UNAUTHORIZED.status, UNAUTHORIZED.body, cors);
    liveTick(db);
    const answer = await entry.handler({ req, url, body, account, token });
    return send(res, answer.status, answer.body, cors);
  } catch (error) {
    const status = error?.status ?? 500;
    return send(res, status, { ok: false, code: status === 400 ? 'BAD_JSON' : 'SERVER_ERROR', error: 'คำขอไม่ถูกต้อง' }, cors);
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures (127.0.0.1:8787): generated SVG avatars and news pictures

function escapeXml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function pictureSvg(kind, name) {
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
  const hue = hash % 360;
  const [w, h] = kind === 'news' ? [960, 540] : [184, 184];
  const label = escapeXml(kind === 'news' ? name.toUpperCase() : name.slice(0, 2).toUpperCase());
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue},60%,42%)"/><stop offset="1" stop-color="hsl(${(hue + 60) % 360},55%,18%)"/></linearGradient></defs><rect width="100%" height="100%" fill="url(#g)"/><text x="50%" y="54%" text-anchor="middle" dominant-baseline="middle" font-family="sans-serif" font-weight="700" font-size="${kind === 'news' ? 72 : 72}" fill="#fff">${label}</text></svg>`;
}

function handlePicture(req, res) {
  const url = requestUrl(req, PICTURES_ORIGIN);
  if (!url) {
    res.writeHead(400, { 'Content-Type': 'text/plain' });
    return res.end('bad request');
  }
  const match = /^\/(avatars|news)\/([^/]{1,64})\.svg$/.exec(url.pathname);
  if (!match || (req.method !== 'GET' && req.method !== 'HEAD')) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    return res.end('not found');
  }
  let name;
  try {
    name = decodeURIComponent(match[2]);
  } catch {
    name = match[2];
  }
  res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Cache-Control': 'max-age=3600' });
  res.end(req.method === 'HEAD' ? undefined : pictureSvg(match[1], name));
}

// ---------------------------------------------------------------------------------------------
// Start

export function start({ port = PORT, picturesPort = PICTURES_PORT, updateTls = process.env.STAND_IN_UPDATE_TLS === '1' } = {}) {
  const api = http.createServer((req, res) => void handle(req, res));
  const pictures = http.createServer(handlePicture);
  const listen = (server, p) =>
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(p, HOST, () => resolve(server));
    });
  // The update manifest and downloads: HTTPS on 127.0.0.1:443 (see update-tls.mjs).
  const tls = updateTls ? startUpdateTls({ caOut: process.env.STAND_IN_UPDATE_CA_OUT ?? null }) : Promise.resolve(null);
  return Promise.all([listen(api, port), listen(pictures, picturesPort), tls]).then(([, , update]) => ({
    update,
    // What every test-control request carries: the run's secret.
    controlHeaders: { [TEST_SECRET_HEADER]: testSecret },
    close: () => Promise.all([
      ...[api, pictures].map((s) => new Promise((r) => { s.closeAllConnections?.(); s.close(() => r()); })),
      update?.close()
    ])
  }));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  start()
    .then((running) => {
      console.log(`stand-in community server on ${ORIGIN}, pictures on http://${HOST}:${PICTURES_PORT}`);
      console.log(`seeded accounts: ${Object.keys(ACCOUNTS).join(', ')} (tokens: GET ${ORIGIN}/test/accounts)`);
      console.log(`test-control API: header ${TEST_SECRET_HEADER}: ${testSecret}`);
      const stop = () => running.close().then(() => process.exit(0));
      process.on('SIGINT', stop);
      process.on('SIGTERM', stop);
    })
    .catch((error) => {
      console.error(`stand-in server could not start: ${error.message}`);
      process.exit(1);
    });
}
