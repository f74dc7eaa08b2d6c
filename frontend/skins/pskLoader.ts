// Reads ActorX PSK meshes (chunked little-endian points, wedges, faces and materials) into one
// three.js mesh. Model files come from the network, so every count and index is checked before
// use and anything untrustworthy throws "Invalid PSK: <reason>"; chunk data is read in place.
import { BufferAttribute, BufferGeometry, Group, Mesh, MeshStandardMaterial } from 'three';

const HEADER_BYTES = 32;
const ID_BYTES = 20;
const MATERIAL_NAME_BYTES = 64;
/** Files with more points than this store 32-bit wedge point indices. */
const MAX_16BIT_POINTS = 65536;

interface ChunkInfo {
  offset: number;
  recordSize: number;
  count: number;
}

function fail(reason: string): never {
  throw new Error(`Invalid PSK: ${reason}`);
}

function chunkId(bytes: Uint8Array, at: number): string {
  let id = '';
  for (let i = 0; i < ID_BYTES; i++) {
    const c = bytes[at + i];
    if (c === 0) break;
    id += String.fromCharCode(c);
  }
  return id;
}

function readChunks(view: DataView, bytes: Uint8Array): Map<string, ChunkInfo> {
  const chunks = new Map<string, ChunkInfo>();
  const length = view.byteLength;
  let offset = 0;
  while (offset < length) {
    if (length - offset < HEADER_BYTES) fail('truncated chunk header');
    const id = chunkId(bytes, offset);
    const recordSize = view.getInt32(offset + 24, true);
    const count = view.getInt32(offset + 28, true);
    const data = offset + HEADER_BYTES;
    if (recordSize < 0 || count < 0 || (count > 0 && recordSize === 0) || data + recordSize * count > length) {
      fail(`invalid ${id} length`);
    }
    if (chunks.has(id)) fail(`duplicate ${id} chunk`);
    if (chunks.size === 0 && id !== 'ACTRHEAD') fail('missing ActorX header');
    chunks.set(id, { offset: data, recordSize, count });
    offset = data + recordSize * count;
  }
  if (!chunks.has('ACTRHEAD')) fail('missing ActorX header');
  return chunks;
}

function required(chunks: Map<string, ChunkInfo>, id: string, recordSize: number): ChunkInfo {
  const chunk = chunks.get(id);
  if (!chunk || chunk.count < 1 || chunk.recordSize !== recordSize) fail(`missing or unsupported ${id}`);
  return chunk;
}

/** Reads three floats at `at` into `out` at `index`, as (x, z, -y); false when one is not finite. */
function readVector(view: DataView, at: number, out: Float32Array | Float64Array, index: number): boolean {
  const x = view.getFloat32(at, true);
  const y = view.getFloat32(at + 4, true);
  const z = view.getFloat32(at + 8, true);
  out[index] = x;
  out[index + 1] = z;
  out[index + 2] = -y;
  return Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z);
}

/** Unit normals per point; a zero or non-finite normal (degenerate faces only, a zero in the file) points up. */
function unitNormals(source: Float64Array | Float32Array, pointCount: number): Float32Array {
  const unit = new Float32Array(pointCount * 3);
  for (let i = 0; i < pointCount * 3; i += 3) {
    const x = source[i];
    const y = source[i + 1];
    const z = source[i + 2];
    const length = Math.sqrt(x * x + y * y + z * z);
    if (length > 0 && Number.isFinite(length)) {
      unit[i] = x / length;
      unit[i + 1] = y / length;
      unit[i + 2] = z / length;
    } else {
      unit[i + 1] = 1;
    }
  }
  return unit;
}

function materialName(bytes: Uint8Array, at: number): string {
  let end = at;
  while (end < at + MATERIAL_NAME_BYTES && bytes[end] !== 0) end++;
  return new TextDecoder().decode(bytes.subarray(at, end));
}

export class PskLoader {
  /** One group holding one non-indexed mesh with a draw group per used material. */
  parse(input: ArrayBuffer | ArrayBufferView): Group {
    const bytes =
      input instanceof ArrayBuffer ? new Uint8Array(input) : new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const chunks = readChunks(view, bytes);

    const pnts = required(chunks, 'PNTS0000', 12);
    const vtxw = required(chunks, 'VTXW0000', 16);
    const wide = chunks.has('FACE3200');
    const face = wide ? required(chunks, 'FACE3200', 18) : required(chunks, 'FACE0000', 12);
    const matt = required(chunks, 'MATT0000', 88);
    const norms = chunks.get('VTXNORMS');
    if (norms && (norms.recordSize !== 12 || norms.count !== pnts.count)) fail('invalid normal count');

    const pointCount = pnts.count;
    const points = new Float32Array(pointCount * 3);
    const fileNormals = norms ? new Float32Array(pointCount * 3) : null;
    for (let i = 0; i < pointCount; i++) {
      let finite = readVector(view, pnts.offset + i * 12, points, i * 3);
      if (fileNormals && norms) finite = readVector(view, norms.offset + i * 12, fileNormals, i * 3) && finite;
      if (!finite) fail('non-finite vector');
    }

    const wedgeCount = vtxw.count;
    const wedgePoints = new Uint32Array(wedgeCount);
    const wedgeUvs = new Float32Array(wedgeCount * 2);
    const wideWedges = pointCount > MAX_16BIT_POINTS;
    for (let i = 0; i < wedgeCount; i++) {
      const at = vtxw.offset + i * 16;
      const point = wideWedges ? view.getUint32(at, true) : view.getUint16(at, true);
      if (point >= pointCount) fail('wedge point index out of bounds');
      const u = view.getFloat32(at + 4, true);
      const v = view.getFloat32(at + 8, true);
      if (!Number.isFinite(u) || !Number.isFinite(v)) fail('non-finite UV');
      wedgePoints[i] = point;
      wedgeUvs[i * 2] = u;
      wedgeUvs[i * 2 + 1] = v;
    }

    // First pass over the faces: check them, count them per material, sum normals or winding.
    const faceCount = face.count;
    const materialCount = matt.count;
    const facesPerMaterial = new Uint32Array(materialCount);
    const accumulated = fileNormals ? null : new Float64Array(pointCount * 3);
    const corner = (f: number, k: number) =>
      wide ? view.getUint32(face.offset + f * 18 + k * 4, true) : view.getUint16(face.offset + f * 12 + k * 2, true);
    const materialOf = (f: number) => view.getUint8(wide ? face.offset + f * 18 + 12 : face.offset + f * 12 + 6);
    let winding = 0;
    for (let f = 0; f < faceCount; f++) {
      const w0 = corner(f, 0);
      const w1 = corner(f, 1);
      const w2 = corner(f, 2);
      if (w0 >= wedgeCount || w1 >= wedgeCount || w2 >= wedgeCount) fail('face wedge index out of bounds');
      const material = materialOf(f);
      if (material >= materialCount) fail('face material index out of bounds');
      facesPerMaterial[material]++;
      const a = wedgePoints[w0] * 3;
      const b = wedgePoints[w1] * 3;
      const c = wedgePoints[w2] * 3;
      const e1x = points[b] - points[a];
      const e1y = points[b + 1] - points[a + 1];
      const e1z = points[b + 2] - points[a + 2];
      const e2x = points[c] - points[a];
      const e2y = points[c + 1] - points[a + 1];
      const e2z = points[c + 2] - points[a + 2];
      const cx = e1y * e2z - e1z * e2y;
      const cy = e1z * e2x - e1x * e2z;
      const cz = e1x * e2y - e1y * e2x;
      if (fileNormals) {
        winding += cx * fileNormals[a] + cy * fileNormals[a + 1] + cz * fileNormals[a + 2];
      } else if (accumulated) {
        accumulated[a] += cx;
        accumulated[a + 1] += cy;
        accumulated[a + 2] += cz;
        accumulated[b] += cx;
        accumulated[b + 1] += cy;
        accumulated[b + 2] += cz;
        accumulated[c] += cx;
        accumulated[c + 1] += cy;
        accumulated[c + 2] += cz;
      }
    }
    const normals = unitNormals(fileNormals ?? (accumulated as Float64Array), pointCount);
    const flip = winding < 0;

    // Second pass: vertices material by material, faces in file order within each.
    const firstFace = new Uint32Array(materialCount + 1);
    for (let m = 0; m < materialCount; m++) firstFace[m + 1] = firstFace[m] + facesPerMaterial[m];
    const next = firstFace.slice(0, materialCount);
    const position = new Float32Array(faceCount * 9);
    const normal = new Float32Array(faceCount * 9);
    const uv = new Float32Array(faceCount * 6);
    const emit = (wedge: number, vertex: number) => {
      const p = wedgePoints[wedge] * 3;
      const out = vertex * 3;
      position[out] = points[p];
      position[out + 1] = points[p + 1];
      position[out + 2] = points[p + 2];
      normal[out] = normals[p];
      normal[out + 1] = normals[p + 1];
      normal[out + 2] = normals[p + 2];
      uv[vertex * 2] = wedgeUvs[wedge * 2];
      uv[vertex * 2 + 1] = wedgeUvs[wedge * 2 + 1];
    };
    for (let f = 0; f < faceCount; f++) {
      const vertex = next[materialOf(f)]++ * 3;
      emit(corner(f, 0), vertex);
      emit(corner(f, flip ? 2 : 1), vertex + 1);
      emit(corner(f, flip ? 1 : 2), vertex + 2);
    }

    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('normal', new BufferAttribute(normal, 3));
    geometry.setAttribute('uv', new BufferAttribute(uv, 2));
    for (let m = 0; m < materialCount; m++) {
      if (facesPerMaterial[m] > 0) geometry.addGroup(firstFace[m] * 3, facesPerMaterial[m] * 3, m);
    }
    geometry.computeBoundingBox();
    geometry.computeBoundingSphere();

    const materials = Array.from(
      { length: materialCount },
      (_, m) => new MeshStandardMaterial({ name: materialName(bytes, matt.offset + m * 88) })
    );
    const group = new Group();
    group.add(new Mesh(geometry, materials));
    return group;
  }
}
