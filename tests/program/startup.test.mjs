// The real launcher at start and at the end: a second start hands over to the running one, closing
// the main window ends the process cleanly, and the clipboard commands reach the X11 clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LAUNCHER, ROOT, startLauncher, startWindowManager, uniqueColours, until } from './harness.mjs';

const TITLE = '^ZORAVIN Launcher$';
// A guard against a hang, not a measure of speed.
const HANG_GUARD_MS = 20_000;
// How long a window waits for its page before it shows anyway, as the shell has it.
const FIRST_SHOW_FALLBACK_MS = Number(
  /FIRST_SHOW_FALLBACK_MS = (\d+);/.exec(readFileSync(join(ROOT, 'src/shell/first_show.h'), 'utf8'))[1],
);

let xvfb;
let wm;
let scratch;
let env;

// Our own display with a window manager, so that minimising, raising and the active window
// behave as on a desktop. The harness picks the display up from DISPLAY.
before(async () => {
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  process.env.DISPLAY = display;
  wm = await startWindowManager(process.env);
  // Private lock and data folders: no launcher of the developer's session interferes.
  scratch = mkdtempSync(join(tmpdir(), 'zoravin-startup-'));
  process.env.XDG_RUNTIME_DIR = scratch;
  env = {
    ...process.env,
    ZORAVIN_APP_DATA_DIR: join(scratch, 'data'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  };
});

after(() => {
  wm?.kill();
  xvfb?.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function x(args) {
  return execFileSync(args[0], args.slice(1), { env: process.env, encoding: 'utf8' }).trim();
}

function launcherWindows() {
  try {
    return x(['xdotool', 'search', '--name', TITLE]).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool search fails when nothing matches
  }
}

// Starts the launcher as a user would (no WebDriver) and resolves its exit code when it ends.
function startDirect(args = []) {
  const child = spawn(LAUNCHER, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve, reject) => {
    const guard = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`launcher did not end; stderr: ${stderr}`));
    }, HANG_GUARD_MS);
    child.once('exit', (code, signal) => {
      clearTimeout(guard);
      resolve({ code, signal, stderr });
    });
  });
  return { child, exited };
}

const isViewable = (id) => /IsViewable/.test(x(['xwininfo', '-id', id]));

function windowState(id) {
  return x(['xprop', '-id', id, 'WM_STATE']);
}

test('a second start raises the first window and ends with code 0', async () => {
  const first = startDirect();
  const [window] = await until('the first window', () => {
    const found = launcherWindows();
    return found.length === 1 && found;
  });
  assert.equal(x(['xdotool', 'getwindowpid', window]), String(first.child.pid));
  // The window exists before it shows (it shows once its page has loaded): minimise it on screen.
  await until('the first window on screen', () => isViewable(window));
  x(['xdotool', 'windowminimize', window]);
  await until('the window to be minimised', () => windowState(window).includes('Iconic'));

  const second = await startDirect().exited;
  assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);

  await until('the first window to be restored', () => windowState(window).includes('Normal'));
  await until('the first window to be active', () => x(['xdotool', 'getactivewindow']) === window);
  assert.deepEqual(launcherWindows(), [window], 'the second start opened no window of its own');
  assert.equal(first.child.exitCode, null, 'the first launcher keeps running');

  // Closing the main window (the window manager's close, as the user's Alt+F4) ends the process.
  x(['xdotool', 'windowactivate', '--sync', window]);
  x(['xdotool', 'key', 'alt+F4']);
  const end = await first.exited;
  assert.deepEqual({ code: end.code, signal: end.signal }, { code: 0, signal: null }, end.stderr);
  await until('the window to be gone', () => launcherWindows().length === 0);
});

test('the main window shows only once its page has loaded, and then shows the page', async () => {
  // Watches the window from before the start: the wall-clock time it was first seen on screen.
  const startedAt = Date.now();
  let shownAt = null;
  let watching = true;
  const watcher = (async () => {
    while (watching && shownAt === null) {
      const [id] = launcherWindows();
      if (id && isViewable(id)) shownAt = Date.now();
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const session = await startLauncher();
  try {
    const loadEnd = await session.execute(
      'const [n] = performance.getEntriesByType("navigation"); return n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : null',
    );
    assert.ok(loadEnd, 'the page has loaded');
    await until('the window on screen', () => shownAt !== null);
    // A page that takes longer than the fallback (a busy machine) is shown before it has loaded.
    assert.ok(
      shownAt >= loadEnd || shownAt - startedAt >= FIRST_SHOW_FALLBACK_MS,
      `shown ${loadEnd - shownAt} ms before its page had loaded, ${shownAt - startedAt} ms after the start`,
    );
    mkdirSync(join(ROOT, 'build/test-screenshots'), { recursive: true });
    const shot = join(ROOT, 'build/test-screenshots', 'first-show.png');
    await until('the page drawn on screen', () => uniqueColours(session.screenshot(shot)) > 50);
    console.log(`screenshot: ${shot}`);
  } finally {
    watching = false;
    await watcher;
    await session.stop();
  }
});

test('the clipboard commands round-trip Thai text through the X11 clipboard', async () => {
  const session = await startLauncher();
  try {
    const written = 'ค้นหาเซิร์ฟเวอร์ "Zoravin" แล้วกดเข้าร่วม 🦖';
    assert.deepEqual(await session.invoke('write_clipboard_text', { text: written }), { ok: true, value: null });
    assert.equal(x(['xclip', '-o', '-selection', 'clipboard']), written);

    // Another program takes the clipboard; xclip keeps serving it in the background.
    const pasted = 'โค้ดสกิน ZV1-ทดสอบ';
    const xclip = spawn('xclip', ['-quiet', '-i', '-selection', 'clipboard'], { env: process.env, stdio: ['pipe', 'ignore', 'ignore'] });
    xclip.stdin.end(pasted);
    await until('xclip to own the clipboard', async () => {
      const read = await session.invoke('read_clipboard_text');
      return read.ok && read.value === pasted;
    });
    xclip.kill();

    const refused = await session.invoke('write_clipboard_text', { text: 42 });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /text/);
  } finally {
    await session.stop();
  }
});
