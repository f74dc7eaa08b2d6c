// The launcher's windows share one page storage: a value one window writes to localStorage is read
// by the other, announced to it as a `storage` event, and kept on disk across a restart.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startLauncher } from './harness.mjs';

// One app-data folder for both runs of the launcher, kept until the end.
const dataDir = mkdtempSync(join(tmpdir(), 'zoravin-storage-'));
const env = { ZORAVIN_APP_DATA_DIR: dataDir };
const KEY = 'zoravin.storageProbe';
const VALUE = JSON.stringify({ text: 'ทดสอบ', n: 42 });

let s;
before(async () => {
  s = await startLauncher({ env });
  await s.switchToLabel('main');
  const opened = await s.invoke('test_open_window', { label: 'storage-probe', url: 'index.html' });
  assert.deepEqual(opened, { ok: true, value: null });
  await s.switchToLabel('storage-probe');
  // The listener is in place before main writes anything.
  await s.execute(
    `window.__storage = [];
     window.addEventListener('storage', (e) => window.__storage.push(
       { key: e.key, oldValue: e.oldValue, newValue: e.newValue, sameArea: e.storageArea === localStorage }));
     return true;`,
  );
  await s.switchToLabel('main');
  await s.execute('localStorage.setItem(arguments[0], arguments[1]); return true;', KEY, VALUE);
});
after(async () => {
  await s?.stop();
  rmSync(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const probe = () => s.execute('return localStorage.getItem(arguments[0])', KEY);

// Each window runs in its own web process, so a write reaches the other window's copy shortly
// after, not at once; wait for it (a missing write never arrives and fails the wait).
const arrived = (value) =>
  s.executeAsync(
    `const [key, value, done] = arguments;
     const look = () => (localStorage.getItem(key) === value ? done(value) : setTimeout(look, 20));
     look();`,
    KEY,
    value,
  );

test('the other window reads the value main wrote', async () => {
  assert.equal(await probe(), VALUE, 'main reads its own write');
  await s.switchToLabel('storage-probe');
  assert.equal(await arrived(VALUE), VALUE);
  await s.switchToLabel('main');
});

test('the other window gets a storage event for the write', async () => {
  await s.switchToLabel('storage-probe');
  const events = await s.executeAsync(
    `const done = arguments[0];
     const look = () => (window.__storage.length ? done(window.__storage) : setTimeout(look, 20));
     look();`,
  );
  assert.deepEqual(events, [{ key: KEY, oldValue: null, newValue: VALUE, sameArea: true }]);
  await s.switchToLabel('main');
});

test('values survive a restart on the same app-data folder, even one written just before closing', async () => {
  const last = JSON.stringify({ text: 'ปิดทันที', n: 43 });
  await s.switchToLabel('storage-probe');
  await s.execute('localStorage.setItem(arguments[0], arguments[1]); return true;', `${KEY}.last`, last);
  await s.stop();
  s = null;
  s = await startLauncher({ env });
  await s.switchToLabel('main');
  assert.deepEqual(
    await s.execute('return [localStorage.getItem(arguments[0]), localStorage.getItem(arguments[1])]', KEY, `${KEY}.last`),
    [VALUE, last],
  );
});

test('the storage belongs to the app-data folder: a launcher on a fresh one has none of those values', async () => {
  await s.stop();
  s = null;
  s = await startLauncher();
  await s.switchToLabel('main');
  assert.equal(await probe(), null);
});
