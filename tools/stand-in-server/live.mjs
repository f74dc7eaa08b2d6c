// The overlay's live data on the stand-in: online players walk a loop around where they stand
// (position and yaw from the live clock), a switch takes "me" out of the "/v1/me" answer while
// the player stays online, and the kill feed grows with the same clock. The clock stands still
// until a test starts or sets it, so other tests see the seed unchanged.

/** The loop: 300 m across (world units are centimetres), once round every two minutes. */
export const LOOP_RADIUS = 15_000;
export const LOOP_SEC = 120;
/** A new kill-feed entry every this many live seconds. */
export const FEED_EVERY_SEC = 20;

let clock = { sec: 0, runningSince: null };
/** steamId -> the point the loop goes round (the position when the clock first moved it). */
const anchors = new Map();
let added = 0;

export function resetLive() {
  clock = { sec: 0, runningSince: null };
  anchors.clear();
  added = 0;
}

export function liveSec() {
  return clock.runningSince === null ? clock.sec : clock.sec + (Date.now() - clock.runningSince) / 1000;
}

/** Where the loop puts a player after t seconds: x east, y south (server axes), yaw along the path. */
export function loopPosition(anchor, t) {
  const a = (2 * Math.PI * t) / LOOP_SEC;
  const yaw = ((((a * 180) / Math.PI + 90) % 360) + 360) % 360;
  return { x: anchor.x + LOOP_RADIUS * Math.cos(a), y: anchor.y + LOOP_RADIUS * Math.sin(a), yaw: yaw > 180 ? yaw - 360 : yaw };
}

function feedEntry(n, a, unixTs) {
  const self = { name: a.name, steam: a.steamId, species: a.me?.species ?? 'Tyrannosaurus' };
  const rows = [
    { kind: 'natural', victimName: 'OldStego', victimSteam: '76561198000000021', victimSpecies: 'Stegosaurus', victimGrowthPct: 100, cause: 'Natural' },
    { kind: 'pvp', killerName: self.name, killerSteam: self.steam, killerSpecies: self.species, killerGrowthPct: 82, victimName: 'Runner01', victimSteam: '76561198000000022', victimSpecies: 'Gallimimus', victimGrowthPct: 70, cause: 'bite' },
    { kind: 'environment', victimName: 'Wanderer', victimSteam: '76561198000000023', victimSpecies: 'Tenontosaurus', victimGrowthPct: 55, cause: 'Starvation' },
    { kind: 'pvp', killerName: 'ApexRex', killerSteam: '76561198000000024', killerSpecies: 'Tyrannosaurus', killerGrowthPct: 100, victimName: self.name, victimSteam: self.steam, victimSpecies: self.species, victimGrowthPct: 82, cause: 'bite' },
    { kind: 'environment', victimName: 'Swimmer', victimSteam: '76561198000000025', victimSpecies: 'Hypsilophodon', victimGrowthPct: 40, cause: 'Drowned' },
    { kind: 'environment', victimName: 'Bleeder', victimSteam: '76561198000000026', victimSpecies: 'Dryosaurus', victimGrowthPct: 33, cause: 'Bleeding' }
  ];
  const row = rows[n % rows.length];
  return { killerName: '', killerSteam: '', killerSpecies: '', killerGrowthPct: 0, ...row, unixTs, ts: new Date(unixTs * 1000).toISOString() };
}

/** Brings every online player's position and the kill feed up to the live clock. */
export function liveTick(db) {
  const t = liveSec();
  if (t === 0) return;
  for (const a of db.accounts) {
    if (!a.online || !a.me) continue;
    if (!anchors.has(a.steamId)) anchors.set(a.steamId, { x: a.me.x - LOOP_RADIUS, y: a.me.y });
    Object.assign(a.me, loopPosition(anchors.get(a.steamId), t));
  }
  const player = db.accounts.find((a) => a.online) ?? db.accounts[0];
  const due = Math.floor(t / FEED_EVERY_SEC);
  const nowSec = Math.floor(Date.now() / 1000);
  for (; added < due; added++) {
    const seq = (db.killfeed.at(-1)?.seq ?? 0) + 1;
    db.killfeed.push({ seq, ...feedEntry(added, player, nowSec - Math.round(t - (added + 1) * FEED_EVERY_SEC)) });
  }
}

/**
 * POST /test/live {running?, atSec?, account?, me?}: starts or stops the live clock, sets it to a
 * second, and (with an account) shows or hides that player's "me" in "/v1/me".
 */
export function registerLive({ ctl, ok, need, accountByName }) {
  ctl('POST /test/live', ({ body }) => {
    const bad =
      need(body.running === undefined || typeof body.running === 'boolean', 'running must be a boolean') ??
      need(body.atSec === undefined || (Number.isFinite(body.atSec) && body.atSec >= 0), 'atSec must be >= 0') ??
      need(body.me === undefined || (typeof body.me === 'boolean' && accountByName(body.account)), 'me needs an account');
    if (bad) return bad;
    const current = liveSec();
    clock = { sec: body.atSec ?? current, runningSince: (body.running ?? clock.runningSince !== null) ? Date.now() : null };
    if (body.me !== undefined) accountByName(body.account).hideMe = !body.me;
    return ok({ sec: liveSec() });
  });
}
