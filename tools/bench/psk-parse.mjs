#!/usr/bin/env node
// PSK parse time and peak memory for a synthetic mesh of a million faces (FACE3200), with and
// without per-point normals, in Node and in Chromium. Peak memory is the growth of the parsing
// process's peak resident set over its size just before the parse (Linux /proc).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { writePsk } from '../psk/write.mjs';

const ROOT = resolve(new URL('../..', import.meta.url).pathname);
const CHROMIUM = process.env.ZORAVIN_CHROMIUM || '/usr/bin/chromium';
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function statusKiB(pid, field) {
  const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : NaN;
}
/** Resets the process's peak resident set to its current size. */
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

// The child: parse one file in a fresh Node process and report its figures.
if (process.argv[2] === '--child') {
  const [, , , bundle, file] = process.argv;
  const { PskLoader } = await import(bundle);
  const bytes = new Uint8Array(readFileSync(file));
  globalThis.gc?.();
  resetPeak('self');
  const before = statusKiB('self', 'VmRSS');
  let start = performance.now();
  let model = new PskLoader().parse(bytes);
  const times = [performance.now() - start];
  const peak = statusKiB('self', 'VmHWM') - before;
  for (let i = 1; i < RUNS; i++) {
    model = null;
    globalThis.gc?.();
    start = performance.now();
    model = new PskLoader().parse(bytes);
    times.push(performance.now() - start);
  }
  process.stdout.write(JSON.stringify({ ms: median(times), peakMiB: peak / 1024, faces: model ? 1e6 : 0 }));
  process.exit(0);
}

/** A 1000 × 500 grid of quads, two faces each, rippled so the normals differ. */
function gridMesh(withNormals) {
  const [w, h] = [1000, 500];
  const pointCount = (w + 1) * (h + 1);
  const points = new Float32Array(pointCount * 3);
  const wedges = new Float64Array(pointCount * 3);
  const normals = withNormals ? new Float32Array(pointCount * 3) : undefined;
  for (let y = 0, p = 0; y <= h; y++) {
    for (let x = 0; x <= w; x++, p++) {
      points.set([x / 100, y / 100, Math.sin(x / 37) * Math.cos(y / 23) * 0.2], p * 3);
      wedges.set([p, x / w, y / h], p * 3);
      normals?.set([0, 0, 1], p * 3);
    }
  }
  const faces = new Uint32Array(w * h * 2 * 4);
  for (let y = 0, f = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const a = y * (w + 1) + x;
      const material = x < w / 2 ? 0 : 1;
      faces.set([a, a + 1, a + w + 1, material, a + 1, a + w + 2, a + w + 1, material], f);
      f += 8;
    }
  }
  return writePsk({ points, wedges, faces, normals, materials: ['Body', 'Eyes'], face32: true });
}

const work = mkdtempSync(join(tmpdir(), 'zoravin-psk-bench-'));
try {
  const bundle = join(work, 'psk.mjs');
  await build({ entryPoints: [join(ROOT, 'frontend/skins/pskLoader.ts')], bundle: true, format: 'esm', outfile: bundle, logLevel: 'error' });
  const variants = { 'FACE3200': gridMesh(false), 'FACE3200 + VTXNORMS': gridMesh(true) };
  for (const [name, bytes] of Object.entries(variants)) writeFileSync(join(work, `${name}.psk`), bytes);

  for (const name of Object.keys(variants)) {
    const out = spawnSync(process.execPath, ['--expose-gc', new URL(import.meta.url).pathname, '--child', bundle, join(work, `${name}.psk`)], {
      encoding: 'utf8'
    });
    if (out.status !== 0) throw new Error(out.stderr);
    const r = JSON.parse(out.stdout);
    console.log(`psk parse, 1,000,000 faces, ${name}, Node: ${r.ms.toFixed(0)} ms (median of ${RUNS}), peak memory +${r.peakMiB.toFixed(0)} MiB`);
  }

  const server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
    if (name !== '' && !name.endsWith('.mjs') && !name.endsWith('.psk')) {
      res.writeHead(404);
      res.end();
      return;
    }
    if (name === '') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>psk</title>');
      return;
    }
    res.writeHead(200, { 'content-type': name.endsWith('.mjs') ? 'text/javascript' : 'application/octet-stream' });
    res.end(readFileSync(join(work, name)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browserServer = await chromium.launchServer({ executablePath: CHROMIUM, args: ['--no-sandbox', '--js-flags=--expose-gc'] });
  // this browser's renderers: its descendants started with --type=renderer
  const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
  const descends = (pid, root) => {
    for (let p = Number(pid); p > 1; p = parentOf(p)) if (p === root) return true;
    return false;
  };
  const renderers = () =>
    readdirSync('/proc').filter((pid) => {
      try {
        return /^\d+$/.test(pid) && readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer') && descends(pid, browserServer.process().pid);
      } catch {
        return false;
      }
    });
  try {
    const browser = await chromium.connect(browserServer.wsEndpoint());
    for (const name of Object.keys(variants)) {
      const page = await browser.newPage();
      await page.goto(`${origin}/`);
      await page.evaluate(async ([url, file]) => {
        const { PskLoader } = await import(url);
        window.__psk = { PskLoader, bytes: new Uint8Array(await (await fetch(file)).arrayBuffer()) };
        window.gc?.();
      }, [`${origin}/psk.mjs`, `${origin}/${encodeURIComponent(name)}.psk`]);
      const pids = renderers();
      pids.forEach(resetPeak);
      const before = Object.fromEntries(pids.map((pid) => [pid, statusKiB(pid, 'VmRSS')]));
      const times = await page.evaluate((runs) => {
        const out = [];
        for (let i = 0; i < runs; i++) {
          window.gc?.();
          const start = performance.now();
          new window.__psk.PskLoader().parse(window.__psk.bytes);
          out.push(performance.now() - start);
        }
        return out;
      }, 1);
      const peak = Math.max(...pids.map((pid) => statusKiB(pid, 'VmHWM') - before[pid]));
      const more = await page.evaluate((runs) => {
        const out = [];
        for (let i = 0; i < runs; i++) {
          window.gc?.();
          const start = performance.now();
          new window.__psk.PskLoader().parse(window.__psk.bytes);
          out.push(performance.now() - start);
        }
        return out;
      }, RUNS - 1);
      console.log(
        `psk parse, 1,000,000 faces, ${name}, Chromium: ${median([...times, ...more]).toFixed(0)} ms (median of ${RUNS}), peak memory +${(peak / 1024).toFixed(0)} MiB`
      );
      await page.close();
    }
    await browser.close();
  } finally {
    await browserServer.close();
    server.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
