// Every list of server data in Chromium when the server repeats an id, leaves one out or sends
// it empty: each list is answered with one of its rows four times over (as sent, repeated,
// without its id, with an empty id) and must draw all four; what follows an id (a selected
// method, a watched friend) marks only the first of them.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { ARTIFACTS_DIR, openPage, withStandIn } from './harness.mjs';

const env = withStandIn();
const ONLINE = ACCOUNTS.online.token;
const OVERLAY_COMMANDS = {
  save_overlay_prefs_disk: { value: null },
  load_overlay_prefs_disk: { value: null },
  broadcast_overlay_config: { value: null },
  sync_overlay_runtime: { value: null },
  set_overlay_edit_mode: { value: null },
  get_overlay_runtime_state: { value: { editMode: false, visibleNow: true, bigmapActive: false } }
};

/** The row as sent, repeated, without its id and with an empty id. */
function fourOf(row, id) {
  const { [id]: _left, ...missing } = row;
  return [row, { ...row }, missing, { ...row, [id]: '' }];
}

const onMapFriend = (party) => party.friends.find((f) => f.online === true && f.mapPosition);
const nowSec = () => Math.floor(Date.now() / 1000);

// name, the /v1/ path, how the answer's list is replaced, where it is drawn (a dashboard section or
// the overlay), its four rows, and an optional check of what follows an id.
const CASES = [
  { name: 'party page', path: '/v1/party', edit: (b) => (b.friends = fourOf(b.friends[0], 'steamId')), section: 'party', rows: '.party-page .card' },
  { name: 'shop ranks', path: '/v1/shop', edit: (b) => (b.rankOffers = fourOf(b.rankOffers[0], 'id')), section: 'shop', rows: '.rank-card' },
  { name: 'shop carcasses', path: '/v1/shop', edit: (b) => (b.carcassItems = fourOf(b.carcassItems[0], 'id')), section: 'shop', rows: '.carcasses .item-card' },
  { name: 'shop plants', path: '/v1/shop', edit: (b) => (b.plantItems = fourOf(b.plantItems[0], 'id')), section: 'shop', rows: '.plants .item-card' },
  {
    name: 'top-up methods',
    path: '/v1/topup',
    edit: (b) => (b.methods = fourOf(b.methods.find((m) => m.id === 'truewallet_voucher'), 'id')),
    section: 'topup',
    rows: '.method',
    follows: async (page) => assert.deepEqual(await page.locator('.method').evaluateAll((els) => els.map((e) => e.classList.contains('selected'))), [true, false, false, false])
  },
  { name: 'top-up history', path: '/v1/topup', edit: (b) => (b.history = fourOf(b.history[0], 'orderId')), section: 'topup', rows: '.order' },
  {
    name: 'leaderboard species',
    path: '/v1/leaderboard',
    // a species is its own id: as sent, repeated, empty; the first choice is "all species"
    edit: (b) => (b.speciesList = [b.speciesList[0], b.speciesList[0], '']),
    section: 'leaderboard',
    rows: '.species select option'
  },
  {
    name: 'world map friends and chips',
    path: '/v1/party',
    edit: (b) => (b.friends = fourOf(onMapFriend(b), 'steamId')),
    section: 'map',
    rows: '.chips .chip',
    follows: async (page) => {
      assert.equal(await page.locator('.marker.friend').count(), 4);
      const chipsOn = () => page.locator('.chips .chip').evaluateAll((els) => els.map((e) => e.classList.contains('on')));
      for (const [chip, on] of [[0, [true, false, false, false]], [1, [false, true, false, false]]]) {
        await page.locator('.chips .chip').nth(chip).click();
        await page.waitForFunction((i) => document.querySelectorAll('.chips .chip')[i]?.classList.contains('on'), chip);
        assert.deepEqual(await chipsOn(), on);
        assert.equal(await page.locator('.marker.friend.focused').count(), 1);
      }
    }
  },
  {
    name: 'overlay kill feed',
    path: '/v1/killfeed',
    edit: (b) => (b.items = fourOf({ ...b.items.find((i) => i.kind === 'pvp'), unixTs: nowSec() }, 'seq')),
    overlay: true,
    rows: '.ov-killfeed .row'
  },
  { name: 'overlay party widget', path: '/v1/party', edit: (b) => (b.friends = fourOf(onMapFriend(b), 'steamId')), overlay: true, rows: '.ov-party .row' },
  { name: 'minimap friend pins', path: '/v1/party', edit: (b) => (b.friends = fourOf(onMapFriend(b), 'steamId')), overlay: true, rows: '.ov-minimap .pin.friend' }
];

/** Answers the path from the stand-in with the list edited, for every request of this page. */
async function editAnswers(page, path, edit) {
  await page.route(`**${path}*`, async (route) => {
    if (new URL(route.request().url()).pathname !== path) return route.fallback();
    const answer = await route.fetch();
    const body = await answer.json();
    edit(body);
    await route.fulfill({ response: answer, json: body });
  });
}

async function openOverlay(c) {
  const view = await openPage(env.browser, env.server.url('/'), { viewport: { width: 1600, height: 900 }, bridge: { label: 'ingame-overlay', commands: OVERLAY_COMMANDS } });
  await view.page.evaluate((t) => localStorage.setItem('zoravin.token', t), ONLINE);
  await editAnswers(view.page, c.path, c.edit);
  await view.page.goto(env.server.url('/?mode=ingame-overlay'));
  return view;
}

async function openDashboard(c) {
  // Routes set before the section opens: its first answer is already the edited one.
  const view = await openPage(env.browser, env.server.url('/'), { bridge: {} });
  await view.page.evaluate((t) => localStorage.setItem('zoravin.token', t), ONLINE);
  await editAnswers(view.page, c.path, c.edit);
  await view.page.reload();
  await view.page.locator(`.dashboard-shell nav [data-section="${c.section}"]`).click();
  await view.page.locator(`.dashboard-main[data-section="${c.section}"]`).waitFor();
  return view;
}

const keyError = (errors) => errors.find((e) => /each_key_duplicate/.test(e));

describe('lists of server data with repeated, missing and empty ids', () => {
  for (const c of CASES) {
    it(`${c.name}: draws every row`, async () => {
      const view = c.overlay ? await openOverlay(c) : await openDashboard(c);
      const { page } = view;
      const rows = page.locator(c.rows);
      const want = 4;
      // Either the edited list is drawn or the list has thrown: stop at whichever comes first. The
      // count must be the edited list's own: before the answer a list may show its built-in rows
      // (the leaderboard's species choices).
      const deadline = Date.now() + 30_000;
      while (Date.now() < deadline && !keyError(view.errors) && (await rows.count()) !== want) await page.waitForTimeout(100);
      await page.screenshot({ path: join(ARTIFACTS_DIR, `server-lists-${c.name.replaceAll(' ', '-')}.png`) });
      assert.equal(keyError(view.errors), undefined);
      assert.equal(await rows.count(), want);
      if (c.follows) await c.follows(page);
      await view.close();
    });
  }
});
