// The stand-in's leaderboard: totals per player over the seeded per-species rows, filtered by
// species, with the asking player marked, and a test switch that slows the answer for one
// species (so tests can let a later request overtake it).

let slow = null; // { species, delayMs }

export function resetLeaderboard() {
  slow = null;
}

/** POST /test/leaderboard/slow {species, delayMs}: answers for that species wait; null species ends it. */
export function setSlowSpecies(body) {
  if (body.species === null) {
    slow = null;
    return true;
  }
  if (typeof body.species !== 'string' || body.species === '') return false;
  slow = { species: body.species, delayMs: Math.min(60_000, Math.max(0, Number(body.delayMs) || 0)) };
  return true;
}

/** The /v1/leaderboard answer for the account over the seeded rows. */
export async function leaderboardAnswer(rows, url, account, speciesList, nowSec) {
  const species = url.searchParams.get('species');
  if (slow && species === slow.species) await new Promise((r) => setTimeout(r, slow.delayMs));
  const totals = new Map();
  for (const r of rows.filter((row) => !species || row.species === species)) {
    const t = totals.get(r.steamId) ?? { steamId: r.steamId, name: r.name, ...('avatar' in r ? { avatar: r.avatar } : {}), kills: 0, deaths: 0, nests: 0 };
    t.kills += r.kills;
    t.deaths += r.deaths;
    t.nests += r.nests;
    totals.set(r.steamId, t);
  }
  const entries = [...totals.values()]
    .sort((a, b) => b.kills - a.kills || a.deaths - b.deaths)
    .map((t, i) => ({ rank: i + 1, ...t, kdRatio: Math.round((t.kills / Math.max(1, t.deaths)) * 100) / 100, isMe: t.steamId === account.steamId }));
  return {
    status: 200,
    body: { species: species || null, since: '2026-03-01T00:00:00+07:00', speciesList, totalEntries: entries.length, me: entries.find((e) => e.isMe) ?? null, entries, updatedAt: nowSec() }
  };
}
