// Type checks and fallbacks for values read from outside input (server answers, storage).
import type { Json } from './types';

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isText(value: unknown): value is string {
  return typeof value === 'string';
}

export function isNum(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function isBool(value: unknown): value is boolean {
  return typeof value === 'boolean';
}

export function textOr<T>(value: unknown, fallback: T): string | T {
  return isText(value) ? value : fallback;
}

export function numOr<T>(value: unknown, fallback: T): number | T {
  return isNum(value) ? value : fallback;
}

export function boolOr<T>(value: unknown, fallback: T): boolean | T {
  return isBool(value) ? value : fallback;
}

/** The text when it is a non-empty text, else the fallback. */
export function textOrFallback(value: unknown, fallback: string): string {
  return isText(value) && value !== '' ? value : fallback;
}

export function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? [...value] : [];
}

/** The list's entries that are objects; other entries are skipped. */
export function objectsOf<T = Json>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isObject) as T[]) : [];
}

export function objectOrNull<T = Json>(value: unknown): T | null {
  return isObject(value) ? (value as T) : null;
}

export function nowSeconds(): number {
  return Date.now() / 1000;
}
