import { describe, expect, it } from 'vitest';
import { APP_BASE_PATH } from '$lib/appInfo';
import {
  DINO_FALLBACK_PORTRAIT,
  ITEM_COVER_PRESETS,
  MUTATION_DESCRIPTIONS,
  PRIME_QUESTS,
  SPECIES_INFO,
  SPECIMEN_COVER,
  dietBadge,
  fallbackAfterError,
  garageGrowthStageLabel,
  garageItemCoverUrl,
  garagePortraitUrl,
  isEmptyGarageMutationSlot,
  isEmptyMyDinoMutationSlot,
  itemFallbackCover,
  myDinoGrowthStageLabel,
  myDinoPortraitUrl,
  primeQuestText,
  rankVoucherCover,
  shopItemCoverUrl,
  svgCoverDataUrl
} from './dinoTables';

const svgOf = (url: string) => {
  expect(url.startsWith('data:image/svg+xml;utf8,')).toBe(true);
  return decodeURIComponent(url.slice('data:image/svg+xml;utf8,'.length));
};

describe('tables', () => {
  it('hold every species, skill and quest', () => {
    const ids = Object.keys(SPECIES_INFO);
    expect(ids).toHaveLength(23);
    expect(ids).toEqual([...ids].sort());
    expect(Object.keys(MUTATION_DESCRIPTIONS)).toHaveLength(30);
    expect(Object.keys(PRIME_QUESTS).map(Number)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(Object.keys(ITEM_COVER_PRESETS)).toHaveLength(10);
  });
});

describe('dietBadge', () => {
  it.each([
    ['Tyrannosaurus', { label: 'สายกินเนื้อ', cls: 'carnivore' }],
    ['Stegosaurus', { label: 'สายกินพืช', cls: 'herbivore' }],
    ['Gallimimus', { label: 'กินพืชและสัตว์', cls: 'omnivore' }],
    ['tyrannosaurus', null],
    ['Spinosaurus', null],
    ['constructor', null],
    ['', null],
    [null, null]
  ])('%s', (species, badge) => {
    expect(dietBadge(species)).toEqual(badge);
  });
});

describe('growth stage labels', () => {
  const dino = (growthPct: number | null, isElder = false, hasDino = true) => ({ hasDino, growthPct, prime: { isElder } });
  it.each([
    [dino(100), 'เต็มวัยสูงสุด (100%)', 'เต็มวัย 100%'],
    [dino(75), 'เต็มวัย (Adult)', 'เต็มวัย (Adult)'],
    [dino(74.99), 'วัยรุ่น (Sub-Adult)', 'วัยรุ่น (Sub-Adult)'],
    [dino(50), 'วัยรุ่น (Sub-Adult)', 'วัยรุ่น (Sub-Adult)'],
    [dino(25), 'วัยเด็ก (Juvenile)', 'วัยเด็ก (Juvenile)'],
    [dino(24.9), 'ลูกไดโนเสาร์ (Hatchling)', 'ลูกไดโนเสาร์'],
    [dino(null), 'ลูกไดโนเสาร์ (Hatchling)', 'ลูกไดโนเสาร์'],
    [dino(40, true), 'Prime Elder', 'Prime Elder']
  ])('%j: my-dino %s, garage %s', (data, myDino, garage) => {
    expect(myDinoGrowthStageLabel(data)).toBe(myDino);
    expect(garageGrowthStageLabel(data.growthPct, data.prime.isElder)).toBe(garage);
  });

  it('my-dino shows a dash without a live dinosaur, elder or not', () => {
    expect(myDinoGrowthStageLabel(null)).toBe('—');
    expect(myDinoGrowthStageLabel(dino(90, true, false))).toBe('—');
    expect(myDinoGrowthStageLabel({ hasDino: true, growthPct: 80, prime: null })).toBe('เต็มวัย (Adult)');
  });
});

describe('portraits', () => {
  const dinos = `${APP_BASE_PATH}/dinos/`;
  it.each([
    ['Troodon', `${dinos}Troodon.webp`, `${dinos}Troodon.webp`],
    ['Spinosaurus', `${dinos}Spinosaurus.webp`, SPECIMEN_COVER],
    ['constructor', `${dinos}constructor.webp`, SPECIMEN_COVER],
    ['', DINO_FALLBACK_PORTRAIT, SPECIMEN_COVER],
    [null, DINO_FALLBACK_PORTRAIT, SPECIMEN_COVER]
  ])('%s: my-dino and garage', (species, myDino, garage) => {
    expect(myDinoPortraitUrl(species)).toBe(myDino);
    expect(garagePortraitUrl(species)).toBe(garage);
  });

  it('keeps a species with "/", "?" and "#" in one path segment under dinos/', () => {
    const url = myDinoPortraitUrl('../Rex/a?b#c');
    const resolved = new URL(url, 'https://page.test/app/');
    expect(resolved.pathname).toBe('/app/dinos/..%2FRex%2Fa%3Fb%23c.webp');
    expect(resolved.search + resolved.hash).toBe('');
  });

  it('replaces a failed picture by the fallback once', () => {
    expect(fallbackAfterError(myDinoPortraitUrl('Spinosaurus'), DINO_FALLBACK_PORTRAIT)).toBe(DINO_FALLBACK_PORTRAIT);
    expect(fallbackAfterError(DINO_FALLBACK_PORTRAIT, DINO_FALLBACK_PORTRAIT)).toBeNull();
  });

  it('draws the fallback portrait and the specimen cover as the pages expect', () => {
    const fallback = svgOf(DINO_FALLBACK_PORTRAIT);
    expect(fallback).toContain('viewBox="0 0 320 200"');
    expect(fallback).toContain('fill="#170d2b"');
    expect(fallback).toMatch(/stop-color="#6b3fa0" stop-opacity="0.45"/);
    expect(fallback).toMatch(/<circle cx="160" cy="100" r="95"/);
    expect(fallback).toMatch(/stroke="#c084fc" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/);
    const specimen = svgOf(SPECIMEN_COVER);
    expect(specimen).toContain('fill="#a855f7" stroke="#f3e8ff" stroke-width="4"');
    expect(specimen).toContain('>DINOSAUR SPECIMEN</text>');
  });
});

describe('mutation slots', () => {
  it.each([
    [' Null ', true, false],
    ['none', true, false],
    ['None', true, true],
    ['NULL', true, false],
    ['', true, true],
    [undefined, true, true],
    [null, true, true],
    [7, true, true],
    ['Hemomania', false, false]
  ])('%j: my-dino empty %s, garage empty %s', (entry, myDino, garage) => {
    expect(isEmptyMyDinoMutationSlot(entry)).toBe(myDino);
    expect(isEmptyGarageMutationSlot(entry)).toBe(garage);
  });
});

describe('primeQuestText', () => {
  const fallbackHint = 'เงื่อนไขภารกิจ Prime Elder จากเซิร์ฟเวอร์';
  it.each([
    [{ index: 1, name: 'x', nameTh: 'y' }, PRIME_QUESTS[1]],
    [{ index: 10 }, PRIME_QUESTS[10]],
    [{ index: 0, name: 'Sanctuary', nameTh: 'เขตอนุบาล' }, { title: 'เขตอนุบาล', hint: 'Sanctuary' }],
    [{ index: 11, name: 'Same', nameTh: 'Same' }, { title: 'Same', hint: fallbackHint }],
    [{ index: 2.5, name: 'Half' }, { title: 'Half', hint: 'Half' }],
    [{ index: '3', nameTh: 'ไทย' }, { title: 'ไทย', hint: fallbackHint }],
    [{ index: -1 }, { title: '', hint: fallbackHint }],
    [{ name: 42, nameTh: null }, { title: '', hint: fallbackHint }]
  ])('%j', (quest, text) => {
    expect(primeQuestText(quest)).toEqual(text);
  });
});

describe('svgCoverDataUrl', () => {
  it('builds the cover in order and escapes the caption, ampersand first', () => {
    const svg = svgOf(svgCoverDataUrl('#111111', '#222222', '#333333', '<circle r="5"/>', 'A & B <C> &lt;'));
    expect(svg).toContain('viewBox="0 0 480 270"');
    expect(svg).toContain('<g transform="translate(240 122)"><circle r="5"/></g>');
    expect(svg).toContain('>A &amp; B &lt;C&gt; &amp;lt;</text>');
    expect(svg).toMatch(/<text x="240" y="236" text-anchor="middle" fill="#f5ebff" opacity="0.82"/);
    const order = ['linearGradient id="g"', 'radialGradient id="r" cx="50%" cy="44%" r="54%"', 'fill="url(#g)"', 'fill="url(#r)"', 'translate(240 122)', '<text'];
    const at = order.map((part) => svg.indexOf(part));
    expect(at.every((i) => i >= 0)).toBe(true);
    expect(at).toEqual([...at].sort((a, b) => a - b));
  });

  it('draws the preset covers as well-formed SVG with their captions', () => {
    const captions = [
      'FRESH PREY CARCASS', 'DINO CARCASS', 'APEX DINO FEAST', 'NUTRIENT HERBS &amp; FLOWERS',
      'RIPE JUNGLE FRUITS', 'WILD ROOTS &amp; VINES', 'FOREST MUSHROOMS &amp; BERRIES'
    ];
    const drawn = Object.entries(ITEM_COVER_PRESETS).filter(([, url]) => url.startsWith('data:'));
    expect(drawn.map(([, url]) => svgOf(url).match(/>([^<>]*)<\/text>/)?.[1])).toEqual(captions);
  });
});

describe('item covers', () => {
  const dashboard = `${APP_BASE_PATH}/dashboard/`;
  const carcass = ITEM_COVER_PRESETS['preset:carcass_medium'];
  const flower = ITEM_COVER_PRESETS['preset:plant_flower'];
  it.each([
    ['a preset key', { category: 'plant', imageUrl: 'preset:plant_root' }, ITEM_COVER_PRESETS['preset:plant_root']],
    ['a dashboard picture', { category: 'carcass', image: 'preset:banner_trex' }, `${dashboard}banner_trex.webp`],
    ['a preset image beside a server URL', { imageUrl: 'ftp://x/y.png', image: 'preset:carcass_apex' }, ITEM_COVER_PRESETS['preset:carcass_apex']],
    ['a server picture', { category: 'plant', imageUrl: 'https://cdn.example/p.webp' }, 'https://cdn.example/p.webp'],
    ['an unknown key as a picture address', { category: 'carcass', imageUrl: 'https://x.test/preset:nope' }, 'https://x.test/preset:nope'],
    ['an unknown key that is no address', { category: 'carcass', imageUrl: 'preset:nope' }, carcass],
    ['a javascript: address', { category: 'plant', imageUrl: 'javascript:alert(1)' }, flower],
    ['no picture, carcass', { category: 'carcass' }, carcass],
    ['no picture, plant', { category: 'plant', imageUrl: '   ' }, flower],
    ['an inherited name', { category: 'plant', imageUrl: 'constructor' }, flower]
  ])('%s', (_name, item, cover) => {
    expect(shopItemCoverUrl(item)).toBe(cover);
    expect(garageItemCoverUrl(item)).toBe(cover);
  });

  it.each([
    ['a valid colour', { color: '#ff00aa', rankName: 'Gold' }, '#ff00aa', 'RANK VOUCHER • Gold'],
    ['no colour', { rankName: '' }, '#32ffc3', 'RANK VOUCHER • VIP'],
    ['markup in the colour', { color: '"/><script>x</script>', rankName: '<b>' }, '#32ffc3', 'RANK VOUCHER • &lt;b&gt;']
  ])('a rank voucher with %s', (_name, fields, colour, caption) => {
    const item = { category: 'rank', imageUrl: 'preset:plant_root', ...fields };
    const cover = garageItemCoverUrl(item);
    expect(cover).toBe(rankVoucherCover(item));
    const svg = svgOf(cover);
    expect(svg).toContain(`fill="${colour}" stroke="#ffffff" stroke-width="3.5"`);
    expect(svg).toContain(`stop-color="${colour}" stop-opacity="0.35"`);
    expect(svg).toContain(`>${caption}</text>`);
    expect(svg).not.toContain('<script');
    expect(shopItemCoverUrl(item)).toBe(ITEM_COVER_PRESETS['preset:plant_root']);
  });

  it('falls back by category after a load failure', () => {
    expect(itemFallbackCover({ category: 'carcass' })).toBe(carcass);
    expect(itemFallbackCover({ category: 'rank' })).toBe(flower);
  });
});
