// The skin vocabulary and colour tools shared by the skin editor and its 3-D preview: zones,
// species, the default palette, swatches, hex/RGB/HSL conversions, base64url text and a random
// harmonious palette. Colour functions never throw: bad input yields the fallback colour.
import type { SkinCodePalette } from '$frontend/account/skinApi';

export type { SkinCodePalette };
export type SkinZoneKey = keyof SkinCodePalette;

export interface SkinZone {
  key: SkinZoneKey;
  label: string;
}

/** The ten colour zones in palette order (index 0 body … 9 eyes). */
export const SKIN_ZONES: readonly SkinZone[] = Object.freeze([
  { key: 'body', label: 'ตัว' },
  { key: 'markings', label: 'ลาย' },
  { key: 'flank', label: 'สีข้าง' },
  { key: 'underbelly', label: 'ท้อง' },
  { key: 'detail', label: 'รายละเอียด' },
  { key: 'display', label: 'สีแสดงตัวผู้' },
  { key: 'teeth', label: 'ฟัน' },
  { key: 'mouth', label: 'ปาก' },
  { key: 'claws', label: 'เล็บ' },
  { key: 'eyes', label: 'ตา' }
]);

export const SKIN_ZONE_KEYS: readonly SkinZoneKey[] = Object.freeze(SKIN_ZONES.map((zone) => zone.key));

/** The species that have skins, in the order the editor lists them. */
export const SKIN_SPECIES = Object.freeze([
  'Tyrannosaurus',
  'Triceratops',
  'Omniraptor',
  'Deinosuchus',
  'Stegosaurus',
  'Carnotaurus',
  'Ceratosaurus',
  'Allosaurus',
  'Dilophosaurus',
  'Diabloceratops',
  'Pteranodon',
  'Maiasaura',
  'Tenontosaurus',
  'Pachycephalosaurus',
  'Kentrosaurus',
  'Gallimimus',
  'Herrerasaurus',
  'Austroraptor',
  'Oviraptor',
  'Beipiaosaurus',
  'Troodon',
  'Dryosaurus',
  'Hypsilophodon'
] as const);

export type SkinSpecies = (typeof SKIN_SPECIES)[number];

export function isSkinSpecies(value: unknown): value is SkinSpecies {
  return typeof value === 'string' && (SKIN_SPECIES as readonly string[]).includes(value);
}

/** The colour any unreadable colour becomes. */
export const FALLBACK_SKIN_COLOUR = '#897559';

export const DEFAULT_SKIN_PALETTE: Readonly<SkinCodePalette> = Object.freeze({
  body: FALLBACK_SKIN_COLOUR,
  markings: '#342f29',
  flank: '#594934',
  underbelly: '#d3b48b',
  detail: '#26221e',
  display: '#6c3729',
  teeth: '#cfc3ab',
  mouth: '#7c5859',
  claws: '#595448',
  eyes: '#b8741a'
});

/** The editor's colour grid, row by row: greys, pastel, light, mid, dark, deepest. */
export const SKIN_SWATCHES: readonly (readonly string[])[] = Object.freeze([
  ['#ffffff', '#e5e5e5', '#c8c8c8', '#a3a3a3', '#7d7d7d', '#5c5c5c', '#404040', '#2b2b2b', '#191919', '#0a0a0a'],
  ['#f2d3c8', '#eed6b5', '#f3e5ab', '#cfe6c3', '#bfe3d8', '#bfe0ef', '#c6d4f2', '#d7c8f2', '#ebc5e3', '#d8c5b4'],
  ['#df8f84', '#dda56d', '#e4c565', '#8fc378', '#6cb89e', '#6cb0d4', '#7a96db', '#9e82dc', '#c97cb9', '#a68b71'],
  ['#c4473d', '#c86f28', '#c89b24', '#559642', '#388972', '#337ca8', '#4661b5', '#6f4db8', '#a0468e', '#83694e'],
  ['#8c231c', '#8f4918', '#8b6a15', '#366728', '#225b4b', '#1f5273', '#2b3e7c', '#4a3080', '#6d2a5f', '#594531'],
  ['#4f1310', '#542a0e', '#513e0c', '#1f3d17', '#13352b', '#122f44', '#182349', '#2b1b4d', '#401738', '#34281d']
].map((row) => Object.freeze(row)));

/** #rrggbb in lower case from "#rgb"/"#rrggbb" (one optional "#", spaces around), else the fallback. */
export function normalizeHexColor(text: unknown, fallback: string = FALLBACK_SKIN_COLOUR): string {
  if (typeof text !== 'string') return fallback;
  let body = text.trim();
  if (body.startsWith('#')) body = body.slice(1);
  if (/^[0-9a-f]{6}$/i.test(body)) return `#${body.toLowerCase()}`;
  if (/^[0-9a-f]{3}$/i.test(body)) {
    return `#${[...body.toLowerCase()].map((digit) => digit + digit).join('')}`;
  }
  return fallback;
}

export function hexToRgb(text: unknown): [number, number, number] {
  const hex = normalizeHexColor(text);
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as [number, number, number];
}

function allFinite(values: number[]): boolean {
  return values.every((value) => typeof value === 'number' && Number.isFinite(value));
}

export function rgbToHex(red: number, green: number, blue: number): string {
  if (!allFinite([red, green, blue])) return FALLBACK_SKIN_COLOUR;
  const channel = (value: number) => Math.min(255, Math.max(0, Math.round(value))).toString(16).padStart(2, '0');
  return `#${channel(red)}${channel(green)}${channel(blue)}`;
}

/** [hue 0-360, saturation 0-100, lightness 0-100], unrounded. */
export function rgbToHsl(red: number, green: number, blue: number): [number, number, number] {
  const r = red / 255;
  const g = green / 255;
  const b = blue / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l * 100];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [(h / 6) * 360, s * 100, l * 100];
}

export function hslToHex(hue: number, saturation: number, lightness: number): string {
  if (!allFinite([hue, saturation, lightness])) return FALLBACK_SKIN_COLOUR;
  const h = (((hue % 360) + 360) % 360) / 360;
  const s = Math.min(100, Math.max(0, saturation)) / 100;
  const l = Math.min(100, Math.max(0, lightness)) / 100;
  if (s === 0) {
    const grey = l * 255;
    return rgbToHex(grey, grey, grey);
  }
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const f = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return rgbToHex(f(h + 1 / 3) * 255, f(h) * 255, f(h - 1 / 3) * 255);
}

export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** Bytes of a base64url text (padding optional), or null when it is not valid base64. */
export function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> | null {
  if (typeof text !== 'string') return null;
  let b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  // atob forgives white space and more; only the strict alphabet is base64 here
  if (!/^[A-Za-z0-9+/]*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(b64)) return null;
  try {
    const binary = atob(b64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

/** A source of uniform numbers in [0, 1), Math.random's shape. */
export type RandomSource = () => number;

/** A random palette around one base hue, with a contrasting display colour and natural teeth, mouth and claws. */
export function randomSkinPalette(random: RandomSource = Math.random): SkinCodePalette {
  const draw = (low: number, high: number) => low + Math.min(high - low, Math.floor(random() * (high - low + 1)));
  const H = draw(0, 359);
  const D = (H + 25 + draw(0, 139)) % 360;
  const S = draw(18, 61);
  const L = draw(26, 53);
  return {
    body: hslToHex(H, S, L),
    markings: hslToHex((H + 180) % 360, Math.min(65, S + 10), L > 42 ? 18 : 66),
    flank: hslToHex((H + 12) % 360, Math.max(12, S - 6), Math.max(16, L - 10)),
    underbelly: hslToHex((H + 18) % 360, Math.max(10, S - 12), Math.min(82, L + 28)),
    detail: hslToHex(H, Math.max(10, S - 8), Math.max(12, L - 16)),
    display: hslToHex(D, draw(58, 87), draw(46, 61)),
    teeth: hslToHex(38, 22, draw(78, 89)),
    mouth: hslToHex(352, draw(30, 49), draw(38, 49)),
    claws: hslToHex(32, 14, draw(24, 39)),
    eyes: hslToHex((D + 40) % 360, 75, 50)
  };
}

/** A complete palette from any value: each zone read with normalizeHexColor over the zone's fallback. */
export function normalizePalette(value: unknown, fallback: Readonly<SkinCodePalette> | string = FALLBACK_SKIN_COLOUR): SkinCodePalette {
  const source = value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const palette = {} as SkinCodePalette;
  for (const key of SKIN_ZONE_KEYS) {
    palette[key] = normalizeHexColor(source[key], typeof fallback === 'string' ? fallback : fallback[key]);
  }
  return palette;
}
