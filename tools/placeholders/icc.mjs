// A small ICC (version 2) display profile for sRGB, embedded in pictures that must carry a
// colour profile: D50 primaries of sRGB, its white point and its tone curve as a table.

const s15Fixed16 = (v) => Math.round(v * 65536);

function xyzTag(x, y, z) {
  const b = Buffer.alloc(20);
  b.write('XYZ ', 0, 'latin1');
  b.writeInt32BE(s15Fixed16(x), 8);
  b.writeInt32BE(s15Fixed16(y), 12);
  b.writeInt32BE(s15Fixed16(z), 16);
  return b;
}

function textDescriptionTag(text) {
  // ASCII part, then empty Unicode and ScriptCode parts.
  const b = Buffer.alloc(12 + text.length + 1 + 8 + 3 + 67);
  b.write('desc', 0, 'latin1');
  b.writeUInt32BE(text.length + 1, 8);
  b.write(text, 12, 'latin1');
  return b;
}

function textTag(text) {
  const b = Buffer.alloc(8 + text.length + 1);
  b.write('text', 0, 'latin1');
  b.write(text, 8, 'latin1');
  return b;
}

/** The sRGB transfer curve sampled at `points` evenly spaced inputs. */
function srgbCurveTag(points = 256) {
  const b = Buffer.alloc(12 + 2 * points);
  b.write('curv', 0, 'latin1');
  b.writeUInt32BE(points, 8);
  for (let i = 0; i < points; i++) {
    const c = i / (points - 1);
    const linear = c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    b.writeUInt16BE(Math.round(linear * 65535), 12 + 2 * i);
  }
  return b;
}

const pad4 = (n) => (n + 3) & ~3;

/** The profile's bytes. */
export function srgbIccProfile() {
  const curve = srgbCurveTag();
  const tags = [
    ['desc', textDescriptionTag('sRGB')],
    ['cprt', textTag('No copyright, use freely')],
    ['wtpt', xyzTag(0.9642, 1.0, 0.8249)],
    ['rXYZ', xyzTag(0.4361, 0.2225, 0.0139)],
    ['gXYZ', xyzTag(0.3851, 0.7169, 0.0971)],
    ['bXYZ', xyzTag(0.1431, 0.0606, 0.7141)],
    ['rTRC', curve],
    ['gTRC', curve],
    ['bTRC', curve]
  ];
  const tableSize = 4 + 12 * tags.length;
  let at = 128 + tableSize;
  const placed = new Map(); // shared data is stored once
  const entries = tags.map(([sig, data]) => {
    if (!placed.has(data)) {
      placed.set(data, at);
      at = pad4(at + data.length);
    }
    return { sig, offset: placed.get(data), size: data.length };
  });
  const profile = Buffer.alloc(at);
  profile.writeUInt32BE(at, 0);
  profile.writeUInt32BE(0x02100000, 8); // version 2.1
  profile.write('mntrRGB XYZ ', 12, 'latin1');
  [2026, 1, 1, 0, 0, 0].forEach((v, k) => profile.writeUInt16BE(v, 24 + 2 * k));
  profile.write('acsp', 36, 'latin1');
  profile.writeInt32BE(s15Fixed16(0.9642), 68); // PCS illuminant D50
  profile.writeInt32BE(s15Fixed16(1.0), 72);
  profile.writeInt32BE(s15Fixed16(0.8249), 76);
  profile.writeUInt32BE(tags.length, 128);
  entries.forEach((e, k) => {
    profile.write(e.sig, 132 + 12 * k, 'latin1');
    profile.writeUInt32BE(e.offset, 136 + 12 * k);
    profile.writeUInt32BE(e.size, 140 + 12 * k);
  });
  for (const [data, offset] of placed) data.copy(profile, offset);
  return profile;
}
