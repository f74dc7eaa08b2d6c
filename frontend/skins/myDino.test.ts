import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '$frontend/account/types';
import { normalizeMyDino, type MyDinoData } from '$frontend/account/gameApi';
import type { MapLandmark } from '$frontend/overlay/mapGeometry';
import {
  MyDinoLoader,
  altitudeMetres,
  banLine,
  barWidth,
  dinoView,
  filterQuests,
  formatDateTime,
  formatPlayTime,
  inheritedGroups,
  loadLandmarks,
  locationLine,
  nearestLandmark,
  noQuestText,
  nutrientPercent,
  nutritionVerdict,
  percentText,
  MAX_PRIME_PIPS,
  primeGoalSummary,
  primeRuleText,
  readPrime,
  slotCards,
  activeSkillCount,
  statePill,
  vitalTooltip,
  type MyDinoState,
  type PrimeView
} from './myDino';

const dino = (body: Record<string, unknown>): MyDinoData => normalizeMyDino({ hasDino: true, ...body });
const prime = (fields: Partial<PrimeView>): PrimeView => ({
  isElder: false,
  eligible: false,
  required: 5,
  total: 10,
  completed: 0,
  quests: [],
  blockedInfertile: false,
  blockedSpasms: false,
  ...fields
});

describe('primeGoalSummary', () => {
  it.each([
    ['elder', prime({ isElder: true, completed: 7 }), 90, 'gold', 'สำเร็จร่าง Prime Elder สมบูรณ์แล้ว!', 'ผ่านภารกิจสะสม 7 จาก 10 ข้อ', '👑 PRIME ELDER'],
    [
      'eligible at 60',
      prime({ eligible: true, completed: 2 }),
      60,
      'ready',
      'ผ่านเกณฑ์ขั้นต่ำครบ 2 / 5 ข้อแล้ว!',
      'รักษาสถานะและเลี้ยงให้เติบโตถึง 75% เพื่อปลดล็อก Prime Elder (ปัจจุบัน 60.0%)',
      '✦ พร้อมปลดล็อกที่ 75%'
    ],
    ['past at 80 with 2 of 5', prime({ completed: 2 }), 80, 'past', 'ตัวละครโตเกิน 75% แล้ว (ผ่าน 2 / 5 ข้อขั้นต่ำ)', 'ระบบตัดสินสถานะ Prime Elder ทันทีเมื่อการเติบโตแตะ 75%', 'เลยเกณฑ์ 75% แล้ว'],
    ['met and past', prime({ completed: 6 }), 75, 'ready', 'ผ่านเกณฑ์ภารกิจ 6 / 5 ข้อแล้ว', 'รอระบบซิงค์สถานะ Prime Elder จากเซิร์ฟเวอร์', 'สำเร็จ 6/10'],
    ['in progress', prime({ completed: 3 }), 42.25, 'progress', 'ผ่านแล้ว 3 / 5 ข้อขั้นต่ำ', 'ทำเพิ่มอีก 2 ข้อ ก่อนโตถึง 75% (ตอนนี้โต 42.3% • เหลือระยะอีก 32.8%)', 'ขาดอีก 2 ข้อ'],
    ['no growth', prime({ completed: null }), null, 'progress', 'ผ่านแล้ว 0 / 5 ข้อขั้นต่ำ', 'ทำเพิ่มอีก 5 ข้อ ก่อนโตถึง 75% (ตอนนี้โต 0.0% • เหลือระยะอีก 75.0%)', 'ขาดอีก 5 ข้อ']
  ])('%s', (_name, p, growth, tone, headline, subtext, badgeText) => {
    expect(primeGoalSummary(p, growth)).toMatchObject({ tone, headline, subtext, badgeText });
  });

  it('counts required 0 as 5 while the rule shows 0 as sent', () => {
    const p = prime({ required: 0, total: 0, completed: 2 });
    const goal = primeGoalSummary(p, 10);
    expect([goal.required, goal.total, goal.remaining]).toEqual([5, 10, 3]);
    expect(goal.pips).toEqual([true, true, false, false, false]);
    expect(primeRuleText(p)).toBe('เงื่อนไข: ผ่านอย่างน้อย 0 จาก 0 ข้อ ก่อนโตถึง 75%');
    expect(primeRuleText(prime({ required: null, total: null }))).toBe('เงื่อนไข: ผ่านอย่างน้อย 5 จาก 10 ข้อ ก่อนโตถึง 75%');
  });

  it.each([
    [1e6, 999_990, '999990 / 1000000'],
    [1e308, 3, '3 / 1e+308']
  ])('draws at most 20 pips for required %s while the texts keep the number', (required, completed, figures) => {
    const goal = primeGoalSummary(prime({ required, total: required, completed }), 10);
    expect(goal.pips).toHaveLength(MAX_PRIME_PIPS);
    expect(goal.pips.filter(Boolean)).toHaveLength(Math.min(completed, MAX_PRIME_PIPS));
    expect(goal.headline).toBe(`ผ่านแล้ว ${figures} ข้อขั้นต่ำ`);
  });

  it('keeps total at least required and counts quests by done', () => {
    const quests = [true, false, false].map((done, i) => ({ index: i + 1, name: null, nameTh: null, done }));
    const goal = primeGoalSummary(prime({ required: 7, total: 3, completed: -2, quests }), 0);
    expect([goal.required, goal.total, goal.completed, goal.pending, goal.doneCount]).toEqual([7, 7, 0, 2, 1]);
    expect(filterQuests(quests, 'pending').map((q) => q.index)).toEqual([2, 3]);
    expect(filterQuests(quests, 'done').map((q) => q.index)).toEqual([1]);
    expect(filterQuests([], 'done')).toEqual([]);
    expect([noQuestText('done'), noQuestText('pending')]).toEqual(['ยังไม่มีภารกิจที่ผ่านในตอนนี้', 'ผ่านภารกิจครบทุกข้อแล้ว!']);
  });
});

describe('texts', () => {
  it.each([
    [30, '1 นาที'],
    [3_725_000, '1,034 ชม. 43 นาที'],
    [3600, '1 ชม. 0 นาที'],
    [0, '0 นาที'],
    [-5, '0 นาที'],
    [null, '0 นาที']
  ])('play time of %s s is %s', (seconds, text) => {
    expect(formatPlayTime(seconds)).toBe(text);
  });

  it('writes date-times in Thai in the given time zone', () => {
    expect(formatDateTime('2026-03-08T13:05:00Z', 'Asia/Bangkok')).toBe('8 มี.ค. 2569 เวลา 20:05 น.');
    expect(formatDateTime('2026-03-08T13:05:00Z', 'UTC')).toBe('8 มี.ค. 2569 เวลา 13:05 น.');
    expect(formatDateTime('not a date')).toBe('ไม่ระบุเวลา');
    expect(formatDateTime(null)).toBe('ไม่ระบุเวลา');
  });

  it.each([
    [{ current: 8190.4, max: 9000, pct: 91 }, 'พลังชีวิต: 8,190 / 9,000'],
    [{ current: null, max: 9000, pct: 91.6 }, 'พลังชีวิต: 92%'],
    [{ current: 10, max: null, pct: null }, 'พลังชีวิต']
  ])('vital tooltip of %j', (stat, text) => {
    expect(vitalTooltip('พลังชีวิต', stat)).toBe(text);
  });

  it('writes percentages and bar widths', () => {
    expect([percentText(null), percentText(49.5), percentText(0)]).toEqual(['—', '50%', '0%']);
    expect([barWidth(null), barWidth(Number.NaN), barWidth(-3), barWidth(42.75), barWidth(130)]).toEqual(['0%', '0%', '0%', '42.75%', '100%']);
  });

  it('counts a nutrient by value while its row reads the percentage', () => {
    const stat = (value: number | null, pct: number | null) => ({ value, max: 100, pct });
    const nutrition = { carb: stat(0.2, null), protein: stat(5, 5.25), lipid: stat(1, 1) };
    expect(nutritionVerdict(nutrition)).toEqual({ text: '✓ ครบ 3 หมู่', perfect: true });
    expect(nutrientPercent(nutrition.carb)).toBe('—');
    expect(nutrientPercent(nutrition.protein)).toBe('5.25%');
    expect(nutritionVerdict({ ...nutrition, lipid: stat(null, 40) })).toEqual({ text: '2 / 3 หมู่', perfect: false });
  });

  it.each([
    [{ hasDino: true, online: true }, 'live'],
    [{ hasDino: true, online: false }, 'saved'],
    [{ hasDino: false, online: true }, 'idle']
  ])('state pill of %j', (fields, cls) => {
    expect(statePill(dinoView(normalizeMyDino(fields))).cls).toBe(cls);
    expect(statePill(null).text).toBe('รอเกิดตัวละคร');
  });

  it.each([
    [{ reason: 'โกง', permanent: true }, 'เหตุผล: โกง • ถาวร'],
    [{ reason: 'ด่า' }, 'เหตุผล: ด่า • สิ้นสุด ไม่ระบุเวลา'],
    [{ reason: '  ', expiresAt: '2026-04-01T00:00:00Z' }, 'กรุณาติดต่อทีมงานผ่าน Discord • สิ้นสุด 1 เม.ย. 2569 เวลา 07:00 น.']
  ])('ban line of %j', (ban, text) => {
    expect(banLine(dinoView(dino({ ban })).ban!, 'Asia/Bangkok')).toBe(text);
  });
});

describe('place', () => {
  const landmarks: MapLandmark[] = [
    { name: 'West', kind: 'Region', x: 0, y: -1000 },
    { name: 'East', kind: 'Region', x: 0, y: 1000 },
    { name: 'Far', kind: 'Site', x: 500000, y: 0 }
  ];

  it('names the earlier of two landmarks at one distance, in the map frame', () => {
    expect(nearestLandmark({ x: 0, y: 0, z: null }, landmarks)).toEqual({ name: 'West', distance: '10 m' });
    // server x/y are swapped: server y 400000 is map x 400000, nearest to "Far"
    expect(nearestLandmark({ x: 0, y: 400000, z: null }, landmarks)).toEqual({ name: 'Far', distance: '1.0 km' });
    expect(nearestLandmark({ x: 0, y: 0, z: null }, [])).toBeNull();
    expect(nearestLandmark(null, landmarks)).toBeNull();
  });

  it('gives the altitude only with a z', () => {
    expect(altitudeMetres({ x: 0, y: 0, z: 12345 })).toBe(123);
    expect(altitudeMetres({ x: 0, y: 0, z: null })).toBeNull();
  });

  it('builds the location line from what is known', () => {
    const at = (fields: Record<string, unknown>) => dinoView(dino({ online: true, ...fields }));
    expect(locationLine(at({ position: { x: 1000.4, y: -50.6, z: 12345 } }), [])).toBe('📍 พิกัด X 1000 · Y -51 • สูง 123 ม.');
    expect(locationLine(at({ position: { x: 0, y: 0 } }), landmarks)).toBe('📍 ใกล้ West (10 m)');
    const offline = dinoView(dino({ online: false, lastSeenAt: '2026-03-08T13:05:00Z' }));
    expect(locationLine(offline, landmarks, 'UTC')).toBe('• ล่าสุด 8 มี.ค. 2569 เวลา 13:05 น.');
  });

  it('reads the landmark file once with force-cache and gives none on any failure', async () => {
    const ok = vi.fn(async () => new Response(JSON.stringify({ items: [...landmarks, { name: 'bad' }] })));
    expect(await loadLandmarks('/app', ok as unknown as typeof fetch)).toEqual(landmarks);
    expect(ok).toHaveBeenCalledWith('/app/map/landmarks.json', { cache: 'force-cache' });
    const missing = async () => new Response('nope', { status: 404 });
    const broken = async () => new Response('{not json');
    const offline = async () => Promise.reject(new TypeError('offline'));
    for (const fetcher of [missing, broken, offline]) expect(await loadLandmarks('.', fetcher as typeof fetch)).toEqual([]);
  });
});

describe('malformed sub-records', () => {
  it.each([
    ['prime as a list', { prime: [1, 2] }, (v: ReturnType<typeof dinoView>) => expect(v.prime).toBeNull()],
    ['prime with text numbers and quests not a list', { prime: { required: '5', completed: 'x', quests: 'none', isElder: 'yes' } }, (v: ReturnType<typeof dinoView>) =>
      expect(v.prime).toEqual(readPrime({}))],
    ['quests with junk entries', { prime: { quests: [null, 3, { index: 2, done: 'true', name: 7 }] } }, (v: ReturnType<typeof dinoView>) =>
      expect(v.prime?.quests).toEqual([{ index: 2, name: null, nameTh: null, done: false }])],
    ['slots with non-text entries', { mutationSlots: { active: ['Hemomania', 5, null, { a: 1 }], parent: 'Nocturnal', elderA: [true] } }, (v: ReturnType<typeof dinoView>) => {
      expect(slotCards(v.slots)?.map((c) => c.name)).toEqual(['Hemomania', null, null, null]);
      expect(activeSkillCount(v.slots)).toBe(1);
      expect(inheritedGroups(v.slots)).toEqual([]);
    }],
    ['active not a list', { mutationSlots: { active: 'Hemomania', parent: ['Nocturnal'] } }, (v: ReturnType<typeof dinoView>) => {
      expect(slotCards(v.slots)).toBeNull();
      expect(inheritedGroups(v.slots)).toEqual([{ title: 'พ่อแม่ (Parent)', skills: ['Nocturnal'] }]);
    }],
    ['position without finite x', { position: { x: '1', y: 2, z: 3 } }, (v: ReturnType<typeof dinoView>) => {
      expect(v.position).toBeNull();
      expect(locationLine(v, [])).toBe('');
    }],
    ['position with a text z', { position: { x: 1, y: 2, z: 'high' } }, (v: ReturnType<typeof dinoView>) => expect(v.position).toEqual({ x: 1, y: 2, z: null })],
    ['ban as text', { ban: 'banned' }, (v: ReturnType<typeof dinoView>) => expect(v.ban).toBeNull()],
    ['ban with odd fields', { ban: { permanent: 1, reason: 42, expiresAt: 5 } }, (v: ReturnType<typeof dinoView>) =>
      expect(v.ban).toEqual({ permanent: false, expiresAt: null, reason: null })]
  ])('%s', (_name, body, check) => {
    check(dinoView(dino(body)));
  });

  it('shows five slot cards for five entries, empties by the page rule, and the groups that hold skills', () => {
    const slots = dinoView(dino({ mutationSlots: { active: ['Hemomania', 'null', 'None', ' ', 'Unknown Skill'], parent: ['None'], elderA: ['Nocturnal', 'Hydrodynamic'], elderB: [] } })).slots;
    expect(slotCards(slots)).toEqual([
      { number: 1, name: 'Hemomania', description: 'โจมตีแรงขึ้นเมื่อเป้าหมายติดสถานะเลือดออก' },
      { number: 2, name: null, description: null },
      { number: 3, name: null, description: null },
      { number: 4, name: null, description: null },
      { number: 5, name: 'Unknown Skill', description: null }
    ]);
    expect(activeSkillCount(slots)).toBe(2);
    expect(inheritedGroups(slots)).toEqual([{ title: 'สายเลือด Elder A', skills: ['Nocturnal', 'Hydrodynamic'] }]);
    expect(slotCards(dinoView(dino({ mutationSlots: { active: null, parent: ['Nocturnal'] } })).slots)).toBeNull();
  });
});

describe('MyDinoLoader', () => {
  afterEach(() => vi.useRealTimers());

  const answer = (n: number): ApiResult<MyDinoData> => ({ ok: true, data: dino({ totalPlaySec: n }) });
  const fresh = (): MyDinoState => ({ data: null, loading: false, refreshing: false, error: '' });

  it('drops an overtaken answer', async () => {
    const state = fresh();
    const pending: ((r: ApiResult<MyDinoData>) => void)[] = [];
    const loader = new MyDinoLoader(state, () => new Promise((resolve) => pending.push(resolve)), () => true);
    const first = loader.loadMyDino(false);
    expect(state.loading).toBe(true);
    const second = loader.loadMyDino(true);
    pending[1](answer(2));
    await second;
    expect([state.data?.totalPlaySec, state.loading, state.refreshing]).toEqual([2, false, false]);
    pending[0](answer(1));
    await first;
    expect(state.data?.totalPlaySec).toBe(2);
  });

  it('against a 7-second server shows data, one request at a time', async () => {
    vi.useFakeTimers();
    const state = fresh();
    let inFlight = 0;
    let maxInFlight = 0;
    let served = 0;
    const slow = () => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      return new Promise<ApiResult<MyDinoData>>((resolve) =>
        setTimeout(() => {
          inFlight--;
          resolve(answer(++served));
        }, 7000)
      );
    };
    const stop = new MyDinoLoader(state, slow, () => true).start();
    await vi.advanceTimersByTimeAsync(7001);
    expect(state.data?.totalPlaySec).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    expect(maxInFlight).toBe(1);
    expect(state.data?.totalPlaySec).toBeGreaterThanOrEqual(3);
    expect(state.loading).toBe(false);
  });

  it('a refresh starts at once while a poll runs and supersedes it', async () => {
    vi.useFakeTimers();
    const state = fresh();
    const calls: boolean[] = [];
    const fetcher = (force: boolean) => {
      calls.push(force);
      return new Promise<ApiResult<MyDinoData>>((resolve) => setTimeout(() => resolve(answer(force ? 99 : 1)), force ? 100 : 7000));
    };
    const loader = new MyDinoLoader(state, fetcher, () => true);
    const stop = loader.start();
    await vi.advanceTimersByTimeAsync(5000);
    void loader.loadMyDino(true);
    expect(state.refreshing).toBe(true);
    await vi.advanceTimersByTimeAsync(2500);
    stop();
    expect(calls).toEqual([false, true]);
    expect([state.data?.totalPlaySec, state.refreshing]).toEqual([99, false]);
  });

  it('keeps the last data on a failure and clears the error on success', async () => {
    vi.useFakeTimers();
    const state = fresh();
    const results: ApiResult<MyDinoData>[] = [answer(1), { ok: false, error: 'ดึงข้อมูลไดโนเสาร์ไม่สำเร็จ (HTTP 503)' }, answer(3)];
    const loader = new MyDinoLoader(state, async () => results.shift()!, () => true);
    const stop = loader.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.data?.totalPlaySec).toBe(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect([state.error, state.data?.totalPlaySec]).toEqual(['ดึงข้อมูลไดโนเสาร์ไม่สำเร็จ (HTTP 503)', 1]);
    await vi.advanceTimersByTimeAsync(5000);
    stop();
    expect([state.error, state.data?.totalPlaySec]).toEqual(['', 3]);
  });

  it('makes no request without a token', async () => {
    const fetcher = vi.fn();
    const state = fresh();
    await new MyDinoLoader(state, fetcher, () => false).loadMyDino(true);
    expect(fetcher).not.toHaveBeenCalled();
    expect(state).toEqual(fresh());
  });
});
