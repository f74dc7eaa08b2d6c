import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SKIN_PALETTE, hslToHex } from './skinData';
import {
  SKIN_DRAFTS_KEY,
  activeGrowthPreset,
  applyRefusal,
  chooseSpecies,
  cooldownLeftOf,
  importedSkin,
  initialChoice,
  pastedColour,
  patternPalette,
  readDrafts,
  readSpeciesPalettes,
  readyAtOf,
  saveDraft,
  shadeColour,
  shadePosition,
  SkinAnswerOrder,
  wheelColour,
  type SpeciesPalettes
} from './skinEditor';
import { fetchSkinAsset, resetSkinAssetOrigin, skinAssetOrigins, versionedAssetPath } from './skinAssets';

const P = (body: string) => ({ ...DEFAULT_SKIN_PALETTE, body });
const PALETTES: SpeciesPalettes = {
  Stegosaurus: { patternCount: 4, patterns: [P('#000001'), P('#000002'), P('#000003'), P('#000004')] },
  Troodon: { patternCount: 3, patterns: [P('#000011')] }
};

function memoryStorage(initial?: string) {
  const data = new Map<string, string>(initial === undefined ? [] : [[SKIN_DRAFTS_KEY, initial]]);
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe('palettes and species', () => {
  it('overlays the pattern palette on the default, clamped into the file', () => {
    expect(patternPalette(PALETTES, 'Stegosaurus', 9).body).toBe('#000004');
    expect(patternPalette(PALETTES, 'Troodon', 2).body).toBe('#000011');
    expect(patternPalette(PALETTES, 'Gallimimus', 1)).toEqual(DEFAULT_SKIN_PALETTE);
    expect(readSpeciesPalettes({ nope: 1 })).toBeNull();
    expect(readSpeciesPalettes({ species: { Troodon: { patternCount: 'x', patterns: [{ body: 'junk' }, 3] } } })).toEqual({
      Troodon: { patternCount: 5, patterns: [DEFAULT_SKIN_PALETTE] }
    });
  });

  it('chooses a species from its draft, else the server skin, else pattern 0', () => {
    const drafts = { bySpecies: { Stegosaurus: { pattern: 9, palette: { ...P('#abcdef'), eyes: 'bad!' } } } };
    expect(chooseSpecies('Stegosaurus', { palettes: PALETTES, drafts })).toEqual({ pattern: 3, palette: { ...P('#abcdef') } });
    const currentSkin = { species: 'troodon', pattern: 7, palette: { markings: '#FFF' } };
    expect(chooseSpecies('Troodon', { palettes: PALETTES, drafts, currentSkin })).toEqual({
      pattern: 2,
      palette: { ...P('#000011'), markings: '#ffffff' }
    });
    expect(chooseSpecies('Troodon', { palettes: PALETTES, drafts: { bySpecies: {} } })).toEqual({ pattern: 0, palette: P('#000011') });
  });

  it('reads junk drafts as none and keeps other species on save', () => {
    for (const junk of ['not json', '42', '"text"', '[1]', 'null']) {
      expect(readDrafts(memoryStorage(junk))).toEqual({ bySpecies: {} });
    }
    expect(initialChoice(readDrafts(memoryStorage('{"selectedSpecies":"Godzilla"}'))).species).toBe('Tyrannosaurus');
    const store = memoryStorage('{"selectedSpecies":"Troodon","bySpecies":{"Troodon":{"pattern":1,"palette":{"body":"#111111"}},"Bad":5}}');
    expect(initialChoice(readDrafts(store))).toEqual({ species: 'Troodon', pattern: 1, palette: P('#111111') });
    // a draft beyond its species' patterns opens within them, as choosing the species gives
    const beyond = readDrafts(memoryStorage('{"selectedSpecies":"Troodon","bySpecies":{"Troodon":{"pattern":7,"palette":{"body":"#111111"}}}}'));
    expect(initialChoice(beyond).pattern).toBe(4);
    expect(initialChoice(beyond, PALETTES)).toEqual({ species: 'Troodon', pattern: 2, palette: { ...P('#000011'), body: '#111111' } });
    saveDraft(store, 'Stegosaurus', 2, P('#222222'));
    const saved = JSON.parse(store.data.get(SKIN_DRAFTS_KEY)!);
    expect(saved.selectedSpecies).toBe('Stegosaurus');
    expect(Object.keys(saved.bySpecies)).toEqual(['Troodon', 'Stegosaurus']);
    const broken = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
    expect(() => saveDraft(broken, 'Troodon', 0, P('#000000'))).not.toThrow();
  });

  it('imports a code over the current palette, keeping the species when it has no skins', () => {
    const current = { species: 'Stegosaurus', pattern: 1, palette: P('#123456'), female: false };
    expect(importedSkin({ species: 'Troodon', pattern: 9, female: true, palette: { eyes: '#0f0' } }, current, PALETTES)).toEqual({
      species: 'Troodon', pattern: 2, female: true, palette: { ...P('#123456'), eyes: '#00ff00' }
    });
    expect(importedSkin({ species: 'Godzilla', pattern: 12, palette: { body: 'nope' } }, current, PALETTES)).toEqual({
      species: 'Stegosaurus', pattern: 3, female: false, palette: P('#123456')
    });
  });
});

describe('cooldown and apply checks', () => {
  it('computes readyAt locally and the time left', () => {
    expect(readyAtOf({ remainingSec: 0 }, 1000)).toBeNull();
    expect(readyAtOf({ remainingSec: 90 }, 1000)).toBe(1090);
    expect(cooldownLeftOf(1090, 1000.4)).toBe(90);
    expect(cooldownLeftOf(1090, 1095)).toBe(0);
    expect(cooldownLeftOf(null, 0)).toBe(0);
  });

  it.each([
    [{ liveOnline: false, liveSpecies: null, cooldownLeft: 60 }, 'กรุณาเข้าเซิร์ฟเวอร์และเกิดตัวละครไดโนเสาร์ในเกมก่อนกดใช้สกิน'],
    [{ liveOnline: true, liveSpecies: 'Triceratops', cooldownLeft: 60 }, 'ตัวละครในเกมตอนนี้คือ Triceratops กรุณาเลือกสายพันธุ์ให้ตรงกันก่อนกดใช้สกิน'],
    [{ liveOnline: true, liveSpecies: 'tyrannosaurus', cooldownLeft: 60 }, 'ติดคูลดาวน์เปลี่ยนสกิน รออีก 60s'],
    [{ liveOnline: true, liveSpecies: null, cooldownLeft: 0 }, null]
  ])('checks %j in order', (gate, text) => {
    const refusal = applyRefusal({ species: 'Tyrannosaurus', formatDuration: (s) => `${s}s`, ...gate });
    expect(refusal?.text ?? null).toBe(text);
  });
});

describe('pickers', () => {
  it('maps shade, wheel, growth presets and pasted colours', () => {
    expect([shadePosition(88), shadePosition(12), shadePosition(50), shadePosition(0)]).toEqual([0, 100, 50, 100]);
    expect(shadeColour(0, 120, 50)).toBe(hslToHex(120, 50, 88));
    expect(shadeColour(100, 120, 50)).toBe(hslToHex(120, 50, 12));
    expect(wheelColour(0.5, 0, 95)).toBe(hslToHex(180, 100, 86));
    expect(wheelColour(-1, 2, 5)).toBe(hslToHex(0, 0, 14));
    expect([0, 20, 21, 44, 45, 74, 75, 100].map(activeGrowthPreset)).toEqual([0, 0, 1, 1, 2, 2, 3, 3]);
    expect([' #AbC ', 'a1b2c3', 'hello', '#abcd', null].map(pastedColour)).toEqual(['#AbC', 'a1b2c3', null, null, null]);
  });
});

describe('fetchSkinAsset', () => {
  afterEach(() => resetSkinAssetOrigin());

  it('adds the version after "?" or "&"', () => {
    expect(versionedAssetPath('/a.png')).toBe('/a.png?v=2');
    expect(versionedAssetPath('/a.png?x=1')).toBe('/a.png?x=1&v=2');
  });

  it('tries origins in order without duplicates and the last good one first', async () => {
    expect(skinAssetOrigins('http://127.0.0.1:8081')).toEqual(['http://127.0.0.1:8081', 'https://zoravin.example', 'http://127.0.0.1']);
    expect(skinAssetOrigins('https://zoravin.example')).toEqual(['https://zoravin.example', 'http://127.0.0.1:8081', 'http://127.0.0.1']);
    expect(skinAssetOrigins('http://127.0.0.1:5173')[0]).toBe('http://127.0.0.1:8081');
    const seen: string[] = [];
    const fake = vi.fn(async (url: string) => {
      seen.push(url);
      if (url.startsWith('http://127.0.0.1:8081')) throw new TypeError('Failed to fetch');
      if (url.startsWith('https://zoravin.example')) return new Response('no', { status: 404 });
      return new Response(new Uint8Array([7]));
    }) as unknown as typeof fetch;
    expect(new Uint8Array(await fetchSkinAsset('/skins3d/a.png', fake))).toEqual(new Uint8Array([7]));
    expect(seen).toEqual([
      'http://127.0.0.1:8081/skins3d/a.png?v=2',
      'https://zoravin.example/skins3d/a.png?v=2',
      'http://127.0.0.1/skins3d/a.png?v=2'
    ]);
    seen.length = 0;
    await fetchSkinAsset('/skins3d/b.png', fake);
    expect(seen).toEqual(['http://127.0.0.1/skins3d/b.png?v=2']);
  });

  it('throws the last failure when every origin fails', async () => {
    const fake = (async (url: string) => new Response('', { status: url.includes('127.0.0.1/') ? 503 : 404 })) as unknown as typeof fetch;
    await expect(fetchSkinAsset('/x.psk', fake)).rejects.toThrow('HTTP 503 for http://127.0.0.1/x.psk?v=2');
  });
});

describe('SkinAnswerOrder', () => {
  // A fetch the test answers when it chooses.
  function pending<T>() {
    let answer!: (value: T) => void;
    const promise = new Promise<T>((resolve) => (answer = resolve));
    return { promise, answer };
  }
  const idle = { remainingSec: 0 };
  const cooling = { remainingSec: 1800 };

  it('drops a slow refresh that answers after an apply returned its cooldown', async () => {
    const order = new SkinAnswerOrder();
    const slow = pending<typeof idle>();
    const sent = pending<typeof cooling>();
    const refreshed = order.refresh(() => slow.promise);
    const applied = order.apply(() => sent.promise);
    sent.answer(cooling);
    expect(await applied).toBe(cooling);
    slow.answer(idle);
    expect(await refreshed).toBeNull();
    // the next refresh is sent after the apply and lands
    expect(await order.refresh(async () => cooling)).toEqual({ answer: cooling });
  });

  it('keeps a refresh that answers before the apply does', async () => {
    const order = new SkinAnswerOrder();
    const sent = pending<typeof cooling>();
    const refreshed = order.refresh(async () => idle);
    const applied = order.apply(() => sent.promise);
    expect(await refreshed).toEqual({ answer: idle });
    sent.answer(cooling);
    expect(await applied).toBe(cooling);
  });

  it('drops an older refresh answering after a newer one, in either order', async () => {
    for (const newerFirst of [true, false]) {
      const order = new SkinAnswerOrder();
      const older = pending<string>();
      const newer = pending<string>();
      const first = order.refresh(() => older.promise);
      const second = order.refresh(() => newer.promise);
      if (newerFirst) newer.answer('new');
      older.answer('old');
      if (!newerFirst) newer.answer('new');
      expect(await first).toBeNull();
      expect(await second).toEqual({ answer: 'new' });
    }
  });
});
