// The stand-in's shop and top-up: daily server stock and per-player allowances, rank quotes,
// purchases into the item inventory (with a switch that makes the next one fail and refund),
// and voucher redemption with its history. Voucher links are never logged: the history keeps
// only a masked form, and the used codes live in memory until the next reset.
import { RANK_OFFERS, SHOP_ITEMS } from './seed.mjs';

const VOUCHER = /(?:https?:\/\/)?gift\.truemoney\.com\/campaign\/?\?[^\s"'<>]*?v=([A-Za-z0-9_-]{8,128})/i;
const VOUCHER_BAHT = 100;
const POINTS_PER_BAHT = 1;

/** A new day of sales starts at midnight UTC. */
const today = () => new Date().toISOString().slice(0, 10);

/**
 * The shop and top-up logic over the server's helpers (answers, account views, wallet changes,
 * inventory). The state lives here and starts again on reset().
 */
export function createShop(h) {
  let day;
  let stock; // itemId -> pieces the whole server can still buy today
  let bought; // steamId -> { itemId -> pieces bought today }
  let refuse; // the offer or item id whose next purchase fails after charging, or null
  let voucherMethodOn;
  const usedVouchers = new Set();

  function newDay() {
    day = today();
    stock = Object.fromEntries(SHOP_ITEMS.map((item) => [item.id, item.dailyStockRemaining]));
    bought = new Map();
  }

  function reset() {
    newDay();
    refuse = null;
    voucherMethodOn = true;
    usedVouchers.clear();
  }
  reset();

  function rollDay() {
    if (day !== today()) newDay();
  }

  function boughtToday(a, itemId) {
    return bought.get(a.steamId)?.[itemId] ?? 0;
  }

  function countPurchase(a, itemId) {
    const mine = bought.get(a.steamId) ?? {};
    mine[itemId] = (mine[itemId] ?? 0) + 1;
    bought.set(a.steamId, mine);
    stock[itemId] -= 1;
  }

  function itemsView(a) {
    rollDay();
    return SHOP_ITEMS.map((item) => ({
      ...item,
      dailyStockRemaining: stock[item.id],
      dailyPlayerRemaining: Math.max(0, item.dailyPlayerLimit - boughtToday(a, item.id)),
      cooldownRemainingSec: 0,
      ownedQty: a.inventory.filter((i) => i.stackKey === `${item.category}:${item.id}`).reduce((n, i) => n + i.quantity, 0)
    }));
  }

  function shopView(a) {
    const items = itemsView(a);
    const playerRanks = h.ranksView(a);
    return {
      steamId: a.steamId,
      wallet: h.walletView(a),
      playerRanks,
      discordLinked: a.discord.linked,
      discordUsername: a.discord.discordUsername,
      inventoryTotalPieces: h.inventoryPieces(a),
      liveDino: h.liveDinoOf(a),
      plantSpawnerReady: true,
      rankOffers: playerRanks.shopOffers,
      carcassItems: items.filter((i) => i.category === 'carcass'),
      plantItems: items.filter((i) => i.category === 'plant')
    };
  }

  /** Charges, then either delivers or (when switched to) fails and gives the Points back. */
  function sell(a, id, price, note, entry, message) {
    if (a.wallet.balance < price) return h.fail(409, 'INSUFFICIENT_POINTS', 'Points ไม่พอสำหรับรายการนี้', { wallet: h.walletView(a) });
    h.charge(a, price, note);
    if (refuse === id) {
      refuse = null;
      h.credit(a, price, `คืน Points: ${note}`, 'refund');
      return h.fail(409, 'DELIVERY_FAILED', 'ส่งสินค้าเข้าคลังไม่สำเร็จ ระบบคืน Points ให้แล้ว', { refunded: true, wallet: h.walletView(a) });
    }
    const ownedQty = h.addInventory(a, entry);
    return h.ok({ message, wallet: h.walletView(a), playerRanks: h.ranksView(a), ownedQty, inventoryTotalPieces: h.inventoryPieces(a), cooldownRemainingSec: 0 });
  }

  function buyRank(a, body) {
    const offer = RANK_OFFERS.find((o) => o.id === body.offerId);
    if (!offer) return h.fail(404, 'OFFER_NOT_FOUND', 'ไม่พบยศนี้ในร้านค้า');
    if (offer.quoteFails && body.action === 'quote') return h.fail(503, 'QUOTE_UNAVAILABLE', 'ระบบคำนวณราคายศขัดข้องชั่วคราว');
    const price = offer.quotePrice ?? offer.price;
    if (body.action === 'quote') return h.ok({ quote: { price, days: offer.days ?? 0 } });
    if (body.action !== 'buy') return h.fail(400, 'BAD_ACTION', 'คำขอไม่ถูกต้อง');
    const entry = { stackKey: `rank:${offer.id}`, category: 'rank', title: `บัตรยศ ${offer.name}`, rankName: offer.name, color: offer.color, days: offer.days ?? 0 };
    return sell(a, offer.id, price, `ซื้อบัตรยศ ${offer.name}`, entry, `ซื้อบัตรยศ ${offer.name} เก็บเข้าคลังไอเทมแล้ว`);
  }

  function buyItem(a, body) {
    rollDay();
    const item = SHOP_ITEMS.find((i) => i.id === body.itemId && i.category === body.category);
    if (!item) return h.fail(404, 'ITEM_NOT_FOUND', 'ไม่พบสินค้านี้');
    if (body.action !== 'buy') return h.fail(400, 'BAD_ACTION', 'คำขอไม่ถูกต้อง');
    if (item.dailyStockLimit > 0 && stock[item.id] <= 0) return h.fail(409, 'OUT_OF_STOCK', 'สินค้าหมดสต็อกวันนี้', { wallet: h.walletView(a) });
    if (item.dailyPlayerLimit > 0 && boughtToday(a, item.id) >= item.dailyPlayerLimit) {
      return h.fail(409, 'DAILY_LIMIT', 'คุณซื้อสินค้านี้ครบสิทธิ์ของวันนี้แล้ว', { wallet: h.walletView(a) });
    }
    const { id, category, title, summary, species, growth, plantKey, count, aheadM, dietHint, cooldownSec, imageUrl } = item;
    const entry = { stackKey: `${category}:${id}`, category, title, summary, species, growth, plantKey, count, aheadM, dietHint, cooldownSec, cooldownRemainingSec: 0, imageUrl };
    const answer = sell(a, id, item.price, `ซื้อ ${title}`, entry, `ซื้อ ${title} เก็บเข้าคลังไอเทมแล้ว`);
    if (answer.status === 200) countPurchase(a, id);
    return answer;
  }

  function buy(a, body) {
    return body.category === 'rank' ? buyRank(a, body) : buyItem(a, body);
  }

  // -------------------------------------------------------------------------------------------
  // Top-up

  function summary(a) {
    const done = a.topupHistory.filter((e) => e.status === 'completed');
    return {
      totalBaht: done.reduce((n, e) => n + e.amountBaht, 0),
      totalPoints: done.reduce((n, e) => n + e.pointsAdded, 0),
      successCount: done.length,
      pendingCount: a.topupHistory.length - done.length
    };
  }

  function topupView(a) {
    return {
      steamId: a.steamId,
      enabled: true,
      methods: [
        { id: 'truewallet_voucher', name: 'TrueMoney Wallet (ซองของขวัญ)', shortName: 'TrueWallet Voucher', enabled: voucherMethodOn, comingSoon: false, badge: 'รับ Points ทันที' },
        { id: 'promptpay_qr', name: 'สแกน QR PromptPay / ช่องทางอื่น', shortName: 'ช่องทางอื่นๆ', enabled: false, comingSoon: true, badge: 'เร็วๆ นี้' }
      ],
      rate: { pointsPerBaht: POINTS_PER_BAHT, minBaht: 10 },
      wallet: h.walletView(a),
      summary: summary(a),
      history: structuredClone(a.topupHistory),
      updatedAt: Date.now() / 1000
    };
  }

  /** Test links: any code is worth 100 baht; a code containing "pending" is received but not yet credited. */
  function redeem(a, body) {
    if (!voucherMethodOn) return h.fail(503, 'TOPUP_DISABLED', 'ระบบเติมเงิน TrueWallet Voucher ปิดปรับปรุงชั่วคราว');
    const match = typeof body.voucherUrl === 'string' ? VOUCHER.exec(body.voucherUrl) : null;
    if (!match) return h.fail(400, 'INVALID_VOUCHER', 'ลิงก์ซองของขวัญไม่ถูกต้อง');
    const code = match[1];
    if (usedVouchers.has(code)) return h.fail(409, 'VOUCHER_USED', 'ซองของขวัญนี้ถูกใช้ไปแล้ว');
    usedVouchers.add(code);
    const pendingCredit = /pending/i.test(code);
    const pointsAdded = VOUCHER_BAHT * POINTS_PER_BAHT;
    const orderId = `TW-${today().replace(/-/g, '')}-${h.opaque(3).toUpperCase()}`;
    if (!pendingCredit) h.credit(a, pointsAdded, 'เติม Points ผ่านซองของขวัญ');
    a.topupHistory.unshift({
      orderId,
      status: pendingCredit ? 'pending_credit' : 'completed',
      ...(pendingCredit ? { statusLabel: 'รอเครดิต' } : {}),
      channelLabel: 'TrueMoney Wallet',
      createdAt: new Date().toISOString(),
      amountBaht: VOUCHER_BAHT,
      pointsAdded,
      maskedVoucher: `https://gift.truemoney.com/campaign/?v=${code.slice(0, 4)}••••••••${code.slice(-2)}`,
      ...(pendingCredit ? {} : { balanceAfter: a.wallet.balance })
    });
    return h.ok({
      pendingCredit,
      message: pendingCredit ? 'ได้รับยอดซองแล้ว ระบบกำลังเติม Points' : 'เติม Points สำเร็จแล้ว!',
      amountBaht: VOUCHER_BAHT,
      pointsAdded,
      order: { orderId },
      wallet: h.walletView(a),
      summary: summary(a),
      history: structuredClone(a.topupHistory)
    });
  }

  // -------------------------------------------------------------------------------------------
  // Test switches

  function refuseNext(id) {
    const known = RANK_OFFERS.some((o) => o.id === id) || SHOP_ITEMS.some((i) => i.id === id);
    if (known) refuse = id;
    return known;
  }

  function setVoucherMethod(on) {
    voucherMethodOn = on;
  }

  return { reset, shopView, buy, topupView, redeem, refuseNext, setVoucherMethod };
}
