// Builds ActorX PSK files from a plain description, for tests, benchmarks and synthetic models.
// Chunks: a 32-byte header (id NUL-padded to 20 bytes, 4 unused bytes, record size, record
// count; little-endian) followed by the records.

/**
 * @typedef {object} PskChunk
 * @property {string} id
 * @property {number} recordSize
 * @property {number} count
 * @property {Uint8Array} body  recordSize × count bytes (may differ on purpose in broken files)
 */

/**
 * @typedef {object} PskDescription
 * @property {ArrayLike<number> | number[][]} points  [x, y, z] triples or a flat list
 * @property {ArrayLike<number> | number[][]} wedges  [point, u, v] triples or a flat list
 * @property {ArrayLike<number> | number[][]} faces  [wedge0, wedge1, wedge2, material] or a flat list
 * @property {string[]} materials  material names
 * @property {ArrayLike<number> | number[][]} [normals]  per-point [x, y, z] (chunk VTXNORMS)
 * @property {boolean} [face32]  faces as FACE3200 (32-bit wedge indices) instead of FACE0000
 * @property {boolean} [wideWedges]  32-bit wedge point indices (default: more than 65,536 points)
 * @property {PskChunk[]} [extraChunks]  appended after the mesh chunks
 */

/**
 * @param {ArrayLike<number> | number[][]} list
 * @param {number} width
 * @returns {ArrayLike<number>}
 */
function flat(list, width) {
  if (list.length > 0 && Array.isArray(list[0])) {
    const rows = /** @type {number[][]} */ (list);
    const out = new Float64Array(rows.length * width);
    rows.forEach((row, i) => {
      for (let k = 0; k < width; k++) out[i * width + k] = row[k] ?? 0;
    });
    return out;
  }
  return /** @type {ArrayLike<number>} */ (list);
}

/**
 * @param {string} id
 * @param {number} recordSize
 * @param {number} count
 * @param {(view: DataView, at: number, index: number) => void} [fill]
 * @returns {PskChunk}
 */
export function chunk(id, recordSize, count, fill) {
  const body = new Uint8Array(recordSize * count);
  if (fill) {
    const view = new DataView(body.buffer);
    for (let i = 0; i < count; i++) fill(view, i * recordSize, i);
  }
  return { id, recordSize, count, body };
}

/**
 * The file's bytes from chunks in order.
 * @param {PskChunk[]} chunks
 * @returns {Uint8Array}
 */
export function joinChunks(chunks) {
  const total = chunks.reduce((sum, c) => sum + 32 + c.body.length, 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const c of chunks) {
    for (let i = 0; i < Math.min(20, c.id.length); i++) out[at + i] = c.id.charCodeAt(i);
    view.setInt32(at + 24, c.recordSize, true);
    view.setInt32(at + 28, c.count, true);
    out.set(c.body, at + 32);
    at += 32 + c.body.length;
  }
  return out;
}

/**
 * The chunks of a described mesh: ACTRHEAD, PNTS0000, VTXW0000, FACE0000 or FACE3200,
 * MATT0000, then VTXNORMS when normals are given, then the extra chunks.
 * @param {PskDescription} desc
 * @returns {PskChunk[]}
 */
export function pskChunks(desc) {
  const points = flat(desc.points, 3);
  const wedges = flat(desc.wedges, 3);
  const faces = flat(desc.faces, 4);
  const pointCount = points.length / 3;
  const wideWedges = desc.wideWedges ?? pointCount > 65536;
  /** @param {ArrayLike<number>} list */
  const vectors = (list) =>
    /** @type {(view: DataView, at: number, i: number) => void} */
    ((view, at, i) => {
      view.setFloat32(at, list[i * 3], true);
      view.setFloat32(at + 4, list[i * 3 + 1], true);
      view.setFloat32(at + 8, list[i * 3 + 2], true);
    });
  const encoder = new TextEncoder();
  const chunks = [
    chunk('ACTRHEAD', 0, 0),
    chunk('PNTS0000', 12, pointCount, vectors(points)),
    chunk('VTXW0000', 16, wedges.length / 3, (view, at, i) => {
      if (wideWedges) view.setUint32(at, wedges[i * 3], true);
      else view.setUint16(at, wedges[i * 3], true);
      view.setFloat32(at + 4, wedges[i * 3 + 1], true);
      view.setFloat32(at + 8, wedges[i * 3 + 2], true);
    }),
    desc.face32
      ? chunk('FACE3200', 18, faces.length / 4, (view, at, i) => {
          for (let k = 0; k < 3; k++) view.setUint32(at + k * 4, faces[i * 4 + k], true);
          view.setUint8(at + 12, faces[i * 4 + 3]);
        })
      : chunk('FACE0000', 12, faces.length / 4, (view, at, i) => {
          for (let k = 0; k < 3; k++) view.setUint16(at + k * 2, faces[i * 4 + k], true);
          view.setUint8(at + 6, faces[i * 4 + 3]);
        }),
    chunk('MATT0000', 88, desc.materials.length, (view, at, i) => {
      new Uint8Array(view.buffer, at, 64).set(encoder.encode(desc.materials[i]).subarray(0, 63));
    })
  ];
  if (desc.normals) {
    const normals = flat(desc.normals, 3);
    chunks.push(chunk('VTXNORMS', 12, normals.length / 3, vectors(normals)));
  }
  return chunks.concat(desc.extraChunks ?? []);
}

/**
 * @param {PskDescription} desc
 * @returns {Uint8Array}
 */
export function writePsk(desc) {
  return joinChunks(pskChunks(desc));
}
