#!/usr/bin/env node
// Draws the map pictures from the shipped map files: land and sea, a 1 km grid, the zones, and
// every named place as a dot with its name. Places are put on the picture by this script's own
// projection (below), not the page's, so a page marker that misses its dot shows a fault.
//   node tools/map-picture/generate.mjs [--out DIR]   (DIR defaults to static/map)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodeWebp } from '../placeholders/encode.mjs';
import { Raster, color } from '../placeholders/raster.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const MAP_DIR = join(ROOT, 'static/map');

/** Each picture by file name and size; the smaller ones are drawn for their own size. */
export const MAP_PICTURES = [
  ['gateway.webp', 7800, 7817],
  ['gateway-3900.webp', 3900, 3908],
  ['gateway-1950.webp', 1950, 1954],
  ['gateway-1170.webp', 1170, 1173]
];

const SEA = color('#13324d');
const LAND = color('#3b5a2f');
const GRID = color('#2c4736');
const INK = color('#f5f0e1');
const DOT = color('#ffd34d');
const ZONE = { sanctuary: color('#4ade80'), migration: color('#fb923c'), plant: color('#a3e635') };
const ZONE_UNIT = 1000; // world units per zone unit (10 m)
const GRID_STEP = 100_000; // 1 km in world units

const readJson = (name) => JSON.parse(readFileSync(join(MAP_DIR, name), 'utf8'));

/** Map-frame world point to pixels of a picture of width × height (the calibration's formula). */
export function projector(calibration, width, height) {
  const b = calibration.world_bounds;
  return (x, y) => {
    let nx = (x - b.min_x) / (b.max_x - b.min_x);
    let ny = (y - b.min_y) / (b.max_y - b.min_y);
    if (calibration.invert_x) nx = 1 - nx;
    if (calibration.invert_y) ny = 1 - ny;
    return calibration.swap_axes ? [ny * width, nx * height] : [nx * width, ny * height];
  };
}

export function drawMap(width, height, data) {
  const { calibration, landmarks, zones } = data;
  const at = projector(calibration, width, height);
  const k = width / 7800;
  const r = new Raster(width, height, SEA);

  // Land: soft blobs around every place and zone, so the island follows the data.
  const landAt = (x, y, radius) => {
    const [px, py] = at(x, y);
    const rr = radius * k * (7800 / 1112);
    r.ellipse(px, py, rr, rr, LAND);
  };
  for (const l of landmarks) landAt(l.x, l.y, 75);
  for (const z of zones) {
    if (z.shape === 'circle') landAt(z.cx * ZONE_UNIT, z.cy * ZONE_UNIT, 30 + z.rx * 0.5);
    else for (const [x, y] of z.pts) landAt(x * ZONE_UNIT, y * ZONE_UNIT, 25);
  }

  const thin = Math.max(1, Math.round(2 * k));
  const b = calibration.world_bounds;
  for (let v = Math.ceil(b.min_x / GRID_STEP) * GRID_STEP; v <= b.max_x; v += GRID_STEP) {
    const [x0, y0] = at(v, b.min_y);
    const [x1, y1] = at(v, b.max_y);
    r.line(x0, y0, x1, y1, thin, GRID);
  }
  for (let v = Math.ceil(b.min_y / GRID_STEP) * GRID_STEP; v <= b.max_y; v += GRID_STEP) {
    const [x0, y0] = at(b.min_x, v);
    const [x1, y1] = at(b.max_x, v);
    r.line(x0, y0, x1, y1, thin, GRID);
  }

  const stroke = Math.max(1, Math.round(6 * k));
  for (const z of zones) {
    const ring =
      z.shape === 'poly'
        ? z.pts
        : Array.from({ length: 65 }, (_, i) => [z.cx + z.rx * Math.cos((i / 64) * 2 * Math.PI), z.cy + z.ry * Math.sin((i / 64) * 2 * Math.PI)]);
    for (let i = 1; i < ring.length; i++) {
      const [x0, y0] = at(ring[i - 1][0] * ZONE_UNIT, ring[i - 1][1] * ZONE_UNIT);
      const [x1, y1] = at(ring[i][0] * ZONE_UNIT, ring[i][1] * ZONE_UNIT);
      r.line(x0, y0, x1, y1, stroke, ZONE[z.kind]);
    }
  }

  const dot = Math.max(3, 14 * k);
  const scale = Math.max(1, Math.round(4 * k));
  // Names first, so a neighbour's name never covers a dot.
  for (const l of landmarks) {
    const [px, py] = at(l.x, l.y);
    r.text(l.name, px, py + dot + 5 * scale, scale, INK);
  }
  for (const l of landmarks) {
    const [px, py] = at(l.x, l.y);
    r.ellipse(px, py, dot, dot, DOT);
  }
  return r;
}

export function generateMapPictures(outDir = MAP_DIR) {
  const data = {
    calibration: readJson('calibration.json'),
    landmarks: readJson('landmarks.json').items,
    zones: readJson('zones.json').items
  };
  for (const [name, width, height] of MAP_PICTURES) {
    const r = drawMap(width, height, data);
    writeFileSync(join(outDir, name), encodeWebp(r.width, r.height, r.pixels));
  }
  return MAP_PICTURES.map(([name]) => name);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const outIndex = args.indexOf('--out');
  const outDir = outIndex >= 0 && args[outIndex + 1] ? resolve(args[outIndex + 1]) : MAP_DIR;
  console.log(`map pictures: ${generateMapPictures(outDir).join(', ')} (${outDir})`);
}
