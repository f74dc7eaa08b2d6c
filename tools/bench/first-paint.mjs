#!/usr/bin/env node
// Start to first paint and peak memory: the launcher against a Chromium process showing the same
// built page, both started as whole processes on one private Xvfb display, taking turns in the
// same run. "Painted" means the screen holds more than a handful of colours (text drawn), checked
// by screenshots of the display. Memory is the proportional set size (PSS) of the contender's
// whole process tree (web, network and GPU processes included), its peak over the first seconds.
import { spawn, execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';

const ROOT = resolve(new URL('../..', import.meta.url).pathname);
const LAUNCHER = process.env.ZORAVIN_LAUNCHER ?? join(ROOT, 'build/linux/zoravin-launcher');
const PAGE_DIR = join(ROOT, 'build/frontend');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const VERBOSE = Boolean(process.env.BENCH_VERBOSE);
const MEMORY_WINDOW_MS = Number(process.env.BENCH_MEMORY_MS ?? 4000);
const GOAL_RATIO = 0.6;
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

// The process and all its descendants.
function processTree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

// PSS of the whole tree in KiB.
function treePss(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      total += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      /* gone meanwhile */
    }
  }
  return total;
}

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return 'gone';
  }
};

// PSS in KiB of each process of the tree by kind (anonymous, file-backed, shared memory).
function memoryByKind(root) {
  const rows = [];
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
      rows.push({ process: comm(pid), pss: field('Pss'), anon: field('Pss_Anon'), file: field('Pss_File'), shmem: field('Pss_Shmem') });
    } catch {
      /* gone meanwhile */
    }
  }
  return rows;
}

// The largest mappings of a process by PSS in KiB, each with its anonymous part (pages the process
// wrote, such as a library's relocated data): which libraries and which anonymous regions it is.
function largestMappings(pid, count) {
  const byName = new Map();
  let entry;
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1] || '[anonymous]';
        entry = byName.get(name) ?? { name, pss: 0, anon: 0 };
        byName.set(name, entry);
        continue;
      }
      const field = /^(Pss|Anonymous):\s+(\d+)/.exec(line);
      if (field && entry) entry[field[1] === 'Pss' ? 'pss' : 'anon'] += Number(field[2]);
    }
  } catch {
    /* gone meanwhile */
  }
  return [...byName.values()].sort((a, b) => b.pss - a.pss).slice(0, count);
}

// PSS shares a page among every process that maps it, so WebKit processes of other programs on the
// machine (another launcher) lower the launcher's figure: count those outside the contender's tree.
function otherWebKitProcesses(tree) {
  const ours = new Set(tree);
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e) && !ours.has(Number(e)) && /^WebKit/.test(comm(e))).length;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function stopTree(child) {
  const tree = processTree(child.pid);
  child.kill();
  await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  // Helper processes (web, network, GPU) may outlive their parent for a moment and still write
  // into the data folder; wait until every one is gone.
  for (let i = 0; i < 100 && tree.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(50);
  for (const pid of tree) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
}

async function run(command, args, env) {
  const data = mkdtempSync(join(tmpdir(), 'zoravin-bench-'));
  const start = performance.now();
  const child = spawn(command, args.map((a) => a.replace('{data}', data)), {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, ZORAVIN_APP_DATA_DIR: data, ...env },
  });
  try {
    let paint;
    let peak = 0;
    // The start-up timeline: when each helper process appeared, when the window showed (the
    // screen holds more than the bare root's one colour) and when the page painted.
    const timeline = {};
    const mark = (stage) => (timeline[stage] ??= performance.now() - start);
    for (;;) {
      if (child.exitCode !== null) throw new Error(`${command} ended with ${child.exitCode}`);
      peak = Math.max(peak, treePss(child.pid));
      for (const pid of processTree(child.pid)) if (pid !== child.pid) mark(`${comm(pid)} started`);
      const seen = colours();
      if (seen > 1) mark('window shown');
      if (seen > 50) {
        paint = mark('first paint');
        break;
      }
      if (performance.now() - start > 60000) throw new Error(`${command} drew nothing within a minute`);
    }
    for (const until = performance.now() + MEMORY_WINDOW_MS; performance.now() < until; await sleep(100))
      peak = Math.max(peak, treePss(child.pid));
    const tree = processTree(child.pid);
    return {
      paint,
      peak,
      timeline,
      memory: memoryByKind(child.pid),
      mappings: VERBOSE ? tree.map((pid) => [comm(pid), largestMappings(pid, 8)]) : [],
      otherWebKit: otherWebKitProcesses(tree),
    };
  } finally {
    await stopTree(child);
    rmSync(data, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const contenders = {
  launcher: [LAUNCHER, [], {}],
  chromium: ['/usr/bin/chromium', ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir={data}', '--window-size=1440,840', `--app=${pageUrl}`], {}],
};
// BENCH_BASELINE_LAUNCHER=path adds an earlier build as a third contender, for before/after figures.
if (process.env.BENCH_BASELINE_LAUNCHER) contenders.baseline = [process.env.BENCH_BASELINE_LAUNCHER, [], {}];
const results = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
try {
  // Side by side: the contenders take turns, so both see the same machine.
  for (let i = 0; i < RUNS; i++)
    for (const [name, [cmd, args, env]] of Object.entries(contenders)) results[name].push(await run(cmd, args, env));
} finally {
  server.close();
  xvfb.kill();
}
const paints = (name) => results[name].map((r) => r.paint);
const peaks = (name) => results[name].map((r) => r.peak / 1024);
for (const name of Object.keys(results))
  console.log(`first paint ${name}: median ${median(paints(name)).toFixed(0)} ms over ${RUNS} runs (${paints(name).map((x) => x.toFixed(0)).join(', ')})`);
// Where each launcher build's start-up time and memory go (the last run's memory, the median
// timeline). A stage is shown when most runs had it (short-lived helpers come and go between polls).
const mib = (kib) => (kib / 1024).toFixed(0);
for (const name of ['launcher', 'baseline'].filter((n) => results[n])) {
  const stages = [...new Set(results[name].flatMap((r) => Object.keys(r.timeline)))];
  const stageTimes = stages
    .map((stage) => [stage, results[name].map((r) => r.timeline[stage]).filter((ms) => ms !== undefined)])
    .filter(([, times]) => times.length * 2 > RUNS)
    .map(([stage, times]) => [stage, median(times)]);
  console.log(`${name} start-up timeline (median ms from process start): ${stageTimes
    .sort((a, b) => a[1] - b[1])
    .map(([stage, ms]) => `${stage} ${ms.toFixed(0)}`)
    .join(', ')}`);
  for (const row of results[name].at(-1).memory)
    console.log(`${name} memory, ${row.process}: PSS ${mib(row.pss)} MiB (anonymous ${mib(row.anon)}, file ${mib(row.file)}, shared ${mib(row.shmem)})`);
  // BENCH_VERBOSE=1: each process's largest mappings (MiB PSS, of which anonymous).
  for (const [proc, mappings] of results[name].at(-1).mappings)
    console.log(`${name} mappings, ${proc}: ${mappings.map((m) => `${m.name.split('/').at(-1)} ${(m.pss / 1024).toFixed(1)} (anonymous ${(m.anon / 1024).toFixed(1)})`).join(', ')}`);
}
const shared = results.launcher.filter((r) => r.otherWebKit > 0).length;
if (shared)
  console.log(`note: in ${shared} of ${RUNS} launcher runs other WebKit processes were running on the machine; the libraries they share lower the launcher's PSS`);
const paintRatio = median(paints('launcher')) / median(paints('chromium'));
console.log(`first paint ratio launcher/chromium: ${paintRatio.toFixed(2)}`);
for (const name of Object.keys(results))
  console.log(`peak memory ${name} (PSS, all processes): median ${median(peaks(name)).toFixed(0)} MiB over ${RUNS} runs (${peaks(name).map((x) => x.toFixed(0)).join(', ')})`);
const memoryRatio = median(peaks('launcher')) / median(peaks('chromium'));
console.log(`peak memory ratio launcher/chromium: ${memoryRatio.toFixed(2)}`);
const verdict = (ratio) => `goal <= ${GOAL_RATIO}: ${ratio <= GOAL_RATIO ? 'met' : 'not met'}`;
console.log(`SUMMARY start to first paint, launcher/chromium: ${paintRatio.toFixed(2)} (${median(paints('launcher')).toFixed(0)} ms vs ${median(paints('chromium')).toFixed(0)} ms), ${verdict(paintRatio)}`);
console.log(`SUMMARY memory (PSS, all processes), launcher/chromium: ${memoryRatio.toFixed(2)} (${median(peaks('launcher')).toFixed(0)} MiB vs ${median(peaks('chromium')).toFixed(0)} MiB), ${verdict(memoryRatio)}`);
