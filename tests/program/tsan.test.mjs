// The launcher built with ThreadSanitizer starts, shows its page, takes keys through XTest while
// its background threads run, and ends on the window manager's close with code 0 and no race
// report. Only reports from inside the uninstrumented toolkit libraries are suppressed.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, startWindowManager, startXvfb, uniqueColours, until } from './harness.mjs';

const LAUNCHER = join(ROOT, 'build/linux-tsan/zoravin-launcher');
const SUPPRESSIONS = join(ROOT, 'tests/tsan/suppressions.txt');
const TITLE = '^ZORAVIN Launcher$';
// A guard against a hang (an instrumented start is several times slower), not a measure of speed.
const HANG_GUARD_MS = 120_000;

let xvfb;
let wm;
let scratch;

before(async () => {
  xvfb = await startXvfb();
  process.env.DISPLAY = xvfb.display;
  wm = await startWindowManager(process.env);
  scratch = mkdtempSync(join(tmpdir(), 'zoravin-tsan-'));
});

after(() => {
  wm?.kill();
  xvfb?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// Bounded: an X client waiting on a window that has just gone must not stall the test.
const x = (...args) =>
  execFileSync(args[0], args.slice(1), { env: process.env, encoding: 'utf8', timeout: 10_000 }).trim();

function launcherWindows() {
  try {
    return x('xdotool', 'search', '--name', TITLE).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool search fails when nothing matches
  }
}

function reports() {
  return readdirSync(scratch)
    .filter((f) => f.startsWith('tsan'))
    .map((f) => readFileSync(join(scratch, f), 'utf8'));
}

test('start and close under ThreadSanitizer end with code 0 and no report', async () => {
  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: scratch,
    ZORAVIN_APP_DATA_DIR: join(scratch, 'data'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    TSAN_OPTIONS: `suppressions=${SUPPRESSIONS} log_path=${join(scratch, 'tsan')} second_deadlock_stack=1`,
  };
  const child = spawn(LAUNCHER, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  let stage = 'start';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve, reject) => {
    const guard = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`launcher did not end (at ${stage}); stderr: ${stderr}`));
    }, HANG_GUARD_MS);
    child.once('exit', (code, signal) => {
      clearTimeout(guard);
      resolve({ code, signal });
    });
  });

  const window = await until('the launcher window', () => launcherWindows()[0], 90_000);
  stage = 'page';
  // The page has drawn when the window shows more than a blank fill.
  const shot = join(scratch, 'page.png');
  await until(
    'the page to be drawn',
    () => {
      execFileSync('import', ['-display', process.env.DISPLAY, '-window', window, shot]);
      return uniqueColours(shot) > 50;
    },
    90_000,
  );

  stage = 'close';
  // Keys through XTest while the key-watching threads run, then the user's Alt+F4.
  x('xdotool', 'windowactivate', '--sync', window);
  for (const key of ['n', 'F7', 'm']) x('xdotool', 'key', key);
  // Another window (the overlay) may take the focus meanwhile: close until the main window goes.
  await until(
    'the main window to close',
    () => {
      if (!launcherWindows().includes(window)) return true;
      x('xdotool', 'windowactivate', window);
      x('xdotool', 'key', 'alt+F4');
      return false;
    },
  );

  const end = await exited;
  assert.deepEqual(reports(), [], 'ThreadSanitizer reports');
  assert.deepEqual(end, { code: 0, signal: null }, stderr);
});
