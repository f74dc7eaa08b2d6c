// The real launcher updates itself: it gets an offer from the stand-in's TLS listener, installs it
// through the page bridge, relaunches with --cleanup-old, and the new instance takes over and
// deletes the leftovers. Killing the updating process at each step of the swap always leaves a
// runnable executable at its path. Skipped when 127.0.0.1:443 cannot be listened on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startUpdateTls } from '../../tools/stand-in-server/update-tls.mjs';
import { LAUNCHER as BUILT } from './harness.mjs';

// Test builds trust this CA file beside the build (see src/updater/CMakeLists.txt).
const CA_OUT = join(dirname(BUILT), 'test-ca', 'update-ca.pem');

let server = null;
let skip = false;
let scratch;

before(async () => {
  if (!existsSync(BUILT)) return void (skip = 'no launcher built');
  try {
    server = await startUpdateTls({ port: 443, caOut: CA_OUT });
  } catch (error) {
    skip = `the update listener cannot listen on 127.0.0.1:443 (${error.code ?? error.message})`;
  }
  scratch = mkdtempSync(join(tmpdir(), 'zoravin-update-'));
});

after(async () => {
  await server?.close();
  if (server) rmSync(CA_OUT, { force: true }); // a stale CA must not outlive its listener
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, check, attempts = 300) {
  for (let i = 0; i < attempts; i++) {
    const v = await check();
    if (v) return v;
    await delay(100);
  }
  throw new Error(`gave up waiting for ${what}`);
}

// An installed launcher in its own folder, and the update to offer: the same program with other
// bytes at its end, so its digest differs.
function installation(name) {
  const folder = join(scratch, name);
  mkdirSync(folder, { recursive: true });
  const exe = join(folder, 'zoravin-launcher');
  copyFileSync(BUILT, exe);
  chmodSync(exe, 0o755);
  const update = join(folder, 'update.bin');
  writeFileSync(update, Buffer.concat([readFileSync(BUILT), randomBytes(64)]));
  server.addFile(`${name}.bin`, update);
  const bytes = readFileSync(update);
  server.setOffer({
    available: true,
    version: '99.0.0',
    sha256: createHash('sha256').update(bytes).digest('hex'),
    size: bytes.length,
    url: `https://127.0.0.1/downloads/${name}.bin`,
    notes: ''
  });
  return { folder, exe, update, old: readFileSync(exe) };
}

// The harness reads the launcher's path when it loads, so each installation gets a fresh load.
async function startInstalled(exe, env) {
  process.env.ZORAVIN_LAUNCHER = exe;
  const harness = await import(`./harness.mjs?exe=${encodeURIComponent(exe)}`);
  return harness.startLauncher({ env });
}

function processesOf(exe) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
      if (argv[0] === exe) out.push({ pid: Number(pid), argv });
    } catch {
      /* gone */
    }
  }
  return out;
}

function launcherWindow(display) {
  try {
    return execFileSync('xdotool', ['search', '--name', '^ZORAVIN Launcher$'], { env: { ...process.env, DISPLAY: display } })
      .toString()
      .trim();
  } catch {
    return '';
  }
}

function windowPid(display, window) {
  try {
    return Number(execFileSync('xdotool', ['getwindowpid', window], { env: { ...process.env, DISPLAY: display } }).toString());
  } catch {
    return 0;
  }
}

test('the launcher installs an offered update, relaunches and cleans up', async (t) => {
  if (skip) return t.skip(skip);
  const app = installation('roundtrip');
  const runtime = join(app.folder, 'runtime');
  mkdirSync(runtime);
  const env = { XDG_RUNTIME_DIR: runtime };
  // The page checks at start, finds the offer and installs it through its update bridge.
  const session = await startInstalled(app.exe, env);
  try {
    const relaunched = await until('the relaunched launcher', () => {
      const found = processesOf(app.exe).filter((p) => p.argv[1] === '--cleanup-old');
      return found.length ? found : null;
    });
    assert.deepEqual(relaunched[0].argv.slice(1), ['--cleanup-old', `${app.exe}.old`]);
    assert.deepEqual(readFileSync(app.exe), readFileSync(app.update));
    assert.ok(statSync(app.exe).mode & 0o100, 'the new executable is runnable');

    await until('the new instance\'s window and no leftovers', () => {
      const window = launcherWindow(session.display).split('\n')[0];
      return window && windowPid(session.display, window) === relaunched[0].pid && !existsSync(`${app.exe}.old`);
    });
    assert.equal(existsSync(`${app.exe}.new`), false);

    // A plain start now hands over to the new instance, which holds the single-instance lock.
    const second = spawn(app.exe, [], { env: { ...process.env, DISPLAY: session.display, ...env }, stdio: 'ignore' });
    // One that does not hand over runs on as a second launcher: it fails the test, bounded.
    const guard = setTimeout(() => second.kill('SIGKILL'), 60_000);
    const code = await new Promise((r) => second.once('exit', (c) => r(c)));
    clearTimeout(guard);
    assert.equal(code, 0, 'the second start handed over and ended');
    assert.equal(processesOf(app.exe).length, 1);
  } finally {
    for (const p of processesOf(app.exe)) process.kill(p.pid, 'SIGKILL');
    await session.stop();
  }
});

test('killing the update at any step of the swap leaves a runnable executable', async (t) => {
  if (skip) return t.skip(skip);
  for (const step of ['remove-old', 'copy-old', 'replace', 'done']) {
    const app = installation(`kill-${step}`);
    const pauses = join(app.folder, 'pauses');
    mkdirSync(pauses);
    const runtime = join(app.folder, 'runtime');
    mkdirSync(runtime);
    const session = await startInstalled(app.exe, { XDG_RUNTIME_DIR: runtime, ZORAVIN_TEST_SWAP_PAUSE_DIR: pauses });
    try {
      // The page installs the offer by itself; the earlier steps go on until the chosen one is
      // reached, and the process ends there.
      await until(`the step ${step}`, () => {
        for (const name of readdirSync(pauses)) if (name !== step) rmSync(join(pauses, name), { force: true });
        return existsSync(join(pauses, step));
      });
      for (const p of processesOf(app.exe)) process.kill(p.pid, 'SIGKILL');
      const now = readFileSync(app.exe);
      assert.ok(now.equals(app.old) || now.equals(readFileSync(app.update)), `${step}: a whole executable at the path`);
      assert.ok(statSync(app.exe).mode & 0o100, `${step}: still runnable`);
      assert.deepEqual(now.subarray(0, 4), Buffer.from([0x7f, 0x45, 0x4c, 0x46]));
    } finally {
      for (const p of processesOf(app.exe)) process.kill(p.pid, 'SIGKILL');
      await session.stop();
    }
  }
});
