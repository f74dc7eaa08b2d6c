// The built page in Chromium under the real security policy: it loads at "/" and at an unknown
// route, renders Thai, stays transparent in the overlay window and drives the shell's window.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS_DIR, openPage, startPageServer, withBrowser } from './harness.mjs';

const env = withBrowser();

// True when two Thai letters draw as different, non-empty glyphs in the page's font (missing
// Thai fonts draw both as the same box or as nothing).
async function drawsThai(page) {
  return page.evaluate(() => {
    const font = `24px ${getComputedStyle(document.body).fontFamily}`;
    const draw = (text) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 40;
      const ctx = canvas.getContext('2d');
      ctx.font = font;
      ctx.fillStyle = '#000';
      ctx.fillText(text, 4, 30);
      return Array.from(ctx.getImageData(0, 0, 40, 40).data.filter((_, i) => i % 4 === 3));
    };
    const a = draw('ก');
    const b = draw('ข');
    return a.some((v) => v > 0) && b.some((v) => v > 0) && a.join() !== b.join();
  });
}

describe('the page', () => {
  for (const [name, path] of [
    ['root', '/'],
    ['unknown-route', '/no-such-route']
  ]) {
    it(`${path} shows the Thai page without any policy violation`, async () => {
      const view = await openPage(env.browser, env.server.url(path));
      const { page } = view;
      assert.equal(await page.title(), 'ZORAVIN Launcher');
      assert.equal(await page.getAttribute('html', 'lang'), 'th');
      const served = await fetch(env.server.url(path)).then((r) => r.text());
      assert.match(served, /<link rel="icon" href="\.\/favicon\.png" \/>/);
      await page.getByRole('button', { name: /เข้าสู่ระบบด้วย Steam/ }).waitFor();
      assert.ok(await page.locator('.titlebar', { hasText: 'ZORAVIN Launcher' }).isVisible());
      assert.ok(await drawsThai(page), 'Thai letters render as glyphs');
      // Outside the shell the title bar draws its buttons as a picture only.
      assert.equal(await page.locator('.titlebar').getByRole('button').count(), 0);
      await page.screenshot({ path: join(ARTIFACTS_DIR, `${name}.png`) });
      await view.assertNoViolations();
      // No community server runs here: refused connections are expected, nothing else.
      assert.deepEqual(view.errors.filter((e) => !e.includes('ERR_CONNECTION_REFUSED')), []);
      await view.close();
    });
  }

  it('is reported when the policy lacks the page script hashes', async () => {
    const strict = await startPageServer({ withPageHashes: false });
    const view = await openPage(env.browser, strict.url('/'));
    const found = await view.violations();
    assert.ok(found.some((v) => /script-src/.test(v)), `expected a script-src violation, got ${found.join('; ')}`);
    await view.close();
    await strict.close();
  });

  it('ships every named picture, decodable at its size', async () => {
    const view = await openPage(env.browser, env.server.url('/'));
    const pictures = {
      'favicon.png': [64, 64],
      'login/island.png': [1600, 900],
      'login/official-logo.webp': [512, 512],
      'dashboard/banner_trex.webp': [1280, 420],
      'dashboard/banner_triceratops.webp': [1280, 420],
      'dashboard/landscape.webp': [1600, 900],
      'dashboard/steam-avatar.svg': [128, 128],
      'dinos/Tyrannosaurus.webp': [720, 360],
      'dinos/Pachycephalosaurus.webp': [720, 360],
      'map/gateway.webp': [7800, 7817],
      'map/gateway-3900.webp': [3900, 3908],
      'map/gateway-1950.webp': [1950, 1954],
      'map/gateway-1170.webp': [1170, 1173]
    };
    const sizes = await view.page.evaluate(async (paths) => {
      const out = {};
      for (const path of paths) {
        const img = new Image();
        img.src = `./${path}`;
        try {
          await img.decode();
          out[path] = [img.naturalWidth, img.naturalHeight];
        } catch {
          out[path] = 'undecodable';
        }
      }
      return out;
    }, Object.keys(pictures));
    assert.deepEqual(sizes, pictures);
    const calibration = await view.page.evaluate(() => fetch('./map/calibration.json').then((r) => r.json()));
    assert.deepEqual(calibration.image, { width: 7800, height: 7817 });
    await view.assertNoViolations();
    await view.close();
  });
});

describe('the overlay window', () => {
  it('paints nothing opaque, even before the page script runs', async () => {
    for (const blockScripts of [true, false]) {
      const context = await env.browser.newContext();
      const page = await context.newPage();
      if (blockScripts) await page.route('**/_app/**', (route) => route.abort());
      await page.goto(env.server.url('/?mode=ingame-overlay'));
      assert.equal(await page.getAttribute('html', 'data-mode'), 'ingame-overlay');
      const backgrounds = await page.evaluate(() =>
        [document.documentElement, document.body].map((el) => getComputedStyle(el).backgroundColor)
      );
      assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
      if (!blockScripts) await page.waitForFunction(() => !document.querySelector('.launcher'));
      assert.equal(await page.locator('.launcher').isVisible().catch(() => false), false);
      await context.close();
    }
  });

  it('keeps the main window opaque', async () => {
    const view = await openPage(env.browser, env.server.url('/'));
    assert.equal(await view.page.getAttribute('html', 'data-mode'), null);
    assert.equal(await view.page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(14, 9, 25)');
    await view.close();
  });
});

describe('inside the shell', () => {
  it('shows the window buttons, drives the window and sends new-window links to the system browser', async () => {
    const commands = {
      get_launcher_version: { value: '1.4.26' },
      check_launcher_update: { value: { currentVersion: '1.4.26', updateAvailable: false } }
    };
    const view = await openPage(env.browser, env.server.url('/'), { bridge: { version: '1.4.26', commands } });
    const { page } = view;
    await page.getByRole('button', { name: 'ย่อหน้าต่าง' }).click();
    await page.getByRole('button', { name: 'ปิดหน้าต่าง' }).click();
    await page.getByText('v1.4.26').waitFor();
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://zoravin.example/news';
      a.target = '_blank';
      a.textContent = 'ข่าว';
      document.querySelector('main')?.append(a);
    });
    const popups = [];
    page.on('popup', (p) => popups.push(p));
    await page.locator('a[href="https://zoravin.example/news"]').click();
    const calls = await view.bridgeCalls();
    // Window operations and openers only: the voice session also emits its state on its own.
    assert.deepEqual(
      calls.filter((c) => c.kind === 'window' || c.kind === 'openUrl').map((c) => (c.kind === 'window' ? c.name : `${c.kind} ${c.url ?? c.name}`)),
      ['minimize', 'close', 'openUrl https://zoravin.example/news']
    );
    assert.equal(popups.length, 0);
    assert.equal(page.url(), env.server.url('/'));
    await view.assertNoViolations();
    await view.close();
  });
});
