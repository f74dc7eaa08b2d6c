#!/usr/bin/env node
// Start to first paint: the launcher against a Chromium process showing the same built page,
// both started as whole processes on one private Xvfb display. "Painted" means the screen holds
// more than a handful of colours (text drawn), checked by screenshots of the display.
import { spawn, execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';

const ROOT = resolve(new URL('../..', import.meta.url).pathname);
const LAUNCHER = process.env.ZORAVIN_LAUNCHER ?? join(ROOT, 'build/linux/zoravin-launcher');
const PAGE_DIR = join(ROOT, 'build/frontend');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.png': 'image/png', '.webp': 'image/webp', '.svg': 'image/svg+xml' };

const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
const display = await new Promise((res) => xvfb.stdio[3].once('data', (d) => res(`:${String(d).trim()}`)));

const server = createServer((req, res) => {
  let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  let file = join(PAGE_DIR, path);
  if (!file.startsWith(PAGE_DIR) || !existsSync(file) || statSync(file).isDirectory()) file = join(PAGE_DIR, 'index.html');
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

const colours = () =>
  Number(execFileSync('import', ['-display', display, '-window', 'root', '-format', '%k', 'info:']).toString());

async function firstPaint(command, args, env) {
  const data = mkdtempSync(join(tmpdir(), 'zoravin-bench-'));
  const start = performance.now();
  const child = spawn(command, args.map((a) => a.replace('{data}', data)), {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, ZORAVIN_APP_DATA_DIR: data, ...env },
  });
  try {
    for (;;) {
      if (child.exitCode !== null) throw new Error(`${command} ended with ${child.exitCode}`);
      if (colours() > 50) return performance.now() - start;
      if (performance.now() - start > 60000) throw new Error(`${command} drew nothing within a minute`);
    }
  } finally {
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    rmSync(data, { recursive: true, force: true });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const contenders = {
  launcher: [LAUNCHER, [], { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
  chromium: ['/usr/bin/chromium', ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir={data}', '--window-size=1440,840', `--app=${pageUrl}`], {}],
};
const results = {};
try {
  for (const [name, [cmd, args, env]] of Object.entries(contenders)) {
    results[name] = [];
    for (let i = 0; i < RUNS; i++) results[name].push(await firstPaint(cmd, args, env));
  }
} finally {
  server.close();
  xvfb.kill();
}
const ml = median(results.launcher), mc = median(results.chromium);
for (const [name, xs] of Object.entries(results))
  console.log(`first paint ${name}: median ${median(xs).toFixed(0)} ms over ${xs.length} runs (${xs.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`first paint ratio launcher/chromium: ${(ml / mc).toFixed(2)}`);
