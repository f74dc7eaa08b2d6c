// The overlay record's load and save against the running stand-in community server.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
// @ts-expect-error the page-test harness is plain JavaScript
import { startStandIn } from '../../tests/pages/harness.mjs';
import { ACCOUNTS } from '../../tools/stand-in-server/seed.mjs';
import { fetchOverlayPrefs, saveOverlayPrefs } from '../account/gameApi';
import { loadOverlayConfig, saveOverlayConfig } from './overlayConfig';

type StandIn = { control(path: string, body?: unknown, method?: string): Promise<unknown>; close(): Promise<void> };
let standIn: StandIn;
const { token, steamId } = ACCOUNTS.online;

function memoryStorage() {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

// Other test runs may hold the stand-in server; wait for it as long as the lock allows.
beforeAll(async () => {
  standIn = await startStandIn();
}, 620_000);
afterAll(async () => {
  await standIn?.close();
  vi.unstubAllGlobals();
});
beforeEach(async () => {
  await standIn.control('/test/reset');
  vi.stubGlobal('localStorage', memoryStorage());
});

describe('overlay record on the server', () => {
  it('a load takes the server copy when it is newer than the local one', async () => {
    expect(await saveOverlayPrefs(token, { styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' })).toBe(true);
    localStorage.setItem(`zoravin.overlay.v2.${steamId}`, JSON.stringify({ styleId: 'tactical-gear', updatedAt: '2025-01-01T00:00:00.000Z' }));
    const loaded = await loadOverlayConfig(steamId, token);
    expect(loaded).toMatchObject({ styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' });
    // the server already had a copy: nothing is sent back
    await new Promise((r) => setTimeout(r, 900));
    expect(await fetchOverlayPrefs(token)).toEqual({ styleId: 'cyber-pulse', updatedAt: '2030-01-01T00:00:00.000Z' });
  });

  it('a fresh profile pushes nothing', async () => {
    expect(await loadOverlayConfig(steamId, token)).toMatchObject({ styleId: 'cosmic-glass' });
    await new Promise((r) => setTimeout(r, 900));
    expect(await fetchOverlayPrefs(token)).toBeNull();
  });

  it('a saved record reaches the server 750 ms later', async () => {
    const saved = await saveOverlayConfig(steamId, token, { opacityPct: 44 });
    await new Promise((r) => setTimeout(r, 500));
    expect(await fetchOverlayPrefs(token)).toBeNull();
    await vi.waitFor(async () => expect(await fetchOverlayPrefs(token)).toEqual(saved), { timeout: 3000, interval: 100 });
  });
});
