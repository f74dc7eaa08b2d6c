// The overlay settings section and the home view's quick-app capture in Chromium, with the
// stand-in server and a fake shell bridge.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { ARTIFACTS_DIR, holdPageTime, openPage, withStandIn } from './harness.mjs';

const env = withStandIn();
const { steamId, token } = ACCOUNTS.linked;
const PROFILE_KEY = `zoravin.overlay.v2.${steamId}`;

const RUNTIME = {
  enabled: false,
  editMode: false,
  alwaysShow: true,
  visibleNow: false,
  gameForeground: false,
  quickAppHotkey: 'F3',
  quickAppTopActive: false,
  toggleHotkey: 'F4',
  editHotkey: 'F7',
  bigmapHotkey: 'KeyM',
  bigmapHoldMode: true,
  bigmapActive: false
};

const COMMANDS = {
  get_overlay_runtime_state: { value: RUNTIME },
  set_overlay_key_capture_active: { value: null },
  sync_overlay_runtime: { value: null },
  save_overlay_prefs_disk: { value: null },
  load_overlay_prefs_disk: { value: '' },
  broadcast_overlay_config: { value: null },
  set_overlay_edit_mode: { value: { ...RUNTIME, enabled: true, editMode: true } },
  trigger_quick_app_toggle: { value: null }
};

/** A stored record newer than any other copy, so the profile's load picks it; missing fields take their defaults. */
function storedRecord(change) {
  const widgets = { minimap: {}, bigmap: {}, hud: {}, killfeed: {}, party: {}, voice: {} };
  const record = { version: 2, hotkeyDefaultsRev: 2, widgets, updatedAt: '2999-01-01T00:00:00.000Z' };
  change?.(record);
  return record;
}

async function open(section, { record, shell = true } = {}) {
  const view = await openPage(env.browser, env.server.url('/'), shell ? { bridge: { commands: COMMANDS } } : {});
  const { page } = view;
  await page.evaluate(
    ([t, key, rec]) => {
      localStorage.setItem('zoravin.token', t);
      if (rec) localStorage.setItem(key, JSON.stringify(rec));
    },
    [token, PROFILE_KEY, record ?? null]
  );
  await page.reload();
  await page.locator('.dashboard-shell nav [data-section="home"]').waitFor();
  if (section !== 'home') {
    await page.locator(`.dashboard-shell nav [data-section="${section}"]`).click();
    await page.locator(`.dashboard-main[data-section="${section}"]`).waitFor();
  }
  return view;
}

const calls = async (view, name) => (await view.bridgeCalls()).filter((c) => c.kind === 'invoke' && c.name === name);
const stored = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), PROFILE_KEY);
const captureFlags = async (view) => (await calls(view, 'set_overlay_key_capture_active')).map((c) => c.args.active);

describe('overlay settings', () => {
  test('switching off during edit mode sends enabled false and edit mode false', async () => {
    const view = await open('overlay', { record: storedRecord((r) => (r.enabled = true)) });
    const { page } = view;
    try {
      await page.locator('.studio .power', { hasText: 'ปิดโอเวอร์เลย์ (F4)' }).waitFor();
      await view.fire('overlay-runtime-state', { ...RUNTIME, enabled: true, editMode: true, visibleNow: true });
      await page.locator('[data-testid="overlay-status"]', { hasText: 'กำลังจัดตำแหน่งบนจอจริง' }).waitFor();
      await holdPageTime(page); // the saved label stays until a wait sees it
      await page.locator('.studio .power').click();
      await page.locator('.studio .power', { hasText: 'เปิดโอเวอร์เลย์บนจอ (F4)' }).waitFor();
      await page.locator('.studio .saved', { hasText: '✓ บันทึกอัตโนมัติแล้ว' }).waitFor();
      const sync = (await calls(view, 'sync_overlay_runtime')).at(-1);
      assert.equal(sync.args.input.enabled, false);
      assert.equal(sync.args.input.editMode, false);
      assert.equal((await stored(page)).enabled, false);
    } finally {
      await view.close();
    }
  });

  test('capture: Escape keeps the key, a right click does nothing, the side button gives Mouse3, an unbindable key is refused', async () => {
    const view = await open('overlay');
    const { page } = view;
    try {
      const toggle = page.locator('.studio .hk[data-target="toggle"]');
      const edit = page.locator('.studio .hk[data-target="edit"]');
      await toggle.click();
      await toggle.filter({ hasText: 'กดปุ่มที่ต้องการ... (Esc ยกเลิก)' }).waitFor();
      await page.keyboard.press('Escape');
      await toggle.filter({ hasText: 'F4' }).waitFor();

      await edit.click();
      await page.keyboard.press('NumpadAdd');
      await page.locator('.studio .capture-hint', { hasText: 'ปุ่มนี้ใช้เป็นปุ่มลัดไม่ได้' }).waitFor();
      assert.match(await edit.textContent(), /กดปุ่มที่ต้องการ/);
      await page.locator('.studio .monitor').click({ button: 'right' });
      assert.match(await edit.textContent(), /กดปุ่มที่ต้องการ/);
      await page.evaluate(() => document.body.dispatchEvent(new MouseEvent('mousedown', { button: 3, bubbles: true, cancelable: true })));
      await edit.filter({ hasText: 'เมาส์ข้าง 1' }).waitFor();
      const saved = await stored(page);
      assert.equal(saved.editHotkey, 'Mouse3');
      assert.equal(saved.toggleHotkey, 'F4');
      assert.deepEqual(await captureFlags(view), [false, true, false, true, false]);
      await page.locator('.studio').screenshot({ path: join(ARTIFACTS_DIR, 'overlay-studio-layout.png') });
    } finally {
      await view.close();
    }
  });

  test('− is disabled at 55; + goes from 172 to 175; the kill feed at 95 % placed bottom right', async () => {
    const record = storedRecord((r) => {
      r.widgets.hud.scalePct = 55;
      r.widgets.party.scalePct = 172;
      r.widgets.killfeed = { ...r.widgets.killfeed, enabled: true, scalePct: 95 };
    });
    const view = await open('overlay', { record });
    const { page } = view;
    try {
      const row = (id) => page.locator(`.studio .widget-row[data-widget="${id}"]`);
      await row('hud').locator('.scale', { hasText: '55%' }).waitFor();
      assert.equal(await row('hud').getByRole('button', { name: 'ลดขนาด' }).isDisabled(), true);
      await row('party').getByRole('button', { name: 'เพิ่มขนาด' }).click();
      await row('party').locator('.scale', { hasText: '175%' }).waitFor();
      assert.equal(await row('party').getByRole('button', { name: 'เพิ่มขนาด' }).isDisabled(), true);
      await row('killfeed').locator('.cell[data-anchor="br"]').click();
      await row('killfeed').locator('.cell.current[data-anchor="br"]').waitFor();
      const saved = await stored(page);
      assert.deepEqual([saved.widgets.killfeed.xPct, saved.widgets.killfeed.yPct, saved.widgets.party.scalePct], [82.57, 79.13, 175]);
      // a widget that is off takes no anchor
      await row('hud').getByRole('checkbox').click();
      assert.equal(await row('hud').locator('.cell[data-anchor="tl"]').isDisabled(), true);
    } finally {
      await view.close();
    }
  });

  test('a drag while another page saves does not jump and commits its own record', async () => {
    const view = await open('overlay');
    const { page } = view;
    const other = await view.context.newPage();
    try {
      await other.goto(env.server.url('/'));
      const box = page.getByRole('button', { name: 'ย้ายตำแหน่ง สถานะไดโน (HUD)' });
      const start = await box.boundingBox();
      await page.mouse.move(start.x + 10, start.y + 10);
      await page.mouse.down();
      await page.mouse.move(start.x + 60, start.y - 40, { steps: 4 });
      const moved = await box.boundingBox();
      await other.evaluate(
        ([key, rec]) => localStorage.setItem(key, JSON.stringify(rec)),
        [PROFILE_KEY, storedRecord((r) => (r.styleId = 'cyber-pulse'))]
      );
      await page.waitForTimeout(200);
      assert.deepEqual(await box.boundingBox(), moved);
      await page.mouse.move(start.x + 80, start.y - 50, { steps: 2 });
      await holdPageTime(page); // the saved label stays until a wait sees it
      await page.mouse.up();
      await page.locator('.studio .saved').waitFor();
      const saved = await stored(page);
      assert.equal(saved.widgets.hud.anchor, 'custom');
      assert.notEqual(saved.styleId, 'cyber-pulse');
      const monitor = await page.locator('.studio .monitor').boundingBox();
      const after = await box.boundingBox();
      assert.ok(Math.abs(after.x - (start.x + 70)) < 2, `box at ${after.x}, expected ${start.x + 70}`);
      assert.ok(Math.abs(saved.widgets.hud.xPct - ((after.x - monitor.x - 2) / (monitor.width - 4)) * 100) < 1);
    } finally {
      await other.close();
      await view.close();
    }
  });

  test('a plain click on a box only selects it; a drag whose release the page never sees ends on the next move', async () => {
    const view = await open('overlay');
    const { page } = view;
    const other = await view.context.newPage();
    try {
      await other.goto(env.server.url('/'));
      const box = page.getByRole('button', { name: 'ย้ายตำแหน่ง สถานะไดโน (HUD)' });
      const row = page.locator('.widget-row[data-widget="hud"] small');
      const before = await stored(page);
      await box.click();
      await page.locator('.widget-row.selected[data-widget="hud"]').waitFor();
      await page.waitForTimeout(300);
      assert.equal(await page.locator('.studio .saved').count(), 0);
      assert.equal(await row.innerText(), 'ล่างซ้าย');
      // (the profile's load may still write its record back meanwhile: only the layout counts)
      assert.deepEqual((await stored(page)).widgets.hud, before.widgets.hud);

      const start = await box.boundingBox();
      await page.mouse.move(start.x + 10, start.y + 10);
      await page.mouse.down();
      await page.mouse.move(start.x + 60, start.y - 40, { steps: 4 });
      await holdPageTime(page); // the saved label stays until a wait sees it
      // The button came up outside the window: the next move the page sees has no button held.
      await page.evaluate(([x, y]) => window.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, buttons: 0 })), [start.x + 90, start.y - 60]);
      await page.locator('.studio .saved').waitFor();
      assert.match(await row.innerText(), /^กำหนดตำแหน่งอิสระ \(\d+%, \d+%\)$/);
      assert.equal((await stored(page)).widgets.hud.anchor, 'custom');
      // The drag is over: the other window's next record is taken.
      await other.evaluate(([key, rec]) => localStorage.setItem(key, JSON.stringify(rec)), [PROFILE_KEY, storedRecord((r) => (r.styleId = 'cyber-pulse'))]);
      await page.locator('.style-badge', { hasText: 'รูปแบบ: ฐานสำรวจไฮเทค' }).waitFor();
      await page.mouse.up();
    } finally {
      await other.close();
      await view.close();
    }
  });

  test('reset keeps style, opacity, hotkeys and options; the styles tab shows nine cards', async () => {
    const record = storedRecord((r) => {
      r.styleId = 'ancient-fossil';
      r.opacityPct = 60;
      r.toggleHotkey = 'F9';
      r.minimapShowPoi = false;
      r.widgets.minimap = { ...r.widgets.minimap, xPct: 40, yPct: 40, anchor: 'custom' };
    });
    const view = await open('overlay', { record });
    const { page } = view;
    try {
      await holdPageTime(page); // the saved label stays until a wait sees it
      await page.getByRole('button', { name: 'คืนค่าตำแหน่งและขนาด' }).click();
      await page.locator('.studio .saved').waitFor();
      const saved = await stored(page);
      assert.deepEqual(saved.widgets.minimap, { enabled: true, xPct: 1.6, yPct: 71, scalePct: 100, widthPx: 216, heightPx: 216, anchor: 'bl' });
      assert.deepEqual([saved.styleId, saved.opacityPct, saved.toggleHotkey, saved.minimapShowPoi], ['ancient-fossil', 60, 'F9', false]);
      await page.getByRole('tab', { name: /หน้าตาโอเวอร์เลย์ \(9 รูปแบบ\)/ }).click();
      assert.equal(await page.locator('.studio .style-card').count(), 9);
      await page.locator('.studio .style-card.current[data-style="ancient-fossil"] .check').waitFor();
      await page.locator('.studio .style-card[data-style="cyber-pulse"]').click();
      await page.locator('.studio .style-card.current[data-style="cyber-pulse"]').waitFor();
      assert.equal((await stored(page)).styleId, 'cyber-pulse');
      await page.locator('.studio').screenshot({ path: join(ARTIFACTS_DIR, 'overlay-studio-styles.png') });
    } finally {
      await view.close();
    }
  });
});

describe('edit on the real screen', () => {
  // The overlay's own commands (the dashboard's game-status poll runs alongside).
  const invokes = async (view) => (await view.bridgeCalls()).filter((c) => c.kind === 'invoke' && c.name in COMMANDS);

  test('the layout tab\'s button saves the overlay on, syncs edit mode, then enters it natively; no saved toast', async () => {
    const view = await open('overlay');
    const { page } = view;
    try {
      const status = page.locator('[data-testid="overlay-status"]');
      await status.filter({ hasText: 'ปิดอยู่' }).waitFor();
      await page.locator('.studio .power', { hasText: 'เปิดโอเวอร์เลย์บนจอ (F4)' }).waitFor();
      const before = (await invokes(view)).length;
      await page.getByRole('button', { name: 'จัดตำแหน่งบนจอจริง (F7)' }).click();
      await status.filter({ hasText: 'กำลังจัดตำแหน่งบนจอจริง' }).waitFor();

      const sent = (await invokes(view)).slice(before);
      assert.deepEqual(
        sent.map((c) => c.name),
        ['save_overlay_prefs_disk', 'broadcast_overlay_config', 'sync_overlay_runtime', 'set_overlay_edit_mode']
      );
      assert.equal(JSON.parse(sent[0].args.configJson).enabled, true);
      assert.equal(JSON.parse(sent[1].args.configJson).enabled, true);
      const input = sent[2].args.input;
      assert.deepEqual([input.enabled, input.editMode, input.isInitialBoot], [true, true, false]);
      assert.deepEqual(sent[3].args, { editMode: true });

      await page.locator('.studio .power', { hasText: 'ปิดโอเวอร์เลย์ (F4)' }).waitFor();
      assert.equal(await page.locator('.studio .saved').count(), 0, 'no saved toast');
      assert.equal((await stored(page)).enabled, true);
      await status.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(ARTIFACTS_DIR, 'overlay-studio-real-screen.png') });
    } finally {
      await view.close();
    }
  });

  test('the styles tab\'s button: a refused native call keeps the last runtime state; outside the shell only the record is saved', async () => {
    for (const shell of [true, false]) {
      const view = await open('overlay', { shell });
      const { page } = view;
      try {
        if (shell) await page.evaluate(() => (window.__zoravinFake.commands.set_overlay_edit_mode = { error: 'busy' }));
        await page.getByRole('tab', { name: /หน้าตาโอเวอร์เลย์/ }).click();
        await page.getByRole('button', { name: 'ดูตัวอย่างและจัดตำแหน่งบนจอจริง' }).click();
        if (shell) await page.waitForFunction(() => window.__zoravinFake.calls.some((c) => c.name === 'set_overlay_edit_mode'));
        await page.locator('[data-testid="overlay-status"]', { hasText: 'เปิดอยู่ (รอสลับเข้าหน้าต่างเกม)' }).waitFor();
        assert.equal((await stored(page)).enabled, true, `shell ${shell}`);
        assert.equal(await page.locator('.studio .saved').count(), 0);
      } finally {
        await view.close();
      }
    }
  });
});

describe('quick-app capture on the home view', () => {
  test('an unbindable key keeps the capture with a hint; F9 is taken; leaving home ends a capture', async () => {
    const view = await open('home');
    const { page } = view;
    try {
      const key = page.locator('.quick-tools .key');
      await key.click();
      await key.filter({ hasText: 'กดปุ่มที่ต้องการ... (Esc ยกเลิก)' }).waitFor();
      await page.keyboard.press('MetaLeft');
      await page.locator('.quick-tools .hint', { hasText: 'ปุ่มนี้ใช้เป็นปุ่มลัดไม่ได้' }).waitFor();
      await page.keyboard.press('F9');
      await key.filter({ hasText: 'ปุ่มลัด: F9' }).waitFor();
      await page.locator('.toast', { hasText: 'ตั้งปุ่มสลับหน้าต่างแอปทับเกมด่วนเป็น F9 แล้ว' }).waitFor();
      await page.locator('.dashboard-main').screenshot({ path: join(ARTIFACTS_DIR, 'quick-tools.png') });

      await key.click();
      await key.filter({ hasText: 'กดปุ่มที่ต้องการ' }).waitFor();
      await page.locator('.dashboard-shell nav [data-section="bugs"]').click();
      const title = page.locator('.dashboard-main[data-section="bugs"] input[type="text"]').first();
      await title.click();
      await page.keyboard.type('ab');
      assert.equal(await title.inputValue(), 'ab');
      assert.equal((await stored(page)).quickAppHotkey, 'F9');
      assert.deepEqual(await captureFlags(view), [true, false, true, false]);
    } finally {
      await view.close();
    }
  });
});
