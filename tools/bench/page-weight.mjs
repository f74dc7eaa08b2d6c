#!/usr/bin/env node
// JavaScript the sign-in screen loads: the built page opened in Chromium (served the way the shell
// serves it, no community server, no stored session), every script it fetched until the sign-in
// card shows and the network is quiet, each file's gzip size summed. Also prints the whole
// page's scripts for comparison. Usage: node tools/bench/page-weight.mjs [goal KiB]
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { BUILD_DIR, launchBrowser, openPage, startPageServer } from '../../tests/pages/harness.mjs';

const GOAL_KIB = Number(process.argv[2] ?? 60);
const gzipKiB = (bytes) => gzipSync(bytes, { level: 9 }).length / 1024;

const server = await startPageServer();
const browser = await launchBrowser();
try {
  const scripts = new Set();
  const context = await openPage(browser, server.url('/'));
  const { page } = context;
  page.on('request', (request) => {
    if (request.resourceType() === 'script') scripts.add(new URL(request.url()).pathname);
  });
  // Requests made before the listener was attached: the performance timeline has them all.
  await page.getByRole('heading', { name: 'เข้าสู่ระบบผ่าน Steam' }).waitFor({ timeout: 60_000 });
  await page.waitForLoadState('networkidle');
  const loaded = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((e) => new URL(e.name).pathname)
      .filter((p) => p.endsWith('.js'))
  );
  for (const p of loaded) scripts.add(p);
  await context.close();

  let signIn = 0;
  const rows = [];
  for (const path of [...scripts].sort()) {
    const size = gzipKiB(readFileSync(join(BUILD_DIR, path)));
    signIn += size;
    rows.push(`  ${path}: ${size.toFixed(1)} KiB gzip`);
  }
  const all = (function walk(dir) {
    return readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? walk(path) : path.endsWith('.js') ? [path] : [];
    });
  })(BUILD_DIR);
  const whole = all.reduce((sum, f) => sum + gzipKiB(readFileSync(f)), 0);
  if (process.env.BENCH_VERBOSE) console.log(rows.join('\n'));
  console.log(`sign-in screen JavaScript: ${scripts.size} files, ${signIn.toFixed(1)} KiB gzip (whole page: ${all.length} files, ${whole.toFixed(1)} KiB gzip)`);
  console.log(`SUMMARY page weight: sign-in JavaScript ${signIn.toFixed(1)} KiB gzip, goal <= ${GOAL_KIB} KiB: ${signIn <= GOAL_KIB ? 'met' : 'not met'}`);
} finally {
  await browser.close();
  await server.close();
}
