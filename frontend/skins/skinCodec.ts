// Skin codes on the page. Inside the desktop shell the native commands make and read the
// shareable "ZV1-" form; in a plain browser a preview form "ZVDEV-" (AES-GCM under a key every
// copy of the page shares) stands in, readable only by another page of the same build.
import { invokeCommand, isInShell } from '$lib/bridge';
import { SKIN_PREVIEW_PASSPHRASE } from '$lib/settings';
import { base64UrlDecode, base64UrlEncode, normalizePalette, type SkinCodePalette } from './skinData';

export interface SkinCodePayload {
  species: string;
  female: boolean;
  pattern: number;
  variation?: number;
  palette: SkinCodePalette;
}

export const SHELL_CODE_PREFIX = 'ZV1-';
export const PREVIEW_CODE_PREFIX = 'ZVDEV-';

const PREVIEW_CODE = /ZVDEV-([A-Za-z0-9_-]{30,500})/;
const IV_BYTES = 12;
const GCM_TAG_BYTES = 16;

function clampedInteger(value: unknown, max: number): number {
  const n = Math.round(Number(value));
  return Number.isFinite(n) ? Math.min(max, Math.max(0, n)) : 0;
}

/**
 * The payload as codes carry it: every zone a #rrggbb colour, female a boolean, pattern 0-15
 * and variation 0-7 as integers, keys in code order and nothing else. The species is kept as given.
 */
export function normalizeSkinPayload(payload: Partial<Record<keyof SkinCodePayload, unknown>>): SkinCodePayload {
  return {
    species: payload.species as string,
    female: Boolean(payload.female),
    pattern: clampedInteger(payload.pattern, 15),
    variation: clampedInteger(payload.variation ?? 0, 7),
    palette: normalizePalette(payload.palette)
  };
}

function subtle(): SubtleCrypto {
  const api = globalThis.crypto?.subtle;
  if (!api) throw new Error('Web Crypto is unavailable');
  return api;
}

/** The preview form's AES-GCM key: SHA-256 of the passphrase; encrypts and decrypts, not exportable. */
export async function importPreviewSkinKey(): Promise<CryptoKey> {
  const digest = await subtle().digest('SHA-256', new TextEncoder().encode(SKIN_PREVIEW_PASSPHRASE));
  return subtle().importKey('raw', digest, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

/** The code text of a skin; rejects with the native text, or when the browser's cryptography fails. */
export async function encodeSkinCode(payload: Partial<Record<keyof SkinCodePayload, unknown>>): Promise<string> {
  const normalized = normalizeSkinPayload(payload);
  if (isInShell()) {
    const code = await invokeCommand<unknown>('encode_skin_code', { payload: normalized });
    if (typeof code !== 'string') throw new Error('encode_skin_code gave no text');
    return code;
  }
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const plain = new TextEncoder().encode(JSON.stringify(normalized));
  const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, await importPreviewSkinKey(), plain));
  const bytes = new Uint8Array(IV_BYTES + sealed.length);
  bytes.set(iv);
  bytes.set(sealed, IV_BYTES);
  return PREVIEW_CODE_PREFIX + base64UrlEncode(bytes);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

async function decodePreviewCode(text: string): Promise<SkinCodePayload | null> {
  const match = PREVIEW_CODE.exec(text);
  if (!match) return null;
  const bytes = base64UrlDecode(match[1]);
  if (!bytes || bytes.length < IV_BYTES + GCM_TAG_BYTES + 1) return null;
  let parsed: unknown;
  try {
    const plain = await subtle().decrypt(
      { name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES) },
      await importPreviewSkinKey(),
      bytes.subarray(IV_BYTES)
    );
    parsed = JSON.parse(new TextDecoder().decode(plain));
  } catch {
    return null;
  }
  // anyone can seal a code with the shipped key: its values are read like any outside input
  if (!isObject(parsed) || !parsed.species || !parsed.palette) return null;
  if (typeof parsed.species !== 'string' || !isObject(parsed.palette)) return null;
  return normalizeSkinPayload(parsed);
}

/** The skin a code text carries, or null; never rejects (callers show texts of their own). */
export async function decodeSkinCode(text: string): Promise<SkinCodePayload | null> {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (!trimmed) return null;
  if (!isInShell()) return decodePreviewCode(trimmed);
  if (!trimmed.includes(SHELL_CODE_PREFIX)) return null;
  try {
    const answer = await invokeCommand<unknown>('decode_skin_code', { code: trimmed });
    return isObject(answer) && 'palette' in answer ? (answer as unknown as SkinCodePayload) : null;
  } catch {
    return null;
  }
}
