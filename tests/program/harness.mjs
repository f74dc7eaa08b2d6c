// Whole-program test harness: starts the real launcher under Xvfb (or on $DISPLAY) and drives it
// through WebKitWebDriver (W3C WebDriver over HTTP). Other tests reuse it:
//   const s = await startLauncher(); await s.invoke('get_launcher_version'); await s.stop();
import { spawn, execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The test build of the launcher (`scripts/build --test-launcher`): only it accepts --automation.
export const LAUNCHER = process.env.ZORAVIN_LAUNCHER ?? join(ROOT, 'build/linux-test/zoravin-launcher');
const DRIVER = process.env.ZORAVIN_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

// Waits for a condition while it is being set up; not a measure of speed, so the limit is
// generous: a machine busy with other tests may take long over a step.
async function until(what, check, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  do {
    try {
      const v = await check();
      if (v) return v;
    } catch {
      /* not ready yet */
    }
    await delay(100);
  } while (Date.now() < deadline);
  throw new Error(`gave up waiting for ${what}`);
}

// A private X display: Xvfb picks a free number and tells it on a pipe.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  // Read all along, so its warnings never fill the pipe and stall the server; the last of them
  // tell why it could not start.
  let said = '';
  xvfb.stdio[2].on('data', (d) => (said = (said + d).slice(-2000)));
  let timer;
  const display = await new Promise((res, rej) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) res(`:${text.trim()}`);
    });
    xvfb.once('close', (code) => rej(new Error(`Xvfb ended with ${code}: ${said.trim()}`)));
    // A server that never names its display must not keep the test file running.
    timer = setTimeout(() => {
      xvfb.kill();
      rej(new Error(`Xvfb named no display within 60 s: ${said.trim()}`));
    }, 60_000);
  }).finally(() => clearTimeout(timer));
  return { display, stop: () => xvfb.kill() };
}

/**
 * Openbox on the display of `env`, once it has taken charge of the screen. On a busy machine it
 * has been seen not to: it is started a second time before the failure is told, with what it said.
 */
export async function startWindowManager(env) {
  let failure;
  for (let attempt = 0; attempt < 2; attempt++) {
    const openbox = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'], env });
    let said = '';
    openbox.stderr.on('data', (d) => (said = (said + d).slice(-2000)));
    const rootProps = () => execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, timeout: 10_000 }).toString();
    try {
      await until('openbox', () => openbox.exitCode === null && /window id/.test(rootProps()), 30_000);
      return openbox;
    } catch (err) {
      openbox.kill();
      failure = new Error(`${err.message} (openbox ${openbox.exitCode === null ? 'running' : `ended with ${openbox.exitCode}`}: ${said.trim()})`);
    }
  }
  throw failure;
}

/**
 * A desktop-like X server: Xvfb with a window manager (openbox) and a compositor (xcompmgr), so
 * transparency, keep-above and focus behave as they do for players. Returns { display, stop }.
 */
export async function startDesktop() {
  const xvfb = await startXvfb();
  const env = { ...process.env, DISPLAY: xvfb.display };
  let openbox;
  try {
    openbox = await startWindowManager(env);
  } catch (err) {
    // Nothing of a desktop that did not come up outlives the failure (a live child keeps the test file running).
    xvfb.stop();
    throw err;
  }
  const others = [openbox, spawn('xcompmgr', [], { stdio: 'ignore', env })];
  return {
    display: xvfb.display,
    stop() {
      for (const p of others.reverse()) p.kill();
      xvfb.stop();
    }
  };
}

class WebDriver {
  constructor(base) {
    this.base = base;
  }
  // A command that gets no answer (a driver waiting on a browser that is gone) fails after its
  // limit instead of holding the test file for ever; scripts time out at 30 s in the driver.
  async call(method, path, body, { timeoutMs = 120_000 } = {}) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }
}

// An X tool run against $DISPLAY; its output, trimmed.
export const xrun = (cmd, ...args) => execFileSync(cmd, args).toString().trim();
// The first client window with exactly this title.
export const windowByTitle = (title) => Number(xrun('xdotool', 'search', '--name', `^${title}$`).split('\n')[0]);
export const geometry = (id) => {
  const text = xrun('xdotool', 'getwindowgeometry', '--shell', String(id));
  const get = (k) => Number(new RegExp(`${k}=(-?\\d+)`).exec(text)[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
};
// The window manager's state atoms of a window (_NET_WM_STATE_ABOVE, _NET_WM_STATE_HIDDEN, ...).
export const netState = (id) => xrun('xprop', '-id', String(id), '_NET_WM_STATE');
export const isViewable = (id) => /IsViewable/.test(xrun('xwininfo', '-id', String(id)));
// A key pressed and held as long as a player's tap through XTest. (`xdotool key` releases within a
// few milliseconds, shorter than the launcher's key poll, so a hotkey may never be seen down.)
export async function tapKey(key, holdMs = 120) {
  xrun('xdotool', 'keydown', key);
  try {
    await delay(holdMs);
  } finally {
    xrun('xdotool', 'keyup', key);
  }
}
// Ids of the client windows, bottom to top.
export const stacking = () =>
  (xrun('xprop', '-root', '_NET_CLIENT_LIST_STACKING').split('#')[1] ?? '')
    .split(',')
    .map((id) => Number.parseInt(id.trim(), 16))
    .filter(Number.isFinite);
// One pixel of a PNG as "r,g,b".
export const pixel = (file, px, py) =>
  xrun('convert', file, '-crop', `1x1+${px}+${py}`, '-format', '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', 'info:');

// Relative luminance (0 black .. 1 white) of the pixels of a rectangle of a PNG: the median (the
// background, where it fills most of the rectangle) and the WCAG contrast ratio between the darkest
// and the lightest pixel (1 = one colour, 21 = black on white).
export function luminanceIn(file, { x, y, width, height }) {
  const raw = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);
  const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  const values = [];
  for (let i = 0; i + 2 < raw.length; i += 3) values.push(0.2126 * linear(raw[i]) + 0.7152 * linear(raw[i + 1]) + 0.0722 * linear(raw[i + 2]));
  values.sort((a, b) => a - b);
  return { median: values[values.length >> 1], contrast: (values.at(-1) + 0.05) / (values[0] + 0.05) };
}

// Pids of the processes whose environment names this app-data folder (the launcher and its web
// processes inherit it from the driver).
function processesWithDataDir(dataDir) {
  const entry = `ZORAVIN_APP_DATA_DIR=${dataDir}`;
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(entry);
      } catch {
        return false; // gone, or not ours to read
      }
    })
    .map(Number);
}

// Env ZORAVIN_APP_DATA_DIR names an app-data folder the caller keeps (for a restart on the same
// data); otherwise each launcher gets a fresh one, removed when it stops. `binary` starts another
// test build of the launcher (a benchmark's baseline).
export async function startLauncher({ args = [], env = {}, binary = LAUNCHER } = {}) {
  const own = process.env.DISPLAY ? null : await startXvfb();
  const display = own ? own.display : process.env.DISPLAY;
  const dataDir = env.ZORAVIN_APP_DATA_DIR ?? mkdtempSync(join(tmpdir(), 'zoravin-program-'));
  const ownData = env.ZORAVIN_APP_DATA_DIR === undefined;
  const port = await freePort();
  // The driver's and the launcher's output go to a file, printed when the launcher stops: a
  // program the launcher starts in a session of its own would hold a pipe open after the test,
  // and the test file could not end.
  const outputDir = mkdtempSync(join(tmpdir(), 'zoravin-program-output-'));
  const outputFile = join(outputDir, 'output.log');
  const outputFd = openSync(outputFile, 'a');
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', outputFd, outputFd],
    env: {
      ...process.env,
      DISPLAY: display,
      ZORAVIN_APP_DATA_DIR: dataDir,
      // Xvfb has no GPU; draw without the compositor.
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      ...env,
    },
  });
  closeSync(outputFd);
  const wd = new WebDriver(`http://127.0.0.1:${port}`);
  const driverExited = new Promise((resolve) => driver.once('exit', resolve));
  // The launcher's web and network processes may still be writing into the data folder after the
  // driver goes: wait for the driver and for every process started with this data folder (bounded,
  // then killed), so none outlives its test or writes into a folder being removed.
  const cleanup = async () => {
    driver.kill();
    await Promise.race([driverExited, delay(3000)]);
    for (let waited = 0; processesWithDataDir(dataDir).length > 0 && waited < 10000; waited += 100) await delay(100);
    for (const pid of processesWithDataDir(dataDir)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
    }
    own?.stop();
    if (ownData) rmSync(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    process.stderr.write(readFileSync(outputFile));
    rmSync(outputDir, { recursive: true, force: true });
  };
  try {
    await until('WebKitWebDriver', async () => (await wd.call('GET', '/status')).ready);
    const session = await wd.call('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    });
    const s = new LauncherSession(wd, session.sessionId, cleanup, dataDir, display);
    await until('the page bridge', () => s.execute('return document.readyState === "complete" && !!window.__ZORAVIN__'));
    return s;
  } catch (err) {
    await cleanup();
    throw err;
  }
}

export class LauncherSession {
  constructor(wd, id, cleanup, dataDir, display) {
    this.display = display;
    this.wd = wd;
    this.id = id;
    this.cleanup = cleanup;
    this.dataDir = dataDir;
  }
  path(p) {
    return `/session/${this.id}${p}`;
  }
  execute(script, ...args) {
    return this.wd.call('POST', this.path('/execute/sync'), { script, args });
  }
  // The script's last argument is the callback that ends it.
  executeAsync(script, ...args) {
    return this.wd.call('POST', this.path('/execute/async'), { script, args });
  }
  // Calls a command through the page bridge: { ok: true, value } or { ok: false, error }.
  invoke(name, args) {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.__ZORAVIN__.invoke(name, args).then((value) => done({ ok: true, value }),
                                                  (error) => done({ ok: false, error: String(error) }));`,
      name,
      args ?? {},
    );
  }
  windowHandles() {
    return this.wd.call('GET', this.path('/window/handles'));
  }
  currentHandle() {
    return this.wd.call('GET', this.path('/window'));
  }
  switchTo(handle) {
    return this.wd.call('POST', this.path('/window'), { handle });
  }
  // Switches to the window whose page bridge carries this label.
  async switchToLabel(label) {
    return until(`window ${label}`, async () => {
      for (const handle of await this.windowHandles()) {
        await this.switchTo(handle);
        if ((await this.execute('return window.__ZORAVIN__ && window.__ZORAVIN__.window.label')) === label) return handle;
      }
      return null;
    });
  }
  // Where an element of the current window's page lies on the X display, in whole pixels.
  async screenRect(selector) {
    const env = { ...process.env, DISPLAY: this.display };
    const win = execFileSync('xdotool', ['search', '--name', '^ZORAVIN Launcher$'], { env }).toString().trim().split('\n')[0];
    const g = execFileSync('xdotool', ['getwindowgeometry', '--shell', win], { env }).toString();
    const at = (k) => Number(new RegExp(`${k}=(-?\\d+)`).exec(g)[1]);
    const r = await this.execute('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x, r.y, r.width, r.height];', selector);
    return { x: at('X') + Math.round(r[0]), y: at('Y') + Math.round(r[1]), width: Math.round(r[2]), height: Math.round(r[3]) };
  }
  // A PNG screenshot of the whole X display, as the user sees it. (WebKitWebDriver's own
  // screenshot waits for a presentation update that never comes without a compositor.)
  screenshot(file) {
    execFileSync('import', ['-display', this.display, '-window', 'root', file]);
    return file;
  }
  async stop() {
    try {
      await this.wd.call('DELETE', this.path(''), undefined, { timeoutMs: 15_000 });
    } catch {
      /* the launcher may be gone already */
    }
    await this.cleanup();
  }
}

// The number of distinct colours in a PNG (ImageMagick), to tell a drawn page from a blank one.
export function uniqueColours(file) {
  return Number(execFileSync('identify', ['-format', '%k', file]).toString().trim());
}

export { W3C_ELEMENT, until };
