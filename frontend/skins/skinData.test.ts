import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  DEFAULT_SKIN_PALETTE,
  SKIN_SWATCHES,
  SKIN_ZONES,
  base64UrlDecode,
  base64UrlEncode,
  hexToRgb,
  hslToHex,
  normalizeHexColor,
  normalizePalette,
  randomSkinPalette,
  rgbToHex,
  rgbToHsl
} from './skinData';

describe('colour texts', () => {
  it.each([
    [' #ABC ', '#aabbcc'],
    ['#AbC', '#aabbcc'],
    ['A1b2C3', '#a1b2c3'],
    ['\t#123456\n', '#123456'],
    ['##abc', '#897559'],
    ['12345', '#897559'],
    ['#ggg', '#897559'],
    ['#abcd', '#897559'],
    ['', '#897559'],
    [null, '#897559'],
    [42, '#897559']
  ])('normalizeHexColor(%j) is %s', (text, expected) => {
    expect(normalizeHexColor(text)).toBe(expected);
  });

  it('gives the fallback unchanged', () => {
    expect(normalizeHexColor('nope', 'whatever')).toBe('whatever');
    expect(hexToRgb('#fff')).toEqual([255, 255, 255]);
    expect(hexToRgb('junk')).toEqual([0x89, 0x75, 0x59]);
  });

  it.each([
    [[300, -5, 127.5], '#ff0080'],
    [[0, 0, 0], '#000000'],
    [[NaN, 0, 0], '#897559'],
    [[0, Infinity, 0], '#897559'],
    [[0, 0, undefined as unknown as number], '#897559']
  ])('rgbToHex(%j) is %s', (args, expected) => {
    expect(rgbToHex(...(args as [number, number, number]))).toBe(expected);
  });

  it.each([
    [[-30, 50, 50], hslToHex(330, 50, 50)],
    [[690, 50, 50], hslToHex(330, 50, 50)],
    [[120, 150, 50], hslToHex(120, 100, 50)],
    [[0, 0, 50], '#808080'],
    [[0, 100, 50], '#ff0000'],
    [[240, 100, 25], '#000080'],
    [[0, 0, 150], '#ffffff'],
    [[NaN, 50, 50], '#897559'],
    [[0, 50, -Infinity], '#897559']
  ])('hslToHex(%j) is %s', (args, expected) => {
    expect(hslToHex(...(args as [number, number, number]))).toBe(expected);
  });

  it('turns every swatch through HSL back into itself exactly', () => {
    for (const colour of SKIN_SWATCHES.flat()) {
      expect(hslToHex(...rgbToHsl(...hexToRgb(colour)))).toBe(colour);
    }
    expect(SKIN_SWATCHES.map((row) => row.length)).toEqual([10, 10, 10, 10, 10, 10]);
  });

  it('reads an outside palette zone by zone over the colours it replaces', () => {
    const base = { ...DEFAULT_SKIN_PALETTE };
    const read = normalizePalette({ body: ' #ABC', eyes: 'red', extra: '#000' }, base);
    expect(read).toEqual({ ...base, body: '#aabbcc' });
    expect(Object.keys(read)).toEqual(SKIN_ZONES.map((z) => z.key));
    expect(normalizePalette('not a palette')).toEqual(Object.fromEntries(SKIN_ZONES.map((z) => [z.key, '#897559'])));
  });
});

describe('base64url', () => {
  it('round-trips texts of every length modulo 4, padded or not', () => {
    for (let n = 0; n < 12; n++) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 97 + 251) & 0xff);
      const text = base64UrlEncode(bytes);
      expect(text).not.toMatch(/[+/=]/);
      expect(base64UrlDecode(text)).toEqual(bytes);
      expect(base64UrlDecode(text + '='.repeat((4 - (text.length % 4)) % 4))).toEqual(bytes);
    }
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
  });

  it.each(['abcde', 'a', 'ab c', 'ab.c', 'a=bc', 'abc==', 'ab\n', 'abcé'])('refuses %j', (text) => {
    expect(base64UrlDecode(text)).toBeNull();
  });
});

describe('randomSkinPalette', () => {
  // hue, saturation and lightness ranges each zone is drawn from (display's hue is checked apart)
  const near = (value: number, low: number, high: number) => value >= low - 1.5 && value <= high + 1.5;

  it('keeps every zone inside its ranges for any seed', () => {
    fc.assert(
      fc.property(fc.integer(), (seed) => {
        const rand = mulberry32(seed);
        const palette = randomSkinPalette(rand);
        expect(Object.keys(palette)).toEqual(SKIN_ZONES.map((z) => z.key));
        const [bh, bs, bl] = rgbToHsl(...hexToRgb(palette.body));
        expect(near(bs, 18, 61) && near(bl, 26, 53)).toBe(true);
        const [, ds, dl] = rgbToHsl(...hexToRgb(palette.display));
        expect(near(ds, 58, 87) && near(dl, 46, 61)).toBe(true);
        const [th, ts, tl] = rgbToHsl(...hexToRgb(palette.teeth));
        // pale colours lose hue precision in 8-bit channels
        expect(Math.abs(th - 38)).toBeLessThan(8);
        expect(near(ts, 22, 22)).toBe(true);
        expect(near(tl, 78, 89)).toBe(true);
        const [, , ml] = rgbToHsl(...hexToRgb(palette.mouth));
        expect(near(ml, 38, 49)).toBe(true);
        const [, , cl] = rgbToHsl(...hexToRgb(palette.claws));
        expect(near(cl, 24, 39)).toBe(true);
        const [, , ul] = rgbToHsl(...hexToRgb(palette.underbelly));
        expect(near(ul, Math.min(82, 26 + 28), 82)).toBe(true);
        const [, , kl] = rgbToHsl(...hexToRgb(palette.markings));
        expect(near(kl, 18, 18) || near(kl, 66, 66)).toBe(true);
        // body and detail share the base hue when the body is coloured enough to tell
        const [dh] = rgbToHsl(...hexToRgb(palette.detail));
        if (bs > 25 && bl > 30) expect(Math.min(Math.abs(bh - dh), 360 - Math.abs(bh - dh))).toBeLessThan(12);
        const [eh, es, el] = rgbToHsl(...hexToRgb(palette.eyes));
        expect(near(es, 75, 75) && near(el, 50, 50) && eh >= 0 && eh <= 360).toBe(true);
      }),
      { seed: 2126, numRuns: 300 }
    );
  });

  it('reaches both ends of the draws', () => {
    const low = randomSkinPalette(() => 0);
    const high = randomSkinPalette(() => 0.9999999);
    expect(low.body).toBe(hslToHex(0, 18, 26));
    expect(low.display).toBe(hslToHex(25, 58, 46));
    expect(high.body).toBe(hslToHex(359, 61, 53));
    expect(high.teeth).toBe(hslToHex(38, 22, 89));
    expect(high.markings).toBe(hslToHex(179, 65, 18));
    expect(randomSkinPalette(() => 1).body).toBe(hslToHex(359, 61, 53));
  });
});

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
