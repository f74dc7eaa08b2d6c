import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SKIN_PALETTE, base64UrlEncode } from './skinData';
import { decodeSkinCode, encodeSkinCode, importPreviewSkinKey } from './skinCodec';

const PALETTE = { ...DEFAULT_SKIN_PALETTE };
const SKIN = { species: 'Tyrannosaurus', female: true, pattern: 3, palette: PALETTE };
const NORMALISED = { species: 'Tyrannosaurus', female: true, pattern: 3, variation: 0, palette: PALETTE };

// Sealed once with the default passphrase and the IV 01 02 … 0c, outside this module.
const KNOWN_CODE =
  'ZVDEV-AQIDBAUGBwgJCgsMv4hiWafIHSR-iguzgrHkBFF8nrG2Rg65aMXZ__qaVzzCOCi0NAuxA9lUpyS7uiNhGDOERWAPGXq6B55ECKKiNOQYjMCQNGDs22NOk1h82hiJGWdxcf4OG2UNN7Sw_Z5LXhaxmBd0MMYUaa1msR3VpQxf7-vqkBO8pw1URvj6gmPpvWvhLNg4p8L50afpcHyj5i-bf4o8LZiPZXFz039i8Ok1mphKnZP19yJ-j_K1eSBtP5mqTJ1lxhHWn536_BhRVl0b6CNwsXYQAazTpz8BT8skjWxMbNFeXpKZkwTG-bOi0XuKxl7ka5hjx8w2COUaZhothplqQB9c5EgO1SJUgjzQdRog5hqzvHAHM2VAhfmpCq0gHVk68IeXZKc';

async function seal(value: unknown, text = JSON.stringify(value)): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode(text);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, await importPreviewSkinKey(), plain));
  return 'ZVDEV-' + base64UrlEncode(new Uint8Array([...iv, ...sealed]));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the browser form', () => {
  it('matches a code sealed with the shared passphrase and key order', async () => {
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array: ArrayBufferView) => {
      (array as Uint8Array).set(Uint8Array.from({ length: 12 }, (_, i) => i + 1));
      return array;
    });
    expect(await encodeSkinCode(SKIN)).toBe(KNOWN_CODE);
  });

  it('keeps a key that is usable but not exportable', async () => {
    const key = await importPreviewSkinKey();
    expect(key.extractable).toBe(false);
    expect([...key.usages].sort()).toEqual(['decrypt', 'encrypt']);
  });

  it('round-trips to the normalised payload, whatever surrounds the code', async () => {
    const code = await encodeSkinCode({ ...SKIN, palette: { ...PALETTE, body: ' #ABC ', eyes: 'nope' }, extra: 1 } as never);
    expect(code).toMatch(/^ZVDEV-[A-Za-z0-9_-]+$/);
    const expected = { ...NORMALISED, palette: { ...PALETTE, body: '#aabbcc', eyes: '#897559' } };
    expect(await decodeSkinCode(code)).toEqual(expected);
    expect(await decodeSkinCode(`  my skin: ${code} — enjoy \n`)).toEqual(expected);
    expect(await encodeSkinCode(SKIN)).not.toBe(await encodeSkinCode(SKIN));
  });

  it.each([
    [15.6, 15],
    [-2, 0],
    [7.4, 7],
    ['x', 0]
  ])('sends pattern %j as %j, and variation 0 when there is none', async (pattern, expected) => {
    const decoded = await decodeSkinCode(await encodeSkinCode({ ...SKIN, pattern, female: 1 }));
    expect(decoded).toMatchObject({ pattern: expected, variation: 0, female: true });
    expect(await decodeSkinCode(await encodeSkinCode({ ...SKIN, variation: 9.2 }))).toMatchObject({ variation: 7 });
  });

  it('refuses short, tampered and shell-form texts', async () => {
    const code = await encodeSkinCode(SKIN);
    const body = code.slice('ZVDEV-'.length);
    const middle = Math.floor(body.length / 2);
    const changed = body.slice(0, middle) + (body[middle] === 'A' ? 'B' : 'A') + body.slice(middle + 1);
    for (const text of ['', '   ', `ZVDEV-${'A'.repeat(29)}`, `ZVDEV-${'A'.repeat(32)}`, `ZVDEV-${changed}`, 'ZV1-' + body, 'hello']) {
      expect(await decodeSkinCode(text)).toBeNull();
    }
  });

  it('reads a forged code like any outside input', async () => {
    const forged = await seal({
      species: 'Tyrannosaurus',
      female: 'yes',
      pattern: 99,
      variation: -4.7,
      palette: { body: 'url(javascript:alert(1))', markings: '#ABC', hack: '#000000' },
      admin: true
    });
    expect(await decodeSkinCode(forged)).toEqual({
      species: 'Tyrannosaurus',
      female: true,
      pattern: 15,
      variation: 0,
      palette: { ...Object.fromEntries(Object.keys(PALETTE).map((k) => [k, '#897559'])), markings: '#aabbcc' }
    });
    for (const value of [
      { species: 7, palette: PALETTE },
      { species: 'Tyrannosaurus' },
      { species: '', palette: PALETTE },
      { species: 'Tyrannosaurus', palette: 'red' },
      [1, 2]
    ]) {
      expect(await decodeSkinCode(await seal(value))).toBeNull();
    }
    expect(await decodeSkinCode(await seal(null, '{"species": "Troodon", "palette": {'))).toBeNull();
  });
});

describe('inside the shell', () => {
  function shell(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>) {
    const spy = vi.fn(invoke);
    vi.stubGlobal('window', { __ZORAVIN__: { invoke: spy } });
    return spy;
  }

  it('encodes through the native command with the normalised payload', async () => {
    const invoke = shell(async () => 'ZV1-abc');
    expect(await encodeSkinCode({ ...SKIN, pattern: 15.6, palette: { ...PALETTE, body: 'ABC' } })).toBe('ZV1-abc');
    expect(invoke).toHaveBeenCalledWith('encode_skin_code', {
      payload: { ...NORMALISED, pattern: 15, palette: { ...PALETTE, body: '#aabbcc' } }
    });
  });

  it('rejects with the native error text', async () => {
    shell(async () => {
      throw 'ชื่อสายพันธุ์ในโค้ดสกินไม่ถูกต้อง';
    });
    await expect(encodeSkinCode({ ...SKIN, species: 'T-rex' })).rejects.toBe('ชื่อสายพันธุ์ในโค้ดสกินไม่ถูกต้อง');
  });

  it('decodes through the native command and returns its answer', async () => {
    const answer = { ...NORMALISED };
    const invoke = shell(async () => answer);
    expect(await decodeSkinCode('  see ZV1-abcdef  ')).toBe(answer);
    expect(invoke).toHaveBeenCalledWith('decode_skin_code', { code: 'see ZV1-abcdef' });
  });

  it('gives null for preview codes without a call, failures and answers without a palette', async () => {
    const browserCode = await encodeSkinCode(SKIN);
    let invoke = shell(async () => NORMALISED);
    expect(await decodeSkinCode(browserCode)).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
    for (const answer of [null, 'ZV1-', { species: 'Tyrannosaurus' }, [PALETTE]]) {
      invoke = shell(async () => answer);
      expect(await decodeSkinCode('ZV1-abc')).toBeNull();
    }
    shell(async () => {
      throw 'โค้ดสกินไม่ถูกต้องหรือถูกแก้ไข กรุณาคัดลอกโค้ดใหม่อีกครั้ง';
    });
    expect(await decodeSkinCode('ZV1-abc')).toBeNull();
  });
});
