// The stand-in's bug reports: stored per account, with their pictures checked (type, first
// bytes, size), kept byte for byte and served back from the API's own origin, which the
// launcher's security policy admits for images. Statuses and staff replies are set through the
// test-control API.
import { createHash, randomBytes } from 'node:crypto';

export const BUG_BODY_LIMIT = 24 * 1024 * 1024;
const MAX_PICTURES = 3;
const MAX_PICTURE_BYTES = 5_242_880;
const PICTURE = /^data:(image\/(?:png|jpeg|webp|gif));base64,([A-Za-z0-9+/]*={0,2})$/;
const SIGNATURES = {
  'image/png': (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])),
  'image/jpeg': (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff,
  'image/gif': (b) => ['GIF87a', 'GIF89a'].includes(b.subarray(0, 6).toString('latin1')),
  'image/webp': (b) => b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP'
};
const CATEGORY_LABELS = {
  map_world: 'แผนที่ / ฉาก',
  dino_gameplay: 'ไดโนเสาร์ / สกิล',
  shop_garage: 'ร้านค้า / คลัง',
  launcher_overlay: 'Launcher / โอเวอร์เลย์',
  voice_party: 'เสียง / ปาร์ตี้',
  other: 'อื่นๆ'
};
const STATUS_LABELS = { open: 'รอตรวจสอบ', investigating: 'กำลังตรวจสอบ', resolved: 'แก้ไขแล้ว', closed: 'ปิดเรื่อง' };

const pictures = new Map(); // id -> { type, bytes }

export function resetBugs() {
  pictures.clear();
}

/** The picture's type and bytes, or null when it is no accepted picture. */
function readPicture(dataUrl) {
  const match = typeof dataUrl === 'string' ? PICTURE.exec(dataUrl) : null;
  if (!match) return null;
  const bytes = Buffer.from(match[2], 'base64');
  if (bytes.length === 0 || bytes.length > MAX_PICTURE_BYTES || !SIGNATURES[match[1]](bytes)) return null;
  return { type: match[1], bytes };
}

const text = (value, max) => (typeof value === 'string' ? value.trim().slice(0, max) : '');

/** POST /v1/bugs for the account; pictures are served from `origin`. */
export function submitBug(account, body, origin, { ok, fail }) {
  const title = text(body.title, 140);
  const description = text(body.description, 4000);
  if (title.length < 3) return fail(400, 'TITLE_REQUIRED', 'กรุณากรอกหัวข้อปัญหาที่พบอย่างน้อย 3 ตัวอักษร');
  if (description.length < 5) return fail(400, 'DESCRIPTION_REQUIRED', 'กรุณาอธิบายรายละเอียดของปัญหาอย่างน้อย 5 ตัวอักษร');
  const sent = Array.isArray(body.imageDataUrls) ? body.imageDataUrls : [];
  if (sent.length > MAX_PICTURES) return fail(400, 'TOO_MANY_IMAGES', 'แนบรูปภาพได้สูงสุด 3 รูป');
  const read = sent.map(readPicture);
  if (read.some((p) => p === null)) return fail(400, 'BAD_IMAGE', 'รูปภาพแนบไม่ถูกต้องหรือมีขนาดใหญ่เกินไป');
  const imageUrls = read.map((picture) => {
    const id = randomBytes(8).toString('hex');
    pictures.set(id, picture);
    return `${origin}/uploads/bugs/${id}`;
  });
  const category = Object.hasOwn(CATEGORY_LABELS, body.category) ? body.category : 'other';
  const live = body.includeGameContext === true && account.online && account.me;
  const now = new Date().toISOString();
  const item = {
    id: `BUG-${String(account.bugs.length + 1).padStart(4, '0')}`,
    category,
    categoryLabel: CATEGORY_LABELS[category],
    title,
    description,
    status: 'open',
    statusLabel: STATUS_LABELS.open,
    createdAt: now,
    updatedAt: now,
    adminNote: '',
    imageUrls,
    launcherVersion: text(body.launcherVersion, 32),
    context: live ? { species: account.me.species, growthPct: Math.round(account.me.growth * 100), coords: { x: account.me.x, y: account.me.y, z: account.me.z } } : null
  };
  account.bugs.unshift(item);
  return ok({ message: 'ส่งรายงานแจ้งบัคเรียบร้อยแล้ว', item: structuredClone(item), items: structuredClone(account.bugs) });
}

/** GET /uploads/bugs/<id>: the picture as it was sent. */
export function servePicture(pathname, res, headers) {
  const picture = pictures.get(/^\/uploads\/bugs\/([0-9a-f]{16})$/.exec(pathname)?.[1] ?? '');
  if (!picture) {
    res.writeHead(404, { ...headers, 'Content-Type': 'text/plain' });
    return res.end('not found');
  }
  res.writeHead(200, { ...headers, 'Content-Type': picture.type, 'Content-Length': picture.bytes.length, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' });
  res.end(picture.bytes);
}

/** GET /test/bugs?account=: the account's reports with each picture's type, size and SHA-256. */
export function bugsOf(account) {
  return account.bugs.map((item) => ({
    ...structuredClone(item),
    pictures: item.imageUrls.map((url) => {
      const picture = pictures.get(url.slice(url.lastIndexOf('/') + 1));
      return picture ? { url, type: picture.type, size: picture.bytes.length, sha256: createHash('sha256').update(picture.bytes).digest('hex') } : { url };
    })
  }));
}

/** POST /test/bugs/reply {account, id, status?, statusLabel?, adminNote?}: the staff's answer. */
export function replyToBug(account, body) {
  const item = account.bugs.find((b) => b.id === body.id);
  if (!item) return false;
  if (typeof body.status === 'string') {
    item.status = body.status;
    item.statusLabel = typeof body.statusLabel === 'string' ? body.statusLabel : STATUS_LABELS[body.status] ?? body.status;
  }
  if (typeof body.adminNote === 'string') item.adminNote = body.adminNote;
  item.updatedAt = new Date().toISOString();
  return true;
}
