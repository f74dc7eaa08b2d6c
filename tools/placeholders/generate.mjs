#!/usr/bin/env node
// Writes a placeholder for every picture and data file the page ships under a fixed name, so
// the build never depends on artwork it doesn't have. Existing files are real content and are
// left alone unless --force is given.
//   node tools/placeholders/generate.mjs [--out DIR] [--force]
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng, encodeWebp } from './encode.mjs';
import { srgbIccProfile } from './icc.mjs';
import { Raster, color } from './raster.mjs';

export const SPECIES = [
  'Allosaurus', 'Austroraptor', 'Beipiaosaurus', 'Carnotaurus', 'Ceratosaurus', 'Deinosuchus',
  'Diabloceratops', 'Dilophosaurus', 'Dryosaurus', 'Gallimimus', 'Herrerasaurus', 'Hypsilophodon',
  'Kentrosaurus', 'Maiasaura', 'Omniraptor', 'Oviraptor', 'Pachycephalosaurus', 'Pteranodon',
  'Stegosaurus', 'Tenontosaurus', 'Triceratops', 'Troodon', 'Tyrannosaurus'
];

const INK = color('#f3e8ff');
const NIGHT = color('#0e0919');
const PURPLE = color('#6b3fa0');
const LILAC = color('#c084fc');

// A stable colour per name, so each placeholder is told apart at a glance.
function hue(name) {
  let h = 0;
  for (const ch of name) h = (h * 31 + ch.charCodeAt(0)) >>> 0;
  const palette = ['#7c3aed', '#2563eb', '#059669', '#d97706', '#dc2626', '#db2777', '#0891b2', '#65a30d'];
  return color(palette[h % palette.length]);
}

function webp(r) {
  return encodeWebp(r.width, r.height, r.pixels);
}

// Portraits carry a colour profile like the artwork that will replace them.
function portrait(species) {
  const r = new Raster(720, 360, 0x00000000); // transparent background
  r.ellipse(360, 190, 250, 120, hue(species));
  r.ellipse(560, 120, 80, 55, hue(species));
  r.text(species, 360, 320, Raster.fitScale(species, 660, 6), INK);
  return encodeWebp(r.width, r.height, r.pixels, { iccProfile: srgbIccProfile() });
}

function banner(label, width, height) {
  const r = new Raster(width, height, NIGHT);
  r.rect(0, height * 0.62, width, height * 0.38, color('#1b1033'));
  r.ellipse(width * 0.72, height * 0.55, width * 0.2, height * 0.3, hue(label));
  r.text(label, width * 0.36, height / 2, Raster.fitScale(label, width * 0.6, 14), INK);
  return webp(r);
}

function logo() {
  const r = new Raster(512, 512, 0x00000000);
  r.ellipse(256, 256, 240, 240, PURPLE);
  r.ellipse(256, 256, 200, 200, NIGHT);
  r.text('Z', 256, 256, 40, LILAC);
  return webp(r);
}

function island() {
  const width = 1600;
  const height = 900;
  const r = new Raster(width, height);
  for (let y = 0; y < height; y++) {
    const t = y / height;
    const rgb = t < 0.55 ? [14 + 40 * t, 9 + 30 * t, 25 + 90 * t] : [10, 40 + 30 * t, 70 + 40 * t];
    r.span(y, 0, width, ((255 << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]) >>> 0);
  }
  r.ellipse(800, 560, 520, 90, color('#2f5d3a'));
  r.ellipse(760, 520, 220, 80, color('#3f7a4a'));
  return encodePng(r.width, r.height, r.pixels);
}

function favicon() {
  const r = new Raster(64, 64, 0x00000000);
  r.ellipse(32, 32, 31, 31, PURPLE);
  r.text('Z', 32, 32, 6, INK);
  return encodePng(r.width, r.height, r.pixels);
}

const AVATAR_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">
  <rect width="128" height="128" rx="16" fill="#1b1033"/>
  <circle cx="64" cy="50" r="24" fill="#6b3fa0"/>
  <path d="M20 116c4-26 22-38 44-38s40 12 44 38z" fill="#6b3fa0"/>
</svg>
`;

/** Every shipped file by its path under the assets folder, with the function that makes it. */
export const PLACEHOLDERS = {
  'favicon.png': favicon,
  'login/island.png': island,
  'login/official-logo.webp': logo,
  'dashboard/banner_trex.webp': () => banner('T-REX', 1280, 420),
  'dashboard/banner_triceratops.webp': () => banner('TRICERATOPS', 1280, 420),
  'dashboard/landscape.webp': () => banner('LANDSCAPE', 1600, 900),
  'dashboard/steam-avatar.svg': () => Buffer.from(AVATAR_SVG),
  ...Object.fromEntries(SPECIES.map((s) => [`dinos/${s}.webp`, () => portrait(s)]))
};

/** Writes the missing placeholders (all of them with force); returns the paths written. */
export function generatePlaceholders(outDir, { force = false, keys = Object.keys(PLACEHOLDERS) } = {}) {
  const written = [];
  for (const path of keys) {
    const make = PLACEHOLDERS[path];
    if (!make) throw new Error(`no placeholder for ${path}`);
    const target = join(outDir, path);
    if (!force && existsSync(target)) continue;
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, make());
    written.push(path);
  }
  return written;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const outIndex = args.indexOf('--out');
  const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
  const outDir = outIndex >= 0 && args[outIndex + 1] ? resolve(args[outIndex + 1]) : join(root, 'static');
  const written = generatePlaceholders(outDir, { force: args.includes('--force') });
  const total = Object.keys(PLACEHOLDERS).length;
  console.log(`placeholders: ${written.length} written, ${total - written.length} already present (${outDir})`);
}
