// Push-to-talk in the real launcher: a key pressed through XTest on the launcher's X display
// reaches the page as "talk-key" events, with no key event sent to the page itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startLauncher, until } from './harness.mjs';

let s;
before(async () => {
  s = await startLauncher();
});
after(async () => {
  await s?.stop();
});

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: s.display } });
const talkEvents = () => s.execute('return window.__talk.slice()');

test('a bound key pressed through XTest reaches the page as down and up', async () => {
  await s.execute(
    `window.__talk = []; window.__ZORAVIN__.listen('talk-key', (p) => window.__talk.push(p)); return true;`,
  );
  assert.deepEqual(await s.invoke('bind_talk_key', { accelerator: ' KeyN ' }), { ok: true, value: 'KeyN' });

  xdotool('keydown', 'n');
  await until('"down"', async () => (await talkEvents()).length === 1);
  xdotool('keyup', 'n');
  await until('"up"', async () => (await talkEvents()).length === 2);
  assert.deepEqual(await talkEvents(), ['down', 'up']);

  // Another key sends nothing; clearing the binding silences the bound one too.
  xdotool('key', 'm');
  assert.deepEqual(await s.invoke('bind_talk_key', { accelerator: 'none' }), { ok: true, value: '' });
  xdotool('keydown', 'n');
  xdotool('keyup', 'n');
  assert.deepEqual(await s.invoke('bind_talk_key', { accelerator: 'keyn' }), { ok: false, error: 'ไม่รองรับปุ่ม keyn' });
  assert.deepEqual(await talkEvents(), ['down', 'up']);
});
