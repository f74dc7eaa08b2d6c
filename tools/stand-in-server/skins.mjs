// The stand-in's skin side: test switches for the skin state (live dinosaur, its species and sex,
// the current skin, the apply cooldown) and the synthetic 3-D models under /skins3d/, with
// per-path failure and delay switches.
import { modelAsset } from '../skins/make-models.mjs';

/** path prefix -> { status, delayMs, oneShot } */
let assetFaults = [];

export function resetSkins() {
  assetFaults = [];
}

/** Answers a GET or HEAD of /skins3d/...; the models are made on first use and kept. */
export async function serveSkinAsset(req, res, path, cors) {
  const index = assetFaults.findIndex((f) => path.startsWith(f.path));
  const fault = index >= 0 ? assetFaults[index] : null;
  if (fault?.oneShot) assetFaults.splice(index, 1);
  if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
  const bytes = req.method === 'GET' || req.method === 'HEAD' ? modelAsset(path) : null;
  const status = fault?.status ?? (bytes ? 200 : 404);
  if (status !== 200 || !bytes) {
    res.writeHead(status === 200 ? 404 : status, { ...cors, 'Content-Type': 'text/plain' });
    return res.end('not found');
  }
  res.writeHead(200, {
    ...cors,
    'Content-Type': path.endsWith('.png') ? 'image/png' : 'application/octet-stream',
    'Content-Length': bytes.length,
    'Cache-Control': 'no-store'
  });
  res.end(req.method === 'HEAD' ? undefined : bytes);
}

export function registerSkins({ ctl, ok, need, accountByName, putOnline, cooldownSec }) {
  ctl('POST /test/skin', ({ body }) => {
    const a = accountByName(body.account);
    if (!a) return need(false, 'unknown account');
    if (typeof body.online === 'boolean') putOnline(a, body.online);
    if (a.me && typeof body.species === 'string') a.me.species = body.species;
    if (a.me && typeof body.female === 'boolean') a.me.female = body.female;
    if (body.currentSkin !== undefined) a.skin.currentSkin = body.currentSkin;
    if (Number.isFinite(body.cooldownSec)) {
      const left = Math.min(cooldownSec, Math.max(0, body.cooldownSec));
      a.skin.lastAppliedAt = left > 0 ? Date.now() - (cooldownSec - left) * 1000 : null;
    }
    return ok({});
  });
  ctl('POST /test/skins3d/fault', ({ body }) => {
    const bad = need(typeof body.path === 'string' && body.path.startsWith('/skins3d/'), 'path (/skins3d/...) required');
    if (bad) return bad;
    assetFaults.push({
      path: body.path,
      status: Number.isInteger(body.status) ? body.status : body.delayMs ? undefined : 503,
      delayMs: Math.min(60_000, Math.max(0, Number(body.delayMs) || 0)),
      oneShot: body.oneShot === true
    });
    return ok({ faults: assetFaults.length });
  });
  ctl('DELETE /test/skins3d/fault', () => ((assetFaults = []), ok({})));
}
