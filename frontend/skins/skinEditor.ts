// The skin editor's rules as plain functions: pattern palettes, drafts in local storage, choosing
// a species, importing a code, the apply cooldown and checks, and the colour pickers' mappings.
// Palettes that come from outside the editor's controls (stored drafts, the server's current
// skin, codes) are read zone by zone, each bad colour keeping the colour it would replace.
import type { SkinCooldown } from '$frontend/account/skinApi';
import {
  DEFAULT_SKIN_PALETTE,
  SKIN_SPECIES,
  hslToHex,
  isSkinSpecies,
  normalizePalette,
  type SkinCodePalette
} from './skinData';

export const SKIN_DRAFTS_KEY = 'zoravin.skin.drafts.v1';
export const DEFAULT_PATTERN_COUNT = 5;

export interface SpeciesPaletteSet {
  patternCount: number;
  patterns: SkinCodePalette[];
}
export type SpeciesPalettes = Record<string, SpeciesPaletteSet>;

export interface SkinDraft {
  pattern: number;
  palette: SkinCodePalette;
}
export interface SkinDrafts {
  selectedSpecies?: string;
  bySpecies: Record<string, SkinDraft>;
}

export interface SkinChoice {
  pattern: number;
  palette: SkinCodePalette;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

export function patternCountOf(palettes: SpeciesPalettes, species: string): number {
  const count = palettes[species]?.patternCount;
  return Number.isInteger(count) && (count as number) > 0 ? (count as number) : DEFAULT_PATTERN_COUNT;
}

export function clampPattern(value: unknown, count: number): number {
  const n = Math.round(Number(value));
  return Number.isFinite(n) ? Math.min(Math.max(0, count - 1), Math.max(0, n)) : 0;
}

/** The default palette overlaid with the species' palette for that pattern (clamped into the file's list). */
export function patternPalette(palettes: SpeciesPalettes, species: string, index: number): SkinCodePalette {
  const patterns = palettes[species]?.patterns;
  if (!Array.isArray(patterns) || patterns.length === 0) return { ...DEFAULT_SKIN_PALETTE };
  return normalizePalette(patterns[clampPattern(index, patterns.length)], DEFAULT_SKIN_PALETTE);
}

/** The "species" map of the palettes file, or null when the answer has none. */
export function readSpeciesPalettes(body: unknown): SpeciesPalettes | null {
  if (!isObject(body) || !isObject(body.species)) return null;
  const out: SpeciesPalettes = {};
  for (const [species, set] of Object.entries(body.species)) {
    if (!isObject(set)) continue;
    const patterns = Array.isArray(set.patterns) ? set.patterns.filter(isObject).map((p) => normalizePalette(p, DEFAULT_SKIN_PALETTE)) : [];
    const count = Number.isInteger(set.patternCount) && (set.patternCount as number) > 0 ? (set.patternCount as number) : DEFAULT_PATTERN_COUNT;
    out[species] = { patternCount: count, patterns };
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Drafts

/** The stored drafts; anything unreadable counts as none. */
export function readDrafts(storage: Pick<Storage, 'getItem'> | null): SkinDrafts {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(storage?.getItem(SKIN_DRAFTS_KEY) ?? 'null');
  } catch {
    parsed = null;
  }
  const drafts: SkinDrafts = { bySpecies: {} };
  if (!isObject(parsed)) return drafts;
  if (typeof parsed.selectedSpecies === 'string') drafts.selectedSpecies = parsed.selectedSpecies;
  if (isObject(parsed.bySpecies)) {
    for (const [species, draft] of Object.entries(parsed.bySpecies)) {
      if (!isObject(draft)) continue;
      const pattern = Number(draft.pattern);
      drafts.bySpecies[species] = {
        pattern: Number.isFinite(pattern) ? Math.max(0, Math.round(pattern)) : 0,
        palette: isObject(draft.palette) ? (draft.palette as unknown as SkinCodePalette) : ({} as SkinCodePalette)
      };
    }
  }
  return drafts;
}

/** Rereads the stored drafts, replaces this species' entry and selects it; storage errors are ignored. */
export function saveDraft(storage: Pick<Storage, 'getItem' | 'setItem'> | null, species: string, pattern: number, palette: SkinCodePalette): void {
  try {
    const drafts = readDrafts(storage);
    drafts.bySpecies[species] = { pattern, palette: { ...palette } };
    drafts.selectedSpecies = species;
    storage?.setItem(SKIN_DRAFTS_KEY, JSON.stringify(drafts));
  } catch {
    // the page works without drafts
  }
}

/**
 * Where the editor opens: the selected species (else Tyrannosaurus) as choosing it gives, its
 * draft's pattern within the species' patterns; opened again once the palettes file is read.
 */
export function initialChoice(drafts: SkinDrafts, palettes: SpeciesPalettes = {}): SkinChoice & { species: string } {
  const species = isSkinSpecies(drafts.selectedSpecies) ? drafts.selectedSpecies : SKIN_SPECIES[0];
  return { species, ...chooseSpecies(species, { palettes, drafts }) };
}

export interface SpeciesSources {
  palettes: SpeciesPalettes;
  drafts: SkinDrafts;
  currentSkin?: { species?: unknown; pattern?: unknown; palette?: unknown } | null;
}

/** Pattern and palette on choosing a species: its draft, else the server's skin of it, else pattern 0. */
export function chooseSpecies(species: string, { palettes, drafts, currentSkin }: SpeciesSources): SkinChoice {
  const count = patternCountOf(palettes, species);
  const draft = drafts.bySpecies[species];
  if (draft) {
    const pattern = clampPattern(draft.pattern, count);
    return { pattern, palette: normalizePalette(draft.palette, patternPalette(palettes, species, pattern)) };
  }
  if (currentSkin && typeof currentSkin.species === 'string' && currentSkin.species.toLowerCase() === species.toLowerCase()) {
    const pattern = clampPattern(currentSkin.pattern, count);
    return { pattern, palette: normalizePalette(currentSkin.palette, patternPalette(palettes, species, pattern)) };
  }
  return { pattern: 0, palette: patternPalette(palettes, species, 0) };
}

export interface DecodedSkin {
  species: unknown;
  female?: unknown;
  pattern?: unknown;
  palette?: unknown;
}

/** The editor after importing a code: its species when it has skins, its pattern (clamped), sex and colours. */
export function importedSkin(
  decoded: DecodedSkin,
  current: { species: string; pattern: number; palette: SkinCodePalette; female: boolean },
  palettes: SpeciesPalettes
): { species: string; pattern: number; female: boolean; palette: SkinCodePalette } {
  const species = isSkinSpecies(decoded.species) ? decoded.species : current.species;
  const count = patternCountOf(palettes, species);
  const pattern = clampPattern(typeof decoded.pattern === 'number' ? decoded.pattern : current.pattern, count);
  const female = typeof decoded.female === 'boolean' ? decoded.female : current.female;
  const under = normalizePalette(current.palette, patternPalette(palettes, species, pattern));
  return { species, pattern, female, palette: normalizePalette(decoded.palette, under) };
}

// ---------------------------------------------------------------------------------------------
// Cooldown and apply

/** The local moment the cooldown ends, or null when none runs. */
export function readyAtOf(cooldown: Pick<SkinCooldown, 'remainingSec'> | null | undefined, nowSec: number): number | null {
  const remaining = Number(cooldown?.remainingSec);
  return Number.isFinite(remaining) && remaining > 0 ? nowSec + remaining : null;
}

export function cooldownLeftOf(readyAt: number | null, nowSec: number): number {
  return readyAt !== null && readyAt > nowSec ? Math.ceil(readyAt - nowSec) : 0;
}

export interface ApplyGate {
  liveOnline: boolean;
  liveSpecies: string | null;
  species: string;
  cooldownLeft: number;
  formatDuration: (sec: number) => string;
}

export function speciesMismatch(gate: Pick<ApplyGate, 'liveOnline' | 'liveSpecies' | 'species'>): boolean {
  return gate.liveOnline && !!gate.liveSpecies && gate.liveSpecies.toLowerCase() !== gate.species.toLowerCase();
}

/** The first check that stops an apply, as its message and how long it shows; null when it may go. */
export function applyRefusal(gate: ApplyGate): { text: string; ms: number } | null {
  if (!gate.liveOnline) return { text: 'กรุณาเข้าเซิร์ฟเวอร์และเกิดตัวละครไดโนเสาร์ในเกมก่อนกดใช้สกิน', ms: 3800 };
  if (speciesMismatch(gate)) {
    return { text: `ตัวละครในเกมตอนนี้คือ ${gate.liveSpecies} กรุณาเลือกสายพันธุ์ให้ตรงกันก่อนกดใช้สกิน`, ms: 4000 };
  }
  if (gate.cooldownLeft > 0) return { text: `ติดคูลดาวน์เปลี่ยนสกิน รออีก ${gate.formatDuration(gate.cooldownLeft)}`, ms: 3400 };
  return null;
}

// ---------------------------------------------------------------------------------------------
// Pickers

export function shadePosition(lightness: number): number {
  return Math.round(Math.min(100, Math.max(0, ((88 - lightness) / 76) * 100)));
}

export function shadeColour(value: number, hue: number, saturation: number): string {
  return hslToHex(hue, saturation, 88 - (value / 100) * 76);
}

/** The wheel's pick at a fraction of its width and height, at the active colour's lightness. */
export function wheelColour(fx: number, fy: number, lightness: number): string {
  const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
  return hslToHex(clamp01(fx) * 360, 100 - clamp01(fy) * 100, Math.min(86, Math.max(14, lightness)));
}

/** The clipboard text as a colour when it is three or six hex digits with an optional "#". */
export function pastedColour(text: string | null): string | null {
  const trimmed = (text ?? '').trim();
  return /^#?(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(trimmed) ? trimmed : null;
}

export const GROWTH_PRESETS = [
  { label: 'แรกเกิด', value: 10 },
  { label: 'วัยเด็ก', value: 25 },
  { label: 'วัยรุ่น', value: 55 },
  { label: 'เต็มวัย', value: 100 }
] as const;

/** The preset marked active for a growth: ≤ 20, 21-44, 45-74, ≥ 75. */
export function activeGrowthPreset(growthPct: number): number {
  if (growthPct <= 20) return 0;
  if (growthPct < 45) return 1;
  if (growthPct < 75) return 2;
  return 3;
}

/**
 * Numbers the skin-state answers so only the freshest view lands: a refresh that answers after a
 * newer refresh was sent, or after an apply answered, is dropped (its cooldown would be older
 * than the one the apply just returned).
 */
export class SkinAnswerOrder {
  #newest = 0;

  /** Awaits a refresh: its answer, or null when a newer refresh or a finished apply overtook it. */
  async refresh<T>(load: () => Promise<T>): Promise<{ answer: T } | null> {
    const ticket = ++this.#newest;
    const answer = await load();
    return ticket === this.#newest ? { answer } : null;
  }

  /** Awaits an apply; refreshes still under way predate its answer. */
  async apply<T>(send: () => Promise<T>): Promise<T> {
    const answer = await send();
    this.#newest++;
    return answer;
  }
}
