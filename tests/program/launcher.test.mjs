// The real launcher under Xvfb, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, startLauncher, uniqueColours, until } from './harness.mjs';

let s;
before(async () => {
  s = await startLauncher();
});
after(async () => {
  await s?.stop();
});

// Resolves with what the page's listeners collected under `key` once there is something.
const collected = (key) =>
  s.executeAsync(
    `const [key, done] = arguments;
     const look = () => (window[key] && window[key].length ? done(window[key]) : setTimeout(look, 20));
     look();`,
    key,
  );
const collect = (event, key) =>
  s.execute(
    `const [event, key] = arguments; window[key] = [];
     window.__ZORAVIN__.listen(event, (p) => window[key].push(p)); return true;`,
    event,
    key,
  );
const fetchText = (path) =>
  s.executeAsync(
    `const [path, done] = arguments;
     fetch(path).then(async (r) => done({ status: r.status, type: r.headers.get('content-type'),
       csp: r.headers.get('content-security-policy'), text: await r.text() }), (e) => done({ error: String(e) }));`,
    path,
  );

test('the main window shows the page with Thai text drawn', async () => {
  const page = await s.execute('return { lang: document.documentElement.lang, title: document.title, text: document.body.innerText }');
  assert.equal(page.lang, 'th');
  assert.equal(page.title, 'ZORAVIN Launcher');
  assert.match(page.text, /[\u0E00-\u0E7F]/, 'the page carries Thai text');
  const shot = join(mkdtempSync(join(tmpdir(), 'zoravin-shot-')), 'main.png');
  // The window shows once its page has loaded, so it may come a moment after the page is ready. A
  // blank or unpainted window has one or two colours; drawn text brings anti-aliased shades.
  await until('the page drawn on screen', () => uniqueColours(s.screenshot(shot)) > 50);
});

test('a command called from the page gets its answer, an unknown one is refused', async () => {
  assert.deepEqual(await s.invoke('get_launcher_version'), { ok: true, value: '1.4.26' });
  assert.deepEqual(await s.invoke('no_such_command'), { ok: false, error: 'command no_such_command not found' });
  assert.equal(await s.execute('return window.__ZORAVIN__.version'), '1.4.26');
});

test('"/" and an unknown route both yield the page with its security policy', async () => {
  const page = await fetchText('/index.html');
  assert.equal(page.status, 200);
  assert.match(page.type, /^text\/html/);
  assert.match(page.csp, /^default-src 'self'; connect-src /);
  assert.match(page.csp, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/);
  for (const path of ['/', '/no/such/route']) {
    const other = await fetchText(path);
    assert.equal(other.text, page.text, path);
    assert.equal(other.csp, page.csp, path);
  }
});

test('the largest asset is served byte-identical', async (t) => {
  const dir = join(ROOT, 'build/frontend');
  if (!existsSync(join(dir, 'index.html'))) return t.skip('no built front end');
  const walk = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? walk(join(d, n)) : [join(d, n)]));
  const largest = walk(dir).sort((a, b) => statSync(b).size - statSync(a).size)[0];
  const key = largest.slice(dir.length);
  const expected = createHash('sha256').update(readFileSync(largest)).digest('hex');
  const served = await s.executeAsync(
    `const [key, done] = arguments;
     fetch(key).then((r) => r.arrayBuffer()).then((b) => Promise.all([b.byteLength, crypto.subtle.digest('SHA-256', b)]))
       .then(([n, d]) => done({ n, hex: [...new Uint8Array(d)].map((x) => x.toString(16).padStart(2, '0')).join('') }),
             (e) => done({ error: String(e) }));`,
    key,
  );
  assert.deepEqual(served, { n: statSync(largest).size, hex: expected }, key);
});

test('events reach both windows: from native code and from the other page', async () => {
  assert.deepEqual(await s.invoke('test_open_window', { label: 'ingame-overlay', url: 'index.html?mode=ingame-overlay' }), {
    ok: true,
    value: null,
  });
  await s.switchToLabel('ingame-overlay');
  await collect('native-probe', '__native');
  await collect('page-probe', '__page');
  await s.switchToLabel('main');
  await collect('native-probe', '__native');

  const payload = { text: 'ทดสอบ', n: 7, nested: [true, null] };
  assert.equal((await s.invoke('test_emit', { event: 'native-probe', payload })).ok, true);
  assert.deepEqual(await collected('__native'), [payload]);

  await s.execute(`window.__ZORAVIN__.emit('page-probe', { from: window.__ZORAVIN__.window.label }); return true;`);
  await s.switchToLabel('ingame-overlay');
  assert.deepEqual(await collected('__native'), [payload]);
  assert.deepEqual(await collected('__page'), [{ from: 'main' }]);
  await s.switchToLabel('main');
});

test('a window of another label is refused every window operation', async () => {
  assert.equal((await s.invoke('test_open_window', { label: 'probe', url: 'index.html', visible: false })).ok, true);
  await s.switchToLabel('probe');
  const results = await s.executeAsync(`const done = arguments[0]; const w = window.__ZORAVIN__.window;
    const ops = { minimize: () => w.minimize(), close: () => w.close(), startDragging: () => w.startDragging(),
      setSize: () => w.setSize(800, 600), setPosition: () => w.setPosition(10, 10),
      setIgnoreCursorEvents: () => w.setIgnoreCursorEvents(true) };
    Promise.all(Object.entries(ops).map(([name, op]) => op().then(() => [name, 'done'], (e) => [name, String(e)])))
      .then((r) => done(Object.fromEntries(r)));`);
  for (const [name, outcome] of Object.entries(results)) assert.match(outcome, /not allowed on window probe/, name);
  await s.switchToLabel('main');
});

test('the opener refuses file: and javascript: URLs', async () => {
  const outcome = await s.executeAsync(`const done = arguments[0];
    Promise.all(['file:///etc/passwd', 'javascript:alert(1)', ' https://example.com'].map((u) =>
      window.__ZORAVIN__.openUrl(u).then(() => 'opened', (e) => String(e)))).then(done);`);
  for (const o of outcome) assert.match(o, /not allowed/);
});

test('a frame cannot speak to the core: its own messages get no answer and change nothing', async () => {
  assert.deepEqual(await s.invoke('write_clipboard_text', { text: 'from the page' }), { ok: true, value: null });
  await s.execute(`const frame = document.createElement('iframe');
    frame.id = 'probe-frame'; frame.srcdoc = '<p>a frame</p>'; document.body.append(frame); return true;`);
  await until('the frame', () =>
    s.execute(`return document.getElementById('probe-frame')?.contentDocument?.body?.textContent === 'a frame'`));
  await s.wd.call('POST', s.path('/frame'), { id: 0 });
  // The frame shares the page's origin and sees the message handler, but has no bridge and no secret.
  const fromFrame = await s.executeAsync(`const done = arguments[0];
    const handler = window.webkit?.messageHandlers?.zoravin;
    const invoke = (name, args) => JSON.stringify({ kind: 'invoke', name, args: JSON.stringify(args) });
    const messages = [invoke('get_launcher_version', {}), invoke('write_clipboard_text', { text: 'from a frame' }),
      '0'.repeat(64) + ' ' + invoke('write_clipboard_text', { text: 'from a frame' })];
    if (!handler) return done({ handler: false });
    Promise.all(messages.map((m) => handler.postMessage(m).then((a) => String(a), (e) => 'refused: ' + e)))
      .then((answers) => done({ handler: true, bridge: typeof window.__ZORAVIN__, answers }));`);
  await s.wd.call('POST', s.path('/frame'), { id: null });
  assert.deepEqual(fromFrame, { handler: true, bridge: 'undefined', answers: ['undefined', 'undefined', 'undefined'] });
  assert.deepEqual(await s.invoke('read_clipboard_text'), { ok: true, value: 'from the page' });
  assert.deepEqual(await s.invoke('get_launcher_version'), { ok: true, value: '1.4.26' });
  await s.execute(`document.getElementById('probe-frame').remove(); return true;`);
});
