// The bug-report page's logic: categories, picture preparation, attachments, the form and the
// history. Pictures are checked before anything is sent: only PNG, JPEG, WebP and GIF files
// whose first bytes match their type are taken, every one is decoded, and what happens to it
// (kept as chosen, or drawn again as a JPEG) depends only on its type, size and natural size.
import type { SessionToken } from '$frontend/account/types';
import type { BugListResult, BugReportItem, BugSubmitResult } from '$frontend/account/gameApi';
import { safeHttpUrl } from '$lib/safeUrl';

export interface BugCategory {
  id: string;
  label: string;
  hint: string;
}

export const BUG_CATEGORIES: readonly BugCategory[] = [
  { id: 'map_world', label: 'บัคแผนที่ / ติดซอกฉาก / ตกแมพ', hint: 'เช่น หินมีรูร่วง ติดรากไม้ พื้นทะลุแมพ' },
  { id: 'dino_gameplay', label: 'บัคไดโนเสาร์ / สกิล / การเติบโต', hint: 'เช่น กินอาหารไม่ได้ สกิลกลายพันธุ์ไม่ทำงาน' },
  { id: 'shop_garage', label: 'บัคร้านค้า / พ้อยต์ / คลังของฉัน', hint: 'เช่น ซื้อไอเทมหรือนำไดโนออกจากคลังติดขัด' },
  { id: 'launcher_overlay', label: 'บัคโปรแกรม Launcher / โอเวอร์เลย์', hint: 'เช่น หน้าต่างแสดงผลเพี้ยน แผนที่ย่อไม่ตรง' },
  { id: 'voice_party', label: 'บัคระบบเสียงใกล้ตัว / ปาร์ตี้', hint: 'เช่น ไมค์ไม่ติด ไม่เห็นสถานะเพื่อนในปาร์ตี้' },
  { id: 'other', label: 'อื่นๆ', hint: 'ปัญหาทั่วไปหรือข้อเสนอแนะแก้ไขระบบ' }
];

export const MAX_ATTACHMENTS = 3;
export const ACCEPTED_TYPES = 'image/png,image/jpeg,image/webp,image/gif';
export const MAX_FILE_BYTES = 12_582_912;
export const GIF_KEEP_BYTES = 5_242_880;
export const KEEP_BYTES = 1_887_436.8;
export const MAX_SIDE = 1600;
export const JPEG_QUALITY = 0.86;
export const TITLE_MAX = 140;
export const DESCRIPTION_MAX = 4000;
export const DEFAULT_LAUNCHER_VERSION = '1.4.9';

export const TEXT = {
  readFailed: 'อ่านไฟล์รูปภาพไม่สำเร็จ',
  notImage: 'รองรับเฉพาะไฟล์รูปภาพเท่านั้น',
  broken: 'ไฟล์รูปภาพเสียหาย',
  tooMany: 'แนบรูปภาพประกอบได้สูงสุด 3 รูปต่อครั้ง',
  attachFailed: 'ไม่สามารถแนบรูปภาพได้',
  titleShort: 'กรุณากรอกหัวข้อปัญหาที่พบอย่างน้อย 3 ตัวอักษร',
  descriptionShort: 'กรุณาอธิบายรายละเอียดของปัญหาอย่างน้อย 5 ตัวอักษร',
  unsupported: (name: string) => `ไฟล์ ${name} ไม่ใช่รูปภาพที่รองรับ`,
  tooLarge: (name: string) => `ไฟล์ ${name} มีขนาดใหญ่เกินไป (ไม่เกิน 12 MB)`
};

/** First bytes of each accepted type. */
const SIGNATURES: Record<string, (b: Uint8Array) => boolean> = {
  'image/png': (b) => [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((x, i) => b[i] === x),
  'image/jpeg': (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff,
  'image/gif': (b) => ascii(b, 0, 6) === 'GIF87a' || ascii(b, 0, 6) === 'GIF89a',
  'image/webp': (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 12) === 'WEBP'
};

function ascii(bytes: Uint8Array, from: number, to: number): string {
  return String.fromCharCode(...bytes.subarray(from, to));
}

export function isAcceptedType(type: string): boolean {
  return type in SIGNATURES;
}

/** True when the file's first bytes are those of its (accepted) type. */
export function matchesType(type: string, head: Uint8Array): boolean {
  return SIGNATURES[type]?.(head) ?? false;
}

export type PictureDecision = { keep: true } | { keep: false; width: number; height: number };

/** Keep the picture as chosen, or draw it again as a JPEG of this size. */
export function decidePicture(type: string, size: number, width: number, height: number): PictureDecision {
  if (type === 'image/gif' && size <= GIF_KEEP_BYTES) return { keep: true };
  if (width <= MAX_SIDE && height <= MAX_SIDE && size <= KEEP_BYTES) return { keep: true };
  if (width <= MAX_SIDE && height <= MAX_SIDE) return { keep: false, width, height };
  const scale = Math.min(MAX_SIDE / width, MAX_SIDE / height);
  return { keep: false, width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface DecodedPicture {
  width: number;
  height: number;
  source: unknown;
  close?(): void;
}

/** What picture preparation needs from the browser; the page passes the real ones. */
export interface PictureTools {
  readDataUrl(file: Blob): Promise<string>;
  readHead(file: Blob, bytes: number): Promise<Uint8Array>;
  decode(file: Blob): Promise<DecodedPicture>;
  /** The picture drawn at this size as a JPEG data URL, or null without a 2-D context. */
  toJpeg(picture: DecodedPicture, width: number, height: number, quality: number): string | null;
}

export class PictureError extends Error {}

/** The picture as a data URL ready to send; fails with a PictureError carrying its Thai text. */
export async function prepareBugImage(file: File, tools: PictureTools): Promise<string> {
  if (!isAcceptedType(file.type)) throw new PictureError(TEXT.notImage);
  let dataUrl: string;
  let head: Uint8Array;
  try {
    [dataUrl, head] = await Promise.all([tools.readDataUrl(file), tools.readHead(file, 16)]);
  } catch {
    throw new PictureError(TEXT.readFailed);
  }
  if (!dataUrl.startsWith('data:image/')) throw new PictureError(TEXT.notImage);
  if (!matchesType(file.type, head)) throw new PictureError(TEXT.broken);
  let picture: DecodedPicture;
  try {
    picture = await tools.decode(file);
  } catch {
    throw new PictureError(TEXT.broken);
  }
  try {
    if (!(picture.width > 0 && picture.height > 0)) throw new PictureError(TEXT.broken);
    const decision = decidePicture(file.type, file.size, picture.width, picture.height);
    if (decision.keep) return dataUrl;
    return tools.toJpeg(picture, decision.width, decision.height, JPEG_QUALITY) ?? dataUrl;
  } finally {
    picture.close?.();
  }
}

export interface BugAttachment {
  name: string;
  dataUrl: string;
}

export interface BugAlert {
  ok: boolean;
  text: string;
}

export interface BugPageState {
  category: string;
  title: string;
  description: string;
  includeGameContext: boolean;
  attachments: BugAttachment[];
  launcherVersion: string;
  submitting: boolean;
  loadingHistory: boolean;
  alert: BugAlert | null;
  reports: BugReportItem[];
  lightbox: string | null;
}

export function initialBugPageState(): BugPageState {
  return {
    category: BUG_CATEGORIES[0].id,
    title: '',
    description: '',
    includeGameContext: true,
    attachments: [],
    launcherVersion: DEFAULT_LAUNCHER_VERSION,
    submitting: false,
    loadingHistory: false,
    alert: null,
    reports: [],
    lightbox: null
  };
}

export interface BugApi {
  fetchMyBugReports(token: SessionToken): Promise<BugListResult>;
  submitBugReport(token: SessionToken, report: BugReportRequest): Promise<BugSubmitResult>;
}

export interface BugReportRequest {
  category: string;
  title: string;
  description: string;
  imageDataUrls: string[];
  includeGameContext: boolean;
  launcherVersion: string;
}

/**
 * The page's actions on its state. History answers are numbered: a load only lands while it
 * is the newest, and a successful send moves the number on, so a load that started before the
 * send can never replace the list that holds the new report.
 */
export class BugReportController {
  private listSeq = 0;
  /** Pictures being prepared: they count toward the limit before they are attached. */
  private preparing = 0;

  constructor(
    readonly state: BugPageState,
    private readonly token: () => SessionToken,
    private readonly api: BugApi,
    private readonly tools: PictureTools
  ) {}

  async loadBugReports(): Promise<void> {
    const token = this.token();
    if (!token) return;
    const seq = ++this.listSeq;
    this.state.loadingHistory = true;
    const r = await this.api.fetchMyBugReports(token);
    if (seq !== this.listSeq) return;
    this.state.loadingHistory = false;
    if (r.ok) this.state.reports = r.items;
    else this.state.alert = { ok: false, text: r.error };
  }

  /** The chooser's files, in order; each alert replaces the last. */
  async addBugAttachments(files: readonly File[]): Promise<void> {
    if (files.length === 0) return;
    this.state.alert = null;
    for (const file of files) {
      if (this.state.attachments.length + this.preparing >= MAX_ATTACHMENTS) {
        this.state.alert = { ok: false, text: TEXT.tooMany };
        return;
      }
      if (!isAcceptedType(file.type)) {
        this.state.alert = { ok: false, text: TEXT.unsupported(file.name) };
        continue;
      }
      if (file.size > MAX_FILE_BYTES) {
        this.state.alert = { ok: false, text: TEXT.tooLarge(file.name) };
        continue;
      }
      this.preparing++;
      try {
        const dataUrl = await prepareBugImage(file, this.tools);
        this.state.attachments = [...this.state.attachments, { name: file.name, dataUrl }];
      } catch (error) {
        this.state.alert = { ok: false, text: error instanceof PictureError && error.message ? error.message : TEXT.attachFailed };
      } finally {
        this.preparing--;
      }
    }
  }

  removeBugAttachment(index: number): void {
    this.state.attachments = this.state.attachments.filter((_, i) => i !== index);
  }

  async submitBugForm(): Promise<void> {
    const token = this.token();
    if (!token || this.state.submitting) return;
    const title = this.state.title.trim();
    const description = this.state.description.trim();
    if (title.length < 3) {
      this.state.alert = { ok: false, text: TEXT.titleShort };
      return;
    }
    if (description.length < 5) {
      this.state.alert = { ok: false, text: TEXT.descriptionShort };
      return;
    }
    this.state.submitting = true;
    this.state.alert = null;
    const r = await this.api.submitBugReport(token, {
      category: this.state.category,
      title,
      description,
      imageDataUrls: this.state.attachments.map((a) => a.dataUrl),
      includeGameContext: this.state.includeGameContext,
      launcherVersion: this.state.launcherVersion
    });
    this.state.submitting = false;
    if (r.ok) {
      this.listSeq++;
      this.state.loadingHistory = false;
      this.state.title = '';
      this.state.description = '';
      this.state.attachments = [];
      this.state.reports = r.items;
      this.state.alert = { ok: true, text: r.message };
    } else {
      this.state.alert = { ok: false, text: r.error };
    }
  }
}

/** Thai date and time of a report, the text itself when it is no date, "" for none. */
export function formatReportTime(text: unknown, timeZone?: string): string {
  if (typeof text !== 'string' || text === '') return '';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const day = date.toLocaleDateString('th-TH', { day: 'numeric', month: 'short', year: 'numeric', timeZone });
  const time = date.toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone });
  return `${day} ${time} น.`;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** "Species (n%)" and "x, y, z" of a report's game context; null parts are left out. */
export function contextTexts(context: unknown): { species: string | null; coords: string | null } {
  if (!context || typeof context !== 'object') return { species: null, coords: null };
  const c = context as { species?: unknown; growthPct?: unknown; coords?: unknown };
  const species = typeof c.species === 'string' && c.species !== '' ? c.species + (finite(c.growthPct) ? ` (${c.growthPct}%)` : '') : null;
  const xyz = c.coords && typeof c.coords === 'object' ? (c.coords as { x?: unknown; y?: unknown; z?: unknown }) : null;
  const coords = xyz && finite(xyz.x) && finite(xyz.y) ? `${Math.round(xyz.x)}, ${Math.round(xyz.y)}, ${finite(xyz.z) ? Math.round(xyz.z) : 0}` : null;
  return { species, coords };
}

/** The report's pictures that are web addresses; anything else is left out. */
export function reportPictures(item: BugReportItem): string[] {
  return (Array.isArray(item.imageUrls) ? item.imageUrls : []).map(safeHttpUrl).filter((u): u is string => u !== null);
}

export function categoryHint(id: string): string {
  return BUG_CATEGORIES.find((c) => c.id === id)?.hint ?? '';
}
