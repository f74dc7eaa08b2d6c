import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import type { BufferGeometry, Mesh, MeshStandardMaterial } from 'three';
import { PskLoader } from './pskLoader';
import { chunk, joinChunks, pskChunks, writePsk, type PskDescription } from '../../tools/psk/write.mjs';

// Two triangles in the file's ground plane (z up), one per material, and an unused third material.
function tile(): PskDescription {
  return {
    points: [
      [0, 0, 0],
      [1, 0, 0],
      [0, 1, 0],
      [1, 1, 0]
    ],
    wedges: [
      [0, 0, 0],
      [1, 1, 0],
      [2, 0, 1],
      [3, 1, 1]
    ],
    faces: [
      [0, 1, 2, 2],
      [1, 3, 2, 0]
    ],
    materials: ['Body_Mat', 'Unused', 'Eye_Mat']
  };
}

function parse(bytes: Uint8Array) {
  const group = new PskLoader().parse(bytes);
  const mesh = group.children[0] as Mesh<BufferGeometry, MeshStandardMaterial[]>;
  const g = mesh.geometry;
  const attr = (name: string) => Array.from(g.getAttribute(name).array as Float32Array);
  return { group, mesh, g, position: attr('position'), normal: attr('normal'), uv: attr('uv') };
}

/** The file with its chunk list changed before joining. */
function edited(desc: PskDescription, edit: (chunks: ReturnType<typeof pskChunks>) => void): Uint8Array {
  const chunks = pskChunks(desc);
  edit(chunks);
  return joinChunks(chunks);
}

const byId = (chunks: ReturnType<typeof pskChunks>, id: string) => chunks.findIndex((c) => c.id === id);
const replace = (id: string, next: ReturnType<typeof chunk>) => (chunks: ReturnType<typeof pskChunks>) => {
  chunks[byId(chunks, id)] = next;
};

describe('PskLoader failures', () => {
  const good = writePsk(tile());
  const header = (id: string, recordSize: number, count: number) => joinChunks([{ id, recordSize, count, body: new Uint8Array(0) }]);
  const cases: [string, Uint8Array, string][] = [
    ['an empty file', new Uint8Array(0), 'missing ActorX header'],
    ['a first chunk that is not the header', edited(tile(), (c) => c.shift()), 'missing ActorX header'],
    ['a first chunk cut short', good.subarray(0, 31), 'truncated chunk header'],
    ['a first chunk with a negative count', header('PNTS0000', 12, -1), 'invalid PNTS0000 length'],
    ['a first chunk running past the end', header('PNTS0000', 12, 1), 'invalid PNTS0000 length'],
    ['records of size 0', edited(tile(), (c) => c.push({ id: 'JUNK', recordSize: 0, count: 3, body: new Uint8Array(0) })), 'invalid JUNK length'],
    ['a negative record size', edited(tile(), (c) => c.push({ id: 'JUNK', recordSize: -4, count: 0, body: new Uint8Array(0) })), 'invalid JUNK length'],
    ['a file cut inside the faces', good.subarray(0, good.length - 3 * 88 - 32 - 1), 'invalid FACE0000 length'],
    ['two material chunks', edited(tile(), (c) => c.push(c[byId(c, 'MATT0000')])), 'duplicate MATT0000 chunk'],
    ['a trailing header cut short', new Uint8Array([...good, ...new Uint8Array(31)]), 'truncated chunk header'],
    ['no points', edited(tile(), (c) => c.splice(byId(c, 'PNTS0000'), 1)), 'missing or unsupported PNTS0000'],
    ['points of 16 bytes', edited(tile(), replace('PNTS0000', chunk('PNTS0000', 16, 4))), 'missing or unsupported PNTS0000'],
    ['no wedge records', edited(tile(), replace('VTXW0000', chunk('VTXW0000', 16, 0))), 'missing or unsupported VTXW0000'],
    ['no faces', edited(tile(), (c) => c.splice(byId(c, 'FACE0000'), 1)), 'missing or unsupported FACE0000'],
    ['FACE3200 with 12-byte records', edited(tile(), (c) => c.push({ ...c[byId(c, 'FACE0000')], id: 'FACE3200' })), 'missing or unsupported FACE3200'],
    ['materials of 64 bytes', edited(tile(), replace('MATT0000', chunk('MATT0000', 64, 3))), 'missing or unsupported MATT0000'],
    ['one normal too few', writePsk({ ...tile(), normals: [[0, 0, 1], [0, 0, 1], [0, 0, 1]] }), 'invalid normal count'],
    ['normals of 16 bytes', edited(tile(), (c) => c.push(chunk('VTXNORMS', 16, 4))), 'invalid normal count'],
    ['a NaN point', writePsk({ ...tile(), points: [[0, 0, 0], [1, NaN, 0], [0, 1, 0], [1, 1, 0]] }), 'non-finite vector'],
    ['an infinite normal', writePsk({ ...tile(), normals: [[0, 0, 1], [0, 0, 1], [0, 0, Infinity], [0, 0, 1]] }), 'non-finite vector'],
    ['a wedge past the points', writePsk({ ...tile(), wedges: [[0, 0, 0], [1, 1, 0], [2, 0, 1], [4, 1, 1]] }), 'wedge point index out of bounds'],
    ['a NaN u', writePsk({ ...tile(), wedges: [[0, 0, 0], [1, NaN, 0], [2, 0, 1], [3, 1, 1]] }), 'non-finite UV'],
    ['a face past the wedges', writePsk({ ...tile(), faces: [[0, 1, 4, 0]] }), 'face wedge index out of bounds'],
    ['a face past the materials', writePsk({ ...tile(), faces: [[0, 1, 2, 3]] }), 'face material index out of bounds']
  ];
  it.each(cases)('%s fails', (_name, bytes, reason) => {
    expect(() => new PskLoader().parse(bytes)).toThrow(new Error(`Invalid PSK: ${reason}`));
  });
});

describe('PskLoader meshes', () => {
  it('builds one non-indexed mesh with swapped axes, uv as stored and groups by material', () => {
    const desc = tile();
    desc.points = [[1, 2, 3], [2, 2, 3], [1, 3, 3], [2, 3, 3]];
    const { group, mesh, g, position, uv } = parse(writePsk(desc));
    expect(group.children).toHaveLength(1);
    expect(g.index).toBeNull();
    expect(g.getAttribute('position').count).toBe(6);
    // material 0's face first although it comes second in the file
    expect(position.slice(0, 9)).toEqual([2, 3, -2, 2, 3, -3, 1, 3, -3]);
    expect(position.slice(9, 12)).toEqual([1, 3, -2]);
    expect(uv.slice(0, 6)).toEqual([1, 0, 1, 1, 0, 1]);
    expect(g.groups).toEqual([
      { start: 0, count: 3, materialIndex: 0 },
      { start: 3, count: 3, materialIndex: 2 }
    ]);
    expect(mesh.material.map((m) => [m.type, m.name])).toEqual([
      ['MeshStandardMaterial', 'Body_Mat'],
      ['MeshStandardMaterial', 'Unused'],
      ['MeshStandardMaterial', 'Eye_Mat']
    ]);
    expect(g.boundingBox?.min.toArray()).toEqual([1, 3, -3]);
    expect(g.boundingSphere?.radius).toBeGreaterThan(0);
  });

  it('reads wedge point indices as 16 bits up to 65,536 points and as 32 bits above', () => {
    for (const [points, index, expectX] of [
      [65536, 0x1ffff, 65535],
      [65537, 65536, 65536]
    ]) {
      const desc: PskDescription = {
        points: Float32Array.from({ length: points * 3 }, (_, i) => (i % 3 === 0 ? i / 3 : 0)),
        wedges: [index, 0, 0, 1, 0, 0, 2, 0, 0],
        faces: [0, 1, 2, 0],
        materials: ['m'],
        wideWedges: true
      };
      expect(parse(writePsk(desc)).position[0]).toBe(expectX);
    }
  });

  it('takes FACE3200 over FACE0000 and skips unknown chunks', () => {
    const chunks = pskChunks({ ...tile(), face32: true, faces: [[0, 1, 2, 0]] });
    const old = pskChunks({ ...tile(), faces: [[9, 9, 9, 9]] }).find((c) => c.id === 'FACE0000')!;
    chunks.splice(2, 0, chunk('REFSKELT', 120, 2), old);
    chunks.push(chunk('RAWWEIGHTS', 12, 5));
    const { g } = parse(joinChunks(chunks));
    expect(g.groups).toEqual([{ start: 0, count: 3, materialIndex: 0 }]);
  });

  it('makes area-weighted unit normals without file normals and never flips', () => {
    // point 0 is shared by a large face facing +z (file) and a small one facing -y (file)
    const desc: PskDescription = {
      points: [[0, 0, 0], [4, 0, 0], [0, 4, 0], [0, 0, 1]],
      wedges: [[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0]],
      faces: [[0, 1, 2, 0], [0, 3, 1, 0]],
      materials: ['m']
    };
    const { position, normal } = parse(writePsk(desc));
    // face 1: cross (4,0,0)x(0,4,0) = (0,0,16) file → (0,16,0); face 2: (0,0,1)x(4,0,0) = (0,4,0) → (0,0,-4)
    const len = Math.hypot(16, 4);
    [0, 16 / len, -4 / len].forEach((v, i) => expect(normal[i]).toBeCloseTo(v, 6));
    expect(normal.slice(6, 9)).toEqual([0, 1, 0]);
    expect(position.slice(0, 9)).toEqual([0, 0, -0, 4, 0, -0, 0, 0, -4]);
  });

  it('flips every face when the file normals mostly point against them', () => {
    const against = { ...tile(), normals: [[0, 0, -1], [0, 0, -1], [0, 0, -1], [0, 0, -1]] };
    const along = { ...tile(), normals: [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]] };
    const flipped = parse(writePsk(against));
    const kept = parse(writePsk(along));
    // corners 0, 2, 1 instead of 0, 1, 2
    expect(flipped.position.slice(0, 9)).toEqual([...kept.position.slice(0, 3), ...kept.position.slice(6, 9), ...kept.position.slice(3, 6)]);
    expect(flipped.normal.slice(0, 3)).toEqual([0, -1, -0]);
    expect(kept.normal.slice(0, 3)).toEqual([0, 1, -0]);
  });

  it('points the normal of a degenerate or zero-normal point up instead of NaN', () => {
    const desc: PskDescription = {
      points: [[0, 0, 0], [1, 0, 0], [0, 1, 0], [2, 0, 0], [3, 0, 0], [4, 0, 0]],
      wedges: [[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0], [4, 0, 0], [5, 0, 0]],
      faces: [[0, 1, 2, 0], [3, 4, 5, 0]],
      materials: ['m']
    };
    const plain = parse(writePsk(desc));
    expect(plain.normal.slice(9, 18)).toEqual([0, 1, 0, 0, 1, 0, 0, 1, 0]);
    expect(Number.isFinite(plain.g.boundingSphere!.radius)).toBe(true);
    const zero = parse(writePsk({ ...desc, normals: [[0, 0, 1], [0, 0, 0], [0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]] }));
    expect(zero.normal.slice(3, 6)).toEqual([0, 1, 0]);
  });

  it('parses a mutated file into finite, in-range arrays or fails with its reason', () => {
    const base = writePsk({
      ...tile(),
      normals: [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]],
      extraChunks: [chunk('REFSKELT', 8, 2)]
    });
    const mutation = fc.oneof(
      fc.record({ kind: fc.constant('byte' as const), at: fc.nat(base.length - 1), value: fc.integer({ min: 0, max: 255 }) }),
      fc.record({ kind: fc.constant('int' as const), at: fc.nat(base.length - 4), value: fc.integer() }),
      fc.record({ kind: fc.constant('float' as const), at: fc.nat(base.length - 4), value: fc.double() }),
      fc.record({ kind: fc.constant('cut' as const), at: fc.nat(base.length), value: fc.constant(0) })
    );
    fc.assert(
      fc.property(fc.array(mutation, { minLength: 1, maxLength: 6 }), (mutations) => {
        let bytes = base.slice();
        for (const m of mutations) {
          const view = new DataView(bytes.buffer);
          if (m.kind === 'byte') bytes[m.at] = m.value;
          else if (m.kind === 'int' && m.at + 4 <= bytes.length) view.setInt32(m.at, m.value, true);
          else if (m.kind === 'float' && m.at + 4 <= bytes.length) view.setFloat32(m.at, m.value, true);
          else if (m.kind === 'cut') bytes = bytes.slice(0, Math.min(m.at, bytes.length));
        }
        let result;
        try {
          result = parse(bytes);
        } catch (error) {
          expect(error).toBeInstanceOf(Error);
          expect((error as Error).message).toMatch(/^Invalid PSK: [a-z]/);
          return;
        }
        const { g, mesh, position, normal, uv } = result;
        const vertices = g.getAttribute('position').count;
        expect(position.every(Number.isFinite) && uv.every(Number.isFinite)).toBe(true);
        for (let i = 0; i < normal.length; i += 3) {
          expect(Math.abs(Math.hypot(normal[i], normal[i + 1], normal[i + 2]) - 1)).toBeLessThan(1e-5);
        }
        expect(normal.length).toBe(vertices * 3);
        expect(uv.length).toBe(vertices * 2);
        for (const group of g.groups) {
          expect(group.start + group.count).toBeLessThanOrEqual(vertices);
          expect(group.materialIndex).toBeLessThan(mesh.material.length);
        }
      }),
      { seed: 6104, numRuns: 2000 }
    );
  });
});
