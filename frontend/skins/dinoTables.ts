// The species, mutation skills, Prime Elder quests and item covers that the my-dino, shop and
// garage pages name and picture, with the small helpers built on them. Where two pages word or
// decide a thing differently, each page has its own function, named for it.
import { safeColour } from '$frontend/dashboard/dashboardFormat';
import { APP_BASE_PATH } from '$lib/appInfo';
import { safeHttpUrl } from '$lib/safeUrl';

export type Diet = 'carnivore' | 'herbivore' | 'omnivore';

export interface SpeciesInfo {
  th: string;
  diet: Diet;
}

/** Keyed by the species id the server uses (the game's class name). */
export const SPECIES_INFO: Readonly<Record<string, SpeciesInfo>> = Object.freeze({
  Allosaurus: { th: 'อัลโลซอรัส', diet: 'carnivore' },
  Austroraptor: { th: 'ออสโตรแรปเตอร์', diet: 'carnivore' },
  Beipiaosaurus: { th: 'เป่ยเปียวซอรัส', diet: 'omnivore' },
  Carnotaurus: { th: 'คาร์โนทอรัส', diet: 'carnivore' },
  Ceratosaurus: { th: 'เซราโตซอรัส', diet: 'carnivore' },
  Deinosuchus: { th: 'ไดโนซูคัส (จระเข้ยักษ์)', diet: 'carnivore' },
  Diabloceratops: { th: 'เดียโบลเซราทอปส์', diet: 'herbivore' },
  Dilophosaurus: { th: 'ไดโลโฟซอรัส', diet: 'carnivore' },
  Dryosaurus: { th: 'ดรายโอซอรัส', diet: 'herbivore' },
  Gallimimus: { th: 'แกลลิมิมัส', diet: 'omnivore' },
  Herrerasaurus: { th: 'เฮอร์เรราซอรัส', diet: 'carnivore' },
  Hypsilophodon: { th: 'ฮิปซิโลโฟดอน', diet: 'herbivore' },
  Kentrosaurus: { th: 'เคนโทรซอรัส', diet: 'herbivore' },
  Maiasaura: { th: 'ไมอาซอรา', diet: 'herbivore' },
  Omniraptor: { th: 'ออมนิแรปเตอร์', diet: 'carnivore' },
  Oviraptor: { th: 'โอวิแรปเตอร์', diet: 'omnivore' },
  Pachycephalosaurus: { th: 'แพคิเซฟาโลซอรัส', diet: 'herbivore' },
  Pteranodon: { th: 'เทอราโนดอน', diet: 'carnivore' },
  Stegosaurus: { th: 'สเตโกซอรัส', diet: 'herbivore' },
  Tenontosaurus: { th: 'ทีนอนโตซอรัส', diet: 'herbivore' },
  Triceratops: { th: 'ไทรเซราทอปส์', diet: 'herbivore' },
  Troodon: { th: 'ทรูโอดอน', diet: 'carnivore' },
  Tyrannosaurus: { th: 'ไทแรนโนซอรัส (ทีเร็กซ์)', diet: 'carnivore' }
});

/** Keyed by the English skill name exactly as the server writes it in the slot lists. */
export const MUTATION_DESCRIPTIONS: Readonly<Record<string, string>> = Object.freeze({
  'Accelerated Prey Drive': 'โจมตีแรงขึ้นต่อเป้าหมายที่บาดเจ็บหนัก',
  'Augmented Tapetum': 'มองเห็นในที่มืดตอนกลางคืนชัดเจนขึ้น',
  Cannibalistic: 'กินเนื้อสายพันธุ์เดียวกันเป็นสารอาหารได้',
  'Cellular Regeneration': 'ฟื้นฟูพลังชีวิตตามธรรมชาติเร็วขึ้น',
  'Congenital Hypoalgesia': 'ลดความเสียหายที่ได้รับเมื่อสู้กับไดโนตัวใหญ่กว่า',
  'Efficient Digestion': 'ย่อยอาหารช้าลง หิวช้าลงกว่าปกติ',
  'Enlarged Meniscus': 'ลดการเสียพลังงานตอนตกจากที่สูง',
  'Epidermal Fibrosis': 'ผิวหนังหนาขึ้น ทนทานต่อสถานะเลือดไหล',
  Featherweight: 'รอยเท้าจางหายเร็วขึ้น แกะรอยตามได้ยาก',
  'Gastronomic Regeneration': 'กินอาหารแล้วช่วยฟื้นฟูพลังชีวิตเล็กน้อย',
  Hemomania: 'โจมตีแรงขึ้นเมื่อเป้าหมายติดสถานะเลือดออก',
  Hematophagy: 'เลีย/ดื่มเลือดเพื่อเติมน้ำและความอิ่มบางส่วน',
  Hydrodynamic: 'ว่ายน้ำเร็วขึ้นในแหล่งน้ำ',
  'Hypermetabolic Inanition': 'ยิ่งหิวมาก พลังโจมตีจะยิ่งสูงขึ้น',
  Hypervigilance: 'ประสาทสัมผัสไวขึ้นเมื่อหมอบหรือซุ่มระวังภัย',
  'Multichambered Lungs': 'กลั้นหายใจใต้น้ำและฟื้นฟูสตามิน่าได้ดีขึ้น',
  Nocturnal: 'เคลื่อนที่และฟื้นตัวได้ดีขึ้นในช่วงเวลากลางคืน',
  Osteosclerosis: 'มวลกระดูกหนาแน่น ทนทานต่อกระดูกร้าว/หัก',
  'Photosynthetic Regeneration': 'ฟื้นฟูร่างกายเร็วขึ้นเมื่ออยู่กลางแสงแดดตอนกลางวัน',
  'Photosynthetic Tissue': 'ลดการใช้สตามิน่าและเคลื่อนที่คล่องตัวตอนกลางวัน',
  'Prolific Reproduction': 'วางไข่และดูแลลูกในรังได้ไวและแข็งแรงขึ้น',
  Reabsorption: 'ดูดซับน้ำกลับเมื่อฝนตก ลดอาการกระหายน้ำ',
  'Reinforced Tendons': 'กระโดดและพุ่งตัวใช้สตามิน่าน้อยลง',
  'Reniculate Kidneys': 'ดื่มน้ำเค็มจากทะเลเพื่อแก้กระหายได้',
  'Submerged Optical Retention': 'มองเห็นใต้น้ำได้ชัดเจนขึ้น',
  'Sustained Hydration': 'สูญเสียน้ำช้าลง กระหายน้ำช้ากว่าปกติ',
  'Tactile Endurance': 'เปลี่ยนความเสียหายที่ได้รับบางส่วนกลับเป็นสตามิน่า',
  Truculency: 'เพิ่มโอกาสเอาตัวรอดและต้านทานการถูกตรึง/งับ',
  Wallowing: 'กลิ้งโคลนได้ไวขึ้นและคราบโคลนอยู่ได้นานขึ้น',
  'Xerocole Adaptation': 'ปรับตัวในที่แห้งแล้ง ฟื้นสตามิน่าแม้กระหายน้ำ'
});

export interface QuestText {
  title: string;
  hint: string;
}

/** The Prime Elder quests by the server's quest index (1-10). */
export const PRIME_QUESTS: Readonly<Record<number, QuestText>> = Object.freeze({
  1: { title: 'เข้าเขตอนุบาล (Sanctuary) ตอนวัยเด็ก', hint: 'เดินเข้าวงเขตอนุบาลบนแผนที่ขณะที่ยังเป็นวัยเด็ก (Juvenile)' },
  2: { title: 'เกิดจากการฟักไข่ในรังผู้เล่น', hint: 'เกิดเป็นลูกไดโนเสาร์จากไข่ในรังของผู้เล่นคนอื่น (Nested In)' },
  3: { title: 'กินสารอาหารครบทั้ง 3 หมู่ (Perfect Diet)', hint: 'มีคาร์โบไฮเดรต โปรตีน และไขมันพร้อมกันอย่างน้อยหมู่ละ 1%' },
  4: { title: 'เข้าพื้นที่อพยพใหญ่ (Mass Migration)', hint: 'เดินทางเข้าไปในจุดอพยพรวมฝูงขนาดใหญ่ 1 ครั้ง' },
  5: { title: 'สำรวจเขตอพยพ (Migration Zone) ครบ 2 แห่ง', hint: 'เดินทางเข้าพื้นที่เขตอพยพต่างจุดกันให้ครบ 2 แห่ง' },
  6: { title: 'สำรวจเขตลาดตระเวน (Patrol Zone) ครบ 4 แห่ง', hint: 'เดินทางเข้าพื้นที่ลาดตระเวนต่างจุดกันให้ครบ 4 แห่ง' },
  7: { title: 'ไม่เคยติดสถานะเป็นหมัน (Infertile)', hint: 'รักษาโภชนาการให้ดี ห้ามติดสถานะเป็นหมันจนโตถึง 75%' },
  8: { title: 'ไม่เคยติดอาการกล้ามเนื้อกระตุก (Muscle Spasms)', hint: 'หลีกเลี่ยงการกินเนื้อสายพันธุ์เดียวกันจนเกิดอาการกระตุก' },
  9: { title: 'ทำรังและเลี้ยงลูกจนโตถึงวัยรุ่น (Sub-Adult)', hint: 'ฟักไข่และดูแลลูกไดโนเสาร์จนเติบโตถึงขั้นวัยรุ่น' },
  10: { title: 'เล่นสายพันธุ์ขนาดเล็กหรือจระเข้', hint: 'ผ่านอัตโนมัติเมื่อเล่น Hypsi, Troodon, Beipi, Dryo หรือ Deinosuchus' }
});

// Lookups go through own keys only, so a server name such as "constructor" finds nothing.
function own<T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined;
}

export function speciesInfo(species: unknown): SpeciesInfo | undefined {
  return own(SPECIES_INFO, species);
}

export function mutationDescription(name: unknown): string | undefined {
  return own(MUTATION_DESCRIPTIONS, name);
}

// ---------------------------------------------------------------------------------------------
// Drawn covers

const SVG_DATA = 'data:image/svg+xml;utf8,';

function escapeXml(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
}

/**
 * A 480 × 270 cover: diagonal gradient, a soft glow, the artwork centred a little above the
 * middle and a caption line below it. The artwork is our own markup and goes in unchanged.
 */
export function svgCoverDataUrl(colour1: string, colour2: string, glow: string, artwork: string, caption: string): string {
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="480" height="270" viewBox="0 0 480 270">' +
    '<defs>' +
    `<linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="${colour1}"/><stop offset="100%" stop-color="${colour2}"/></linearGradient>` +
    `<radialGradient id="r" cx="50%" cy="44%" r="54%"><stop offset="0%" stop-color="${glow}" stop-opacity="0.35"/><stop offset="100%" stop-color="${glow}" stop-opacity="0"/></radialGradient>` +
    '</defs>' +
    '<rect width="480" height="270" fill="url(#g)"/>' +
    '<rect width="480" height="270" fill="url(#r)"/>' +
    `<g transform="translate(240 122)">${artwork}</g>` +
    '<text x="240" y="236" text-anchor="middle" fill="#f5ebff" opacity="0.82" font-family="Segoe UI,Tahoma,sans-serif" ' +
    `font-size="17" font-weight="700" letter-spacing="0.5">${escapeXml(caption)}</text>` +
    '</svg>';
  return SVG_DATA + encodeURIComponent(svg);
}

// A side view of a theropod centred on the origin, about 250 wide and 120 high.
const DINO_OUTLINE =
  'M-120 18 Q-70 0 -20 -2 Q15 -12 45 -8 L72 -34 Q98 -44 124 -36 L126 -20 L96 -16 L102 -10 L82 -6 ' +
  'Q72 8 62 16 L74 26 L66 30 L54 22 Q44 32 32 34 L38 64 L50 70 L26 70 L20 38 Q0 40 -10 36 L-4 64 ' +
  'L8 70 L-16 70 L-24 32 Q-60 26 -120 18 Z';
const DINO_EYE = '<circle cx="102" cy="-30" r="4"/>';

export const DINO_FALLBACK_PORTRAIT: string =
  SVG_DATA +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">' +
      '<defs><radialGradient id="glow"><stop offset="0%" stop-color="#6b3fa0" stop-opacity="0.45"/>' +
      '<stop offset="100%" stop-color="#6b3fa0" stop-opacity="0"/></radialGradient></defs>' +
      '<rect width="320" height="200" fill="#170d2b"/>' +
      '<circle cx="160" cy="100" r="95" fill="url(#glow)"/>' +
      '<g transform="translate(160 98) scale(0.95)" fill="none" stroke="#c084fc" stroke-width="6" stroke-linecap="round" stroke-linejoin="round">' +
      `<path d="${DINO_OUTLINE}"/>${DINO_EYE}</g>` +
      '</svg>'
  );

export const SPECIMEN_COVER: string = svgCoverDataUrl(
  '#2c1b47',
  '#130b24',
  '#c084fc',
  `<g transform="scale(0.95)" fill="#a855f7" stroke="#f3e8ff" stroke-width="4" stroke-linejoin="round"><path d="${DINO_OUTLINE}"/></g>`,
  'DINOSAUR SPECIMEN'
);

const FLOWER_PETALS = [0, 72, 144, 216, 288]
  .map((deg) => `<ellipse cx="0" cy="-30" rx="14" ry="24" fill="#facc15" transform="rotate(${deg})"/>`)
  .join('');

const COVER_ART = {
  carcassSmall:
    '<ellipse rx="64" ry="38" fill="#fb7185"/>' +
    '<path d="M-34 -8 Q-4 14 28 -10" stroke="#ffe4e6" stroke-width="7" fill="none" stroke-linecap="round"/>' +
    '<g fill="#f5f5f4"><rect x="40" y="14" width="52" height="12" rx="6"/><circle cx="92" cy="13" r="8"/><circle cx="92" cy="27" r="8"/></g>',
  carcassMedium:
    '<ellipse rx="82" ry="48" fill="#be123c"/><circle cx="10" cy="-4" r="24" fill="#fecdd3"/><circle cx="10" cy="-4" r="11" fill="#4c0519"/>',
  carcassApex:
    '<ellipse rx="104" ry="60" fill="#881337"/>' +
    '<g stroke="#fecdd3" stroke-width="8" fill="none" stroke-linecap="round">' +
    '<path d="M-40 -34 Q-52 0 -40 34"/><path d="M0 -40 Q-12 0 0 40"/><path d="M40 -34 Q28 0 40 34"/></g>',
  plantFlower: `<circle r="62" fill="#15803d"/>${FLOWER_PETALS}<circle r="15" fill="#f59e0b"/>`,
  plantFruit:
    '<circle cy="12" r="50" fill="#fb923c"/><path d="M0 -36 Q28 -66 52 -48 Q26 -24 0 -36 Z" fill="#22c55e"/>' +
    '<path d="M0 -38 L-4 -54" stroke="#78350f" stroke-width="5" stroke-linecap="round"/>',
  plantRoot:
    '<g stroke="#a3e635" stroke-width="6" fill="none" stroke-linecap="round"><path d="M-30 -20 Q-40 -50 -22 -64"/><path d="M30 -20 Q38 -52 56 -60"/></g>' +
    '<ellipse cx="-30" cy="16" rx="24" ry="44" fill="#d97706" transform="rotate(-18 -30 16)"/>' +
    '<ellipse cx="30" cy="16" rx="22" ry="40" fill="#f59e0b" transform="rotate(16 30 16)"/>',
  plantMushroom:
    '<rect x="-16" y="-4" width="32" height="62" rx="12" fill="#fef3c7"/>' +
    '<path d="M-78 4 Q-74 -62 0 -64 Q74 -62 78 4 Z" fill="#dc2626"/>' +
    '<g fill="#ffffff"><circle cx="-36" cy="-24" r="9"/><circle cx="6" cy="-44" r="8"/><circle cx="40" cy="-18" r="10"/><circle cx="-4" cy="-14" r="6"/></g>'
};

export const CARCASS_COVER_KEY = 'preset:carcass_medium';
export const PLANT_COVER_KEY = 'preset:plant_flower';

/** Image key of a shop or inventory item -> cover picture address. */
export const ITEM_COVER_PRESETS: Readonly<Record<string, string>> = Object.freeze({
  'preset:carcass_small': svgCoverDataUrl('#3b1026', '#160818', '#fb7185', COVER_ART.carcassSmall, 'FRESH PREY CARCASS'),
  'preset:carcass_medium': svgCoverDataUrl('#4a1228', '#19091c', '#f43f5e', COVER_ART.carcassMedium, 'DINO CARCASS'),
  'preset:carcass_apex': svgCoverDataUrl('#591322', '#1c0814', '#f97316', COVER_ART.carcassApex, 'APEX DINO FEAST'),
  'preset:plant_flower': svgCoverDataUrl('#133b2e', '#0c1926', '#facc15', COVER_ART.plantFlower, 'NUTRIENT HERBS & FLOWERS'),
  'preset:plant_fruit': svgCoverDataUrl('#1d3b1e', '#121a28', '#fb923c', COVER_ART.plantFruit, 'RIPE JUNGLE FRUITS'),
  'preset:plant_root': svgCoverDataUrl('#2e2615', '#121622', '#a3e635', COVER_ART.plantRoot, 'WILD ROOTS & VINES'),
  'preset:plant_mushroom': svgCoverDataUrl('#291a3e', '#101726', '#4ade80', COVER_ART.plantMushroom, 'FOREST MUSHROOMS & BERRIES'),
  'preset:landscape': `${APP_BASE_PATH}/dashboard/landscape.webp`,
  'preset:banner_trex': `${APP_BASE_PATH}/dashboard/banner_trex.webp`,
  'preset:banner_triceratops': `${APP_BASE_PATH}/dashboard/banner_triceratops.webp`
});

// ---------------------------------------------------------------------------------------------
// Badges, stages, portraits, slots and quests

export interface DietBadge {
  label: string;
  cls: Diet;
}

export function dietBadge(species: string | null | undefined): DietBadge | null {
  const info = speciesInfo(species);
  if (!info) return null;
  if (info.diet === 'carnivore') return { label: 'สายกินเนื้อ', cls: 'carnivore' };
  if (info.diet === 'herbivore') return { label: 'สายกินพืช', cls: 'herbivore' };
  return { label: 'กินพืชและสัตว์', cls: 'omnivore' };
}

const finiteOrZero = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The stage by growth; the two pages word the top and bottom stages differently. */
function growthStage(growthPct: unknown, full: string, hatchling: string): string {
  const growth = finiteOrZero(growthPct);
  if (growth >= 100) return full;
  if (growth >= 75) return 'เต็มวัย (Adult)';
  if (growth >= 50) return 'วัยรุ่น (Sub-Adult)';
  if (growth >= 25) return 'วัยเด็ก (Juvenile)';
  return hatchling;
}

/** What the my-dino page reads to name the stage. */
export interface StageInput {
  hasDino: boolean;
  growthPct: number | null;
  prime: { isElder?: unknown } | null;
}

export function myDinoGrowthStageLabel(data: StageInput | null | undefined): string {
  if (!data?.hasDino) return '—';
  if (data.prime?.isElder === true) return 'Prime Elder';
  return growthStage(data.growthPct, 'เต็มวัยสูงสุด (100%)', 'ลูกไดโนเสาร์ (Hatchling)');
}

export function garageGrowthStageLabel(growthPct: number | null | undefined, isPrime: boolean): string {
  if (isPrime) return 'Prime Elder';
  return growthStage(growthPct, 'เต็มวัย 100%', 'ลูกไดโนเสาร์');
}

function portraitPath(species: string): string {
  return `${APP_BASE_PATH}/dinos/${encodeURIComponent(species)}.webp`;
}

/** Any named species is asked for; a missing file is replaced on the page's load failure. */
export function myDinoPortraitUrl(species: string | null | undefined): string {
  return typeof species === 'string' && species !== '' ? portraitPath(species) : DINO_FALLBACK_PORTRAIT;
}

/** Only the species we ship a portrait for are asked for. */
export function garagePortraitUrl(species: string | null | undefined): string {
  return speciesInfo(species) ? portraitPath(species as string) : SPECIMEN_COVER;
}

/** The picture to show after `shown` failed to load, or null when it already is the fallback. */
export function fallbackAfterError(shown: string, fallback: string): string | null {
  return shown === fallback ? null : fallback;
}

/** My-dino page: blanks, "none" and "null" in any case and spacing hold no skill. */
export function isEmptyMyDinoMutationSlot(entry: unknown): boolean {
  if (typeof entry !== 'string') return true;
  const word = entry.trim().toLowerCase();
  return word === '' || word === 'none' || word === 'null';
}

/** Garage: only an empty entry or exactly "None" holds no skill. */
export function isEmptyGarageMutationSlot(entry: unknown): boolean {
  return typeof entry !== 'string' || entry === '' || entry === 'None';
}

export interface QuestLike {
  index?: unknown;
  name?: unknown;
  nameTh?: unknown;
}

const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function primeQuestText(quest: QuestLike): QuestText {
  const index = quest.index;
  if (typeof index === 'number' && Number.isInteger(index) && index >= 1 && index <= 10) return PRIME_QUESTS[index];
  const name = nonEmptyText(quest.name);
  const nameTh = nonEmptyText(quest.nameTh);
  return {
    title: nameTh ?? name ?? '',
    hint: name !== null && name !== nameTh ? name : 'เงื่อนไขภารกิจ Prime Elder จากเซิร์ฟเวอร์'
  };
}

// ---------------------------------------------------------------------------------------------
// Item covers

/** The fields of a shop or inventory item that pick its cover. */
export interface CoverItem {
  category?: unknown;
  imageUrl?: unknown;
  image?: unknown;
  color?: unknown;
  rankName?: unknown;
}

export const RANK_VOUCHER_COLOUR = '#32ffc3';

const CROWN =
  'M-62 34 L-72 -30 L-34 2 L0 -46 L34 2 L72 -30 L62 34 Z';

/** A crown in the voucher's own colour; a colour that is not a plain colour text is not used. */
export function rankVoucherCover(item: CoverItem): string {
  const colour = safeColour(item.color, RANK_VOUCHER_COLOUR);
  const rank = nonEmptyText(item.rankName) ?? 'VIP';
  return svgCoverDataUrl(
    '#2c1747',
    '#120a24',
    colour,
    `<path d="${CROWN}" fill="${colour}" stroke="#ffffff" stroke-width="3.5" stroke-linejoin="round"/>`,
    `RANK VOUCHER • ${rank}`
  );
}

/** The cover a carcass or any other item shows when its own picture fails or is missing. */
export function itemFallbackCover(item: CoverItem): string {
  return ITEM_COVER_PRESETS[item.category === 'carcass' ? CARCASS_COVER_KEY : PLANT_COVER_KEY];
}

const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** Shop: a preset key, else the server's picture when it is an http(s) address, else by category. */
export function shopItemCoverUrl(item: CoverItem): string {
  const key = trimmedText(item.imageUrl) || trimmedText(item.image);
  const preset = own(ITEM_COVER_PRESETS, key) ?? own(ITEM_COVER_PRESETS, trimmedText(item.image));
  if (preset) return preset;
  return safeHttpUrl(key) ?? itemFallbackCover(item);
}

/** Garage inventory: rank vouchers get their crown, everything else the shop's cover. */
export function garageItemCoverUrl(item: CoverItem): string {
  return item.category === 'rank' ? rankVoucherCover(item) : shopItemCoverUrl(item);
}
