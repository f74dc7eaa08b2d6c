// The map section in Chromium against the stand-in community server: loading and file errors, a
// picture that fails, the own marker on the projected pixel, following and watching a friend,
// sanctuary labels by zoom, and setting and removing the waypoint with right clicks.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, ROOT, openPage, withStandIn } from './harness.mjs';

const ONLINE = '76561198000000003.standin-online-c04b6f';
const LINKED = '76561198000000001.standin-linked-7f3a9c';
const CAL = JSON.parse(readFileSync(join(ROOT, 'static/map/calibration.json'), 'utf8'));
const env = withStandIn();
const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS_DIR, `map-${name}.png`) });
const text = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());

/** The picture pixel of a server position (server x/y are the map frame's y/x). */
function serverToPixel(x, y) {
  const w = CAL.world_bounds;
  const nx = (y - w.min_x) / (w.max_x - w.min_x);
  const ny = (x - w.min_y) / (w.max_y - w.min_y);
  return { x: ny * CAL.image.width, y: nx * CAL.image.height };
}

function parseTransform(t) {
  const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(t);
  assert.ok(m, t);
  return { x: Number(m[1]), y: Number(m[2]), k: Number(m[3]) };
}
const layerTransform = async (page) => parseTransform(await page.locator('.picture-layer').evaluate((el) => el.style.transform));
const markerAt = (locator) => locator.evaluate((el) => ({ x: parseFloat(el.style.left), y: parseFloat(el.style.top) }));

/**
 * The stand-in's party answers, changed by `edit`, and no live stream: the page then takes the
 * own position from the party. `text` may rewrite the JSON text (for values JSON.stringify cannot write).
 */
async function partyRoute(page, edit, text = (body) => body) {
  await page.route('**/v1/stream*', (route) => route.abort());
  await page.route('**/v1/party*', async (route) => {
    const answer = await route.fetch();
    const party = await answer.json();
    edit(party);
    await route.fulfill({ response: answer, body: text(JSON.stringify(party)) });
  });
}

async function open(token, { prefs, routes } = {}) {
  const view = await openPage(env.browser, env.server.url('/'), { bridge: {} });
  const { page } = view;
  await page.evaluate(([t, p]) => {
    localStorage.setItem('zoravin.token', t);
    if (p) localStorage.setItem('zoravin.map.prefs', JSON.stringify(p));
  }, [token, prefs]);
  if (routes) await routes(page);
  await page.reload();
  await page.locator('.dashboard-shell nav [data-section="map"]').click();
  await page.getByRole('heading', { name: 'แผนที่เกาะ Gateway' }).waitFor();
  return view;
}

describe('map page', () => {
  it('shows the loading text, then the calibration error', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const { page } = await open(LINKED, {
      routes: (p) => p.route('**/map/calibration.json', async (route) => (await held, route.fulfill({ status: 404, body: '' })))
    });
    await page.locator('.notice', { hasText: 'กำลังโหลดแผนที่เกาะ Gateway...' }).waitFor();
    release();
    await page.getByRole('alert').filter({ hasText: 'โหลดข้อมูลแผนที่ไม่สำเร็จ (calibration 404)' }).waitFor();
    await shot(page, 'calibration-404');
  });

  it('says so when the picture fails, over a map that still works', async () => {
    const { page } = await open(ONLINE, { routes: (p) => p.route('**/map/gateway*.webp', (route) => route.abort()) });
    await page.getByRole('alert').filter({ hasText: 'โหลดไฟล์ภาพแผนที่ไม่สำเร็จ กรุณาตรวจสอบการอัปเดตโปรแกรม' }).waitFor();
    await page.locator('.marker.own').waitFor({ state: 'attached' });
    await shot(page, 'picture-failed');
  });

  it('puts the own marker on the projected pixel, follows it and watches a friend', async () => {
    await env.standIn.control('/test/clock', { freeze: true });
    const { page } = await open(ONLINE);
    const own = page.locator('.marker.own');
    await own.waitFor({ state: 'attached' });
    await page.waitForFunction(() => document.querySelector('.picture')?.naturalWidth > 0);
    // one reading of the layer, the footer and the marker: the live stream may move the own
    // position (from the party's to the stream's) between separate readings
    const seen = await page.evaluate(() => {
      const marker = document.querySelector('.marker.own');
      return {
        transform: document.querySelector('.picture-layer').style.transform,
        coords: document.querySelector('.foot .coords').innerText,
        at: { x: parseFloat(marker.style.left), y: parseFloat(marker.style.top) }
      };
    });
    const t = parseTransform(seen.transform);
    // the page's own server position, as its footer states it
    const [sx, sy] = seen.coords.match(/-?[\d,]+/g).map((n) => Number(n.replace(/,/g, '')));
    const px = serverToPixel(sx, sy);
    const { at } = seen;
    assert.ok(Math.abs(at.x - (t.x + px.x * t.k)) < 0.5 && Math.abs(at.y - (t.y + px.y * t.k)) < 0.5, JSON.stringify({ at, t, px }));
    assert.match(await text(own.locator('.tag')), / \(คุณ\)$/);
    assert.equal(await text(page.locator('.world-map .status')), 'ออนไลน์ในแมพ');
    assert.equal(await text(page.locator('.viewport .badge')), 'ล็อกตามตัวคุณ • คลิกขวาปักหมุด / ลากแผนที่เพื่อดูจุดอื่น');
    assert.match(await text(page.locator('.foot .coords')), /^พิกัด X -?[\d,]+ · Y -?[\d,]+$/);
    assert.equal(await page.locator('.foot .near').count(), 4);
    const box = await page.locator('.viewport').boundingBox();
    assert.ok(Math.abs(at.x - box.width / 2) < 1 && Math.abs(at.y - box.height / 2) < 1, 'followed: centred');
    await shot(page, 'follow');

    const chip = page.locator('.chip', { hasText: 'SwampQueen' });
    assert.equal(await chip.getAttribute('title'), 'คลิกเพื่อเลื่อนแผนที่ไปหา SwampQueen');
    await chip.click();
    assert.equal(await text(page.locator('.zoom')), '220%');
    await page.locator('.viewport .badge', { hasText: 'กำลังจับตาดู: SwampQueen • คลิกขวาเพื่อปักหมุด' }).waitFor();
    const friend = page.locator('.marker.friend.focused');
    const fAt = await markerAt(friend);
    assert.ok(Math.abs(fAt.x - box.width / 2) < 1 && Math.abs(fAt.y - box.height / 2) < 1, 'watched friend centred');
    assert.equal(await text(friend.locator('.tag-name')), '👑 SwampQueen');
    await shot(page, 'watch-friend');
  });

  it('shows sanctuary labels from 160 %', async () => {
    const { page } = await open(LINKED, { prefs: { zoom: 1.25, follow: false } });
    await page.locator('.picture-layer').waitFor();
    assert.equal(await page.locator('.label.sanctuary').count(), 0);
    await page.getByRole('button', { name: 'ซูมเข้า' }).click();
    assert.equal(await text(page.locator('.zoom')), '169%');
    await page.locator('.label.sanctuary').first().waitFor();
    await page.waitForFunction(() => document.querySelector('.picture')?.naturalWidth > 0);
    assert.match(await text(page.locator('.label.sanctuary').first()), /^Sanctuary 0[1-7] \(การโตไม่เกิน 40%\)$/);
    await shot(page, 'sanctuary-labels');
  });

  it('sets the waypoint with a right click, a second page in overlay mode shows it on its minimap, a right click on it removes it', async () => {
    const { page, context } = await open(ONLINE, { prefs: { follow: false, zoom: 2 } });
    await page.locator('.marker.own').waitFor({ state: 'attached' });
    // the overlay window's page: same storage, its own minimap
    const overlay = await context.newPage();
    await overlay.goto(env.server.url('/?mode=ingame-overlay'));
    await overlay.locator('.ov-minimap .lens .self').waitFor();
    assert.equal(await overlay.locator('.ov-minimap .pin.waypoint').count(), 0);
    const box = await page.locator('.viewport').boundingBox();
    const click = { x: box.x + box.width * 0.3, y: box.y + box.height * 0.6 };
    await page.mouse.click(click.x, click.y, { button: 'right' });
    const pin = page.locator('.marker.waypoint');
    await pin.waitFor({ state: 'attached' });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zoravin.map.waypoint')));
    assert.ok(Number.isFinite(stored.x) && Number.isFinite(stored.y), JSON.stringify(stored));
    const at = await markerAt(pin);
    assert.ok(Math.abs(at.x - box.width * 0.3) < 1 && Math.abs(at.y - box.height * 0.6) < 1);
    assert.match(await text(pin.locator('.tag')), /^หมุดหมาย [\d.]+ k?m • (N|NE|E|SE|S|SW|W|NW)$/);
    await page.locator('.route').waitFor({ state: 'attached' });
    await page.getByRole('button', { name: '✕ ถอนหมุด' }).waitFor();
    await shot(page, 'waypoint');

    const mini = overlay.locator('.ov-minimap .pin.waypoint');
    await mini.waitFor();
    assert.match(await mini.getAttribute('title'), /^จุดปักหมุด \([\d.]+ k?m\)$/);
    assert.equal(await text(mini.locator('.pill')), /\((.+)\)/.exec(await mini.getAttribute('title'))[1]);
    await overlay.screenshot({ path: join(ARTIFACTS_DIR, 'map-waypoint-on-minimap.png') });

    await page.mouse.click(click.x - 10, click.y, { button: 'right' });
    await pin.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('zoravin.map.waypoint')), null);
    await mini.waitFor({ state: 'detached' });
  });

  it('with the own position outside the map: no own marker, the stored pan, and the footer says so', async () => {
    const pan = { panX: -120, panY: -90 };
    const { page } = await open(ONLINE, {
      prefs: { follow: true, firstPanDone: true, zoom: 1.25, ...pan },
      routes: (p) => partyRoute(p, (party) => (party.me.mapPosition = { x: 900_000, y: -900_000, z: 0, yaw: 0 }))
    });
    await page.locator('.foot .outside', { hasText: 'ตำแหน่งอยู่นอกขอบเขตแผนที่' }).waitFor();
    assert.match(await text(page.locator('.foot .coords')), /^พิกัด X 900,000 · Y -900,000$/);
    assert.equal(await page.locator('.marker.own').count(), 0);
    assert.equal(await text(page.locator('.world-map .status')), 'รอเกิดในเซิร์ฟเวอร์');
    assert.equal(await text(page.locator('.viewport .badge')), 'คลิกขวาบนแผนที่เพื่อปักหมุดนำทาง (คลิกขวาซ้ำที่หมุดเพื่อถอน)');
    const t = await layerTransform(page);
    assert.deepEqual([t.x, t.y], [pan.panX, pan.panY]);
    await page.waitForFunction(() => document.querySelector('.picture')?.naturalWidth > 0);
    await shot(page, 'outside');
  });

  it('turns the own and a friend\'s arrow the short way across north', async () => {
    let yaw = 260; // bearing 350
    const { page } = await open(ONLINE, {
      routes: (p) =>
        partyRoute(p, (party) => {
          party.me.mapPosition.yaw = yaw;
          party.friends[0].mapPosition.yaw = yaw;
        })
    });
    const own = page.locator('.marker.own .arrow');
    const friend = page.locator('.marker.friend[data-steam-id="76561198000000011"] .arrow');
    await page.waitForFunction(() => document.querySelector('.marker.own .arrow')?.style.transform === 'rotate(350deg)');
    assert.equal(await friend.evaluate((el) => el.style.transform), 'rotate(350deg)');
    yaw = -80; // bearing 10: 20 degrees clockwise, not 340 back
    await page.waitForFunction(() => document.querySelector('.marker.own .arrow')?.style.transform === 'rotate(370deg)');
    await page.waitForFunction(() => document.querySelector('.marker.friend[data-steam-id="76561198000000011"] .arrow')?.style.transform === 'rotate(370deg)');
    assert.equal(await own.evaluate((el) => el.style.transform), 'rotate(370deg)');
  });

  it("rounds a friend's health on its tag, and a sideways-only wheel leaves the zoom", async () => {
    const { page } = await open(ONLINE, {
      prefs: { zoom: 2, follow: false },
      routes: (p) =>
        partyRoute(p, (party) => {
          party.friends[0].dino.healthPct = 260 / 3;
        })
    });
    const tag = page.locator('.marker.friend[data-steam-id="76561198000000011"] .tag-dino b');
    await tag.waitFor({ state: 'attached' });
    assert.equal(await tag.evaluate((el) => el.textContent), '87%');
    assert.equal(await text(page.locator('.zoom')), '200%');
    const box = await page.locator('.viewport').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(120, 0);
    await page.waitForTimeout(200);
    assert.equal(await text(page.locator('.zoom')), '200%');
    await page.mouse.wheel(0, -120); // the same wheel up still zooms in
    await page.locator('.zoom', { hasText: '232%' }).waitFor();
  });

  it('gives friends whose position is not finite numbers no marker and no chip', async () => {
    const { page } = await open(ONLINE, {
      routes: (p) =>
        partyRoute(p, (party) => {
          const [a, b, c] = party.friends;
          a.mapPosition.x = 'INF';
          b.mapPosition.y = null;
          c.mapPosition = { ...c.mapPosition, x: 'NaN' };
          party.friends.push({ ...structuredClone(c), steamId: '76561198000000099', name: 'FarAway', mapPosition: { x: 1, y: 2, z: 0, yaw: 0 } });
        }, (body) => body.replace('"INF"', '1e999'))
    });
    await page.locator('.chip').first().waitFor();
    assert.deepEqual(await page.locator('.chip').evaluateAll((els) => els.map((el) => el.title)), ['คลิกเพื่อเลื่อนแผนที่ไปหา FarAway']);
    assert.equal(await text(page.getByRole('button', { name: /^ปาร์ตี้ \(/ })), 'ปาร์ตี้ (1)');
    await page.locator('.marker.friend').first().waitFor({ state: 'attached' });
    assert.deepEqual(await page.locator('.marker.friend').evaluateAll((els) => els.map((el) => el.dataset.steamId)), ['76561198000000099']);
  });
});
