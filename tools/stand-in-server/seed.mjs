// Seed data of the stand-in community server. makeSeed() builds a fresh, independent copy each
// time, so a reset never shares objects with an earlier run.

export const PICTURES_ORIGIN = 'http://127.0.0.1:8787';

export const SPECIES = [
  'Allosaurus', 'Austroraptor', 'Beipiaosaurus', 'Carnotaurus', 'Ceratosaurus', 'Deinosuchus',
  'Diabloceratops', 'Dilophosaurus', 'Dryosaurus', 'Gallimimus', 'Herrerasaurus', 'Hypsilophodon',
  'Kentrosaurus', 'Maiasaura', 'Omniraptor', 'Oviraptor', 'Pachycephalosaurus', 'Pteranodon',
  'Stegosaurus', 'Tenontosaurus', 'Triceratops', 'Troodon', 'Tyrannosaurus'
];

/** The three seeded accounts, by the names the test-control API accepts. */
export const ACCOUNTS = {
  linked: { steamId: '76561198000000001', token: '76561198000000001.standin-linked-7f3a9c' },
  unlinked: { steamId: '76561198000000002', token: '76561198000000002.standin-unlinked-51d2e8' },
  online: { steamId: '76561198000000003', token: '76561198000000003.standin-online-c04b6f' }
};

const DAY = 86_400_000;
const iso = (ms) => new Date(ms).toISOString();

function dino(species, female, growthPct, healthPct) {
  const maxHealth = 1000;
  return { species, female, growthPct, health: Math.round((maxHealth * healthPct) / 100), maxHealth, healthPct };
}

function friend(steamId, name, online, species, x, y, groupRole = 'member') {
  return {
    steamId,
    name,
    avatar: `${PICTURES_ORIGIN}/avatars/${encodeURIComponent(name)}.svg`,
    discordUsername: online ? name.toLowerCase() : null,
    status: 'accepted',
    since: iso(Date.UTC(2026, 0, 5)),
    online,
    lastSeenAt: iso(Date.now() - (online ? 0 : 3 * 3600_000)),
    groupRole,
    dino: species ? dino(species, steamId.endsWith('2') || steamId.endsWith('4'), 75, 88) : null,
    navigation: online
      ? {
          distanceM: 412,
          arrowDeg: 35,
          arrowMode: 'relative',
          relativeBearingDeg: 35,
          relativeDirection: 'ข้างหน้าขวา',
          compassBearingDeg: 47,
          compassCode: 'NE',
          compassDirection: 'ตะวันออกเฉียงเหนือ'
        }
      : null,
    mapPosition: online ? { x, y, z: 1800, yaw: 90 } : null
  };
}

const FRIENDS = () => [
  friend('76561198000000011', 'SwampQueen', true, 'Deinosuchus', 74000, 273000, 'leader'),
  friend('76561198000000012', 'NestGuard', true, 'Maiasaura', 177000, 33000, 'admin'),
  friend('76561198000000013', 'RaptorRay', true, 'Austroraptor', -80000, -127000),
  friend('76561198000000014', 'HornBreaker', false, 'Triceratops', 0, 0),
  friend('76561198000000015', 'EggSitter', false, null, 0, 0)
];

function wallet(steamId, balance) {
  const now = Date.now();
  return {
    steamId,
    balance,
    lastDailyAt: iso(now - 20 * 3600_000),
    lastClaimAt: null,
    transactions: [
      { id: 'tx-3', kind: 'topup', amount: 500, at: iso(now - 2 * DAY), note: 'เติม Points ผ่านซองของขวัญ' },
      { id: 'tx-2', kind: 'purchase', amount: -300, at: iso(now - 5 * DAY), note: 'ซื้อซากไดโนเสาร์' },
      { id: 'tx-1', kind: 'daily', amount: 50, at: iso(now - 6 * DAY), note: 'รางวัลรายวัน' }
    ]
  };
}

function vipRank(source, expiresAt) {
  return { kind: 'vip', id: 'vip_gold', name: 'VIP Gold', color: '#f5c542', source, expiresAt };
}

function ranks(steamId, withRank) {
  const primaryRank = withRank ? vipRank('purchased', iso(Date.now() + 23 * DAY)) : null;
  return {
    steamId,
    rolesChecked: true,
    hasRank: withRank,
    primaryRank,
    ranks: primaryRank ? [primaryRank] : [],
    passes: withRank
      ? [
          { kind: 'pass', id: 'pass_garage', name: 'Garage Pass', color: '#38bdf8', source: 'role', expiresAt: null },
          { kind: 'pass', id: 'pass_basic', name: 'สิทธิ์พื้นฐาน', color: '#a3a3a3', source: 'free', expiresAt: null }
        ]
      : [{ kind: 'pass', id: 'pass_basic', name: 'สิทธิ์พื้นฐาน', color: '#a3a3a3', source: 'free', expiresAt: null }]
  };
}

// quotePrice: what a quote (and the purchase) asks below the list price; quoteFails: quotes
// of this offer answer 503, purchases still go through at the list price.
export const RANK_OFFERS = [
  { id: 'vip_gold_30', rankId: 'vip_gold', name: 'VIP Gold', color: '#f5c542', price: 300, days: 30 },
  { id: 'vip_silver_7', rankId: 'vip_silver', name: 'VIP Silver', color: '#cbd5e1', price: 100, days: 7, quotePrice: 80 },
  { id: 'vip_legend', rankId: 'vip_legend', name: 'Legend', color: '#a855f7', price: 2500, quoteFails: true }
];

export const SHOP_ITEMS = [
  { id: 'carcass_small', category: 'carcass', title: 'ซากเหยื่อขนาดเล็ก', summary: 'อาหารสดสำหรับสายกินเนื้อวัยเด็ก', species: 'Dryosaurus', growth: 0.5, dietHint: 'carnivore', count: 1, aheadM: 4, price: 80, imageUrl: 'preset:carcass_small', dailyStockLimit: 20, dailyStockRemaining: 14, dailyPlayerLimit: 3, cooldownSec: 300 },
  { id: 'carcass_apex', category: 'carcass', title: 'ซากไดโนเสาร์ใหญ่', summary: 'อิ่มทั้งฝูง', species: 'Triceratops', growth: 1, dietHint: 'carnivore', count: 1, aheadM: 6, price: 400, imageUrl: 'preset:carcass_apex', dailyStockLimit: 5, dailyStockRemaining: 1, dailyPlayerLimit: 1, cooldownSec: 1800 },
  { id: 'plant_fruit', category: 'plant', title: 'ผลไม้ป่าสุก', summary: 'เสริมคาร์บและน้ำตาล', plantKey: 'fruit', dietHint: 'herbivore', count: 6, aheadM: 3, price: 60, imageUrl: 'preset:plant_fruit', dailyStockLimit: 30, dailyStockRemaining: 30, dailyPlayerLimit: 5, cooldownSec: 120 },
  { id: 'plant_mushroom', category: 'plant', title: 'เห็ดและเบอร์รี่', summary: 'สำหรับสายกินพืชและกินทั้งสองอย่าง', plantKey: 'mushroom', dietHint: 'omnivore', count: 4, aheadM: 3, price: 0, imageUrl: 'preset:plant_mushroom', dailyStockLimit: 10, dailyStockRemaining: 0, dailyPlayerLimit: 2, cooldownSec: 600 }
];

function liveMe(name) {
  return { name, x: 101000, y: -394000, z: 1250, yaw: 135, species: 'Tyrannosaurus', growth: 0.82, hp: 0.91, stamina: 0.64, hunger: 0.4, thirst: 0.72 };
}

function account(key, name, options) {
  const { steamId, token } = ACCOUNTS[key];
  return {
    key,
    steamId,
    token,
    name,
    avatar: `https://avatars.steamstatic.test/${steamId}_full.jpg`,
    online: options.online,
    me: options.online ? liveMe(name) : null,
    discord: options.discordId
      ? { linked: true, discordId: options.discordId, discordUsername: options.discordUsername, linkedAt: iso(Date.UTC(2026, 1, 14, 9, 30)) }
      : { linked: false, discordId: null, discordUsername: null, linkedAt: null },
    showDiscord: true,
    wallet: wallet(steamId, options.balance),
    ranks: ranks(steamId, options.rank),
    friends: options.friends ? FRIENDS() : [],
    inventory: options.inventory
      ? [
          { stackKey: 'rank:vip_silver_7', category: 'rank', title: 'บัตรยศ VIP Silver', rankName: 'VIP Silver', color: '#cbd5e1', days: 7, quantity: 1 },
          { stackKey: 'carcass:carcass_small', category: 'carcass', title: 'ซากเหยื่อขนาดเล็ก', species: 'Dryosaurus', growth: 0.5, count: 1, aheadM: 4, quantity: 2, cooldownSec: 300, cooldownRemainingSec: 0, imageUrl: 'preset:carcass_small' }
        ]
      : [],
    garage: options.garage
      ? [
          { id: 'gd-1', species: 'Stegosaurus', nickname: 'Spike', female: true, growthPct: 100, isPrime: true, healthPct: 96, hungerPct: 80, thirstPct: 75, staminaPct: 100, mutationSlots: { active: ['Hematophagy', 'None', 'None'], parent: [], elderA: [], elderB: [] }, listed: false, source: 'parked', parkedAt: iso(Date.now() - 3 * DAY), parkedLocation: { label: 'Highland' } },
          { id: 'gd-2', species: 'Allosaurus', nickname: '', female: false, growthPct: 64, isPrime: false, healthPct: 100, hungerPct: 55, thirstPct: 60, staminaPct: 90, mutationSlots: null, listed: false, source: 'shop', parkedAt: iso(Date.now() - DAY), parkedLocation: { label: 'Delta' } }
        ]
      : [],
    maxSlots: options.garage ? 5 : 2,
    topupHistory: options.topups
      ? [
          { orderId: 'TW-20260301-0001', status: 'completed', channelLabel: 'TrueMoney Wallet', createdAt: iso(Date.now() - 2 * DAY), amountBaht: 500, pointsAdded: 500, maskedVoucher: 'https://gift.truemoney.com/campaign/?v=0195••••••••Ab', balanceAfter: options.balance },
          { orderId: 'TW-20260220-0007', status: 'pending_credit', statusLabel: 'รอเครดิต', channelLabel: 'TrueMoney Wallet', createdAt: iso(Date.now() - 9 * DAY), amountBaht: 100, pointsAdded: 100 }
        ]
      : [],
    bugs: [],
    overlayPrefs: null,
    skin: { lastAppliedAt: null, currentSkin: null, spent: 0 },
    commandCooldowns: { kill: 0, unstuck: 0 },
    pendingCommand: null
  };
}

function news() {
  return [
    { id: 'news-event-01', badge: 'กิจกรรม', title: 'ล่าบอสประจำสัปดาห์', summary: 'รวมทีมล่า T-Rex ยักษ์ รับ Points x2', content: 'ทุกวันเสาร์ 20:00 น. รวมพลที่ Highland', image: `${PICTURES_ORIGIN}/news/event.svg`, imageUrl: `${PICTURES_ORIGIN}/news/event.svg`, linkUrl: 'https://discord.gg/zoravin', publishedAt: '2026-03-08T20:00:00+07:00' },
    { id: 'news-patch-12', badge: 'อัปเดต', title: 'แพตช์ 0.19 ลงแล้ว', summary: 'ปรับสมดุลสายกินพืช', content: 'ปรับค่าความเสียหายและความเร็วของหลายสายพันธุ์', image: 'preset:banner_trex', imageUrl: 'preset:banner_trex', linkUrl: '', publishedAt: '2026-03-05T12:00:00+07:00' },
    { id: 'news-rules', badge: 'ประกาศ', title: 'กติกาใหม่เรื่องการทำรัง', summary: 'อ่านก่อนเล่น', content: 'ห้ามทำรังใกล้จุดเกิดผู้เล่นใหม่', image: `${PICTURES_ORIGIN}/news/rules.svg`, imageUrl: `${PICTURES_ORIGIN}/news/rules.svg`, linkUrl: '' }
  ];
}

function leaderboard() {
  const names = ['SwampQueen', 'NestGuard', 'RaptorRay', 'HornBreaker', 'RexHunter', 'AlphaTrike', 'MudSkipper', 'NightTroodon'];
  const steamIds = ['76561198000000011', '76561198000000012', '76561198000000013', '76561198000000014', ACCOUNTS.linked.steamId, ACCOUNTS.online.steamId, '76561198000000015', '76561198000000016'];
  // MudSkipper has no avatar, NightTroodon's does not load, NestGuard's is no web address.
  const avatars = { NightTroodon: `${PICTURES_ORIGIN}/avatars/NightTroodon.png`, NestGuard: 'javascript:alert(1)' };
  const rows = [];
  SPECIES.forEach((species, s) => {
    names.forEach((name, i) => {
      if ((s + i) % 3 === 0) return;
      const kills = ((s * 7 + i * 13) % 40) + 1;
      const deaths = ((s * 3 + i * 5) % 12) + 1;
      const avatar = name === 'MudSkipper' ? {} : { avatar: avatars[name] ?? `${PICTURES_ORIGIN}/avatars/${name}.svg` };
      rows.push({ species, steamId: steamIds[i], name, ...avatar, kills, deaths, nests: (s + i) % 4 });
    });
  });
  return rows;
}

function killfeed() {
  const now = Math.floor(Date.now() / 1000);
  return [
    { seq: 1, unixTs: now - 600, kind: 'pvp', killerName: 'SwampQueen', killerSteam: '76561198000000011', killerSpecies: 'Deinosuchus', killerGender: 'female', killerGrowthPct: 100, victimName: 'MudSkipper', victimSteam: '76561198000000015', victimSpecies: 'Dryosaurus', victimGender: 'male', victimGrowthPct: 60, cause: 'bite' },
    { seq: 2, unixTs: now - 300, kind: 'environment', killerName: '', killerSteam: '', killerSpecies: '', victimName: 'RaptorRay', victimSteam: '76561198000000013', victimSpecies: 'Austroraptor', victimGender: 'male', victimGrowthPct: 80, cause: 'fall damage' },
    { seq: 3, unixTs: now - 60, kind: 'pvp', killerName: 'AlphaTrike', killerSteam: ACCOUNTS.online.steamId, killerSpecies: 'Tyrannosaurus', killerGender: 'male', killerGrowthPct: 82, victimName: 'NightTroodon', victimSteam: '76561198000000016', victimSpecies: 'Troodon', victimGender: 'female', victimGrowthPct: 100, cause: 'bite' }
  ].map((item) => ({ ...item, ts: new Date(item.unixTs * 1000).toISOString() }));
}

export function makeSeed() {
  return {
    accounts: [
      account('linked', 'RexHunter', { online: false, discordId: '111111111111111111', discordUsername: 'rexhunter', balance: 1250, rank: true, friends: true, inventory: true, garage: true, topups: true }),
      account('unlinked', 'NewPlayer', { online: false, balance: 0, rank: false }),
      account('online', 'AlphaTrike', { online: true, discordId: '333333333333333333', discordUsername: 'alphatrike', balance: 5000, rank: true, friends: true, inventory: true, garage: true, topups: true })
    ],
    server: { name: 'ZORAVIN | Evrima', players: 87, max: 150, map: 'Gateway', degraded: false },
    news: news(),
    leaderboard: leaderboard(),
    killfeed: killfeed(),
    oauthConfigured: true,
    nextLoginAccount: 'linked'
  };
}
