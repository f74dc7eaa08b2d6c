// Small synthetic 3-D skin models for every species: a low-poly animal of ellipsoids (body, head,
// tail, legs, and eyes with their own material) and its PNG maps. Pattern maps hold colour-cube
// positions (each corner a skin zone) with stripes that differ per pattern; hatchling and
// juvenile maps, a flat normal map and a mask with teeth, mouth and claws regions complete them.
// The stand-in server serves these under /skins3d/; `node tools/skins/make-models.mjs` rewrites
// the model list static/skins/models-3d.json.
import { writeFileSync } from 'node:fs';
import { encodePng } from '../placeholders/encode.mjs';
import { chunk, writePsk } from '../psk/write.mjs';
import { PATTERN_COUNTS } from './make-palettes.mjs';

export const RGB_REGION_SPECIES = ['Austroraptor', 'Beipiaosaurus', 'Dilophosaurus', 'Hypsilophodon', 'Oviraptor'];
/** Species whose meshes carry per-point normals, the one with 32-bit faces, those with skipped chunks. */
const WITH_NORMALS = ['Triceratops', 'Stegosaurus', 'Allosaurus', 'Pteranodon', 'Gallimimus', 'Troodon'];
const WITH_FACE32 = 'Deinosuchus';
const WITH_EXTRA_CHUNKS = ['Tyrannosaurus', 'Carnotaurus', 'Oviraptor'];
/** The largest model (finer ellipsoids), for the preview's benchmark. */
export const LARGEST_SPECIES = 'Tyrannosaurus';

const SIZE = 64;

export function modelIndex() {
  const species = {};
  for (const [name, count] of Object.entries(PATTERN_COUNTS)) {
    const base = `/skins3d/${name}`;
    species[name] = {
      id: name.toLowerCase().slice(0, 6),
      name,
      model: `${base}/mesh.psk`,
      packed: true,
      maskEncoding: RGB_REGION_SPECIES.includes(name) ? 'rgb-regions' : null,
      colourMapping: name === 'Stegosaurus' ? 'stegosaurus' : null,
      patterns: Array.from({ length: count }, (_, n) => `${base}/pattern_${n}.png`),
      hatchling: `${base}/hatchling.png`,
      juvenile: `${base}/juvenile.png`,
      normal: `${base}/normal.png`,
      mask: `${base}/mask.png`
    };
  }
  return { version: 1, license: 'Synthetic test models made by tools/skins/make-models.mjs; free to use.', species };
}

// ---------------------------------------------------------------------------------------------
// Mesh: UV islands per part, so the maps can paint regions (file axes: x forward, z up)

/** [centre, radii, uv rectangle [u0, v0, u1, v1], material] */
function parts(scale) {
  const leg = (x, y, slot) => [[x, y, 0.45], [0.16, 0.16, 0.45], [0.75, slot * 0.25, 1, slot * 0.25 + 0.25], 0];
  return [
    [[0, 0, 1.05], [1.1 * scale, 0.45, 0.5], [0, 0, 0.5, 1], 0],
    [[1.35 * scale, 0, 1.45], [0.45, 0.28, 0.3], [0.5, 0, 0.75, 0.5], 0],
    [[-1.6 * scale, 0, 1.0], [0.9, 0.18, 0.2], [0.5, 0.5, 0.75, 1], 0],
    leg(0.55 * scale, 0.3, 0),
    leg(0.55 * scale, -0.3, 1),
    leg(-0.55 * scale, 0.3, 2),
    leg(-0.55 * scale, -0.3, 3),
    [[1.55 * scale, 0.24, 1.58], [0.07, 0.07, 0.07], [0, 0, 1, 1], 1],
    [[1.55 * scale, -0.24, 1.58], [0.07, 0.07, 0.07], [0, 0, 1, 1], 1]
  ];
}

export function meshDescription(species) {
  const fine = species === LARGEST_SPECIES;
  const [lon, lat] = fine ? [64, 40] : [14, 9];
  let hash = 0;
  for (const ch of species) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  const points = [];
  const normals = [];
  const wedges = [];
  const faces = [];
  for (const [c, r, [u0, v0, u1, v1], material] of parts(0.85 + (hash % 7) * 0.05)) {
    const first = points.length;
    for (let j = 0; j <= lat; j++) {
      const theta = (j / lat) * Math.PI; // 0 at the top
      for (let i = 0; i <= lon; i++) {
        const phi = (i / lon) * 2 * Math.PI;
        const n = [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), Math.cos(theta)];
        points.push([c[0] + r[0] * n[0], c[1] + r[1] * n[1], c[2] + r[2] * n[2]]);
        const g = [n[0] / r[0], n[1] / r[1], n[2] / r[2]];
        const len = Math.hypot(...g) || 1;
        normals.push(g.map((v) => v / len));
        wedges.push([points.length - 1, u0 + (u1 - u0) * (i / lon), v0 + (v1 - v0) * (j / lat)]);
      }
    }
    const at = (i, j) => first + j * (lon + 1) + i;
    for (let j = 0; j < lat; j++) {
      for (let i = 0; i < lon; i++) {
        // outward winding: counter-clockwise seen from outside
        faces.push([at(i, j), at(i, j + 1), at(i + 1, j + 1), material]);
        faces.push([at(i, j), at(i + 1, j + 1), at(i + 1, j), material]);
      }
    }
  }
  return {
    points,
    wedges,
    faces,
    materials: ['Body_Mat', 'Eye_Mat'],
    normals: WITH_NORMALS.includes(species) ? normals : undefined,
    face32: species === WITH_FACE32,
    extraChunks: WITH_EXTRA_CHUNKS.includes(species) ? [chunk('REFSKELT', 120, 3), chunk('RAWWEIGHTS', 12, 8)] : []
  };
}

// ---------------------------------------------------------------------------------------------
// Maps (64 × 64 PNG). Colour-cube corners: cyan body, blue flank, green underbelly, magenta
// markings, red male display, black detail.

const CORNER = { body: 0x00ffff, flank: 0x0000ff, underbelly: 0x00ff00, markings: 0xff00ff, display: 0xff0000, detail: 0x000000 };

function png(paint) {
  const pixels = new Uint32Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) pixels[y * SIZE + x] = (0xff000000 | paint((x + 0.5) / SIZE, (y + 0.5) / SIZE)) >>> 0;
  }
  return encodePng(SIZE, SIZE, pixels);
}

/** Zones by uv: the back carries the display, the belly the underbelly, the sides the flank. */
function skinZone(u, v, stripes) {
  if (u < 0.5 || (u >= 0.5 && u < 0.75)) {
    if (v < 0.12 || (u >= 0.5 && v >= 0.5 && v < 0.56)) return CORNER.display;
    if (v > 0.78 && v < 1 && u < 0.5) return CORNER.underbelly;
    if (stripes > 0 && Math.floor(u * stripes * 4) % 2 === 0 && v > 0.2 && v < 0.6) return CORNER.markings;
    if (v > 0.6) return CORNER.flank;
    return CORNER.body;
  }
  return v % 0.25 > 0.2 ? CORNER.detail : CORNER.flank;
}

export function patternPng(n) {
  return png((u, v) => skinZone(u, v, n + 1));
}

const MAPS = {
  'hatchling.png': () => png((u, v) => (Math.floor(u * 16) % 2 === Math.floor(v * 16) % 2 ? CORNER.flank : CORNER.underbelly)),
  'juvenile.png': () => png((u, v) => skinZone(u, v, 0)),
  'normal.png': () => png(() => 0x8080ff),
  // teeth red, mouth green and claws blue; an overlap strip (yellow) tells the two mask readings apart
  'mask.png': () =>
    png((u, v) => {
      if (u >= 0.5 && u < 0.75 && v >= 0.3 && v < 0.5) return v < 0.36 ? 0xff0000 : v < 0.42 ? 0xffff00 : 0x00ff00;
      if (u >= 0.75 && v % 0.25 > 0.2) return 0x0000ff;
      return 0;
    })
};

const cache = new Map();

/** Bytes of one file under /skins3d/, or null when there is none. */
export function modelAsset(path) {
  if (cache.has(path)) return cache.get(path);
  const match = /^\/skins3d\/([A-Za-z]+)\/([a-z_0-9]+\.(?:psk|png))$/.exec(path);
  let bytes = null;
  if (match && match[1] in PATTERN_COUNTS) {
    const [, species, file] = match;
    const pattern = /^pattern_(\d+)\.png$/.exec(file);
    if (file === 'mesh.psk') bytes = Buffer.from(writePsk(meshDescription(species)));
    else if (pattern && Number(pattern[1]) < PATTERN_COUNTS[species]) bytes = patternPng(Number(pattern[1]));
    else if (file in MAPS) bytes = MAPS[file]();
  }
  cache.set(path, bytes);
  return bytes;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const target = new URL('../../static/skins/models-3d.json', import.meta.url);
  writeFileSync(target, JSON.stringify(modelIndex(), null, 2) + '\n');
}
