// Page-test harness: serves the built page the way the launcher's shell does (same lookup
// order, same content types, the real security policy with the page's script hashes) and
// drives it in Debian's Chromium. Tests fail on any security-policy violation.
//
//   const browser = await launchBrowser();
//   const server = await startPageServer();
//   const page = await openPage(browser, server.url('/'), { bridge: { commands: {...} } });
//   ... page.page is the Playwright page ...
//   page.assertNoViolations(); await page.close(); await server.close(); await browser.close();
//
// Tests against the stand-in community server start it with startStandIn() (tests/program too):
//   const standIn = await startStandIn(); await standIn.control('/test/reset'); await standIn.close();
//
// A page test file can leave all of that to its hooks: `const env = withBrowser()` (or
// withStandIn() to also reset the stand-in before each test), then env.browser, env.server, ...
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, relative, resolve, sep } from 'node:path';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD_DIR = join(ROOT, 'build/frontend');
export const POLICY_FILE = join(ROOT, 'app_context/security-policy.json');
export const ARTIFACTS_DIR = join(ROOT, 'build/page-tests');
export const CHROMIUM = process.env.ZORAVIN_CHROMIUM || '/usr/bin/chromium';
export const STAND_IN_API = 'http://127.0.0.1:8081';
// The page is built for the stand-in's fixed port, so tests that use it take turns, unless the
// file runs in a network namespace of its own (scripts/test-files) where the port is its alone.
const STAND_IN_LOCK = join(tmpdir(), 'zoravin-stand-in-8081.lock');
const STAND_IN_PORT_PRIVATE = process.env.ZORAVIN_PRIVATE_NETWORK === '1';

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml'
};

/** "'sha256-…'" of a text or bytes, as a script-src source. */
export function sha256Source(content) {
  return `'sha256-${createHash('sha256').update(content).digest('base64')}'`;
}

/** The bodies of a page's inline scripts (scripts without a src attribute). */
export function inlineScripts(html) {
  const bodies = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (!/\bsrc\s*=/i.test(m[1])) bodies.push(m[2]);
  }
  return bodies;
}

function walk(dir) {
  const files = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...walk(path));
    else files.push(path);
  }
  return files;
}

/**
 * Script hashes of a built page folder: global (every .js file, sorted by text) and per page
 * key ("/index.html" → its inline scripts).
 */
export function scriptHashes(buildDir = BUILD_DIR) {
  const files = walk(buildDir);
  const global = files.filter((f) => f.endsWith('.js')).map((f) => sha256Source(readFileSync(f))).sort();
  const pages = {};
  for (const f of files.filter((f) => f.endsWith('.html'))) {
    const key = '/' + relative(buildDir, f).split(sep).join('/');
    const hashes = inlineScripts(readFileSync(f, 'utf8')).map(sha256Source);
    if (hashes.length) pages[key] = hashes;
  }
  return { global, pages };
}

/** The policy's directives with the deployment settings filled in: [[name, [sources]]]. */
export function loadPolicy(settings = {}, file = POLICY_FILE) {
  const policy = JSON.parse(readFileSync(file, 'utf8'));
  const values = { ...policy.defaults, ...settings };
  return policy.directives.map(([name, sources]) => [
    name,
    sources.map((s) =>
      s.replace(/\{(\w+)\}/g, (_, key) => {
        if (!(key in values)) throw new Error(`security policy: no value for {${key}}`);
        return values[key];
      })
    )
  ]);
}

/** The header text for a page: script-src gets the global hashes, then the page's own. */
export function policyHeader(directives, hashes, pageKey) {
  const extra = [...hashes.global, ...(hashes.pages[pageKey] ?? [])];
  return directives
    .map(([name, sources]) => [name, ...sources, ...(name === 'script-src' ? extra : [])].join(' '))
    .join('; ');
}

/**
 * Serves a built page folder on 127.0.0.1 like the shell: the path as asked ("/" is
 * "/index.html"), then with ".html", then with "/index.html", and last "/index.html" itself.
 * Options: buildDir, port (0: any free one), withPageHashes (false leaves the page's inline
 * scripts out of the policy, to prove that violations are caught).
 */
export async function startPageServer({ buildDir = BUILD_DIR, port = 0, withPageHashes = true, settings } = {}) {
  if (!existsSync(join(buildDir, 'index.html'))) {
    throw new Error(`no built page in ${buildDir}: run "npm run build" first`);
  }
  const directives = loadPolicy(settings);
  const hashes = scriptHashes(buildDir);
  if (!withPageHashes) hashes.pages = {};
  const root = resolve(buildDir);

  const find = (key) => {
    const path = resolve(root, '.' + key);
    if (path !== root && !path.startsWith(root + sep)) return null;
    return existsSync(path) && statSync(path).isFile() ? path : null;
  };

  const server = createServer((req, res) => {
    let key;
    try {
      key = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    } catch {
      key = '/';
    }
    if (key === '/') key = '/index.html';
    const candidates = [key, key + '.html', key.replace(/\/$/, '') + '/index.html', '/index.html'];
    const found = candidates.map((k) => [k, find(k)]).find(([, path]) => path !== null);
    const [servedKey, path] = found;
    const type = CONTENT_TYPES[extname(path)] ?? 'application/octet-stream';
    const headers = { 'content-type': type, 'cache-control': 'no-store' };
    if (type === 'text/html') headers['content-security-policy'] = policyHeader(directives, hashes, servedKey);
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : readFileSync(path));
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', ok);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (path = '/') => origin + path,
    policy: (pageKey = '/index.html') => policyHeader(directives, hashes, pageKey),
    close: () => new Promise((ok) => server.close(() => ok()))
  };
}

// Playwright's own limit on a wait or an action when a test names none. Test files run side by
// side, so a busy machine may take long over a step that is not a measure of speed.
const WAIT_MS = 120_000;

/**
 * Debian's Chromium, headless, with a fresh profile and no background traffic; `args` adds
 * switches. Its pages wait up to WAIT_MS where a test names no limit.
 */
export async function launchBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args
    ]
  });
  // browser.newPage() makes its context through newContext too.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(WAIT_MS);
    return context;
  };
  return browser;
}

// The shell's own page script for link clicks, with the schemes the shell fills in from the
// same list (src/shell/CMakeLists.txt does it at build time).
function shellLinkClickScript() {
  const prefixes = JSON.parse(readFileSync(join(ROOT, 'src/shell/external_url_prefixes.json'), 'utf8'));
  const schemes = prefixes.map((prefix) => prefix.slice(0, prefix.indexOf(':') + 1));
  return readFileSync(join(ROOT, 'src/shell/link_click.js'), 'utf8').replace('__EXTERNAL_SCHEMES__', JSON.stringify(schemes));
}

// Runs in the page before any of its scripts: a stand-in for the shell's `window.__ZORAVIN__`.
// Calls are recorded in window.__zoravinFake.calls; commands answer from the given table
// ({value} or {error}); unknown commands reject like the shell does. An answer with `delayMs`
// comes that much later (real time, whatever clock the test installs); one with `echo` first
// delivers that event to the page with the call's argument `echo.arg` (as the shell's broadcast
// reaches its own sender too).
function fakeBridgeScript(options) {
  const { label, version, commands } = options;
  const realSetTimeout = window.setTimeout.bind(window);
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const allowed = label === 'main' || label === 'ingame-overlay';
  const op = (name) => (...args) => {
    calls.push({ kind: 'window', name, args });
    return allowed ? Promise.resolve() : Promise.reject(`window.${name} not allowed for window ${label}`);
  };
  const fire = (event, payload) => {
    for (const { name, handler } of [...listeners.values()]) if (name === event) handler(payload);
  };
  window.__zoravinFake = { calls, commands, fire };
  window.__ZORAVIN__ = {
    invoke(name, args = {}) {
      calls.push({ kind: 'invoke', name, args });
      const answer = commands[name];
      if (!answer) return Promise.reject(`command ${name} not found`);
      const settle = () => {
        if (answer.echo) fire(answer.echo.event, args[answer.echo.arg]);
        return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value ?? null);
      };
      if (!answer.delayMs) return settle();
      return new Promise((resolve) => realSetTimeout(resolve, answer.delayMs)).then(settle);
    },
    listen(name, handler) {
      const id = nextId++;
      listeners.set(id, { name, handler });
      calls.push({ kind: 'listen', name });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit(name, payload) {
      calls.push({ kind: 'emit', name, payload });
      fire(name, payload);
    },
    window: {
      label,
      minimize: op('minimize'),
      close: op('close'),
      startDragging: op('startDragging'),
      setSize: op('setSize'),
      setPosition: op('setPosition'),
      setIgnoreCursorEvents: op('setIgnoreCursorEvents')
    },
    version,
    openUrl(url) {
      calls.push({ kind: 'openUrl', url });
      return /^(https?|mailto|tel):/i.test(url) ? Promise.resolve() : Promise.reject('scheme not allowed');
    }
  };
}

// Runs in the page before any of its scripts: records every security-policy violation.
function violationRecorder() {
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'} (${e.sourceFile}:${e.lineNumber})`);
  });
}

/**
 * Opens a URL in a fresh browser context. Options: bridge (fake shell bridge options: label,
 * version, commands), viewport, clock (true installs Playwright's clock before the page loads, so
 * every timer the page starts, its polls among them, runs on it and stops when it is paused).
 * Returns { page, context, violations(), errors, assertNoViolations(), close() }.
 */
export async function openPage(browser, url, { bridge, viewport = { width: 1440, height: 840 }, clock = false } = {}) {
  const context = await browser.newContext({ viewport, locale: 'th-TH' });
  const page = await context.newPage();
  const consoleViolations = [];
  const errors = [];
  page.on('console', (msg) => {
    const text = msg.text();
    if (/content security policy/i.test(text)) consoleViolations.push(text);
    else if (msg.type() === 'error') errors.push(text);
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(violationRecorder);
  if (bridge) {
    await page.addInitScript(fakeBridgeScript, { label: 'main', version: '1.4.26', commands: {}, ...bridge });
    await page.addInitScript({ content: shellLinkClickScript() });
  }
  if (clock) await page.clock.install();
  await page.goto(url, { waitUntil: 'load' });

  const violations = async () => {
    const recorded = page.isClosed() ? [] : await page.evaluate(() => window.__cspViolations ?? []);
    return [...recorded, ...consoleViolations];
  };
  return {
    page,
    context,
    errors,
    violations,
    /** Calls the fake bridge has seen. */
    bridgeCalls: () => page.evaluate(() => window.__zoravinFake?.calls ?? []),
    /** Delivers an event to the page's listeners as the shell would. */
    fire: (event, payload) => page.evaluate(([e, p]) => window.__zoravinFake.fire(e, p), [event, payload]),
    async assertNoViolations() {
      const found = await violations();
      if (found.length) throw new Error(`security-policy violations:\n${found.join('\n')}`);
    },
    async close() {
      // A route handler still waiting for the server when the test ends must not fail the file.
      await Promise.all(context.pages().map((p) => p.unrouteAll({ behavior: 'ignoreErrors' })));
      await context.close();
    }
  };
}

// The lock is a folder holding its owner's process id; one whose owner has died is taken over.
// Returns the function that lets it go.
async function takeStandInLock() {
  if (STAND_IN_PORT_PRIVATE) return () => {};
  const release = () => rmSync(STAND_IN_LOCK, { recursive: true, force: true });
  for (let attempt = 0; attempt < 3000; attempt++) {
    try {
      mkdirSync(STAND_IN_LOCK);
      writeFileSync(join(STAND_IN_LOCK, 'pid'), String(process.pid));
      return release;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      if (lockOwnerGone()) release();
      else await new Promise((r) => setTimeout(r, 200));
    }
  }
  throw new Error(`the stand-in server stays taken (${STAND_IN_LOCK})`);
}

function lockOwnerGone() {
  let pid;
  try {
    pid = Number(readFileSync(join(STAND_IN_LOCK, 'pid'), 'utf8'));
  } catch {
    return false; // being created right now
  }
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return error.code === 'ESRCH';
  }
}

/**
 * Takes the stand-in server's lock (waiting for the test that holds it) and starts the server
 * quietly on its fixed port. Returns { api, control(path, body, method), controlHeaders, close() }:
 * control calls its test-control API (with the run's secret, controlHeaders) and fails on an
 * error status; close stops it and lets the lock go.
 */
export async function startStandIn() {
  const releaseLock = await takeStandInLock();
  let server;
  try {
    process.env.STAND_IN_QUIET = '1';
    const { start } = await import('../../tools/stand-in-server/server.mjs');
    server = await start();
  } catch (error) {
    releaseLock();
    throw error;
  }
  const secret = server.controlHeaders;
  return {
    api: STAND_IN_API,
    controlHeaders: secret,
    async control(path, body = {}, method = 'POST') {
      const res = await fetch(STAND_IN_API + path, method === 'GET'
        ? { headers: secret }
        : { method, headers: { 'Content-Type': 'application/json', ...secret }, body: JSON.stringify(body) });
      assert.ok(res.ok, `${method} ${path}: ${res.status}`);
      return res.json();
    },
    async close() {
      try {
        await server.close();
      } finally {
        releaseLock();
      }
    }
  };
}

/**
 * Registers the file's hooks: before all tests the artifacts folder, the stand-in (with
 * `standIn`), the page server and the browser start; after all they stop in reverse order.
 * Options: buildDir (a folder, or a function giving one that builds it; default the built page),
 * browserArgs (extra Chromium switches).
 * Returns { browser, server, standIn }, filled in once the hooks have run.
 */
export function withBrowser({ standIn = false, buildDir, browserArgs } = {}) {
  const env = {};
  before(async () => {
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    if (standIn) env.standIn = await startStandIn();
    env.server = await startPageServer({ buildDir: typeof buildDir === 'function' ? await buildDir() : buildDir });
    env.browser = await launchBrowser({ args: browserArgs });
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
    await env.standIn?.close();
  });
  return env;
}

/** withBrowser (same options) with the stand-in community server, reset to its fixtures before each test. */
export function withStandIn(options = {}) {
  const env = withBrowser({ ...options, standIn: true });
  beforeEach(async () => {
    await env.standIn.control('/test/reset');
  });
  return env;
}

/**
 * Stops the page's installed clock at about its present time, or aheadMs after it. A busy machine
 * may pass the moment asked for before the call arrives, so it asks again, each time a little
 * further ahead.
 */
export async function pauseClockNow(page, aheadMs = 0) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await page.clock.pauseAt((await page.evaluate(() => Date.now())) + aheadMs + 50 * attempt);
    } catch (error) {
      if (attempt === 20 || !/to the past/.test(error.message)) throw error;
    }
  }
}

/**
 * Page time stands still from here in a page that has loaded without a clock: the timers and
 * animation frames it asks for from now on wait for the test to move the clock (those it started
 * before keep real time). A label or toast that goes after a few seconds of page time stays until
 * a wait has seen it, however busy the machine.
 */
export async function holdPageTime(page) {
  await page.clock.install();
  await pauseClockNow(page);
}

/**
 * Opens the page signed in with the token (the stand-in's seeded `linked` account by default)
 * and goes to a dashboard section through the sidebar. Options as openPage's (bridge, viewport, clock).
 */
export async function openSection(env, section, { token = '76561198000000001.standin-linked-7f3a9c', ...options } = {}) {
  const view = await openPage(env.browser, env.server.url('/'), options);
  await view.page.evaluate((t) => localStorage.setItem('zoravin.token', t), token);
  await view.page.reload();
  await view.page.locator(`.dashboard-shell nav [data-section="${section}"]`).click();
  await view.page.locator(`.dashboard-main[data-section="${section}"]`).waitFor();
  return view;
}
