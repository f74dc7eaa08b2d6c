// The stand-in's answer to GET /v1/dino and its test-control switch POST /test/dino.
// An account's dinosaur follows its online state and live "me" unless a test sets it: alive,
// dead or never seen, a species (also one without a portrait file), position, Prime Elder
// progress, mutation slots and a ban. `patch` lays any fields over the answer as given, so tests
// can also send sub-records of the wrong shape.

const QUEST_DONE = [true, true, true, false, false, true, true, false, false, false];

function defaultPrime() {
  return {
    isElder: false,
    eligible: false,
    required: 5,
    total: 10,
    completed: 5,
    quests: QUEST_DONE.map((done, i) => ({ index: i + 1, name: `Quest ${i + 1}`, nameTh: `ภารกิจ ${i + 1}`, done })),
    blockedInfertile: false,
    blockedSpasms: false
  };
}

const DEFAULT_SLOTS = () => ({ active: ['Reinforced Tendons', 'None', 'null', ''], parent: ['Hematophagy'], elderA: ['Nocturnal', 'None'], elderB: [] });

/** The dinosaur state a test set for the account, created on first use. */
function control(a) {
  a.dinoControl ??= { state: null, species: null, position: undefined, prime: undefined, mutationSlots: undefined, ban: null, patch: {} };
  return a.dinoControl;
}

export function dinoAnswer(a, { iso, nowSec }) {
  const c = a.dinoControl ?? control(a);
  const state = c.state ?? (a.online && a.me ? 'alive' : a.key === 'unlinked' ? 'never' : 'dead');
  const live = state === 'alive';
  const me = a.me ?? { x: 101000, y: -394000, z: 1250, yaw: 135, species: 'Tyrannosaurus', growth: 0.82, hp: 0.91, stamina: 0.64, hunger: 0.4, thirst: 0.72 };
  const vital = (pct, max) => ({ current: Math.round(max * pct), max, pct: Math.round(pct * 100) });
  const body = {
    steamId: a.steamId,
    name: a.name,
    foundInServer: state !== 'never',
    hasDino: live,
    online: a.online,
    lastSeenAt: state === 'never' ? null : iso(Date.now() - (a.online ? 0 : 7200_000)),
    totalPlaySec: state === 'never' ? 0 : 372_645,
    species: live ? (c.species ?? me.species) : null,
    female: live ? false : null,
    growth: live ? me.growth : null,
    growthPct: live ? Math.round(me.growth * 100) : null,
    vitals: live
      ? { health: vital(me.hp, 9000), blood: vital(0.86, 100), stamina: vital(me.stamina, 400), hunger: vital(me.hunger, 300), thirst: vital(0.18, 200), oxygen: vital(1, 100) }
      : {},
    nutrition: live ? { carb: { value: 30, max: 100, pct: 30 }, protein: { value: 85, max: 100, pct: 85.5 }, lipid: { value: 0.2, max: 100 } } : {},
    prime: live ? (c.prime === undefined ? defaultPrime() : c.prime) : null,
    mutationSlots: live ? (c.mutationSlots === undefined ? DEFAULT_SLOTS() : c.mutationSlots) : null,
    position: live ? (c.position === undefined ? { x: me.x, y: me.y, z: me.z, yaw: me.yaw } : c.position) : null,
    walletBalance: a.wallet.balance,
    discord: a.discord.linked ? { id: a.discord.discordId, username: a.discord.discordUsername } : null,
    ban: c.ban,
    updatedAt: nowSec()
  };
  return { ...body, ...c.patch };
}

const STATES = ['alive', 'dead', 'never'];
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * POST /test/dino {account, state?, species?, position?, prime?, mutationSlots?, ban?, patch?}:
 * each given key replaces that part of the account's dinosaur (null clears it); prime and
 * mutationSlots objects are laid over the defaults. Online or not is /test/account/online.
 */
export function setDino(a, body) {
  if (body.state !== undefined && body.state !== null && !STATES.includes(body.state)) return 'state must be alive, dead or never';
  if (body.patch !== undefined && !isObject(body.patch)) return 'patch must be an object';
  const c = control(a);
  if (body.state !== undefined) c.state = body.state;
  if (body.species !== undefined) c.species = body.species;
  if (body.position !== undefined) c.position = body.position;
  if (body.prime !== undefined) c.prime = isObject(body.prime) ? { ...defaultPrime(), ...body.prime } : body.prime;
  if (body.mutationSlots !== undefined) c.mutationSlots = isObject(body.mutationSlots) ? { ...DEFAULT_SLOTS(), ...body.mutationSlots } : body.mutationSlots;
  if (body.ban !== undefined) c.ban = body.ban;
  if (body.patch !== undefined) c.patch = body.patch;
  return null;
}
