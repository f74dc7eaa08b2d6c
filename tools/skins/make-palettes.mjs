// Writes static/skins/species-palettes.json: per species its pattern count and one full palette
// per pattern. The Tyrannosaurus's first pattern is the reference skin; every other palette is
// that skin tinted toward colours of the species' own, a little further for each pattern, so
// the file is reproducible. Run once after changing a table here: node tools/skins/make-palettes.mjs
import { writeFileSync } from 'node:fs';

/** Zone keys in palette order. */
export const ZONE_KEYS = ['body', 'markings', 'flank', 'underbelly', 'detail', 'display', 'teeth', 'mouth', 'claws', 'eyes'];

/** Species in the editor's order, with their pattern counts. */
export const PATTERN_COUNTS = {
  Tyrannosaurus: 5, Triceratops: 6, Omniraptor: 6, Deinosuchus: 3, Stegosaurus: 4, Carnotaurus: 4,
  Ceratosaurus: 3, Allosaurus: 3, Dilophosaurus: 3, Diabloceratops: 3, Pteranodon: 3, Maiasaura: 3,
  Tenontosaurus: 3, Pachycephalosaurus: 5, Kentrosaurus: 3, Gallimimus: 3, Herrerasaurus: 5,
  Austroraptor: 4, Oviraptor: 3, Beipiaosaurus: 3, Troodon: 3, Dryosaurus: 3, Hypsilophodon: 3
};

const REFERENCE = {
  body: '#83745d', markings: '#352f2a', flank: '#55483c', underbelly: '#cbbd9d', detail: '#2b2621',
  display: '#633a37', teeth: '#cfc3ab', mouth: '#7c5252', claws: '#443f38', eyes: '#b8741a'
};

// Earthy and bright tints, one pair picked per species and pattern.
const TINTS = ['#6b7a3a', '#8a5a2b', '#3f5f6e', '#7a3b2e', '#9c8a4a', '#4d6b4a', '#5a4a6e', '#a0603a', '#2f4f3f', '#7e6f52'];
const DISPLAYS = ['#b23a2a', '#d08a1e', '#2e7fa8', '#7b3fa0', '#c2482f', '#3b9a6a', '#b0306a', '#e0b030'];

function rgb(hex) {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
}

function mix(a, b, t) {
  const [x, y] = [rgb(a), rgb(b)];
  return `#${x.map((v, i) => Math.round(v + (y[i] - v) * t).toString(16).padStart(2, '0')).join('')}`;
}

function palette(speciesIndex, pattern) {
  if (speciesIndex === 0 && pattern === 0) return { ...REFERENCE };
  const tint = TINTS[(speciesIndex * 3 + pattern) % TINTS.length];
  const accent = TINTS[(speciesIndex + pattern * 7 + 4) % TINTS.length];
  const display = DISPLAYS[(speciesIndex * 5 + pattern * 3) % DISPLAYS.length];
  const t = 0.18 + 0.1 * pattern + 0.02 * (speciesIndex % 4);
  return {
    body: mix(REFERENCE.body, tint, t),
    markings: mix(REFERENCE.markings, accent, t * 0.8),
    flank: mix(REFERENCE.flank, tint, t * 0.9),
    underbelly: mix(REFERENCE.underbelly, tint, t * 0.35),
    detail: mix(REFERENCE.detail, accent, t * 0.5),
    display: mix(REFERENCE.display, display, 0.35 + 0.1 * pattern),
    teeth: REFERENCE.teeth,
    mouth: mix(REFERENCE.mouth, display, 0.12),
    claws: mix(REFERENCE.claws, accent, 0.2),
    eyes: mix(REFERENCE.eyes, display, 0.15 * (pattern % 3))
  };
}

export function speciesPalettes() {
  const species = {};
  Object.entries(PATTERN_COUNTS).forEach(([name, count], index) => {
    const patterns = Array.from({ length: count }, (_, pattern) => {
      const colours = palette(index, pattern);
      return Object.fromEntries(ZONE_KEYS.map((key) => [key, colours[key]]));
    });
    species[name] = { patternCount: count, patterns };
  });
  return { species };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const target = new URL('../../static/skins/species-palettes.json', import.meta.url);
  writeFileSync(target, JSON.stringify(speciesPalettes(), null, 2) + '\n');
}
