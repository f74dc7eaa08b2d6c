// The stand-in's garage and item inventory: park and restore as pending in-game actions (the
// player stands still for waitSec, then the action executes and its outcome arrives as a
// notice), the garage cooldown by rank, cancel, and item use per stack with its cooldown. Its
// own clock is moved by the test-control API, so tests never wait out a real minute.
import { randomBytes } from 'node:crypto';
import { RANK_OFFERS } from './seed.mjs';

export const WAIT_SEC = 60;
export const MAX_MOVE_M = 5;
/** How long the server takes to carry an action out after the wait. */
export const EXECUTE_SEC = 3;
/** Garage cooldown after each carried-out action, by rank. */
export const COOLDOWN_RANK_SEC = 120;
export const COOLDOWN_BASIC_SEC = 300;

let offsetMs = 0;
/** While frozen, the clock stands still except for test advances. */
let frozenAt = null;
/** steamId -> { pending, notice, cooldownUntil, stackUntil, switches } */
const states = new Map();

/** The stand-in's test clock; the party's movement follows it too. */
export const now = () => frozenAt ?? Date.now() + offsetMs;
const iso = (ms = now()) => new Date(ms).toISOString();
const id = (prefix) => `${prefix}-${randomBytes(4).toString('hex')}`;
const secondsLeft = (until) => Math.max(0, Math.ceil((until - now()) / 1000));

export function resetGarage() {
  offsetMs = 0;
  frozenAt = null;
  states.clear();
}

function stateOf(a) {
  if (!states.has(a.steamId)) {
    states.set(a.steamId, {
      pending: null,
      notice: null,
      cooldownUntil: 0,
      stackUntil: new Map(),
      switches: { full: false, moved: false, spawnerReady: true, noRoom: false, cooldownTextOnly: false }
    });
  }
  return states.get(a.steamId);
}

function notify(g, kind, message) {
  g.notice = { id: id('n'), ts: Math.floor(now() / 1000), kind, message };
}

function maxSlots(a, g) {
  return g.switches.full ? a.garage.length : a.maxSlots;
}

function cooldownSec(a) {
  return a.ranks.hasRank ? COOLDOWN_RANK_SEC : COOLDOWN_BASIC_SEC;
}

function storedFromLive(a) {
  const me = a.me;
  return {
    id: id('gd'),
    species: me.species,
    nickname: '',
    female: false,
    growthPct: Math.round(me.growth * 100),
    isPrime: false,
    healthPct: Math.round(me.hp * 100),
    hungerPct: Math.round(me.hunger * 100),
    thirstPct: Math.round(me.thirst * 100),
    staminaPct: Math.round(me.stamina * 100),
    mutationSlots: { active: ['Reinforced Tendons', 'None', 'None', 'None'], parent: [], elderA: [], elderB: [] },
    listed: false,
    source: 'parked',
    parkedAt: iso(),
    parkedLocation: { label: 'Mudflats' }
  };
}

function liveFromStored(a, stored) {
  return { name: a.name, x: 33000, y: 177000, z: 900, yaw: 0, species: stored.species, growth: (stored.growthPct ?? 100) / 100, hp: (stored.healthPct ?? 100) / 100, stamina: 1, hunger: 0.8, thirst: 0.8 };
}

/** Moves a pending action on by the clock: wait, then executing, then the outcome. */
function advance(a) {
  const g = stateOf(a);
  const p = g.pending;
  if (!p || now() < p.endsAt + EXECUTE_SEC * 1000) return;
  g.pending = null;
  if (p.action === 'park') {
    if (!a.online || !a.me) return notify(g, 'error', 'เก็บไดโนเสาร์ไม่สำเร็จ: ไม่พบตัวละครในเกม');
    const stored = storedFromLive(a);
    a.garage.push(stored);
    a.me = null;
    notify(g, 'ok', `เก็บ ${stored.species} เข้าคลังไดโนเรียบร้อยแล้ว`);
  } else {
    const index = a.garage.findIndex((d) => d.id === p.garageDinoId);
    if (index < 0 || !a.online) return notify(g, 'error', 'นำไดโนเสาร์ออกไม่สำเร็จ');
    const [stored] = a.garage.splice(index, 1);
    if (a.me) a.garage.push(storedFromLive(a));
    a.me = liveFromStored(a, stored);
    notify(g, 'ok', `สลับตัวเป็น ${stored.species} เรียบร้อยแล้ว`);
  }
  g.cooldownUntil = now() + cooldownSec(a) * 1000;
}

function pendingView(g) {
  const p = g.pending;
  if (!p) return null;
  const remainingSec = secondsLeft(p.endsAt);
  return { active: true, action: p.action, targetSpecies: p.targetSpecies, waitSec: WAIT_SEC, maxMoveM: MAX_MOVE_M, executing: remainingSec === 0, remainingSec };
}

function inventoryView(a, g) {
  return a.inventory.map((item) => ({ ...structuredClone(item), cooldownRemainingSec: secondsLeft(g.stackUntil.get(item.stackKey) ?? 0) }));
}

/**
 * The garage routes and test switches. `server` gives the server's helpers: route, ctl, ok,
 * fail, need, accountByName, walletView, ranksView, liveDinoOf.
 */
export function registerGarage(server) {
  const { route, ctl, ok, fail, need, accountByName, walletView, ranksView, liveDinoOf } = server;

  function garageView(a) {
    advance(a);
    const g = stateOf(a);
    const remainingSec = secondsLeft(g.cooldownUntil);
    const inventory = inventoryView(a, g);
    return {
      steamId: a.steamId,
      garage: structuredClone(a.garage),
      usedSlots: a.garage.length,
      maxSlots: maxSlots(a, g),
      slotRole: a.ranks.hasRank ? (a.ranks.primaryRank?.name ?? 'VIP') : '',
      cooldown: { cooldownSec: cooldownSec(a), readyAt: remainingSec > 0 ? g.cooldownUntil / 1000 : null, remainingSec },
      pendingAction: pendingView(g),
      lastActionNotice: g.notice,
      inventory,
      inventoryTotalPieces: inventory.reduce((n, i) => n + i.quantity, 0),
      plantSpawnerReady: g.switches.spawnerReady,
      discordLinked: a.discord.linked,
      liveDino: liveDinoOf(a),
      updatedAt: now() / 1000
    };
  }

  /** A refusal for a running cooldown or pending action, or null. */
  function blocked(a) {
    advance(a);
    const g = stateOf(a);
    const left = secondsLeft(g.cooldownUntil);
    if (left > 0) {
      const text = `ติดคูลดาวน์การใช้งานคลัง อีก ${Math.floor(left / 60)} นาที ${left % 60} วินาที`;
      if (g.switches.cooldownTextOnly) return fail(429, 'COOLDOWN', text);
      return fail(429, 'COOLDOWN', text, { cooldownRemainingSec: left, cooldown: { cooldownSec: cooldownSec(a), remainingSec: left } });
    }
    if (g.pending) return fail(409, 'PENDING', 'มีรายการที่รอยืนนิ่งอยู่แล้ว');
    return null;
  }

  function startPending(a, action, targetSpecies, garageDinoId) {
    stateOf(a).pending = { action, targetSpecies, garageDinoId, endsAt: now() + WAIT_SEC * 1000 };
  }

  route('GET /v1/garage', ({ account }) => ({ status: 200, body: garageView(account) }));

  route('POST /v1/garage/park', ({ account: a }) => {
    const refused = blocked(a);
    if (refused) return refused;
    if (!a.online || !a.me) return fail(409, 'NO_LIVE_DINO', 'ต้องเกิดตัวไดโนเสาร์ในเซิร์ฟเวอร์ก่อนเก็บเข้าคลัง');
    if (a.garage.length >= maxSlots(a, stateOf(a))) return fail(409, 'GARAGE_FULL', 'คลังไดโนเสาร์เต็มแล้ว');
    startPending(a, 'park', a.me.species, null);
    return ok({ message: `ส่งแจ้งเตือนเข้าเกมแล้ว กรุณายืนนิ่ง ${WAIT_SEC} วินาที`, garageState: garageView(a) });
  });

  route('POST /v1/garage/restore', ({ account: a, body }) => {
    const refused = blocked(a);
    if (refused) return refused;
    const stored = a.garage.find((d) => d.id === body.garageDinoId);
    if (!stored) return fail(404, 'NOT_FOUND', 'ไม่พบไดโนเสาร์ตัวนี้ในคลัง');
    if (stored.listed) return fail(409, 'LISTED', 'ไดโนเสาร์ตัวนี้ติดประกาศขายอยู่');
    if (!a.online) return fail(409, 'NOT_ONLINE', 'ต้องออนไลน์อยู่ในเซิร์ฟเวอร์ก่อนนำไดโนเสาร์ออก');
    startPending(a, 'restore', stored.species, stored.id);
    return ok({ message: `ส่งแจ้งเตือนเข้าเกมแล้ว กรุณายืนนิ่ง ${WAIT_SEC} วินาที`, garageState: garageView(a) });
  });

  route('POST /v1/garage/cancel', ({ account: a }) => {
    advance(a);
    const g = stateOf(a);
    if (!g.pending) return ok({ cancelled: false, message: 'ไม่มีรายการที่รออยู่', garageState: garageView(a) });
    if (now() >= g.pending.endsAt) return fail(409, 'EXECUTING', 'ระบบกำลังดำเนินการ ยกเลิกไม่ได้แล้ว');
    g.pending = null;
    notify(g, 'cancel', 'ยกเลิกรายการตามคำขอแล้ว');
    return ok({ cancelled: true, message: 'ยกเลิกรายการแล้ว', garageState: garageView(a) });
  });

  route('POST /v1/inventory/use', ({ account: a, body }) => {
    const g = stateOf(a);
    const item = a.inventory.find((i) => i.stackKey === body.stackKey && i.quantity > 0);
    if (!item) return fail(404, 'ITEM_NOT_FOUND', 'ไม่พบไอเทมนี้ในคลัง');
    const left = secondsLeft(g.stackUntil.get(item.stackKey) ?? 0);
    if (left > 0) return fail(429, 'COOLDOWN', `ไอเทมนี้ติดคูลดาวน์อีก ${left} วินาที`, { cooldownRemainingSec: left });
    if (item.category === 'rank') {
      const offer = RANK_OFFERS.find((o) => `rank:${o.id}` === item.stackKey);
      const grant = { kind: 'vip', id: offer?.rankId ?? item.stackKey, name: item.rankName ?? item.title, color: item.color ?? '#ffffff', source: 'purchased', expiresAt: item.days ? iso(now() + item.days * 86_400_000) : null };
      a.ranks.ranks = a.ranks.ranks.filter((r) => r.id !== grant.id).concat(grant);
      a.ranks.hasRank = true;
      a.ranks.primaryRank ??= grant;
      // Opening a voucher pays a welcome bonus of a tenth of its price.
      const bonus = Math.round((offer?.price ?? 0) / 10);
      if (bonus > 0) {
        a.wallet.balance += bonus;
        a.wallet.transactions.unshift({ id: id('tx'), kind: 'bonus', amount: bonus, at: iso(), note: `โบนัสเปิดใช้ ${grant.name}` });
      }
    } else {
      if (!a.online || !a.me) return fail(409, 'NO_LIVE_DINO', 'ต้องเกิดตัวไดโนเสาร์ในเซิร์ฟเวอร์ก่อนใช้ไอเทมนี้');
      if (!g.switches.spawnerReady) return fail(409, 'SPAWNER_NOT_READY', 'ระบบวางไอเทมในเซิร์ฟเวอร์ยังไม่พร้อม');
      if (g.switches.noRoom) return fail(409, 'NO_ROOM', 'พื้นที่ด้านหน้าตัวละครวางไม่ได้ ไอเทมยังอยู่ในคลังครบ');
    }
    item.quantity -= 1;
    const cooldown = item.cooldownSec ?? 0;
    if (cooldown > 0) g.stackUntil.set(item.stackKey, now() + cooldown * 1000);
    a.inventory = a.inventory.filter((i) => i.quantity > 0);
    return ok({ message: `ใช้งาน ${item.title} สำเร็จแล้ว!`, remainingQty: item.quantity, cooldownRemainingSec: cooldown, wallet: walletView(a), playerRanks: ranksView(a), garageState: garageView(a) });
  });

  ctl('POST /test/clock', ({ body }) => {
    const advanceSec = body.advanceSec ?? 0;
    const bad = need(Number.isFinite(advanceSec) && advanceSec >= 0 && (body.freeze === undefined || typeof body.freeze === 'boolean'), 'advanceSec (>= 0) or freeze (boolean) required');
    if (bad) return bad;
    if (body.freeze === true && frozenAt === null) frozenAt = now();
    if (body.freeze === false && frozenAt !== null) (offsetMs = frozenAt - Date.now()), (frozenAt = null);
    if (frozenAt !== null) frozenAt += advanceSec * 1000;
    else offsetMs += advanceSec * 1000;
    return ok({ now: now() });
  });

  ctl('POST /test/garage', ({ body }) => {
    const a = accountByName(body.account);
    if (!a) return { status: 400, body: { ok: false, error: 'unknown account' } };
    const g = stateOf(a);
    for (const key of ['full', 'spawnerReady', 'noRoom', 'cooldownTextOnly']) {
      if (typeof body[key] === 'boolean') g.switches[key] = body[key];
    }
    if (typeof body.listed === 'string') {
      const stored = a.garage.find((d) => d.id === body.listed);
      if (stored) stored.listed = true;
    }
    if (Number.isFinite(body.cooldownSec)) g.cooldownUntil = now() + body.cooldownSec * 1000;
    if (body.moved === true && g.pending && now() < g.pending.endsAt) {
      const action = g.pending.action;
      g.pending = null;
      notify(g, 'error', `ตรวจพบการขยับตัวเกิน ${MAX_MOVE_M} เมตร ยกเลิกการ${action === 'park' ? 'เก็บ' : 'สลับ'}ไดโนเสาร์แล้ว`);
    }
    return ok({ garage: garageView(a) });
  });
}
