// The skin editor in Chromium (WebGL on SwiftShader) against the stand-in community server:
// first open, live-dinosaur adoption, drafts, colour and code paste, apply, the 3-D preview's
// loads, retries and idle frames.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { readFileSync, readdirSync } from 'node:fs';
import { ARTIFACTS_DIR, BUILD_DIR, holdPageTime, launchBrowser, openPage, openSection, withStandIn } from './harness.mjs';

const LINKED = '76561198000000001.standin-linked-7f3a9c';
const ONLINE = '76561198000000003.standin-online-c04b6f';
const GAME = { steamInstalled: true, gameInstalled: true, isEvrima: true, branch: 'evrima', buildId: '1', updatePending: false, gameRunning: false };
const NO_UPDATE = { currentVersion: '1.4.26', updateAvailable: false, latestVersion: '1.4.26', downloadUrl: '', sha256: '', size: 0, notes: '' };

const env = withStandIn();

// Counts live WebGL textures and buffers and the frames drawn, from outside the page's code.
function glCounter() {
  const counts = { textures: 0, buffers: 0, draws: 0 };
  window.__gl = counts;
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    const wrap = (name, fn) => {
      const original = proto[name];
      proto[name] = function (...args) {
        fn(args);
        return original.apply(this, args);
      };
    };
    wrap('createTexture', () => counts.textures++);
    wrap('deleteTexture', (a) => a[0] && counts.textures--);
    wrap('createBuffer', () => counts.buffers++);
    wrap('deleteBuffer', (a) => a[0] && counts.buffers--);
    wrap('drawArrays', () => counts.draws++);
    wrap('drawElements', () => counts.draws++);
  }
}

async function openSkin({ token = LINKED, commands = {}, drafts, bridge = true } = {}) {
  const all = {
    get_launcher_version: { value: '1.4.26' },
    check_launcher_update: { value: NO_UPDATE },
    check_the_isle_status: { value: GAME },
    write_clipboard_text: { value: null },
    read_clipboard_text: { value: '' },
    ...commands
  };
  const view = await openSection(env, 'home', { token, ...(bridge ? { bridge: { commands: all } } : {}) });
  await view.page.addInitScript(glCounter);
  if (drafts) await view.page.evaluate((d) => localStorage.setItem('zoravin.skin.drafts.v1', JSON.stringify(d)), drafts);
  await view.page.reload();
  await view.page.locator('.dashboard-shell nav [data-section="home"]').waitFor();
  const loadedFiles = () => view.page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
  view.filesBeforeSkin = await loadedFiles();
  await view.page.locator('.dashboard-shell nav [data-section="skin"]').click();
  await view.page.locator('.skin-page').waitFor();
  view.filesAfterSkin = await loadedFiles();
  return view;
}

const loaded = (page, species) => page.locator(`.dino-3d-host[data-loaded="1"][aria-label="โมเดล 3 มิติ ${species}"]`).waitFor({ timeout: 60_000 });
// Resolves once the preview has drawn nothing for 10 animation frames (glCounter's draw count).
const drawingStopped = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        let draws = window.__gl.draws;
        let still = 0;
        const look = () => {
          still = window.__gl.draws === draws ? still + 1 : 0;
          draws = window.__gl.draws;
          if (still >= 10) done();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      })
  );
const zoneCode = (page, zone) => page.locator(`.zone[data-zone="${zone}"] code`).innerText();
const toast = (page) => page.locator('.skin-page .toast');

describe('skin editor', () => {
  it('opens on Tyrannosaurus pattern 1 with its species colours and draws the model', async () => {
    // The model's files are held back a while, so that the loading line is there to be seen.
    await env.standIn.control('/test/skins3d/fault', { path: '/skins3d/Tyrannosaurus/', delayMs: 1500 });
    const { page, assertNoViolations, close, filesBeforeSkin, filesAfterSkin } = await openSkin();
    // three.js arrives only with the skin section
    const chunks = join(BUILD_DIR, '_app/immutable/chunks');
    const three = readdirSync(chunks).filter((f) => readFileSync(join(chunks, f), 'utf8').includes('WebGLRenderer'));
    assert.equal(three.length, 1);
    assert.ok(!filesBeforeSkin.some((f) => f.endsWith(three[0])));
    assert.ok(filesAfterSkin.some((f) => f.endsWith(three[0])));
    await page.locator('.dino-3d-host [role="status"]', { hasText: 'กำลังโหลดโมเดล 3D Tyrannosaurus...' }).waitFor();
    await loaded(page, 'Tyrannosaurus');
    assert.equal(await page.locator('.species-list').inputValue(), 'Tyrannosaurus');
    assert.equal(await page.locator('.patterns [aria-selected="true"]').innerText(), 'ลาย 1');
    assert.equal(await zoneCode(page, 'body'), '#83745d');
    assert.equal(await page.locator('.cooldown-pill').innerText(), 'พร้อมเปลี่ยนสกิน');
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'skin-tyrannosaurus.png') });
    await assertNoViolations();
    await close();
  });

  it('adopts a live Stegosaurus once and opens a draft pattern 9 of 4 as the fourth', async () => {
    await env.standIn.control('/test/skin', { account: 'online', species: 'Stegosaurus', female: true });
    const drafts = { selectedSpecies: 'Troodon', bySpecies: { Stegosaurus: { pattern: 9, palette: { body: '#AbC', eyes: 'junk' } }, Troodon: 'junk' } };
    const { page, close } = await openSkin({ token: ONLINE, drafts });
    await page.locator('.live-pill', { hasText: 'ในเกม: Stegosaurus' }).waitFor();
    assert.equal(await page.locator('.species-list').inputValue(), 'Stegosaurus');
    assert.equal(await page.locator('.patterns [aria-selected="true"]').innerText(), 'ลาย 4');
    assert.equal(await zoneCode(page, 'body'), '#aabbcc');
    assert.match(await zoneCode(page, 'eyes'), /^#[0-9a-f]{6}$/);
    assert.equal(await page.locator('.sex .active').innerText(), '♀ เมีย');
    await page.locator('.species-list').selectOption('Troodon');
    await page.locator('.refresh').click();
    await page.locator('.refresh', { hasText: 'รีเฟรช' }).waitFor();
    assert.equal(await page.locator('.species-list').inputValue(), 'Troodon');
    assert.equal(await page.locator('.apply').innerText(), 'เปลี่ยนสายพันธุ์เป็น Stegosaurus เพื่อใช้ในเกม');
    await close();
  });

  it('opens a stored Troodon draft with pattern 7 of 3 on the third pattern, and codes carry that', async () => {
    const drafts = { selectedSpecies: 'Troodon', bySpecies: { Troodon: { pattern: 7, palette: { body: '#123456' } } } };
    const { page, bridgeCalls, close } = await openSkin({ drafts, commands: { encode_skin_code: { value: 'ZV1-CODE' } } });
    await page.locator('.patterns [aria-selected="true"]', { hasText: 'ลาย 3' }).waitFor();
    assert.equal(await zoneCode(page, 'body'), '#123456');
    await page.locator('.copy-code').click();
    await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.name === 'encode_skin_code'));
    assert.equal((await bridgeCalls()).find((c) => c.name === 'encode_skin_code').args.payload.pattern, 2);
    await close();
  });

  it('pastes a colour from the clipboard, or says there is none', async () => {
    const { page, close } = await openSkin({ commands: { read_clipboard_text: { value: 'hello' } } });
    await holdPageTime(page); // the toasts stay until a wait sees them
    await page.locator('.zone[data-zone="markings"]').click();
    const paste = page.getByRole('button', { name: 'วางสีลงในช่องนี้' });
    await paste.click();
    await page.locator('.toast.is-err', { hasText: 'ยังไม่มีรหัสสี HEX ที่คัดลอกไว้' }).waitFor();
    await page.evaluate(() => (window.__zoravinFake.commands.read_clipboard_text = { value: '  #AbC ' }));
    await paste.click();
    await toast(page).filter({ hasText: 'วางสี #aabbcc ลงในช่อง "ลาย" แล้ว' }).waitFor();
    assert.equal(await zoneCode(page, 'markings'), '#aabbcc');
    assert.equal(await page.locator('.hex').inputValue(), '#aabbcc');
    await close();
  });

  it('applies the skin to the live dinosaur, then refuses during the cooldown', async () => {
    const { page, close } = await openSkin({ token: ONLINE });
    await holdPageTime(page); // the toasts stay until a wait sees them
    await page.locator('.apply.ready', { hasText: 'ใช้สกินนี้ในเกม' }).click();
    await toast(page).filter({ hasText: 'ใช้สกินนี้ในเกมสำเร็จ! คูลดาวน์ 30 นาที' }).waitFor();
    await page.locator('.cooldown-pill.cooling', { hasText: '⏳ ติดคูลดาวน์' }).waitFor();
    assert.match(await page.locator('.apply').innerText(), /^รอคูลดาวน์อีก /);
    assert.equal(await page.locator('.apply').isDisabled(), true);
    const state = await (await fetch(`${env.standIn.api}/v1/skin`, { headers: { Authorization: `Bearer ${ONLINE}` } })).json();
    assert.equal(state.currentSkin.palette.body, '#83745d');
    // a refusal from the server shows its text
    await env.standIn.control('/test/skin', { account: 'online', cooldownSec: 0 });
    await env.standIn.control('/test/fault', { path: '/v1/skin/action', kind: 'ok-false' });
    await page.locator('.refresh').click();
    await page.locator('.apply.ready').click();
    await page.locator('.toast.is-err', { hasText: 'ข้อผิดพลาดจำลองจากเซิร์ฟเวอร์' }).waitFor();
    await close();
  });

  it('sends nothing while the live dinosaur is another species', async () => {
    await env.standIn.control('/test/skin', { account: 'online', species: 'Triceratops' });
    const { page, close } = await openSkin({ token: ONLINE });
    await page.locator('.live-pill', { hasText: 'Triceratops' }).waitFor();
    const posts = [];
    page.on('request', (r) => r.url().includes('/v1/skin/action') && posts.push(r));
    await page.locator('.species-list').selectOption('Tyrannosaurus');
    const apply = page.locator('.apply');
    assert.equal(await apply.innerText(), 'เปลี่ยนสายพันธุ์เป็น Triceratops เพื่อใช้ในเกม');
    assert.equal(await apply.isDisabled(), true);
    assert.equal(await apply.evaluate((b) => b.classList.contains('ready')), false);
    assert.equal(posts.length, 0);
    await close();
  });

  it('copies and pastes shareable codes through the shell', async () => {
    const payload = {
      species: 'Troodon', female: true, pattern: 2, variation: 0,
      palette: { body: '#101010', markings: '#202020', flank: '#303030', underbelly: '#404040', detail: '#505050', display: '#606060', teeth: '#707070', mouth: '#808080', claws: '#909090', eyes: '#a0a0a0' }
    };
    const { page, bridgeCalls, close } = await openSkin({
      commands: { encode_skin_code: { value: 'ZV1-SHAREDCODE' }, decode_skin_code: { value: payload }, read_clipboard_text: { value: 'look: ZV1-SHAREDCODE' } }
    });
    await holdPageTime(page); // the copied label and the toasts stay until a wait sees them
    await page.locator('.copy-code').click();
    await page.locator('.copy-code', { hasText: '✓ คัดลอกแล้ว' }).waitFor();
    const calls = await bridgeCalls();
    const encode = calls.find((c) => c.name === 'encode_skin_code');
    assert.deepEqual(Object.keys(encode.args.payload), ['species', 'female', 'pattern', 'variation', 'palette']);
    assert.equal(encode.args.payload.variation, 0);
    assert.ok(calls.some((c) => c.name === 'write_clipboard_text' && c.args.text === 'ZV1-SHAREDCODE'));
    await page.locator('.paste-code').click();
    await toast(page).filter({ hasText: 'วางโค้ดสกิน (Troodon · ลาย 3) สำเร็จ' }).waitFor();
    for (const [zone, colour] of Object.entries(payload.palette)) assert.equal(await zoneCode(page, zone), colour);
    // a code the shell refuses opens the dialog, which keeps it open with its message
    await page.evaluate(() => (window.__zoravinFake.commands.decode_skin_code = { error: 'bad' }));
    await page.locator('.paste-code').click();
    const dialog = page.getByRole('dialog', { name: 'วางโค้ดสกิน (Skin Code)' });
    await dialog.locator('textarea').fill('ZV1-broken');
    await dialog.getByRole('button', { name: 'นำเข้าสกิน' }).click();
    await page.locator('.toast.is-err', { hasText: 'โค้ดสกินไม่ถูกต้องหรือเสียหาย' }).waitFor();
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole('button', { name: 'ยกเลิก' }).click();
    await close();
  });

  it('copies and pastes preview codes in a plain browser', async () => {
    const { page, context, close } = await openSkin({ bridge: false });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await holdPageTime(page); // the copied label and the toast stay until a wait sees them
    await page.locator('.zone[data-zone="flank"]').click();
    await page.locator('.hex').fill('#123abc');
    await page.locator('.hex').press('Enter');
    await page.locator('.copy-code').click();
    await page.locator('.copy-code', { hasText: '✓ คัดลอกแล้ว' }).waitFor();
    const code = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(code, /^ZVDEV-[A-Za-z0-9_-]+$/);
    await page.locator('.hex').fill('#000000');
    await page.locator('.hex').press('Enter');
    await page.locator('.paste-code').click();
    await toast(page).filter({ hasText: 'วางโค้ดสกิน (Tyrannosaurus · ลาย 1) สำเร็จ' }).waitFor();
    assert.equal(await zoneCode(page, 'flank'), '#123abc');
    await close();
  });

  it('loads only the last of two quick species switches and keeps one model in memory', async () => {
    await env.standIn.control('/test/skins3d/fault', { path: '/skins3d/Troodon/', delayMs: 1500 });
    const { page, close } = await openSkin();
    await loaded(page, 'Tyrannosaurus');
    await page.locator('.species-list').selectOption('Gallimimus');
    await loaded(page, 'Gallimimus');
    const one = await page.evaluate(() => ({ ...window.__gl }));
    await page.locator('.species-list').selectOption('Troodon');
    await page.locator('.species-list').selectOption('Gallimimus');
    await loaded(page, 'Gallimimus');
    await page.waitForTimeout(2500); // the slow Troodon files arrive and are thrown away
    const after = await page.evaluate(() => ({ ...window.__gl }));
    assert.equal(after.textures, one.textures);
    assert.equal(after.buffers, one.buffers);
    assert.equal(await page.locator('.dino-3d-host').getAttribute('aria-label'), 'โมเดล 3 มิติ Gallimimus');
    // idle: once the last requested frames are drawn, no frame is drawn
    await drawingStopped(page);
    const idle = await page.evaluate(() => window.__gl.draws);
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => window.__gl.draws), idle);
    await close();
  });

  it('draws the pattern that is selected: one chosen while the model loads, and a return to it while another downloads', async () => {
    const view = await openSection(env, 'home', { token: LINKED });
    const { page } = view;
    await page.addInitScript(glCounter);
    await page.reload();
    // Holds one Tyrannosaurus file back until released.
    const holdBack = async (file) => {
      const held = [];
      let asked;
      const requested = new Promise((r) => (asked = r));
      const match = (url) => url.pathname === `/skins3d/Tyrannosaurus/${file}`;
      await page.route(match, (route) => {
        held.push(route);
        asked();
      });
      return { requested, release: async () => (await Promise.all(held.map((r) => r.continue())), await page.unroute(match)) };
    };
    // The canvas once the file has arrived and the drawing has stopped.
    const drawn = async (arrived) => {
      await arrived;
      await drawingStopped(page);
      return page.locator('.dino-webgl-canvas').screenshot();
    };
    const fetched = (file) => page.waitForResponse((r) => r.url().includes(`/skins3d/Tyrannosaurus/${file}?`));
    const tab = (n) => page.locator('.patterns [role="tab"]', { hasText: `ลาย ${n}` });

    const model = await holdBack('pattern_0.png');
    await page.locator('.dashboard-shell nav [data-section="skin"]').click();
    await model.requested;
    await tab(3).click();
    await model.release();
    await loaded(page, 'Tyrannosaurus');
    const chosenWhileLoading = await drawn(Promise.resolve());

    const other = await holdBack('pattern_1.png');
    await tab(2).click();
    await other.requested;
    await tab(3).click();
    const abandoned = fetched('pattern_1.png');
    await other.release();
    const returnedTo = await drawn(abandoned);

    let arrived = fetched('pattern_0.png');
    await tab(1).click();
    const first = await drawn(arrived);
    arrived = fetched('pattern_2.png');
    await tab(3).click();
    const third = await drawn(arrived);
    assert.ok(!first.equals(third), 'patterns 1 and 3 look different');
    assert.ok(chosenWhileLoading.equals(third), 'the pattern chosen while the model loaded is drawn');
    assert.ok(returnedTo.equals(third), 'the pattern returned to is drawn');
    await view.close();
  });

  it('frees its WebGL context on leaving: twenty visits leave no context alive, no "Too many active WebGL contexts", and the preview still draws', async () => {
    const view = await openSection(env, 'home', { token: LINKED });
    const { page } = view;
    // every WebGL context the page makes, kept reachable so that only the page's own release frees it
    await page.addInitScript(() => {
      window.__contexts = [];
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        const context = getContext.call(this, kind, ...rest);
        if (context && /webgl/.test(kind) && !window.__contexts.includes(context)) window.__contexts.push(context);
        return context;
      };
    });
    await page.addInitScript(glCounter);
    await page.reload();
    const warnings = [];
    page.on('console', (m) => /Too many active WebGL contexts/.test(m.text()) && warnings.push(m.text()));
    // the model list is held back meanwhile, so that the visits load no model
    const held = [];
    const modelList = (url) => url.pathname.endsWith('/skins/models-3d.json');
    await page.route(modelList, (route) => held.push(route));
    const visit = async (section, shown) => {
      await page.locator(`.dashboard-shell nav [data-section="${section}"]`).click();
      await page.locator(shown).waitFor();
    };
    for (let i = 0; i < 20; i++) {
      await visit('skin', '.dino-webgl-canvas');
      await visit('home', '.dashboard-main[data-section="home"]');
    }
    const live = () => page.evaluate(() => window.__contexts.filter((c) => !c.isContextLost()).length);
    assert.equal(await live(), 0);
    await Promise.all(held.map((r) => r.continue()));
    await page.unroute(modelList);
    await visit('skin', '.dino-webgl-canvas');
    await loaded(page, 'Tyrannosaurus');
    const draws = await page.evaluate(() => window.__gl.draws);
    await page.locator('.swatch[aria-label="เลือกสี #c4473d"]').click();
    await page.waitForFunction((n) => window.__gl.draws > n, draws);
    assert.equal(await live(), 1);
    assert.deepEqual(warnings, []);
    await view.close();
  });

  it('shows the load error when every origin fails, and "ลองใหม่" loads the model', async () => {
    await env.standIn.control('/test/skins3d/fault', { path: '/skins3d/Troodon/mesh.psk', status: 503 });
    const { page, close } = await openSkin({ drafts: { selectedSpecies: 'Troodon', bySpecies: {} } });
    const alert = page.locator('.dino-3d-host [role="alert"].is-err');
    await alert.filter({ hasText: 'ไม่สามารถโหลดโมเดล 3D ของ Troodon ได้ กรุณาตรวจสอบการเชื่อมต่ออินเทอร์เน็ตแล้วกดรีเฟรช' }).waitFor({ timeout: 60_000 });
    assert.equal(await page.locator('.dino-3d-host').getAttribute('data-loaded'), '0');
    await env.standIn.control('/test/skins3d/fault', {}, 'DELETE');
    await alert.getByRole('button', { name: 'ลองใหม่' }).click();
    await loaded(page, 'Troodon');
    await close();
  });

  it('re-frames the camera with "รีเซ็ตมุมมอง" after a drag', async () => {
    const { page, close } = await openSkin();
    await loaded(page, 'Tyrannosaurus');
    // Page time stands still from here: a drag's glide would otherwise draw a hundred SwiftShader
    // frames, minutes on a slow machine, and the flick below must still glide when reset.
    await holdPageTime(page);
    const box = await page.locator('.dino-webgl-canvas').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 20, { steps: 6 });
    await page.mouse.up();
    const reset = page.getByRole('button', { name: 'รีเซ็ตมุมมอง' });
    await reset.waitFor();
    await page.clock.runFor(100);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'skin-dragged.png') });
    await reset.click();
    await reset.waitFor({ state: 'detached' });

    // Reset right after a flick, while the model still glides: the glide stops with the reset, so
    // no later frame drifts the camera off the framing and brings the button back.
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 160, box.y + box.height / 2, { steps: 2 });
    await page.mouse.up();
    await reset.dispatchEvent('click');
    await reset.waitFor({ state: 'detached' });
    await page.clock.runFor(3000);
    assert.equal(await reset.count(), 0, 'the reset button stays away once the view is reset');
    await page.clock.resume();
    await close();
  });

  it('says so when WebGL is missing, and the rest of the editor works', async () => {
    const browser = await launchBrowser({ args: ['--disable-3d-apis'] });
    try {
      const view = await openPage(browser, env.server.url('/'), {
        bridge: { commands: { get_launcher_version: { value: '1.4.26' }, check_launcher_update: { value: NO_UPDATE }, check_the_isle_status: { value: GAME } } }
      });
      const { page } = view;
      await page.evaluate((t) => localStorage.setItem('zoravin.token', t), LINKED);
      await page.reload();
      await page.locator('.dashboard-shell nav [data-section="skin"]').click();
      await page.locator('.dino-3d-host [role="alert"]', { hasText: 'WebGL' }).waitFor();
      await page.locator('.swatch[aria-label="เลือกสี #c4473d"]').click();
      assert.equal(await zoneCode(page, 'body'), '#c4473d');
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'skin-no-webgl.png') });
      await view.close();
    } finally {
      await browser.close();
    }
  });
});
