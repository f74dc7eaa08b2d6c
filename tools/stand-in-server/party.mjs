// The stand-in's party: online friends walk circles around their seeded spots on the shared
// stand-in clock (POST /test/clock stops, sets or moves it), each facing where it walks, and the
// server works out each friend's distance and direction from the player's live position.
// POST /test/party seeds 100 extra online friends for load tests.
import { now } from './garage.mjs';

const LAP_MS = 120_000;
const RADIUS = 15_000; // world units (150 m)
const COMPASS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];
const COMPASS_TH = ['เหนือ', 'ตะวันออกเฉียงเหนือ', 'ตะวันออก', 'ตะวันออกเฉียงใต้', 'ใต้', 'ตะวันตกเฉียงใต้', 'ตะวันตก', 'ตะวันตกเฉียงเหนือ'];
const RELATIVE_TH = ['ข้างหน้า', 'ข้างหน้าขวา', 'ขวา', 'ข้างหลังขวา', 'ข้างหลัง', 'ข้างหลังซ้าย', 'ซ้าย', 'ข้างหน้าซ้าย'];

const crowds = new Map(); // steamId -> extra friends

export function resetParty() {
  crowds.clear();
}

const wrap = (deg) => ((deg % 360) + 360) % 360;
const round1 = (v) => Math.round(v * 10) / 10;
const octant = (deg) => Math.round(wrap(deg) / 45) % 8;

/** Where a friend is now: on a circle around its seeded spot, facing along it (game yaw: 0 = +x). */
function walk(f, index) {
  const pos = f.mapPosition;
  if (!f.online || !pos) return null;
  const dir = index % 2 === 0 ? 1 : -1;
  const angle = dir * ((2 * Math.PI * (now() % LAP_MS)) / LAP_MS) + index;
  const x = pos.x + RADIUS * Math.cos(angle);
  const y = pos.y + RADIUS * Math.sin(angle);
  const yaw = wrap((Math.atan2(dir * Math.cos(angle), -dir * Math.sin(angle)) * 180) / Math.PI);
  return { x: Math.round(x), y: Math.round(y), z: pos.z, yaw: round1(yaw) };
}

/** Distance and direction from the player to a friend, as the server reports them. */
export function navigationBetween(me, to) {
  if (!me || !to) return null;
  const dx = to.x - me.x;
  const dy = to.y - me.y;
  // map bearing: the game's yaw turned so that 0 is north
  const compass = wrap((Math.atan2(dy, dx) * 180) / Math.PI + 90);
  const hasYaw = Number.isFinite(me.yaw);
  const relative = hasYaw ? wrap(compass - wrap(me.yaw + 90)) : null;
  return {
    distanceM: round1(Math.hypot(dx, dy) / 100),
    arrowDeg: round1(relative ?? compass),
    arrowMode: hasYaw ? 'relative' : 'north',
    relativeBearingDeg: relative === null ? null : round1(relative),
    relativeDirection: relative === null ? null : RELATIVE_TH[octant(relative)],
    compassBearingDeg: round1(compass),
    compassCode: COMPASS[octant(compass)],
    compassDirection: COMPASS_TH[octant(compass)]
  };
}

function crowd(count) {
  return Array.from({ length: count }, (_, i) => ({
    steamId: `7656119900${String(i).padStart(7, '0')}`,
    name: `Herd${String(i + 1).padStart(3, '0')}`,
    avatar: null,
    discordUsername: null,
    status: 'accepted',
    online: true,
    lastSeenAt: null,
    groupRole: 'member',
    dino: { species: 'Pachycephalosaurus', female: i % 2 === 0, growthPct: 100, health: 500 + i * 5, maxHealth: 1000, healthPct: 50 + (i % 50) },
    // spread over the island's middle
    mapPosition: { x: -300_000 + (i % 10) * 60_000, y: -250_000 + Math.floor(i / 10) * 55_000, z: 1500, yaw: 0 }
  }));
}

/** GET /v1/party's answer for the account. */
export function partyAnswer(a, { nowSec }) {
  const live = a.online && a.me ? { x: a.me.x, y: a.me.y, z: a.me.z, yaw: a.me.yaw } : null;
  const friends = [...a.friends, ...(crowds.get(a.steamId) ?? [])].map((f, i) => {
    const position = walk(f, i);
    return { ...structuredClone(f), mapPosition: position, navigation: navigationBetween(live, position) };
  });
  return {
    steamId: a.steamId,
    me: {
      online: a.online,
      hasPosition: Boolean(live),
      hasYaw: Boolean(live),
      dino: live ? { species: a.me.species, female: false, growthPct: Math.round(a.me.growth * 100), health: 910, maxHealth: 1000, healthPct: 91 } : null,
      mapPosition: live,
      inGroup: friends.length > 0,
      groupRole: 'member',
      showDiscord: a.showDiscord,
      discordUsername: a.discord.discordUsername
    },
    inGroup: friends.length > 0,
    onlineCount: friends.filter((f) => f.online).length,
    totalFriends: friends.length,
    friends,
    pending: [],
    updatedAt: nowSec()
  };
}

export function registerParty({ ctl, ok, need, accountByName }) {
  ctl('POST /test/party', ({ body }) => {
    const a = accountByName(body.account);
    const bad = need(a && Number.isInteger(body.crowd) && body.crowd >= 0 && body.crowd <= 500, 'account and crowd (0..500) required');
    if (bad) return bad;
    if (body.crowd === 0) crowds.delete(a.steamId);
    else crowds.set(a.steamId, crowd(body.crowd));
    return ok({});
  });
}
