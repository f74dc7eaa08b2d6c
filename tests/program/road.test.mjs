// The road from the first window to the dashboard inside the real launcher (WebKitGTK under
// Xvfb, driven through WebKitWebDriver) against the stand-in community server: Steam sign-in
// and Discord OAuth completed through the stand-in's test-control API, the bot code typed into
// the page, sign-out, and the restore of a stored session. Screenshots go to build/program-tests.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { STAND_IN_API as API, startStandIn } from '../pages/harness.mjs';
import { ROOT, startLauncher, uniqueColours, until } from './harness.mjs';

// The W3C WebDriver element reference key.
const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const SHOTS = join(ROOT, 'build/program-tests');
const LINKED_TOKEN = '76561198000000001.standin-linked-7f3a9c';
const UNLINKED_TOKEN = '76561198000000002.standin-unlinked-51d2e8';

let s;
let standIn;
let noHandlers;

const control = (path, body) => standIn.control(path, body);

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  standIn = await startStandIn();
  await control('/test/reset');
  // The system's shared data without its desktop applications: no handler for web links, so
  // the launcher never starts a real browser here (the sign-ins are completed by the test).
  noHandlers = mkdtempSync(join(tmpdir(), 'zoravin-no-handlers-'));
  const share = join(noHandlers, 'share');
  mkdirSync(share);
  for (const name of readdirSync('/usr/share')) if (name !== 'applications') symlinkSync(join('/usr/share', name), join(share, name));
  s = await startLauncher({ env: { XDG_DATA_HOME: join(noHandlers, 'home'), XDG_DATA_DIRS: share, XDG_CONFIG_HOME: join(noHandlers, 'config') } });
});

after(async () => {
  await s?.stop();
  await standIn?.close();
  if (noHandlers) rmSync(noHandlers, { recursive: true, force: true });
});

const visible = (selector, text = '') =>
  s.execute(
    `const [sel, text] = arguments;
     return [...document.querySelectorAll(sel)].some((el) => el.offsetParent !== null && el.textContent.includes(text));`,
    selector,
    text,
  );
const waitVisible = (selector, text = '') => until(`${selector} "${text}"`, () => visible(selector, text));

async function element(selector) {
  const found = await s.wd.call('POST', s.path('/element'), { using: 'css selector', value: selector });
  const id = found?.[W3C_ELEMENT];
  assert.ok(id, `no element ${selector}: ${JSON.stringify(found)}`);
  return id;
}
async function click(selector) {
  await s.wd.call('POST', s.path(`/element/${await element(selector)}/click`), {});
}
async function type(selector, text) {
  await s.wd.call('POST', s.path(`/element/${await element(selector)}/value`), { text });
}

async function shot(name) {
  const file = join(SHOTS, `road-${name}.png`);
  await s.screenshot(file);
  assert.ok(uniqueColours(file) > 50, `${name}: the window shows a drawn page`);
}

// Keeps the answers of the sign-in starts, whose state the test-control API completes.
const recordStarts = () =>
  s.execute(`
    if (window.__starts) return true;
    window.__starts = [];
    const plain = window.fetch;
    window.fetch = async (...args) => {
      const res = await plain(...args);
      if (/\\/v1\\/(login|discord\\/oauth)\\/start/.test(String(args[0]))) res.clone().json().then((j) => window.__starts.push(j));
      return res;
    };
    return true;`);
const nextStart = (count) =>
  until('a sign-in start', () => s.execute('const [n] = arguments; return window.__starts.length >= n && window.__starts[n - 1];', count));
const storedToken = () => s.execute("return localStorage.getItem('zoravin.token');");

test('a new player gets from the first window to the dashboard, signs out and is restored', async () => {
  await control('/test/login/next', { account: 'unlinked' });
  await waitVisible('button.sign-in', 'เข้าสู่ระบบด้วย Steam');
  assert.equal(await visible('.titlebar button[aria-label="ปิดหน้าต่าง"]'), true, 'the shell gets real window buttons');
  assert.match(await s.execute("return document.querySelector('.titlebar .version').textContent"), /^v\d+\.\d+\.\d+$/);
  await shot('1-sign-in');

  await recordStarts();
  await click('button.sign-in');
  const login = await nextStart(1);
  await waitVisible('.status-box', 'เบราว์เซอร์ไม่เปิดขึ้นมา?');
  await shot('2-waiting');
  await control('/test/login/complete', { state: login.state });

  await waitVisible('h2', 'เชื่อมต่อบัญชี Discord');
  assert.equal(await storedToken(), UNLINKED_TOKEN);
  await shot('3-discord');

  await click('button.oauth');
  const oauth = await nextStart(2);
  await control('/test/oauth/complete', { state: oauth.state });
  await waitVisible('.identity', 'ID: 222222222222222222');
  const { code } = await control('/test/linkcode', { discordId: '222222222222222222' });
  await type('#discord-link-code', code.toLowerCase());
  await waitVisible('.length-pill.ready', '8/8');
  assert.equal(await s.execute("return document.querySelector('#discord-link-code').value"), code);
  await shot('4-code');
  await click('button.submit');

  // The Discord step's header shows the name too; only the dashboard has its shell.
  await waitVisible('.dashboard-shell .player-name', 'NewPlayer');
  await shot('5-dashboard');

  await click('button.sign-out');
  await waitVisible('button.sign-in', 'เข้าสู่ระบบด้วย Steam');
  assert.equal(await storedToken(), null);
  await shot('6-signed-out');

  await s.execute(`localStorage.setItem('zoravin.token', arguments[0]); location.reload(); return true;`, LINKED_TOKEN);
  await waitVisible('.dashboard-shell .player-name', 'RexHunter');
  await shot('7-restored');
});
