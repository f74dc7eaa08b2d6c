import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { color } from '../placeholders/raster.mjs';
import { drawMap, projector } from './generate.mjs';

const read = (name) => JSON.parse(readFileSync(new URL(`../../static/map/${name}`, import.meta.url), 'utf8'));
const data = { calibration: read('calibration.json'), landmarks: read('landmarks.json').items, zones: read('zones.json').items };

describe('map pictures', () => {
  it('places points by the calibration', () => {
    const at = projector(data.calibration, 7800, 7817);
    const [x, y] = at(-49000, 71000); // Central Jungle
    expect(x).toBeCloseTo(4040.3, 1);
    expect(y).toBeCloseTo(3908.5, 1);
  });

  it('draws a dot on every place at the small size', () => {
    const r = drawMap(1170, 1173, data);
    const at = projector(data.calibration, 1170, 1173);
    const missing = data.landmarks.filter((l) => {
      const [x, y] = at(l.x, l.y);
      return r.pixels[Math.floor(y) * r.width + Math.floor(x)] !== color('#ffd34d');
    });
    expect(missing.map((l) => l.name)).toEqual([]);
  });
});
