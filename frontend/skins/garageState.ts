// The garage page's state and rules, shared by its dino and item tabs: loading and applying the
// server's garage state, the garage cooldown, the pending in-game action, notices shown once per
// id, the feedback banner, the dialogs and the park / restore / cancel / item-use actions, plus
// the derived values and text helpers as pure functions of state and clock.
// The page owns a reactive GarageState and hands it to a GarageController, which only mutates it.
import { boolOr, isNum, isObject, isText } from '$frontend/account/guards';
import type { ApiResult, DiscordLink, Json, PlayerRanks, SessionToken, Wallet } from '$frontend/account/types';
import { formatDuration } from '$lib/duration';
import { listKeys } from '$lib/listKeys';
import { LoadSequence } from '$lib/loadSequence';
import { stackQuantity, type CancelResult, type GarageActionResult, type GarageData, type UseItemResult } from '$frontend/account/garageApi';
import { safeColour, thaiDateTime } from '$frontend/dashboard/dashboardFormat';
import { RANK_VOUCHER_COLOUR, isEmptyGarageMutationSlot, speciesInfo } from './dinoTables';

export const TICK_MS = 1_000;
export const PENDING_POLL_MS = 2_000;
export const IDLE_POLL_MS = 12_000;
export const FEEDBACK_MS = 6_500;
export const DEFAULT_WAIT_SEC = 60;
export const DEFAULT_MAX_MOVE_M = 5;
/** A notice older than this is not shown on the page's first applied state. */
export const FRESH_NOTICE_SEC = 15;

export type GarageTab = 'items' | 'dinos';
export type DietFilter = 'all' | 'carnivore' | 'herbivore' | 'omnivore' | 'prime';
export type SortMode = 'slot' | 'growth' | 'species';
export type ItemCategory = 'all' | 'rank' | 'carcass' | 'plant';

// ---------------------------------------------------------------------------------------------
// Records as the page reads them: a field of the wrong type counts as missing.

export interface MutationLists {
  active: string[];
  parent: string[];
  elderA: string[];
  elderB: string[];
}

export interface DinoRecord {
  /** Unique among the list, for keyed rendering even when the server repeats an id. */
  key: string;
  id: string;
  species: string;
  nickname: string;
  female: boolean | null;
  growthPct: number | null;
  isPrime: boolean;
  healthPct: number | null;
  hungerPct: number | null;
  thirstPct: number | null;
  staminaPct: number | null;
  mutations: MutationLists;
  listed: boolean;
  source: string;
  parkedAt: string;
  locationLabel: string;
}

export interface ItemRecord {
  key: string;
  stackKey: string;
  category: string;
  title: string;
  summary: string;
  rankName: string;
  color: string;
  days: number;
  species: string;
  growth: number;
  plantKey: string;
  count: number | null;
  aheadM: number | null;
  dietHint: string;
  quantity: number;
  cooldownSec: number;
  cooldownRemainingSec: number;
  image: string;
  imageUrl: string;
}

export interface LiveRecord {
  online: boolean;
  hasDino: boolean;
  species: string | null;
  female: boolean | null;
  growthPct: number | null;
  isPrime: boolean;
  healthPct: number | null;
  mutations: MutationLists;
}

const text = (v: unknown): string => (isText(v) ? v : '');
const num = (v: unknown): number | null => (isNum(v) ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.map((e) => (isText(e) ? e : '')) : []);

export function mutationLists(value: unknown): MutationLists {
  const m = isObject(value) ? value : {};
  return { active: texts(m.active), parent: texts(m.parent), elderA: texts(m.elderA), elderB: texts(m.elderB) };
}

/** The records with keys unique within the list, whatever ids the server repeats or leaves out. */
function uniqueKeys<T extends { key: string }>(records: T[]): T[] {
  const keys = listKeys(records, (r) => r.key);
  return records.map((r, i) => ({ ...r, key: keys[i] }));
}

export function dinoRecords(list: unknown): DinoRecord[] {
  const raw = Array.isArray(list) ? list.filter(isObject) : [];
  return uniqueKeys(
    raw.map((d) => ({
      key: text(d.id),
      id: text(d.id),
      species: text(d.species),
      nickname: text(d.nickname),
      female: boolOr(d.female, null),
      growthPct: num(d.growthPct),
      isPrime: d.isPrime === true,
      healthPct: num(d.healthPct),
      hungerPct: num(d.hungerPct),
      thirstPct: num(d.thirstPct),
      staminaPct: num(d.staminaPct),
      mutations: mutationLists(d.mutationSlots),
      listed: d.listed === true,
      source: text(d.source),
      parkedAt: text(d.parkedAt),
      locationLabel: isObject(d.parkedLocation) ? text(d.parkedLocation.label) : ''
    }))
  );
}

export function itemRecords(list: unknown): ItemRecord[] {
  const raw = Array.isArray(list) ? list.filter(isObject) : [];
  return uniqueKeys(
    raw.map((i) => ({
      key: text(i.stackKey),
      stackKey: text(i.stackKey),
      category: text(i.category),
      title: text(i.title),
      summary: text(i.summary),
      rankName: text(i.rankName),
      color: text(i.color),
      days: num(i.days) ?? 0,
      species: text(i.species),
      growth: num(i.growth) || 1,
      plantKey: text(i.plantKey),
      count: num(i.count),
      aheadM: num(i.aheadM),
      dietHint: text(i.dietHint),
      quantity: stackQuantity(i.quantity),
      cooldownSec: num(i.cooldownSec) ?? 0,
      cooldownRemainingSec: num(i.cooldownRemainingSec) ?? 0,
      image: text(i.image),
      imageUrl: text(i.imageUrl)
    }))
  );
}

export function liveRecord(value: unknown): LiveRecord {
  const l = isObject(value) ? value : {};
  return {
    online: l.online === true,
    hasDino: l.hasDino === true,
    species: isText(l.species) && l.species !== '' ? l.species : null,
    female: boolOr(l.female, null),
    growthPct: num(l.growthPct),
    isPrime: l.isPrime === true,
    healthPct: num(l.healthPct),
    mutations: mutationLists(l.mutationSlots)
  };
}

// ---------------------------------------------------------------------------------------------
// State

export interface Feedback {
  text: string;
  success: boolean;
}

export interface GarageState {
  tab: GarageTab;
  garage: DinoRecord[];
  usedSlots: number;
  maxSlots: number | null;
  slotRole: string | null;
  liveDino: LiveRecord;
  inventory: ItemRecord[];
  inventoryTotalPieces: number;
  plantSpawnerReady: boolean;
  discordLinked: boolean;
  stackCooldownEnds: Record<string, number>;
  cooldownEndsAt: number;
  cooldownTotalSec: number;
  pendingAction: string | null;
  pendingTarget: string | null;
  pendingWaitSec: number;
  pendingMaxMoveM: number;
  pendingEndsAt: number;
  pendingExecuting: boolean;
  now: number;
  lastNoticeId: string;
  firstApplyDone: boolean;
  initialLoading: boolean;
  refreshing: boolean;
  loadError: string;
  busy: boolean;
  cancelling: boolean;
  actionError: string;
  actionErrorIsCooldown: boolean;
  detailDino: DinoRecord | null;
  useItem: ItemRecord | null;
  parkOpen: boolean;
  restoreTarget: DinoRecord | null;
  dietFilter: DietFilter;
  sortMode: SortMode;
  dinoSearch: string;
  itemCategory: ItemCategory;
  itemSearch: string;
  feedback: Feedback | null;
}

export function initialGarageState(tab: GarageTab, now: number): GarageState {
  return {
    tab,
    garage: [],
    usedSlots: 0,
    maxSlots: null,
    slotRole: null,
    liveDino: liveRecord(null),
    inventory: [],
    inventoryTotalPieces: 0,
    plantSpawnerReady: true,
    discordLinked: false,
    stackCooldownEnds: {},
    cooldownEndsAt: 0,
    cooldownTotalSec: 0,
    pendingAction: null,
    pendingTarget: null,
    pendingWaitSec: DEFAULT_WAIT_SEC,
    pendingMaxMoveM: DEFAULT_MAX_MOVE_M,
    pendingEndsAt: 0,
    pendingExecuting: false,
    now,
    lastNoticeId: '',
    firstApplyDone: false,
    initialLoading: true,
    refreshing: false,
    loadError: '',
    busy: false,
    cancelling: false,
    actionError: '',
    actionErrorIsCooldown: false,
    detailDino: null,
    useItem: null,
    parkOpen: false,
    restoreTarget: null,
    dietFilter: 'all',
    sortMode: 'slot',
    dinoSearch: '',
    itemCategory: 'all',
    itemSearch: '',
    feedback: null
  };
}

export function toGarageTab(value: unknown): GarageTab {
  return value === 'dinos' ? 'dinos' : 'items';
}

// ---------------------------------------------------------------------------------------------
// Derived values

const secondsUntil = (end: number, now: number): number => (end > now ? Math.max(1, Math.ceil((end - now) / 1000)) : 0);
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export function isOnline(s: GarageState, inServer: boolean): boolean {
  return s.liveDino.online || inServer;
}

export function hasLiveDino(s: GarageState, inServer: boolean): boolean {
  return isOnline(s, inServer) && s.liveDino.hasDino;
}

export function isLinked(s: GarageState, discordLink: DiscordLink | null | undefined): boolean {
  return s.discordLinked || discordLink?.linked === true;
}

export function garageFull(s: GarageState): boolean {
  return s.maxSlots !== null && s.maxSlots > 0 && s.usedSlots >= s.maxSlots;
}

export function freeSlots(s: GarageState): number | null {
  return s.maxSlots === null ? null : Math.max(0, s.maxSlots - s.usedSlots);
}

export function cooldownLeft(s: GarageState): number {
  return secondsUntil(s.cooldownEndsAt, s.now);
}

export function cooldownBar(s: GarageState): number {
  const left = cooldownLeft(s);
  return left > 0 && s.cooldownTotalSec > 0 ? clamp((left / s.cooldownTotalSec) * 100, 3, 100) : 0;
}

export function pendingLeft(s: GarageState): number {
  return s.pendingAction !== null ? secondsUntil(s.pendingEndsAt, s.now) : 0;
}

export function pendingActive(s: GarageState): boolean {
  return s.pendingAction !== null && (pendingLeft(s) > 0 || s.pendingExecuting);
}

export function pendingBar(s: GarageState): number {
  if (!pendingActive(s) || s.pendingWaitSec <= 0) return 0;
  return clamp(((s.pendingWaitSec - pendingLeft(s)) / s.pendingWaitSec) * 100, 4, 100);
}

export function stackCooldownLeft(s: GarageState, stackKey: string): number {
  const end = Object.hasOwn(s.stackCooldownEnds, stackKey) ? s.stackCooldownEnds[stackKey] : 0;
  return end > s.now ? Math.ceil((end - s.now) / 1000) : 0;
}

// ---------------------------------------------------------------------------------------------
// Cooldown texts

const TH_HOURS = /(?<![\d.])(\d+)\s*(?:ชั่วโมง|ชม\.)/;
const TH_MINUTES = /(?<![\d.])(\d+)\s*นาที/;
// "วิ" counts only where the word ends (not "วิชา"); "วินาที" is tried first.
const TH_SECONDS = /(?<![\d.])(\d+)\s*(?:วินาที|วิ(?![\u0E00-\u0E7FA-Za-z0-9_]))/;
const EN_SECONDS = /(?<![\w.])(\d+(?:\.\d+)?)\s*(?:seconds|second|secs|sec|s)(?![A-Za-z0-9_])/i;

/** Seconds of a cooldown a refusal's text names, or 0. */
export function parseCooldownFromText(message: unknown): number {
  if (!isText(message)) return 0;
  if (message.includes('คูลดาวน์')) {
    const part = (re: RegExp): number | null => {
      const m = re.exec(message);
      return m ? Number(m[1]) : null;
    };
    const h = part(TH_HOURS);
    const m = part(TH_MINUTES);
    const sec = part(TH_SECONDS);
    const total = (h ?? 0) * 3600 + (m ?? 0) * 60 + (sec ?? 0);
    if ((h !== null || m !== null || sec !== null) && total > 0) return total;
  }
  if (/cooldown/i.test(message)) {
    const m = EN_SECONDS.exec(message);
    if (m) return Math.ceil(Number(m[1]));
  }
  return 0;
}

export const longDuration = (seconds: number): string => formatDuration(seconds);
export const shortDuration = (seconds: number): string => formatDuration(seconds, true);

// ---------------------------------------------------------------------------------------------
// Controller

export interface GarageDeps {
  fetchGarage(token: SessionToken, force: boolean): Promise<ApiResult<GarageData>>;
  parkDino(token: SessionToken): Promise<GarageActionResult>;
  restoreDino(token: SessionToken, garageDinoId: string): Promise<GarageActionResult>;
  cancelGarageAction(token: SessionToken): Promise<CancelResult>;
  useInventoryItem(token: SessionToken, stackKey: string): Promise<UseItemResult>;
  /** The client's normaliser, for the garage states that action answers carry. */
  normalizeGarage(body: Json, token: SessionToken): GarageData;
  now(): number;
}

/** What the controller reads from the page's properties when it needs them. */
export interface GarageHost {
  token(): SessionToken | undefined;
  onAccountUpdated?: (wallet: Wallet | null, ranks: PlayerRanks | null) => void;
}

export class GarageController {
  private readonly loads = new LoadSequence();
  private feedbackTimer: ReturnType<typeof setTimeout> | null = null;
  private timers: ReturnType<typeof setInterval>[] = [];

  constructor(
    readonly state: GarageState,
    private readonly deps: GarageDeps,
    private readonly host: GarageHost
  ) {}

  /** Starts the first load and the page's three timers. */
  start(): void {
    void this.loadGarage(false);
    this.timers.push(
      setInterval(() => this.tick(), TICK_MS),
      setInterval(() => {
        const s = this.state;
        if (s.pendingAction !== null && !s.busy && !s.cancelling) this.poll();
      }, PENDING_POLL_MS),
      setInterval(() => {
        if (!this.state.busy && !this.dialogOpen()) this.poll();
      }, IDLE_POLL_MS)
    );
  }

  dispose(): void {
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    this.clearFeedbackTimer();
  }

  tick(): void {
    this.state.now = this.deps.now();
  }

  /** A timed poll: never while another load is still out. */
  private poll(): void {
    if (!this.loads.running) void this.loadGarage(false);
  }

  get loading(): boolean {
    return this.loads.running;
  }

  async loadGarage(force: boolean): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (!token) {
      s.initialLoading = false;
      return;
    }
    await this.loads.load(s, {
      force,
      fetch: () => this.deps.fetchGarage(token, force),
      apply: (data) => this.applyGarageState(data),
      ended: () => {
        s.initialLoading = false;
      }
    });
  }

  /** A state carried by an action's answer: normalised like a fetched one, and newer than every load out. */
  private applyActionState(raw: Json, token: SessionToken): void {
    this.loads.supersede();
    this.applyGarageState(this.deps.normalizeGarage(raw, token));
  }

  applyGarageState(data: GarageData): void {
    const s = this.state;
    s.now = this.deps.now();
    s.garage = dinoRecords(data.garage);
    s.usedSlots = isNum(data.usedSlots) ? data.usedSlots : s.garage.length;
    s.maxSlots = isNum(data.maxSlots) ? data.maxSlots : null;
    s.slotRole = isText(data.slotRole) && data.slotRole !== '' ? data.slotRole : null;
    s.liveDino = liveRecord(data.liveDino);
    s.inventory = itemRecords(data.inventory);
    s.inventoryTotalPieces = isNum(data.inventoryTotalPieces)
      ? data.inventoryTotalPieces
      : s.inventory.reduce((n, i) => n + i.quantity, 0);
    s.plantSpawnerReady = data.plantSpawnerReady !== false;
    s.discordLinked = data.discordLinked === true;

    for (const item of s.inventory) {
      if (item.cooldownRemainingSec > 0) s.stackCooldownEnds[item.stackKey] = s.now + item.cooldownRemainingSec * 1000;
    }

    const cooldown = data.cooldown;
    if (cooldown) {
      if (cooldown.remainingSec > 0) this.startGarageCooldown(cooldown.remainingSec, cooldown.cooldownSec);
      else if (cooldownLeft(s) === 0) this.startGarageCooldown(0);
    }

    const pending = data.pendingAction;
    if (pending && pending.active === true) {
      s.pendingAction = isText(pending.action) ? pending.action : '';
      s.pendingTarget = isText(pending.targetSpecies) && pending.targetSpecies !== '' ? pending.targetSpecies : null;
      s.pendingWaitSec = Math.max(1, isNum(pending.waitSec) && pending.waitSec !== 0 ? pending.waitSec : DEFAULT_WAIT_SEC);
      s.pendingMaxMoveM = isNum(pending.maxMoveM) && pending.maxMoveM !== 0 ? pending.maxMoveM : DEFAULT_MAX_MOVE_M;
      s.pendingExecuting = pending.executing === true;
      s.pendingEndsAt = s.now + Math.max(0, isNum(pending.remainingSec) ? pending.remainingSec : 0) * 1000;
    } else {
      s.pendingAction = null;
      s.pendingTarget = null;
      s.pendingEndsAt = 0;
      s.pendingExecuting = false;
    }

    const notice = data.lastActionNotice;
    if (notice && isText(notice.id) && notice.id !== s.lastNoticeId) {
      s.lastNoticeId = notice.id;
      const ts = isNum(notice.ts) ? notice.ts : 0;
      const fresh = s.now / 1000 - ts <= FRESH_NOTICE_SEC;
      if (s.firstApplyDone || fresh) this.showFeedback(text(notice.message), notice.kind === 'ok');
    }
    s.firstApplyDone = true;
  }

  startGarageCooldown(seconds: number, total?: number): void {
    const s = this.state;
    if (seconds > 0) {
      const sec = Math.max(1, Math.ceil(seconds));
      s.cooldownEndsAt = s.now + sec * 1000;
      s.cooldownTotalSec = Math.max(sec, isNum(total) ? total : 0, s.cooldownTotalSec);
    } else if (seconds === 0) {
      s.cooldownEndsAt = 0;
      s.cooldownTotalSec = 0;
    }
  }

  showFeedback(message: string, success = true): void {
    this.clearFeedbackTimer();
    this.state.feedback = { text: message, success };
    this.feedbackTimer = setTimeout(() => this.hideFeedback(), FEEDBACK_MS);
  }

  hideFeedback(): void {
    this.clearFeedbackTimer();
    this.state.feedback = null;
  }

  private clearFeedbackTimer(): void {
    if (this.feedbackTimer !== null) clearTimeout(this.feedbackTimer);
    this.feedbackTimer = null;
  }

  // Dialogs ------------------------------------------------------------------------------------

  dialogOpen(): boolean {
    const s = this.state;
    return s.detailDino !== null || s.useItem !== null || s.parkOpen || s.restoreTarget !== null;
  }

  private resetDialogs(): void {
    const s = this.state;
    s.detailDino = null;
    s.useItem = null;
    s.parkOpen = false;
    s.restoreTarget = null;
    s.actionError = '';
    s.actionErrorIsCooldown = false;
  }

  openDetail(dino: DinoRecord): void {
    this.resetDialogs();
    this.state.detailDino = dino;
  }

  openUseItem(item: ItemRecord): void {
    this.resetDialogs();
    this.state.useItem = item;
  }

  openPark(): void {
    this.resetDialogs();
    this.state.parkOpen = true;
  }

  openRestore(dino: DinoRecord): void {
    this.resetDialogs();
    this.state.restoreTarget = dino;
  }

  /** The close button, cancel, the backdrop or Escape: nothing while a request runs. */
  closeDialogs(): void {
    if (this.state.busy) return;
    this.resetDialogs();
  }

  // Actions ------------------------------------------------------------------------------------

  async confirmPark(): Promise<void> {
    await this.garageAction((token) => this.deps.parkDino(token), () => this.state.parkOpen);
  }

  async confirmRestore(): Promise<void> {
    const target = this.state.restoreTarget;
    if (!target) return;
    await this.garageAction((token) => this.deps.restoreDino(token, target.id), () => this.state.restoreTarget !== null);
  }

  private async garageAction(send: (token: SessionToken) => Promise<GarageActionResult>, open: () => boolean): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (s.busy || !token || !open()) return;
    s.busy = true;
    s.actionError = '';
    s.actionErrorIsCooldown = false;
    try {
      const answer = await send(token);
      if (!answer.ok) {
        const given = answer.cooldownRemainingSec;
        const seconds = isNum(given) && given > 0 ? Math.ceil(given) : parseCooldownFromText(answer.error);
        if (seconds > 0) {
          this.tick();
          const total = isObject(answer.cooldown) && isNum(answer.cooldown.cooldownSec) ? answer.cooldown.cooldownSec : seconds;
          this.startGarageCooldown(seconds, total);
          s.actionErrorIsCooldown = true;
          s.actionError = `ติดคูลดาวน์การใช้งานคลัง ${longDuration(seconds)}`;
        } else {
          s.actionError = answer.error;
        }
        return;
      }
      if (answer.garageState) this.applyActionState(answer.garageState, token);
      else await this.loadGarage(true);
      this.resetDialogs();
      this.showFeedback(answer.message);
    } finally {
      s.busy = false;
    }
  }

  async cancelPendingAction(): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    if (s.cancelling || !token || s.pendingAction === null) return;
    s.cancelling = true;
    try {
      const answer = await this.deps.cancelGarageAction(token);
      if (!answer.ok) {
        this.showFeedback(answer.error, false);
        return;
      }
      if (answer.garageState) {
        const notice = answer.garageState.lastActionNotice;
        if (isObject(notice) && isText(notice.id)) s.lastNoticeId = notice.id;
        this.applyActionState(answer.garageState, token);
      } else {
        await this.loadGarage(true);
      }
      this.showFeedback(answer.message, false);
    } finally {
      s.cancelling = false;
    }
  }

  async confirmUseItem(): Promise<void> {
    const s = this.state;
    const token = this.host.token();
    const item = s.useItem;
    if (s.busy || !token || !item) return;
    s.busy = true;
    s.actionError = '';
    try {
      const answer = await this.deps.useInventoryItem(token, item.stackKey);
      const wait = answer.cooldownRemainingSec;
      if (isNum(wait) && wait > 0) {
        this.tick();
        s.stackCooldownEnds[item.stackKey] = s.now + wait * 1000;
      }
      if (!answer.ok) {
        s.actionError = answer.error;
        return;
      }
      if (answer.wallet || answer.playerRanks) {
        this.host.onAccountUpdated?.(answer.wallet, answer.playerRanks);
      }
      if (answer.garageState) this.applyActionState(answer.garageState, token);
      else await this.loadGarage(true);
      this.resetDialogs();
      this.showFeedback(answer.message);
    } finally {
      s.busy = false;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Dino tab

export function activeMutations(m: MutationLists): string[] {
  return m.active.filter((e) => !isEmptyGarageMutationSlot(e));
}

export function inheritedCount(m: MutationLists): number {
  return [...m.parent, ...m.elderA, ...m.elderB].filter((e) => !isEmptyGarageMutationSlot(e)).length;
}

export function mutationSummary(m: MutationLists): string {
  const active = activeMutations(m);
  return active.length > 0 ? `${active.length} ช่อง (${active.join(', ')})` : 'ไม่มี (0/4)';
}

export function speciesTh(species: string | null | undefined): string {
  return speciesInfo(species)?.th ?? '';
}

export function filterDinos(list: DinoRecord[], diet: DietFilter, search: string): DinoRecord[] {
  const query = search.trim().toLowerCase();
  return list.filter((d) => {
    if (diet === 'prime' && !d.isPrime) return false;
    if (diet !== 'all' && diet !== 'prime' && speciesInfo(d.species)?.diet !== diet) return false;
    if (query === '') return true;
    const hay = [d.species, speciesTh(d.species), d.nickname, activeMutations(d.mutations).join(' ')];
    return hay.some((h) => h.toLowerCase().includes(query));
  });
}

export function sortDinos(list: DinoRecord[], mode: SortMode): DinoRecord[] {
  if (mode === 'growth') return [...list].sort((a, b) => (b.growthPct ?? 0) - (a.growthPct ?? 0));
  if (mode === 'species') return [...list].sort((a, b) => a.species.localeCompare(b.species));
  return list;
}

export function sourceLabel(source: string): string {
  switch (source.toLowerCase()) {
    case 'shop':
      return 'ซื้อจากร้านค้า';
    case 'pack':
      return 'เปิดจากแพ็ก';
    case 'market':
      return 'ซื้อจากตลาด';
    case 'reward':
    case 'gift':
      return 'รางวัลพิเศษ';
    default:
      return 'เก็บจากในเกม';
  }
}

export function parkedAtText(parkedAt: string, timeZone?: string): string {
  return thaiDateTime(parkedAt, ' ', timeZone);
}

export function locationText(d: DinoRecord): string {
  if (d.locationLabel !== '') return d.locationLabel;
  if (d.source !== '' && d.source !== 'parked') return `${sourceLabel(d.source)} (ไม่ได้ฝากจากในแผนที่)`;
  return 'ไม่ระบุตำแหน่ง (ฝากเก็บก่อนเปิดระบบบันทึกพิกัด)';
}

export function sexText(female: boolean | null): string {
  return female === null ? '' : female ? '♀ เพศเมีย' : '♂ เพศผู้';
}

export function growthText(growthPct: number | null): string {
  return (growthPct ?? 0).toFixed(1);
}

export interface ButtonView {
  label: string;
  disabled: boolean;
  title?: string;
}

/** The inputs of the dino tab's buttons at this moment. */
export interface DinoButtonContext {
  online: boolean;
  hasLiveDino: boolean;
  pendingActive: boolean;
  pendingLeft: number;
  cooldownLeft: number;
}

export function dinoButtonContext(s: GarageState, inServer: boolean): DinoButtonContext {
  return {
    online: isOnline(s, inServer),
    hasLiveDino: hasLiveDino(s, inServer),
    pendingActive: pendingActive(s),
    pendingLeft: pendingLeft(s),
    cooldownLeft: cooldownLeft(s)
  };
}

export function parkButton(c: DinoButtonContext): ButtonView {
  const disabled = !c.hasLiveDino || c.cooldownLeft > 0 || c.pendingActive;
  if (c.pendingActive) {
    return { label: `รอยืนนิ่ง ${c.pendingLeft} วินาที`, disabled, title: `กำลังนับถอยหลังยืนนิ่งในเกมอีก ${c.pendingLeft} วินาที` };
  }
  if (c.cooldownLeft > 0) {
    return { label: `ติดคูลดาวน์ ${shortDuration(c.cooldownLeft)}`, disabled, title: `ติดคูลดาวน์การใช้งานคลัง ${longDuration(c.cooldownLeft)}` };
  }
  if (c.online) return { label: 'เก็บเข้าคลังไดโน', disabled, title: 'เก็บตัวละครปัจจุบันเข้าคลังไดโน' };
  return { label: 'ต้องเข้าเกมเพื่อเก็บ', disabled, title: 'ต้องออนไลน์อยู่ในเซิร์ฟเวอร์เกมก่อนเก็บเข้าคลังไดโน' };
}

export function takeOutButton(d: DinoRecord, c: DinoButtonContext): ButtonView {
  if (d.listed) return { label: 'ติดประกาศขาย', disabled: true };
  if (!c.online) return { label: 'ต้องอยู่ในเกม', disabled: true, title: 'กรุณาเข้าเซิร์ฟเวอร์ก่อนนำไดโนเสาร์ออกจากคลัง' };
  if (c.pendingActive) {
    return { label: `🧍 รอยืนนิ่ง ${c.pendingLeft} วินาที`, disabled: true, title: `กำลังนับถอยหลังยืนนิ่งในเกมอีก ${c.pendingLeft} วินาที` };
  }
  if (c.cooldownLeft > 0) {
    return { label: `⏳ คูลดาวน์ ${shortDuration(c.cooldownLeft)}`, disabled: true, title: `ติดคูลดาวน์การใช้งานคลัง ${longDuration(c.cooldownLeft)}` };
  }
  return { label: 'นำออกจากคลัง', disabled: false };
}

// ---------------------------------------------------------------------------------------------
// Item tab

export const isInGameGoods = (item: ItemRecord): boolean => item.category === 'carcass' || item.category === 'plant';

export function filterItems(list: ItemRecord[], category: ItemCategory, search: string): ItemRecord[] {
  const query = search.trim().toLowerCase();
  return list.filter(
    (i) =>
      (category === 'all' || i.category === category) &&
      (query === '' || [i.title, i.summary, i.species, i.plantKey, i.rankName].some((h) => h.toLowerCase().includes(query)))
  );
}

export function piecesOf(list: ItemRecord[], category: string): number {
  return list.filter((i) => i.category === category).reduce((n, i) => n + i.quantity, 0);
}

export interface UseButtonView extends ButtonView {
  cls: '' | 'rank-use' | 'plant-use';
}

export function useButton(item: ItemRecord, cooldown: number, live: boolean, spawnerReady: boolean): UseButtonView {
  if (cooldown > 0) return { label: `⏳ รอ ${shortDuration(cooldown)}`, disabled: true, cls: '' };
  if (isInGameGoods(item) && !live) {
    return { label: 'ต้องอยู่ในเกม', disabled: true, cls: '', title: 'กรุณาเข้าเซิร์ฟเวอร์และเกิดตัวละครไดโนเสาร์ก่อนกดใช้งานไอเทมนี้' };
  }
  if (isInGameGoods(item) && !spawnerReady) return { label: 'เซิร์ฟเตรียมพร้อม...', disabled: true, cls: '' };
  if (item.category === 'rank') return { label: '⚡ กดเปิดใช้ยศ', disabled: false, cls: 'rank-use' };
  return { label: '⚡ กดใช้งาน', disabled: false, cls: item.category === 'plant' ? 'plant-use' : '' };
}

export type ItemKind = 'rank' | 'carcass' | 'plant';

/** Any category the page does not know is shown as a plant. */
export function itemKind(item: ItemRecord): ItemKind {
  return item.category === 'rank' || item.category === 'carcass' ? item.category : 'plant';
}

/** A voucher card's tint: its colour only when that is a plain colour text. */
export function voucherTint(item: ItemRecord): string {
  return safeColour(item.color, RANK_VOUCHER_COLOUR);
}

export function rankTerm(item: ItemRecord): string {
  return item.days > 0 ? ` (${item.days} วัน)` : ' (ถาวร)';
}

export function carcassGrowthPct(item: ItemRecord): number {
  return Math.round(item.growth * 100);
}
