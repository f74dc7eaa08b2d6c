import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { SKIN_SPECIES, SKIN_ZONES } from './skinData';

const PATTERN_COUNTS: Record<string, number> = {
  Tyrannosaurus: 5, Triceratops: 6, Omniraptor: 6, Deinosuchus: 3, Stegosaurus: 4, Carnotaurus: 4,
  Ceratosaurus: 3, Allosaurus: 3, Dilophosaurus: 3, Diabloceratops: 3, Pteranodon: 3, Maiasaura: 3,
  Tenontosaurus: 3, Pachycephalosaurus: 5, Kentrosaurus: 3, Gallimimus: 3, Herrerasaurus: 5,
  Austroraptor: 4, Oviraptor: 3, Beipiaosaurus: 3, Troodon: 3, Dryosaurus: 3, Hypsilophodon: 3
};

describe('skins/species-palettes.json', () => {
  const file = JSON.parse(readFileSync(new URL('../../static/skins/species-palettes.json', import.meta.url), 'utf8'));

  it('holds every skin species with its pattern count and one full palette per pattern', () => {
    expect(Object.keys(file)).toEqual(['species']);
    expect(Object.keys(file.species)).toEqual([...SKIN_SPECIES]);
    for (const [species, set] of Object.entries<{ patternCount: number; patterns: Record<string, string>[] }>(file.species)) {
      expect(Object.keys(set), species).toEqual(['patternCount', 'patterns']);
      expect(set.patternCount, species).toBe(PATTERN_COUNTS[species]);
      expect(set.patterns, species).toHaveLength(set.patternCount);
      for (const palette of set.patterns) {
        expect(Object.keys(palette)).toEqual(SKIN_ZONES.map((zone) => zone.key));
        for (const colour of Object.values(palette)) expect(colour).toMatch(/^#[0-9a-f]{6}$/);
      }
    }
  });

  it('starts the Tyrannosaurus with its reference skin', () => {
    expect(file.species.Tyrannosaurus.patterns[0]).toEqual({
      body: '#83745d', markings: '#352f2a', flank: '#55483c', underbelly: '#cbbd9d', detail: '#2b2621',
      display: '#633a37', teeth: '#cfc3ab', mouth: '#7c5252', claws: '#443f38', eyes: '#b8741a'
    });
  });
});
