// Where the launcher keeps its files in a player's home: overlay layouts in the settings folder
// under the application's identifier, the pages' storage (which holds the session) in a folder
// readable by the user alone, also when an earlier run left it open to others.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { startLauncher } from './harness.mjs';

const home = mkdtempSync(join(tmpdir(), 'zoravin-home-'));
const config = join(home, 'config');
const data = join(home, 'data');
const webData = join(data, 'ZoravinLauncher');
mkdirSync(webData, { recursive: true, mode: 0o755 });
chmodSync(webData, 0o755);

after(() => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }));

test('layouts go to the settings folder under the identifier; the page storage is private', async () => {
  const s = await startLauncher({ env: { ZORAVIN_APP_DATA_DIR: '', XDG_CONFIG_HOME: config, XDG_DATA_HOME: data } });
  try {
    const text = '{"widgets":{}}';
    assert.deepEqual(await s.invoke('save_overlay_prefs_disk', { profileKey: 'p', configJson: text }), { ok: true, value: null });
    const layout = join(config, 'com.zoravin.launcher.preview', 'overlay_configs', 'overlay_p.json');
    assert.equal(readFileSync(layout, 'utf8'), text);
    assert.equal(existsSync(join(webData, 'overlay_configs')), false);

    await s.execute('localStorage.setItem("probe", "x"); return true;');
    assert.equal(statSync(webData).mode & 0o777, 0o700);
  } finally {
    await s.stop();
  }
});
