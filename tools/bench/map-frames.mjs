#!/usr/bin/env node
// The map page in Chromium while the user pans and zooms: 100 extra friends walking (the
// stand-in's crowd switch), every zone layer on, label mode "all", zoom 4. Reports frames per
// second (mean and the slowest 1 % of frames) and the longest task. Needs the built page
// (scripts/build or npx vite build). The goal is a steady 60 fps; this only reports.
import { launchBrowser, openPage, startPageServer, startStandIn } from '../../tests/pages/harness.mjs';
import { ACCOUNTS } from '../stand-in-server/seed.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 12);
const PREFS = {
  showFriends: true,
  showMud: true,
  showSalt: true,
  zoneOn: { sanctuary: true, migration: true, plant: true },
  labelMode: 'all',
  follow: false,
  zoom: 4,
  panX: 0,
  panY: 0,
  firstPanDone: false
};

// Frame time stamps and long tasks, recorded from outside the page's code.
function frameClock() {
  window.__frames = [];
  window.__longest = 0;
  const tick = (t) => {
    window.__frames.push(t);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
  }).observe({ type: 'longtask', buffered: true });
}

const standIn = await startStandIn();
const server = await startPageServer();
const browser = await launchBrowser();
try {
  await standIn.control('/test/party', { account: 'online', crowd: 100 });
  const view = await openPage(browser, server.url('/'), { bridge: {} });
  const { page } = view;
  await page.addInitScript(frameClock);
  await page.evaluate(
    ([t, p]) => {
      localStorage.setItem('zoravin.token', t);
      localStorage.setItem('zoravin.map.prefs', JSON.stringify(p));
    },
    [ACCOUNTS.online.token, PREFS]
  );
  await page.reload();
  await page.locator('.dashboard-shell nav [data-section="map"]').click();
  await page.waitForFunction(() => document.querySelectorAll('.marker.friend').length >= 50, null, { timeout: 120_000 });
  await page.waitForFunction(() => document.querySelector('.picture')?.naturalWidth > 0, null, { timeout: 120_000 });
  const counts = await page.evaluate(() => ({
    friends: document.querySelectorAll('.marker.friend').length,
    labels: document.querySelectorAll('.label').length,
    picture: document.querySelector('.picture')?.getAttribute('src')?.split('/').pop()
  }));
  await page.waitForTimeout(1000);

  const box = await page.locator('.viewport').boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const start = await page.evaluate(() => {
    window.__longest = 0;
    return performance.now();
  });
  const until = Date.now() + SECONDS * 1000;
  let round = 0;
  while (Date.now() < until) {
    // a drag round a circle, then two wheel steps in and two out at the centre
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    for (let i = 1; i <= 60; i++) {
      const a = (i / 60) * 2 * Math.PI;
      await page.mouse.move(cx + 180 * Math.sin(a), cy + 120 * (1 - Math.cos(a)) * (round % 2 ? 1 : -1));
    }
    await page.mouse.up();
    for (const dy of [-100, -100, 100, 100]) {
      await page.mouse.wheel(0, dy);
      await page.waitForTimeout(120);
    }
    round++;
  }
  const { frames, longest, end } = await page.evaluate((t0) => {
    const end = performance.now();
    return { frames: window.__frames.filter((t) => t >= t0 && t <= end), longest: window.__longest, end };
  }, start);
  const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
  const meanFps = (frames.length - 1) / ((frames[frames.length - 1] - frames[0]) / 1000);
  const slowGap = gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.99))];
  console.log(
    `map page (Chromium, ${counts.friends} friends moving, every layer, labels "all" (${counts.labels} shown), zoom 4, ${counts.picture}), ` +
      `${round} rounds of drag and wheel over ${((end - start) / 1000).toFixed(1)} s:`
  );
  console.log(`  frames per second: mean ${meanFps.toFixed(1)}, slowest 1 % ${(1000 / slowGap).toFixed(1)} (frame gap ${slowGap.toFixed(1)} ms)`);
  console.log(`  longest task: ${longest.toFixed(0)} ms`);
  const slowFps = 1000 / slowGap;
  console.log(
    `SUMMARY map page pan and zoom: ${meanFps.toFixed(1)} fps mean, ${slowFps.toFixed(1)} slowest 1 %, longest task ${longest.toFixed(0)} ms, ` +
      `goal a steady 60 fps (slowest 1 % at least 55): ${slowFps >= 55 ? 'met' : 'not met'}`
  );
  await view.close();
} finally {
  await browser.close();
  await server.close();
  await standIn.close();
}
