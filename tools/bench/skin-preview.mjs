#!/usr/bin/env node
// The 3-D skin preview in Chromium with WebGL on SwiftShader, against the stand-in's synthetic
// models: time from choosing a species to the first frame of its (largest) model, and from a
// colour change to its frame. Needs the built page (scripts/build or npx vite build).
import { launchBrowser, openPage, startPageServer, startStandIn } from '../../tests/pages/harness.mjs';
import { LARGEST_SPECIES } from '../skins/make-models.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const TOKEN = '76561198000000001.standin-linked-7f3a9c';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Time stamps of drawn frames, recorded from outside the page's code.
function drawClock() {
  window.__draws = [];
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawArrays', 'drawElements']) {
      const original = proto[name];
      proto[name] = function (...args) {
        window.__draws.push(performance.now());
        return original.apply(this, args);
      };
    }
  }
}

const standIn = await startStandIn();
const server = await startPageServer();
const browser = await launchBrowser({ args: ['--enable-unsafe-swiftshader', '--use-angle=swiftshader'] });
try {
  const view = await openPage(browser, server.url('/'), {
    bridge: { commands: { get_launcher_version: { value: '1.4.26' }, check_the_isle_status: { value: null } } }
  });
  const { page } = view;
  await page.addInitScript(drawClock);
  await page.evaluate((t) => localStorage.setItem('zoravin.token', t), TOKEN);
  await page.reload();
  await page.locator('.dashboard-shell nav [data-section="skin"]').click();
  const loadedAs = (species) => page.locator(`.dino-3d-host[data-loaded="1"][aria-label="โมเดล 3 มิติ ${species}"]`).waitFor({ timeout: 120_000 });
  await loadedAs('Tyrannosaurus');
  const firstFrameAfter = (start) =>
    page.waitForFunction((t) => window.__draws.find((d) => d > t) ?? false, start, { timeout: 120_000 }).then((h) => h.jsonValue());

  const species = [];
  const colour = [];
  for (let run = 0; run < RUNS; run++) {
    await page.locator('.species-list').selectOption('Troodon');
    await loadedAs('Troodon');
    await page.waitForTimeout(300);
    const start = await page.evaluate(() => performance.now());
    await page.locator('.species-list').selectOption(LARGEST_SPECIES);
    await loadedAs(LARGEST_SPECIES);
    // nothing is drawn while a model loads, so the first frame after the choice is the new model's
    species.push((await firstFrameAfter(start)) - start);
    await page.waitForTimeout(500);
    const before = await page.evaluate(() => performance.now());
    await page.locator('.swatch').nth(20 + run).click();
    colour.push((await firstFrameAfter(before)) - before);
  }
  console.log(`skin preview (SwiftShader), choosing ${LARGEST_SPECIES} to its first frame: ${median(species).toFixed(0)} ms (median of ${RUNS})`);
  console.log(`skin preview (SwiftShader), colour change to its frame: ${median(colour).toFixed(1)} ms (median of ${RUNS})`);
  await view.close();
} finally {
  await browser.close();
  await server.close();
  await standIn.close();
}
