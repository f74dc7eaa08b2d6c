import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult, Json } from '$frontend/account/types';
import {
  normalizeGarage,
  type GarageActionResult,
  type GarageData,
  type UseItemResult
} from '$frontend/account/garageApi';
import {
  GarageController,
  IDLE_POLL_MS,
  PENDING_POLL_MS,
  cooldownBar,
  cooldownLeft,
  dinoRecords,
  filterDinos,
  filterItems,
  initialGarageState,
  itemRecords,
  mutationSummary,
  parseCooldownFromText,
  pendingActive,
  pendingBar,
  pendingLeft,
  piecesOf,
  sortDinos,
  sourceLabel,
  stackCooldownLeft,
  useButton,
  voucherTint,
  type GarageState
} from './garageState';

const TOKEN = '76561198000000001.test';
const T0 = 1_800_000_000_000;

/** A promise with its resolver, so a test picks the order answers arrive in. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const garageData = (body: Json): GarageData => normalizeGarage(body, TOKEN);
const fetched = (body: Json): ApiResult<GarageData> => ({ ok: true, data: garageData(body) });

function setup(clock = { now: T0 }) {
  const state: GarageState = initialGarageState('dinos', clock.now);
  const fetches: Array<ReturnType<typeof deferred<ApiResult<GarageData>>>> = [];
  const deps = {
    fetchGarage: vi.fn(() => {
      const d = deferred<ApiResult<GarageData>>();
      fetches.push(d);
      return d.promise;
    }),
    parkDino: vi.fn<() => Promise<GarageActionResult>>(),
    restoreDino: vi.fn<() => Promise<GarageActionResult>>(),
    cancelGarageAction: vi.fn(),
    useInventoryItem: vi.fn<() => Promise<UseItemResult>>(),
    normalizeGarage,
    now: () => clock.now
  };
  const onAccountUpdated = vi.fn();
  const ctl = new GarageController(state, deps, { token: () => TOKEN, onAccountUpdated });
  controllers.push(ctl);
  return { state, deps, ctl, fetches, clock, onAccountUpdated };
}

const controllers: GarageController[] = [];
afterEach(() => {
  for (const c of controllers.splice(0)) c.dispose();
  vi.useRealTimers();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('derived values', () => {
  const at = (patch: Partial<GarageState>): GarageState => ({ ...initialGarageState('dinos', T0), ...patch });
  it.each([
    ['remainingSec 42 of 60', { pendingAction: 'park', pendingWaitSec: 60, pendingEndsAt: T0 + 42_000 }, 42, true, 30],
    ['the wait just started: bar at its floor', { pendingAction: 'park', pendingWaitSec: 60, pendingEndsAt: T0 + 60_000 }, 60, true, 4],
    ['a part second left counts as one', { pendingAction: 'restore', pendingWaitSec: 60, pendingEndsAt: T0 + 200 }, 1, true, (59 / 60) * 100],
    ['countdown at 0, not executing: gone', { pendingAction: 'park', pendingWaitSec: 60, pendingEndsAt: T0 }, 0, false, 0],
    ['countdown at 0, executing: full bar', { pendingAction: 'park', pendingWaitSec: 60, pendingEndsAt: T0, pendingExecuting: true }, 0, true, 100],
    ['no action', { pendingAction: null, pendingEndsAt: T0 + 42_000 }, 0, false, 0]
  ])('pending: %s', (_name, patch, left, active, bar) => {
    const s = at(patch as Partial<GarageState>);
    expect(pendingLeft(s)).toBe(left);
    expect(pendingActive(s)).toBe(active);
    expect(pendingBar(s)).toBeCloseTo(bar);
  });

  it.each([
    ['half way', T0 + 50_000, 100, 50, 50],
    ['nearly over: bar at its floor', T0 + 1_000, 1000, 1, 3],
    ['a part second rounds up', T0 + 1_500, 10, 2, 20],
    ['no total: no bar', T0 + 5_000, 0, 5, 0],
    ['over', T0 - 1, 60, 0, 0]
  ])('cooldown: %s', (_name, endsAt, total, left, bar) => {
    const s = at({ cooldownEndsAt: endsAt, cooldownTotalSec: total });
    expect(cooldownLeft(s)).toBe(left);
    expect(cooldownBar(s)).toBeCloseTo(bar);
  });
});

describe('applyGarageState', () => {
  const notice = (id: string, ageSec: number, kind = 'ok') => ({ lastActionNotice: { id, ts: T0 / 1000 - ageSec, kind, message: `notice ${id}` } });

  it.each([
    [15, true],
    [20, false]
  ])('on the first state shows a notice %i seconds old: %s', (age, shown) => {
    const { state, ctl } = setup();
    ctl.applyGarageState(garageData(notice('n1', age)));
    expect(state.feedback?.text === 'notice n1').toBe(shown);
    expect(state.lastNoticeId).toBe('n1');
  });

  it('shows each notice id once, and a new id later whatever its age', () => {
    const { state, ctl } = setup();
    ctl.applyGarageState(garageData(notice('n1', 20)));
    ctl.applyGarageState(garageData(notice('n1', 0)));
    expect(state.feedback).toBeNull();
    ctl.applyGarageState(garageData(notice('n2', 3600, 'error')));
    expect(state.feedback).toEqual({ text: 'notice n2', success: false });
    ctl.hideFeedback();
    ctl.applyGarageState(garageData(notice('n2', 0)));
    expect(state.feedback).toBeNull();
  });

  it("keeps the page's own cooldown when the server reports none, and clears a finished one", () => {
    const { state, ctl, clock } = setup();
    ctl.applyGarageState(garageData({ cooldown: { remainingSec: 90, cooldownSec: 120 } }));
    expect([cooldownLeft(state), state.cooldownTotalSec]).toEqual([90, 120]);
    clock.now += 30_000;
    ctl.applyGarageState(garageData({ cooldown: { remainingSec: 0 } }));
    expect(cooldownLeft(state)).toBe(60);
    clock.now += 60_000;
    ctl.applyGarageState(garageData({}));
    expect([state.cooldownEndsAt, state.cooldownTotalSec]).toEqual([0, 0]);
  });

  it('takes waitSec 0 as 60 and a missing maxMoveM as 5; an ended action keeps them', () => {
    const { state, ctl } = setup();
    ctl.applyGarageState(garageData({ pendingAction: { active: true, action: 'restore', targetSpecies: 'Allosaurus', waitSec: 0, remainingSec: 30 } }));
    expect(state).toMatchObject({ pendingAction: 'restore', pendingTarget: 'Allosaurus', pendingWaitSec: 60, pendingMaxMoveM: 5, pendingEndsAt: T0 + 30_000 });
    expect(pendingBar(state)).toBeCloseTo(50);
    ctl.applyGarageState(garageData({ pendingAction: { active: true, waitSec: 30, maxMoveM: 8, remainingSec: 10 } }));
    ctl.applyGarageState(garageData({ pendingAction: { active: false } }));
    expect(state).toMatchObject({ pendingAction: null, pendingTarget: null, pendingEndsAt: 0, pendingWaitSec: 30, pendingMaxMoveM: 8 });
  });

  it('starts stack cooldowns from the inventory and never removes them', () => {
    const { state, ctl, clock } = setup();
    ctl.applyGarageState(garageData({ inventory: [{ stackKey: 'carcass:a', category: 'carcass', quantity: 1, cooldownRemainingSec: 125 }] }));
    expect(stackCooldownLeft(state, 'carcass:a')).toBe(125);
    expect(useButton(itemRecords([{ category: 'carcass' }])[0], stackCooldownLeft(state, 'carcass:a'), true, true).label).toBe('⏳ รอ 2 นาที 5 วิ');
    clock.now += 1_000;
    ctl.tick();
    expect(stackCooldownLeft(state, 'carcass:a')).toBe(124);
    ctl.applyGarageState(garageData({ inventory: [] }));
    expect(stackCooldownLeft(state, 'carcass:a')).toBe(124);
    expect(stackCooldownLeft(state, 'toString')).toBe(0);
  });
});

describe('parseCooldownFromText', () => {
  it.each([
    ['ติดคูลดาวน์ 1 ชั่วโมง 5 นาที', 3900],
    ['cooldown 90s', 90],
    ['ติดคูลดาวน์', 0],
    ['ติดคูลดาวน์ 2 ชม. 30 วิ', 7230],
    ['ติดคูลดาวน์อีก 45 วินาที', 45],
    ['คูลดาวน์ 30 วิ.', 30],
    ['คูลดาวน์ 30 วิชา', 0],
    ['Cooldown 1.5 secs', 2],
    ['COOLDOWN: 12 Seconds left', 12],
    ['cooldown 90', 0],
    ['cooldown 90 sexy', 0],
    ['wait 90s', 0],
    ['ติดคูลดาวน์ 0 นาที (cooldown 40 sec)', 40],
    ['', 0]
  ])('%j gives %i', (text, seconds) => {
    expect(parseCooldownFromText(text)).toBe(seconds);
  });
});

describe('dino list', () => {
  const list = dinoRecords([
    { id: 'a', species: 'Stegosaurus', nickname: 'Spike', growthPct: 80, isPrime: true, mutationSlots: { active: ['Hemomania', 'None', '', 'Featherweight'] } },
    { id: 'b', species: 'Allosaurus', growthPct: 64, mutationSlots: { active: ['Hemomania'] } },
    { id: 'c', species: 'Velociraptor', nickname: 'Blue' },
    { id: 'd', species: 'Gallimimus', growthPct: 100 }
  ]);
  const ids = (l: typeof list) => l.map((d) => d.id);

  it.each([
    ['all', '', ['a', 'b', 'c', 'd']],
    ['herbivore', '', ['a']],
    ['carnivore', '', ['b']],
    ['omnivore', '', ['d']],
    ['prime', '', ['a']],
    ['all', ' HEMO ', ['a', 'b']],
    ['all', 'สเตโก', ['a']],
    ['all', 'blue', ['c']],
    ['all', 'featherweight', ['a']],
    ['carnivore', 'spike', []]
  ] as const)('filter %s with search %j', (diet, search, expected) => {
    expect(ids(filterDinos(list, diet, search))).toEqual(expected);
  });

  it('sorts by slot, growth (missing as 0) and species', () => {
    expect(ids(sortDinos(list, 'slot'))).toEqual(['a', 'b', 'c', 'd']);
    expect(ids(sortDinos(list, 'growth'))).toEqual(['d', 'a', 'b', 'c']);
    expect(ids(sortDinos(list, 'species'))).toEqual(['b', 'd', 'a', 'c']);
  });

  it('counts "Hemomania", "None", an empty entry and "Featherweight" as two skills', () => {
    expect(mutationSummary(list[0].mutations)).toBe('2 ช่อง (Hemomania, Featherweight)');
    expect(mutationSummary(list[3].mutations)).toBe('ไม่มี (0/4)');
  });

  it.each([
    ['shop', 'ซื้อจากร้านค้า'],
    ['PACK', 'เปิดจากแพ็ก'],
    ['market', 'ซื้อจากตลาด'],
    ['reward', 'รางวัลพิเศษ'],
    ['Gift', 'รางวัลพิเศษ'],
    ['parked', 'เก็บจากในเกม'],
    ['', 'เก็บจากในเกม'],
    ['auction', 'เก็บจากในเกม']
  ])('source %j reads %s', (source, label) => {
    expect(sourceLabel(source)).toBe(label);
  });
});

describe('item tab', () => {
  const [voucher, carcass, plant, other] = itemRecords([
    { stackKey: 'rank:vip', category: 'rank', title: 'บัตรยศ VIP Silver', rankName: 'VIP Silver', quantity: 2 },
    { stackKey: 'carcass:s', category: 'carcass', title: 'ซากเหยื่อ', species: 'Dryosaurus', quantity: 3 },
    { stackKey: 'plant:f', category: 'plant', title: 'ผลไม้', plantKey: 'fruit', quantity: -1 },
    { stackKey: 'x', category: 'mystery', title: 'กล่อง', quantity: 1 }
  ]);

  it.each([
    ['cooldown first', carcass, 65, true, true, '⏳ รอ 1 นาที 5 วิ', true, ''],
    ['voucher without a dinosaur', voucher, 0, false, false, '⚡ กดเปิดใช้ยศ', false, 'rank-use'],
    ['carcass without a dinosaur', carcass, 0, false, true, 'ต้องอยู่ในเกม', true, ''],
    ['plant while the spawner is not ready', plant, 0, true, false, 'เซิร์ฟเตรียมพร้อม...', true, ''],
    ['carcass ready', carcass, 0, true, true, '⚡ กดใช้งาน', false, ''],
    ['plant ready', plant, 0, true, true, '⚡ กดใช้งาน', false, 'plant-use'],
    ['unknown category is not in-game goods', other, 0, false, false, '⚡ กดใช้งาน', false, '']
  ] as const)('use button: %s', (_name, item, cooldown, live, ready, label, disabled, cls) => {
    expect(useButton(item, cooldown, live, ready)).toMatchObject({ label, disabled, cls });
  });

  it.each([
    ['#cbd5e1', '#cbd5e1'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['red;background:url(https://x.test/a.png)', '#32ffc3'],
    ['', '#32ffc3'],
    [42, '#32ffc3']
  ])('a voucher coloured %j is tinted %s', (color, tint) => {
    expect(voucherTint(itemRecords([{ category: 'rank', color }])[0])).toBe(tint);
  });

  it('filters by category and search over title, summary, species, plant and rank name', () => {
    const all = [voucher, carcass, plant, other];
    expect(filterItems(all, 'rank', 'vip').map((i) => i.stackKey)).toEqual(['rank:vip']);
    expect(filterItems(all, 'all', 'DRYO').map((i) => i.stackKey)).toEqual(['carcass:s']);
    expect(filterItems(all, 'plant', '').map((i) => i.stackKey)).toEqual(['plant:f']);
    expect([piecesOf(all, 'rank'), piecesOf(all, 'carcass'), piecesOf(all, 'plant')]).toEqual([2, 3, 0]);
  });
});

describe('malformed records', () => {
  it('reads wrong-typed fields as missing and keeps keys unique', () => {
    const dinos = dinoRecords([
      { id: 7, species: { x: 1 }, nickname: null, growthPct: '80', female: 'yes', listed: 'true', mutationSlots: { active: 'Hemomania', parent: [1, 'Nocturnal'] }, parkedLocation: 'x' },
      { id: 'same' },
      { id: 'same' },
      'junk',
      null
    ]);
    expect(dinos).toHaveLength(3);
    expect(dinos[0]).toMatchObject({ id: '', species: '', nickname: '', growthPct: null, female: null, listed: false, locationLabel: '' });
    expect(dinos[0].mutations).toEqual({ active: [], parent: ['', 'Nocturnal'], elderA: [], elderB: [] });
    expect(new Set(dinos.map((d) => d.key)).size).toBe(3);
    expect(() => filterDinos(dinos, 'herbivore', 'x')).not.toThrow();
    expect(sortDinos(dinos, 'species')).toHaveLength(3);

    const items = itemRecords([{ stackKey: 5, title: ['a'], quantity: '2', growth: 0, days: 'forever', color: 42 }, { stackKey: 5 }]);
    expect(items[0]).toMatchObject({ stackKey: '', title: '', quantity: 2, growth: 1, days: 0, color: '' });
    expect(items[0].key).not.toBe(items[1].key);
    expect(filterItems(items, 'all', 'a')).toEqual([]);
  });

  it('applies a state whose lists hold junk without throwing', () => {
    const { state, ctl } = setup();
    ctl.applyGarageState(garageData({ garage: [1, { species: 5 }], inventory: [{ quantity: 'many' }], liveDino: { online: 'yes', species: 3 } }));
    expect(state.garage).toHaveLength(1);
    expect(state.inventoryTotalPieces).toBe(0);
    expect(state.liveDino).toMatchObject({ online: false, species: null });
  });
});

describe('overlapping loads and actions', () => {
  const pendingPark = { pendingAction: { active: true, action: 'park', targetSpecies: 'Tyrannosaurus', waitSec: 60, remainingSec: 60 } };

  it('applies only the newest load', async () => {
    const { state, ctl, fetches } = setup();
    const older = ctl.loadGarage(false);
    const newer = ctl.loadGarage(true);
    fetches[1].resolve(fetched({ usedSlots: 2 }));
    await newer;
    expect(state.refreshing).toBe(false);
    fetches[0].resolve(fetched({ usedSlots: 1 }));
    await older;
    expect(state.usedSlots).toBe(2);
  });

  it("a park's state drops a poll that started before it", async () => {
    const { state, ctl, deps, fetches } = setup();
    const poll = ctl.loadGarage(false);
    ctl.openPark();
    deps.parkDino.mockResolvedValue({ ok: true, message: 'ส่งแล้ว', garageState: pendingPark });
    await ctl.confirmPark();
    expect(state.pendingAction).toBe('park');
    expect(state.parkOpen).toBe(false);
    fetches[0].resolve(fetched({}));
    await poll;
    expect(state.pendingAction).toBe('park');
  });

  it("a cancel's state drops an older poll, so the banner does not come back; the cancel notice is not shown twice", async () => {
    const { state, ctl, deps, fetches } = setup();
    ctl.applyGarageState(garageData(pendingPark));
    const poll = ctl.loadGarage(false);
    const notice = { id: 'n-cancel', ts: T0 / 1000, kind: 'cancel', message: 'ยกเลิกตามคำขอ' };
    deps.cancelGarageAction.mockResolvedValue({ ok: true, cancelled: true, message: 'ยกเลิกรายการแล้ว', garageState: { lastActionNotice: notice } });
    await ctl.cancelPendingAction();
    expect(state.pendingAction).toBeNull();
    expect(state.feedback).toEqual({ text: 'ยกเลิกรายการแล้ว', success: false });
    fetches[0].resolve(fetched({ ...pendingPark, lastActionNotice: notice }));
    await poll;
    expect(state.pendingAction).toBeNull();
    expect(state.feedback?.text).toBe('ยกเลิกรายการแล้ว');
  });

  it("an item use's state drops an older load, so the used piece does not come back", async () => {
    const { state, ctl, deps, fetches, onAccountUpdated } = setup();
    const stack = { stackKey: 'rank:vip', category: 'rank', title: 'VIP', quantity: 2 };
    ctl.applyGarageState(garageData({ inventory: [stack] }));
    const poll = ctl.loadGarage(true);
    ctl.openUseItem(state.inventory[0]);
    const wallet = { steamId: '76561198000000001', balance: 1260, lastDailyAt: null, lastClaimAt: null, transactions: [] };
    deps.useInventoryItem.mockResolvedValue({ ok: true, message: 'ใช้แล้ว', remainingQty: 1, cooldownRemainingSec: 0, wallet, playerRanks: null, garageState: { inventory: [{ ...stack, quantity: 1 }] } });
    await ctl.confirmUseItem();
    expect(onAccountUpdated).toHaveBeenCalledWith(wallet, null);
    fetches[0].resolve(fetched({ inventory: [stack] }));
    await poll;
    expect(state.inventory[0].quantity).toBe(1);
    expect(state.inventoryTotalPieces).toBe(1);
    expect(state.refreshing).toBe(false);
  });

  it("normalises an action's state like a fetched one", async () => {
    const { state, ctl, deps } = setup();
    ctl.openPark();
    deps.parkDino.mockResolvedValue({ ok: true, message: 'ok', garageState: { cooldown: { remainingSec: 12.2, cooldownSec: 10 }, inventory: [{ quantity: 2 }, { quantity: '3' }, { quantity: -1 }, {}], slotRole: '  ', pendingAction: { active: 'yes' } } });
    await ctl.confirmPark();
    expect([cooldownLeft(state), state.cooldownTotalSec]).toEqual([13, 13]);
    expect(state.inventoryTotalPieces).toBe(5);
    expect(state.slotRole).toBeNull();
    expect(state.pendingAction).toBeNull();
  });

  it('a timed poll waits while a load is out', async () => {
    vi.useFakeTimers({ now: T0 });
    const { ctl, deps, fetches, clock } = setup();
    ctl.start();
    ctl.applyGarageState(garageData(pendingPark));
    await vi.advanceTimersByTimeAsync(IDLE_POLL_MS);
    expect(deps.fetchGarage).toHaveBeenCalledTimes(1);
    fetches[0].resolve(fetched(pendingPark));
    clock.now += IDLE_POLL_MS;
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS);
    expect(deps.fetchGarage).toHaveBeenCalledTimes(2);
  });

  it('a refused park whose text names a cooldown starts it and keeps the dialog open', async () => {
    const { state, ctl, deps } = setup();
    ctl.openPark();
    deps.parkDino.mockResolvedValue({ ok: false, error: 'ติดคูลดาวน์ 1 ชั่วโมง 5 นาที', cooldown: null });
    await ctl.confirmPark();
    expect(cooldownLeft(state)).toBe(3900);
    expect(state).toMatchObject({ parkOpen: true, actionErrorIsCooldown: true, actionError: 'ติดคูลดาวน์การใช้งานคลัง 1 ชั่วโมง 5 นาที', busy: false });
    deps.parkDino.mockResolvedValue({ ok: false, error: 'ติดคูลดาวน์', cooldown: null });
    ctl.openPark();
    state.cooldownEndsAt = 0;
    await ctl.confirmPark();
    expect(state).toMatchObject({ actionErrorIsCooldown: false, actionError: 'ติดคูลดาวน์', cooldownEndsAt: 0 });
  });

  it('a refused item use keeps its dialog and starts the stack cooldown', async () => {
    const { state, ctl, deps } = setup();
    ctl.applyGarageState(garageData({ inventory: [{ stackKey: 'carcass:s', category: 'carcass', quantity: 1 }] }));
    ctl.openUseItem(state.inventory[0]);
    deps.useInventoryItem.mockResolvedValue({ ok: false, error: 'ติดคูลดาวน์', cooldownRemainingSec: 30 });
    await ctl.confirmUseItem();
    expect(state.useItem?.stackKey).toBe('carcass:s');
    expect(state.actionError).toBe('ติดคูลดาวน์');
    expect(stackCooldownLeft(state, 'carcass:s')).toBe(30);
    state.busy = true;
    ctl.closeDialogs();
    expect(state.useItem).not.toBeNull();
  });
});
