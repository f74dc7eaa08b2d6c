// Picture encoders for placeholder art, in plain Node: PNG (zlib) and lossless WebP (VP8L).
// Pixels are a Uint32Array of 0xAARRGGBB values, row by row.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A truecolour PNG with alpha (8 bits per channel). */
export function encodePng(width, height, pixels) {
  const raw = Buffer.alloc(height * (1 + width * 4));
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0; // filter: none
    for (let x = 0; x < width; x++) {
      const p = pixels[y * width + x];
      raw[o++] = (p >>> 16) & 0xff;
      raw[o++] = (p >>> 8) & 0xff;
      raw[o++] = p & 0xff;
      raw[o++] = p >>> 24;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(raw, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0))
  ]);
}

class BitWriter {
  constructor() {
    this.bytes = Buffer.alloc(1 << 16);
    this.length = 0;
    this.acc = 0;
    this.count = 0;
  }
  /** Writes the low n bits of value, least significant first (n <= 24). */
  put(value, n) {
    this.acc |= (value & ((1 << n) - 1)) << this.count;
    this.count += n;
    while (this.count >= 8) {
      if (this.length === this.bytes.length) {
        const grown = Buffer.alloc(this.bytes.length * 2);
        this.bytes.copy(grown);
        this.bytes = grown;
      }
      this.bytes[this.length++] = this.acc & 0xff;
      this.acc >>>= 8;
      this.count -= 8;
    }
  }
  finish() {
    if (this.count > 0) this.put(0, 8 - this.count);
    return this.bytes.subarray(0, this.length);
  }
}

/** Prefix coding of lengths and distances: {prefix, bits, extra}. */
export function prefixEncode(value) {
  const d = value - 1;
  if (d < 4) return { prefix: d, bits: 0, extra: 0 };
  const h = 31 - Math.clz32(d);
  const second = (d >>> (h - 1)) & 1;
  const bits = h - 1;
  return { prefix: 2 * h + second, bits, extra: d & ((1 << bits) - 1) };
}

// A complete code over the used symbols (balanced, not frequency-optimal: placeholders are
// mostly long runs, so the token count is small anyway). Returns lengths, or null for <= 1 symbol.
function balancedLengths(alphabetSize, used) {
  const symbols = [...used].sort((a, b) => a - b);
  if (symbols.length <= 1) return null;
  const k = Math.ceil(Math.log2(symbols.length));
  const shorter = (1 << k) - symbols.length;
  const lengths = new Uint8Array(alphabetSize);
  symbols.forEach((s, i) => (lengths[s] = i < shorter ? k - 1 : k));
  return lengths;
}

// Canonical codes (as in deflate), bit-reversed so they can be written least significant first.
function canonicalCodes(lengths) {
  const maxLen = Math.max(...lengths);
  const count = new Uint32Array(maxLen + 1);
  for (const l of lengths) if (l) count[l]++;
  const next = new Uint32Array(maxLen + 2);
  let code = 0;
  for (let len = 1; len <= maxLen; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const codes = new Uint32Array(lengths.length);
  lengths.forEach((l, s) => {
    if (!l) return;
    let c = next[l]++;
    let r = 0;
    for (let i = 0; i < l; i++) {
      r = (r << 1) | (c & 1);
      c >>>= 1;
    }
    codes[s] = r;
  });
  return codes;
}

const CODE_LENGTH_ORDER = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15];

// Writes one prefix code and returns a function that writes a symbol with it.
function writePrefixCode(w, alphabetSize, used) {
  const lengths = balancedLengths(alphabetSize, used);
  if (lengths === null) {
    const symbol = used.size ? [...used][0] : 0;
    w.put(1, 1); // simple code
    w.put(0, 1); // one symbol, which then costs no bits
    w.put(1, 1); // written with 8 bits
    w.put(symbol, 8);
    return () => {};
  }
  w.put(0, 1); // normal code
  w.put(19 - 4, 4);
  // The code-length code: the literal lengths 0..15 with 4 bits each, no repeat codes.
  for (const s of CODE_LENGTH_ORDER) w.put(s <= 15 ? 4 : 0, 3);
  w.put(0, 1); // lengths for the whole alphabet follow
  const lengthCodes = canonicalCodes(Array.from({ length: 19 }, (_, s) => (s <= 15 ? 4 : 0)));
  for (const l of lengths) w.put(lengthCodes[l], 4);
  const codes = canonicalCodes(lengths);
  return (symbol) => w.put(codes[symbol], lengths[symbol]);
}

const MAX_COPY = 4096;

/**
 * A lossless WebP (VP8L) picture; runs of equal pixels become back-references. With an ICC
 * profile the picture uses the extended layout and carries the profile.
 */
export function encodeWebp(width, height, pixels, { iccProfile = null } = {}) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) throw new Error('webp: bad size');
  // Tokens: literal pixel (kind 0) or copy (kind 1: length, distance code 1 = above, 2 = left).
  const kinds = [];
  const values = [];
  const used = [new Set(), new Set(), new Set(), new Set(), new Set()];
  const n = width * height;
  let i = 0;
  while (i < n) {
    let left = 0;
    if (i >= 1) while (left < MAX_COPY && i + left < n && pixels[i + left] === pixels[i + left - 1]) left++;
    let above = 0;
    if (i >= width) while (above < MAX_COPY && i + above < n && pixels[i + above] === pixels[i + above - width]) above++;
    const length = Math.max(left, above);
    if (length >= 2) {
      const code = above >= left ? 1 : 2;
      kinds.push(1);
      values.push(length * 4 + code);
      used[0].add(256 + prefixEncode(length).prefix);
      used[4].add(prefixEncode(code).prefix);
      i += length;
    } else {
      const p = pixels[i];
      kinds.push(0);
      values.push(p);
      used[0].add((p >>> 8) & 0xff);
      used[1].add((p >>> 16) & 0xff);
      used[2].add(p & 0xff);
      used[3].add(p >>> 24);
      i++;
    }
  }
  let hasAlpha = false;
  for (let j = 0; j < n && !hasAlpha; j++) hasAlpha = pixels[j] >>> 24 !== 0xff;

  const w = new BitWriter();
  w.put(0x2f, 8);
  w.put(width - 1, 14);
  w.put(height - 1, 14);
  w.put(hasAlpha ? 1 : 0, 1);
  w.put(0, 3); // version
  w.put(0, 1); // no transforms
  w.put(0, 1); // no colour cache
  w.put(0, 1); // one prefix-code group
  const green = writePrefixCode(w, 256 + 24, used[0]);
  const red = writePrefixCode(w, 256, used[1]);
  const blue = writePrefixCode(w, 256, used[2]);
  const alpha = writePrefixCode(w, 256, used[3]);
  const distance = writePrefixCode(w, 40, used[4]);
  for (let t = 0; t < kinds.length; t++) {
    const v = values[t];
    if (kinds[t] === 0) {
      green((v >>> 8) & 0xff);
      red((v >>> 16) & 0xff);
      blue(v & 0xff);
      alpha(v >>> 24);
    } else {
      const len = prefixEncode(Math.floor(v / 4));
      green(256 + len.prefix);
      w.put(len.extra, len.bits);
      const dist = prefixEncode(v % 4);
      distance(dist.prefix);
      w.put(dist.extra, dist.bits);
    }
  }
  const image = riffChunk('VP8L', w.finish());
  if (!iccProfile) return riff([image]);
  // Extended layout: the VP8X header announces the profile (and alpha) before the image.
  const vp8x = Buffer.alloc(10);
  vp8x[0] = 0x20 | (hasAlpha ? 0x10 : 0);
  vp8x.writeUIntLE(width - 1, 4, 3);
  vp8x.writeUIntLE(height - 1, 7, 3);
  return riff([riffChunk('VP8X', vp8x), riffChunk('ICCP', iccProfile), image]);
}

function riffChunk(type, data) {
  const head = Buffer.alloc(8);
  head.write(type, 0, 'latin1');
  head.writeUInt32LE(data.length, 4);
  return Buffer.concat([head, data, Buffer.alloc(data.length % 2)]);
}

function riff(chunks) {
  const head = Buffer.alloc(12);
  const body = Buffer.concat(chunks);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE(4 + body.length, 4);
  head.write('WEBP', 8, 'latin1');
  return Buffer.concat([head, body]);
}
