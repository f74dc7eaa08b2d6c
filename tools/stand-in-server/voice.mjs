// Stand-in voice endpoints: the room token (GET /v1/voice/token) and the position stream
// (GET /v1/stream?token=, server-sent events), with test switches under /test/voice.
// The stream's token travels in the query; the request log never prints queries.

export const VOICE_RADIUS_M = 70;
// Where no voice server listens, on a host the launcher's security policy admits.
export const DEFAULT_VOICE_URL = 'wss://voice.zoravin.example';

/** Seeded players who come and go around the account, each with its own rhythm. */
const NEARBY_PLAYERS = ['76561198000000101', '76561198000000102', '76561198000000103'];

let config;
let streamLog;

export function resetVoice() {
  // token: {status, notJson, delayMs, url}; stream: {mode, frames, periodMs, dropAfter}
  config = { token: {}, stream: { mode: 'normal', periodMs: 1000 } };
  streamLog = [];
}
resetVoice();

/** The frame of tick k: a moving "me" and players entering and leaving "nearby". */
export function voiceFrame(account, k) {
  const me = {
    name: account.name,
    x: -120000 + 500 * k,
    y: 80000 + 250 * k,
    z: 1200,
    yaw: (15 * k) % 360,
    species: 'Tyrannosaurus',
    growth: 1,
    hp: 1,
    stamina: 0.8,
    hunger: 0.7,
    thirst: 0.6
  };
  const nearby = NEARBY_PLAYERS.filter((_, i) => Math.floor((k + 3 * i) / 4) % 2 === 0).map((steam, i) => ({
    steam,
    gain: Number((0.5 + 0.5 * Math.sin(k / 3 + i)).toFixed(3)),
    pan: Number(Math.sin(k / 5 + i).toFixed(3)),
    distance_m: Number((10 + 20 * (1 + Math.cos(k / 4 + i))).toFixed(1))
  }));
  return { me, nearby, voice_radius_m: VOICE_RADIUS_M };
}

function tokenAnswer(account) {
  const t = config.token;
  if (t.status) return { status: t.status, body: { ok: false, code: `HTTP_${t.status}`, error: `ข้อผิดพลาดจำลอง (HTTP ${t.status})` } };
  if (t.notJson) return { status: 200, body: '<html><body>voice gateway</body></html>' };
  return { status: 200, body: { token: `standin-voice-${account.steamId}`, url: t.url ?? DEFAULT_VOICE_URL, room: 'zoravin' } };
}

/**
 * Answers the voice routes; false when the request is none of them.
 * deps: { accountByToken, send(res, status, body, headers), cors }
 */
export async function handleVoice(req, res, url, { accountByToken, send, cors }) {
  const key = `${req.method} ${url.pathname}`;
  if (key === 'GET /v1/voice/token') {
    const token = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;
    const account = accountByToken(token);
    if (config.token.delayMs) await new Promise((r) => setTimeout(r, config.token.delayMs));
    if (!account) {
      send(res, 401, { ok: false, code: 'UNAUTHORIZED', error: 'เซสชันหมดอายุ' }, cors);
      return true;
    }
    const answer = tokenAnswer(account);
    const headers = typeof answer.body === 'string' ? { ...cors, 'Content-Type': 'text/html' } : cors;
    send(res, answer.status, answer.body, headers);
    return true;
  }
  if (key === 'GET /v1/stream') {
    openStream(req, res, url, { accountByToken, send, cors });
    return true;
  }
  return false;
}

function openStream(req, res, url, { accountByToken, send, cors }) {
  const account = accountByToken(url.searchParams.get('token'));
  const s = config.stream;
  streamLog.push({ at: Date.now(), steamId: account?.steamId ?? null, mode: s.mode });
  if (!account) return send(res, 401, { ok: false, code: 'UNAUTHORIZED', error: 'เซสชันหมดอายุ' }, cors);
  if (s.mode === 'fail') return send(res, 503, { ok: false, code: 'HTTP_503', error: 'ข้อผิดพลาดจำลอง (HTTP 503)' }, cors);
  if (s.mode === 'stalled') return; // never answers; the connection ends with the server
  res.writeHead(200, { ...cors, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store', Connection: 'keep-alive' });
  res.write(': open\n\n');
  if (s.mode === 'silent') return;
  const script = Array.isArray(s.frames) ? s.frames : null;
  let k = 0;
  const tick = () => {
    if (script && k >= script.length) return;
    const frame = script ? script[k] : voiceFrame(account, k);
    res.write(`data: ${typeof frame === 'string' ? frame : JSON.stringify(frame)}\n\n`);
    k++;
    if (s.mode === 'drop' && k >= (s.dropAfter ?? 1)) {
      clearInterval(timer);
      res.destroy();
    }
  };
  const timer = setInterval(tick, s.periodMs ?? 1000);
  tick();
  req.on('close', () => clearInterval(timer));
}

/** Test-control routes, added to the server's table with ctl(key, handler). */
export function voiceControls(ctl, { ok, need }) {
  ctl('POST /test/voice/token', ({ body }) => {
    const bad = need(body.status === undefined || [401, 500, 503].includes(body.status), 'status must be 401, 500 or 503');
    if (bad) return bad;
    config.token = { status: body.status, notJson: body.notJson === true, delayMs: Number(body.delayMs) || 0, url: typeof body.url === 'string' ? body.url : undefined };
    return ok({});
  });
  ctl('POST /test/voice/stream', ({ body }) => {
    const modes = ['normal', 'fail', 'drop', 'silent', 'stalled'];
    const bad = need(body.mode === undefined || modes.includes(body.mode), `mode must be one of ${modes.join(', ')}`);
    if (bad) return bad;
    config.stream = {
      mode: body.mode ?? 'normal',
      frames: Array.isArray(body.frames) ? body.frames : undefined,
      periodMs: Number(body.periodMs) > 0 ? Number(body.periodMs) : 1000,
      dropAfter: Number(body.dropAfter) > 0 ? Number(body.dropAfter) : 1
    };
    return ok({});
  });
  ctl('GET /test/voice/streams', () => ok({ requests: streamLog }));
}
