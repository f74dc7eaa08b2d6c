import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { crc32, encodePng, encodeWebp, prefixEncode } from './encode.mjs';
import { PLACEHOLDERS, SPECIES, generatePlaceholders } from './generate.mjs';
import { srgbIccProfile } from './icc.mjs';

const pixels = Uint32Array.from([0xffff0000, 0x8000ff00, 0x000000ff, 0xffffffff, 0xff123456, 0x00000000]);

function pngChunks(png) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    expect(png.readUInt32BE(at + 8 + length)).toBe(crc32(png.subarray(at + 4, at + 8 + length)));
    chunks.push({ type, data });
    at += 12 + length;
  }
  return chunks;
}

describe('PNG encoder', () => {
  it('writes valid chunks whose pixels read back unchanged', () => {
    const png = encodePng(3, 2, pixels);
    const chunks = pngChunks(png);
    expect(chunks.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
    expect([chunks[0].data.readUInt32BE(0), chunks[0].data.readUInt32BE(4), chunks[0].data[8], chunks[0].data[9]]).toEqual([3, 2, 8, 6]);
    const raw = inflateSync(chunks[1].data);
    const back = [];
    for (let y = 0; y < 2; y++) {
      expect(raw[y * 13]).toBe(0);
      for (let x = 0; x < 3; x++) {
        const [r, g, b, a] = raw.subarray(y * 13 + 1 + x * 4, y * 13 + 5 + x * 4);
        back.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0);
      }
    }
    expect(back).toEqual([...pixels]);
  });
});

describe('WebP encoder', () => {
  it.each([
    [1, 1, false],
    [720, 360, true],
    [16384, 1, false]
  ])('frames a %ix%i picture (alpha %s) as RIFF/VP8L with its size', (width, height, alpha) => {
    const img = new Uint32Array(width * height).fill(alpha ? 0x00000000 : 0xff0e0919);
    if (alpha) img.fill(0xff6b3fa0, 0, width * 10);
    const webp = encodeWebp(width, height, img);
    expect(webp.toString('latin1', 0, 4)).toBe('RIFF');
    expect(webp.readUInt32LE(4)).toBe(webp.length - 8);
    expect(webp.toString('latin1', 8, 16)).toBe('WEBPVP8L');
    expect(webp.length % 2).toBe(0);
    expect(webp[20]).toBe(0x2f);
    const bits = webp.readUInt32LE(21);
    expect([(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1, (bits >>> 28) & 1, bits >>> 29]).toEqual([width, height, alpha ? 1 : 0, 0]);
  });

  it('puts a colour profile in the extended layout, announcing it and the alpha', () => {
    const icc = srgbIccProfile();
    const img = new Uint32Array(720 * 360).fill(0x00000000).fill(0xff6b3fa0, 0, 720);
    const webp = encodeWebp(720, 360, img, { iccProfile: icc });
    expect(webp.readUInt32LE(4)).toBe(webp.length - 8);
    const chunks = [];
    for (let at = 12; at < webp.length; ) {
      const size = webp.readUInt32LE(at + 4);
      chunks.push({ type: webp.toString('latin1', at, at + 4), data: webp.subarray(at + 8, at + 8 + size) });
      at += 8 + size + (size % 2);
    }
    expect(chunks.map((c) => c.type)).toEqual(['VP8X', 'ICCP', 'VP8L']);
    const [vp8x, iccp, vp8l] = chunks.map((c) => c.data);
    expect([vp8x[0], vp8x.readUIntLE(4, 3) + 1, vp8x.readUIntLE(7, 3) + 1]).toEqual([0x30, 720, 360]);
    expect(iccp.equals(icc)).toBe(true);
    expect(vp8l[0]).toBe(0x2f);
  });

  it('keeps a large flat picture small through back-references', () => {
    expect(encodeWebp(4000, 4000, new Uint32Array(16e6).fill(0xff16324f)).length).toBeLessThan(16 * 1024);
  });

  it('rejects sizes the format cannot hold', () => {
    expect(() => encodeWebp(16385, 1, new Uint32Array(16385))).toThrow();
    expect(() => encodeWebp(0, 1, new Uint32Array(0))).toThrow();
  });

  it.each([
    [1, 0, 0, 0],
    [4, 3, 0, 0],
    [5, 4, 1, 0],
    [7, 5, 1, 0],
    [9, 6, 2, 0],
    [13, 7, 2, 0],
    [4096, 23, 10, 1023]
  ])('prefix-codes %i as prefix %i with %i extra bits of value %i', (value, prefix, bits, extra) => {
    expect(prefixEncode(value)).toEqual({ prefix, bits, extra });
  });
});

describe('sRGB profile', () => {
  it('is a well-formed display profile whose tags lie inside it', () => {
    const icc = srgbIccProfile();
    expect(icc.readUInt32BE(0)).toBe(icc.length);
    expect(icc.toString('latin1', 12, 24)).toBe('mntrRGB XYZ ');
    expect(icc.toString('latin1', 36, 40)).toBe('acsp');
    const count = icc.readUInt32BE(128);
    const tags = {};
    for (let k = 0; k < count; k++) {
      const at = 132 + 12 * k;
      const [offset, size] = [icc.readUInt32BE(at + 4), icc.readUInt32BE(at + 8)];
      expect(offset % 4).toBe(0);
      expect(offset + size).toBeLessThanOrEqual(icc.length);
      tags[icc.toString('latin1', at, at + 4)] = icc.toString('latin1', offset, offset + 4);
    }
    expect(tags).toEqual({
      desc: 'desc', cprt: 'text', wtpt: 'XYZ ', rXYZ: 'XYZ ', gXYZ: 'XYZ ', bXYZ: 'XYZ ', rTRC: 'curv', gTRC: 'curv', bTRC: 'curv'
    });
  });
});

describe('placeholder generator', () => {
  let dir;
  afterEach(() => dir && rmSync(dir, { recursive: true, force: true }));

  it('covers every shipped file with a fixed name', () => {
    const keys = Object.keys(PLACEHOLDERS);
    expect(SPECIES).toHaveLength(23);
    expect(keys.filter((k) => k.startsWith('dinos/'))).toHaveLength(23);
    expect(keys).toEqual(
      expect.arrayContaining([
        'favicon.png', 'login/island.png', 'login/official-logo.webp', 'dashboard/banner_trex.webp',
        'dashboard/banner_triceratops.webp', 'dashboard/landscape.webp', 'dashboard/steam-avatar.svg',
        'dinos/Tyrannosaurus.webp'
      ])
    );
    expect(keys).toHaveLength(7 + 23);
  });

  it('draws portraits at 720 × 360 with alpha and a colour profile', () => {
    const webp = PLACEHOLDERS['dinos/Troodon.webp']();
    expect(webp.toString('latin1', 12, 16)).toBe('VP8X');
    expect([webp[20], webp.readUIntLE(24, 3) + 1, webp.readUIntLE(27, 3) + 1]).toEqual([0x30, 720, 360]);
    expect(webp.toString('latin1', 30, 34)).toBe('ICCP');
  });

  it('writes only missing files, keeps real content and rewrites with force', () => {
    dir = mkdtempSync(join(tmpdir(), 'placeholders-'));
    const keys = ['favicon.png', 'dinos/Troodon.webp'];
    const real = join(dir, 'favicon.png');
    expect(generatePlaceholders(dir, { keys })).toEqual(keys);
    writeFileSync(real, 'real icon');
    expect(generatePlaceholders(dir, { keys })).toEqual([]);
    expect(readFileSync(real, 'utf8')).toBe('real icon');
    expect(generatePlaceholders(dir, { keys, force: true })).toEqual(keys);
    expect(readFileSync(real).subarray(1, 4).toString('latin1')).toBe('PNG');
    expect(() => generatePlaceholders(dir, { keys: ['map/unknown.webp'] })).toThrow();
  });
});
