// The overlay window's page in Chromium: polling while visible, the data it falls back on,
// other windows' writes, edit mode on the page, and the nine styles.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { ARTIFACTS_DIR, openPage, pauseClockNow, withStandIn } from './harness.mjs';

const env = withStandIn();
const TOKEN = ACCOUNTS.online.token;
const OVERLAY_COMMANDS = {
  save_overlay_prefs_disk: { value: null },
  load_overlay_prefs_disk: { value: null },
  broadcast_overlay_config: { value: null },
  sync_overlay_runtime: { value: null },
  set_overlay_edit_mode: { value: null }
};
const STYLES = ['minimal-ring', 'cosmic-glass', 'compass-ring', 'tactical-gear', 'explorer-card', 'primal-instinct', 'honeycomb-bio', 'ancient-fossil', 'cyber-pulse'];

/** The overlay page in its window, signed in, with the native state given; the clock is the test's. */
async function openOverlay({ editMode = false, visibleNow = true, bigmapActive = false, config = null, token = TOKEN, viewport = { width: 1600, height: 900 }, initScript = null, commands = {} } = {}) {
  const view = await openPage(env.browser, 'about:blank', {
    viewport,
    bridge: {
      label: 'ingame-overlay',
      commands: { ...OVERLAY_COMMANDS, get_overlay_runtime_state: { value: { editMode, visibleNow, bigmapActive } }, ...commands }
    }
  });
  const requests = [];
  view.page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.port === '8081') requests.push(url.pathname);
  });
  await view.page.clock.install();
  // After the clock's own script, so it sees the page's calls to the clock's functions.
  if (initScript) await view.page.addInitScript(initScript);
  await view.page.goto(env.server.url('/'));
  await view.page.evaluate(
    ([t, c]) => {
      if (t) localStorage.setItem('zoravin.token', t);
      if (c) localStorage.setItem('zoravin.overlay.v2.active', JSON.stringify(c));
    },
    [token, config]
  );
  await view.page.goto(env.server.url('/?mode=ingame-overlay'));
  // The overlay page is loaded on demand; on a loaded machine that alone can take half a minute.
  await view.page.locator('[data-overlay-page]').waitFor({ state: 'attached', timeout: 120_000 });
  return { ...view, requests };
}

const count = (list, path) => list.filter((p) => p === path).length;

/** Moves page time on in steps until `reached()` holds: answers take real time, which a busy machine stretches. */
async function runClockUntil(page, reached, stepMs = 500) {
  for (let step = 0; step < 120 && !reached(); step++) {
    await page.clock.runFor(stepMs);
    await page.waitForTimeout(100);
  }
  return reached();
}

describe('overlay page', () => {
  it('asks nothing while hidden and asks "/v1/me" again on the next visible tick', async () => {
    const view = await openOverlay();
    assert.ok(await runClockUntil(view.page, () => count(view.requests, '/v1/me') >= 2), 'the visible page polls');
    await view.fire('overlay-runtime-state', { editMode: false, visibleNow: false, bigmapActive: false });
    await view.page.locator('[data-overlay-page]').waitFor({ state: 'detached' });
    const before = view.requests.length;
    await view.page.clock.runFor(10_000);
    assert.equal(view.requests.length, before);
    await view.fire('overlay-runtime-state', { editMode: false, visibleNow: true, bigmapActive: false });
    assert.ok(await runClockUntil(view.page, () => view.requests.slice(before).includes('/v1/me')));
    await view.close();
  });

  it('requests no animation frame while nothing on it changes', async () => {
    const view = await openOverlay({
      initScript: () => {
        const request = window.requestAnimationFrame.bind(window);
        window.__frames = 0;
        window.requestAnimationFrame = (callback) => {
          window.__frames++;
          return request(callback);
        };
      }
    });
    // The live clock of the stand-in stands still: every poll answers the same data.
    await view.page.locator('.ov-hud:not(.preview)').waitFor();
    await view.page.locator('.ov-minimap .lens .self').waitFor();
    await view.page.clock.runFor(4000);
    await view.page.waitForTimeout(200);
    const settled = await view.page.evaluate(() => window.__frames);
    assert.equal(typeof settled, 'number', 'the counter is in place');
    const polled = count(view.requests, '/v1/me');
    await view.page.clock.runFor(30_000);
    await view.page.waitForTimeout(200);
    assert.ok(count(view.requests, '/v1/me') > polled, 'the page went on polling');
    assert.equal(await view.page.evaluate(() => window.__frames), settled);
    await view.close();
  });

  it('never has two "/v1/me" requests open against a stalled server, and asks again once the hung one runs out of time', async () => {
    // Page time of each "/v1/me" the page asks for, taken by the page itself.
    const view = await openOverlay({
      initScript: () => {
        const fetchFor = window.fetch.bind(window);
        window.__meAskedAt = [];
        window.fetch = (input, init) => {
          if (String(input instanceof Request ? input.url : input).includes('/v1/me')) window.__meAskedAt.push(Date.now());
          return fetchFor(input, init);
        };
      }
    });
    await pauseClockNow(view.page);
    let asked = 0;
    await view.page.route('**/v1/me', () => {
      asked++;
    }); // never answered
    assert.ok(await runClockUntil(view.page, () => asked === 1, 100), 'the poll asks');
    const [hungAt, now] = await view.page.evaluate(() => [window.__meAskedAt.at(-1), Date.now()]);
    await view.page.clock.runFor(hungAt + 9_800 - now);
    await view.page.waitForTimeout(300);
    assert.equal(asked, 1, 'the poll waits for its open request');
    // The request reaches its 10 s limit: it counts as failed and the next tick asks again.
    assert.ok(await runClockUntil(view.page, () => asked === 2, 200), 'asks again after the time limit');
    assert.equal(asked, 2);
    await view.close();
  });

  it('falls back to the dino answer when "/v1/me" has no "me", and shows the live data', async () => {
    const view = await openOverlay({ config: { killfeedMaxItems: 8 } });
    await view.page.locator('.ov-hud:not(.preview)').waitFor();
    await view.page.route('**/v1/me', (route) => route.fulfill({ json: { steam: ACCOUNTS.online.steamId, online: true, server: {} } }));
    await view.page.clock.runFor(1200);
    await view.page.locator('.ov-minimap .lens .self').waitFor();
    assert.equal(await view.page.locator('.ov-hud.preview').count(), 0);
    await view.page.screenshot({ path: join(ARTIFACTS_DIR, 'overlay-live.png'), omitBackground: true });
    await view.close();
  });

  it("follows another window's writes: waypoint, another profile's record, removing the token", async () => {
    const view = await openOverlay();
    await view.page.locator('.ov-hud:not(.preview)').waitFor();
    const other = await view.context.newPage();
    await other.goto(env.server.url('/?mode=ingame-overlay&writer=1'));
    await other.evaluate(() => localStorage.setItem('zoravin.map.waypoint', JSON.stringify({ x: -60000, y: 50000 })));
    await view.page.locator('.ov-minimap .pin.waypoint').waitFor();
    await other.evaluate(() => localStorage.setItem('zoravin.overlay.v2.99999999999999999', JSON.stringify({ styleId: 'cyber-pulse' })));
    await view.page.locator('.overlay-canvas.style-cyber-pulse').waitFor();
    await other.evaluate(() => localStorage.removeItem('zoravin.token'));
    await view.page.locator('.ov-hud.preview').waitFor();
    await view.close();
  });

  it('in edit mode snaps a drag to the centre with its guide, ignores a config event meanwhile and saves the drag on release', async () => {
    const view = await openOverlay({ editMode: true });
    const box = view.page.locator('.ov-box.box-minimap');
    await box.waitFor();
    const b = await box.boundingBox();
    const start = { x: b.x + 60, y: b.y + 60 };
    const widthPct = (216 / 1600) * 100;
    const centreX = ((100 - widthPct) / 2 / 100) * 1600;
    await view.page.mouse.move(start.x, start.y);
    await view.page.mouse.down();
    await view.page.mouse.move(start.x + (centreX - b.x) + 5, start.y - 40, { steps: 4 });
    await view.page.locator('.guide.v').waitFor();
    assert.equal(await view.page.locator('.guide.v').getAttribute('style'), 'left: 50%;');
    await view.fire('overlay-config-sync', JSON.stringify({ styleId: 'cyber-pulse' }));
    await view.page.mouse.up();
    await view.page.waitForTimeout(100);
    assert.equal(await view.page.locator('.overlay-canvas.style-cyber-pulse').count(), 0);
    const saved = (await view.bridgeCalls()).filter((c) => c.name === 'save_overlay_prefs_disk').at(-1);
    const record = JSON.parse(saved.args.configJson);
    assert.equal(record.widgets.minimap.xPct, Math.round(((100 - widthPct) / 2) * 100) / 100);
    assert.equal(record.widgets.minimap.anchor, 'custom');
    await view.page.screenshot({ path: join(ARTIFACTS_DIR, 'overlay-edit-drag.png') });
    await view.close();
  });

  it('ends a drag when edit mode ends before the release: the move is saved and later pointer moves change nothing', async () => {
    const view = await openOverlay({ editMode: true });
    const box = view.page.locator('.ov-box.box-minimap');
    await box.waitFor();
    const b = await box.boundingBox();
    await view.page.mouse.move(b.x + 60, b.y + 60);
    await view.page.mouse.down();
    await view.page.mouse.move(b.x + 60 + 160, b.y + 60 - 80, { steps: 4 });
    // Escape through the native hotkey thread: the page only hears the new state.
    await view.fire('overlay-runtime-state', { editMode: false, visibleNow: true, bigmapActive: false });
    await view.page.locator('.overlay-canvas:not(.is-editing)').waitFor();
    let saved;
    for (let i = 0; i < 50 && !saved; i++) {
      saved = (await view.bridgeCalls()).filter((c) => c.name === 'save_overlay_prefs_disk').at(-1);
      if (!saved) await view.page.waitForTimeout(50);
    }
    const record = JSON.parse(saved.args.configJson);
    assert.equal(record.widgets.minimap.anchor, 'custom');
    assert.ok(Math.abs(record.widgets.minimap.xPct - ((b.x + 160) / 1600) * 100) < 0.01, `xPct ${record.widgets.minimap.xPct}`);
    const ended = await box.boundingBox();
    await view.page.mouse.move(b.x + 500, b.y - 200, { steps: 4 });
    assert.deepEqual(await box.boundingBox(), ended);
    await view.page.mouse.up();
    await view.close();
  });

  it('loses no step of fast edits while each save, and its broadcast coming back, is still on its way', async () => {
    const view = await openOverlay({
      editMode: true,
      config: { minimapSpanM: 300 },
      // As in the shell: the disk takes its time and the broadcast reaches its own sender too.
      commands: {
        save_overlay_prefs_disk: { value: null, delayMs: 40 },
        broadcast_overlay_config: { value: null, delayMs: 40, echo: { event: 'overlay-config-sync', arg: 'configJson' } }
      }
    });
    const box = view.page.locator('.ov-box.box-minimap');
    await box.locator('.edit-bar').waitFor();
    const b = await box.boundingBox();
    await view.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    let span = 300;
    for (let i = 0; i < 10; i++) {
      await view.page.mouse.wheel(0, 100);
      await view.page.mouse.wheel(100, 0); // sideways only: no step
      span = Math.round(span * 1.22);
    }
    const plus = box.locator('.edit-bar button', { hasText: '+' });
    for (let i = 0; i < 5; i++) await plus.click();
    await box.locator('.edit-bar .scale', { hasText: '125%' }).waitFor();
    await box.locator('.zoom', { hasText: `${(span / 1000).toFixed(1)} km` }).waitFor();
    // every save and echo has come back by now: the page still shows the last step
    await view.page.waitForTimeout(500);
    assert.equal(await box.locator('.edit-bar .scale').innerText(), '125%');
    const record = await view.page.evaluate(() => JSON.parse(localStorage.getItem('zoravin.overlay.v2.active')));
    assert.equal(record.minimapSpanM, span);
    assert.equal(record.widgets.minimap.scalePct, 125);
    await view.close();
  });

  it("keeps a party member's health bar within its track", async () => {
    const view = await openOverlay({ config: { partyCompact: false } });
    await view.page.route('**/v1/party*', async (route) => {
      const answer = await route.fetch();
      const party = await answer.json();
      const online = party.friends.filter((f) => f.online && f.dino);
      online[0].dino.healthPct = 180;
      online[1].dino.healthPct = -20;
      await route.fulfill({ response: answer, json: party });
    });
    await view.page.clock.runFor(2700);
    const bars = view.page.locator('.ov-party .hp i');
    await view.page.waitForFunction(() => [...document.querySelectorAll('.ov-party .hp i')].some((el) => el.style.width === '0%'));
    const widths = await bars.evaluateAll((els) => els.map((el) => el.style.width));
    assert.ok(widths.includes('100%') && widths.includes('0%') && widths.every((w) => parseFloat(w) >= 0 && parseFloat(w) <= 100), widths.join());
    await view.close();
  });

  it('is transparent outside the widgets', async () => {
    const view = await openOverlay();
    await view.page.locator('.ov-hud').waitFor();
    const shot = await view.page.screenshot({ omitBackground: true, clip: { x: 600, y: 300, width: 40, height: 40 } });
    await view.page.screenshot({ path: join(ARTIFACTS_DIR, 'overlay-transparent.png'), omitBackground: true });
    const alpha = await view.page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return Math.max(...Array.from(g.getImageData(0, 0, c.width, c.height).data.filter((_, i) => i % 4 === 3)));
    }, shot.toString('base64'));
    assert.equal(alpha, 0);
    await view.close();
  });

  it('blurs behind the framed panels only in edit mode, where the grid is behind them; their tint and border stay', async () => {
    const look = (view) =>
      view.page.evaluate(() =>
        [...document.querySelectorAll('.ov-box.framed > .ov-widget')].map((w) => {
          const s = getComputedStyle(w);
          return { widget: w.parentElement.dataset.widget, blur: s.backdropFilter, tint: s.backgroundColor, border: s.border, radius: s.borderRadius };
        })
      );
    const seen = {};
    for (const editMode of [false, true]) {
      const view = await openOverlay({ editMode, bigmapActive: true });
      await view.page.locator(`.overlay-canvas${editMode ? '.is-editing' : ':not(.is-editing)'} .ov-hud:not(.preview)`).waitFor({ timeout: 120_000 });
      await view.page.waitForFunction(() => document.querySelectorAll('.ov-box.framed').length === 6, null, { timeout: 120_000 });
      seen[editMode] = await look(view);
      await view.close();
    }
    for (const w of seen[false]) assert.equal(w.blur, 'none', w.widget);
    for (const w of seen[true]) assert.equal(w.blur, 'blur(8px)', w.widget);
    const frame = ({ tint, border, radius }) => ({ tint, border, radius });
    for (const w of seen[false]) assert.deepEqual(frame(w), frame(seen[true].find((e) => e.widget === w.widget)), w.widget);
  });

  it('draws the nine styles in edit mode', async () => {
    for (const styleId of STYLES) {
      const view = await openOverlay({ editMode: true, config: { styleId } });
      await view.page.locator(`.overlay-canvas.style-${styleId} .ov-box.box-bigmap`).waitFor();
      await view.page.locator('.ov-minimap .raster').waitFor();
      await view.page.screenshot({ path: join(ARTIFACTS_DIR, `overlay-style-${styleId}.png`) });
      assert.deepEqual(view.errors, []);
      await view.close();
    }
  });
});
