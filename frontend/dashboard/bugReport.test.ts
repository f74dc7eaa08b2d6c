import { describe, expect, it } from 'vitest';
import type { BugListResult, BugReportItem, BugSubmitResult } from '$frontend/account/gameApi';
import {
  BugReportController,
  PictureError,
  contextTexts,
  decidePicture,
  formatReportTime,
  initialBugPageState,
  prepareBugImage,
  reportPictures,
  type BugApi,
  type PictureTools
} from './bugReport';

const MB = 1_000_000;
const HEADS: Record<string, number[]> = {
  png: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  jpeg: [0xff, 0xd8, 0xff, 0xe0],
  gif: [...'GIF89a'].map((c) => c.charCodeAt(0)),
  svg: [...'<svg xmlns='].map((c) => c.charCodeAt(0)),
  html: [...'<html><body>'].map((c) => c.charCodeAt(0))
};

/** A file of the given type and size whose content starts with the given bytes. */
function file(name: string, type: string, size: number, head: number[] = HEADS[type.split('/')[1]] ?? []): File {
  const f = new File([new Uint8Array(head)], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
}

/** Browser stand-ins: pictures decode to the size given by name ("w×h"), "broken" fails. */
function tools(): PictureTools & { drawn: [number, number][] } {
  const drawn: [number, number][] = [];
  return {
    drawn,
    readDataUrl: async (f) => `data:${f.type};base64,AAAA`,
    readHead: async (f) => new Uint8Array(await f.arrayBuffer()),
    decode: async (f) => {
      const m = /(\d+)x(\d+)/.exec((f as File).name);
      if (!m) throw new Error('cannot decode');
      return { width: Number(m[1]), height: Number(m[2]), source: null };
    },
    toJpeg: (_p, w, h) => (drawn.push([w, h]), `data:image/jpeg;base64,${w}x${h}`)
  };
}

describe('picture decision', () => {
  it.each([
    ['image/png', 3 * MB, 4000, 3000, { keep: false, width: 1600, height: 1200 }],
    ['image/jpeg', 1 * MB, 1000, 800, { keep: true }],
    ['image/jpeg', 2 * MB, 1000, 800, { keep: false, width: 1000, height: 800 }],
    ['image/jpeg', 1_887_436, 1600, 1600, { keep: true }],
    ['image/jpeg', 1_887_437, 1600, 1600, { keep: false, width: 1600, height: 1600 }],
    ['image/gif', 4 * MB, 4000, 3000, { keep: true }],
    ['image/gif', 5_242_880, 500, 500, { keep: true }],
    ['image/gif', 6 * MB, 800, 600, { keep: false, width: 800, height: 600 }],
    ['image/webp', 100, 10_000, 3, { keep: false, width: 1600, height: 1 }],
    ['image/png', 100, 1601, 10, { keep: false, width: 1600, height: 10 }]
  ])('%s of %i bytes, %i × %i', (type, size, w, h, expected) => {
    expect(decidePicture(type, size, w, h)).toEqual(expected);
  });
});

describe('prepareBugImage', () => {
  it.each([
    ['a 4000 × 3000 PNG becomes a 1600 × 1200 JPEG', file('4000x3000.png', 'image/png', 3 * MB), 'data:image/jpeg;base64,1600x1200'],
    ['a small JPEG is kept as read', file('1000x800.jpg', 'image/jpeg', MB), 'data:image/jpeg;base64,AAAA'],
    ['a 4 MB GIF is kept', file('400x300.gif', 'image/gif', 4 * MB), 'data:image/gif;base64,AAAA'],
    ['a 6 MB GIF becomes a JPEG', file('400x300.gif', 'image/gif', 6 * MB), 'data:image/jpeg;base64,400x300']
  ])('%s', async (_, f, expected) => {
    expect(await prepareBugImage(f, tools())).toBe(expected);
  });

  it.each([
    ['an SVG', file('1x1.svg', 'image/svg+xml', 100), 'รองรับเฉพาะไฟล์รูปภาพเท่านั้น'],
    ['a GIF holding HTML, even a small one', file('1x1.gif', 'image/gif', 100, HEADS.html), 'ไฟล์รูปภาพเสียหาย'],
    ['a PNG holding SVG', file('1x1.png', 'image/png', 100, HEADS.svg), 'ไฟล์รูปภาพเสียหาย'],
    ['a PNG that does not decode', file('broken.png', 'image/png', 100), 'ไฟล์รูปภาพเสียหาย']
  ])('refuses %s', async (_, f, text) => {
    await expect(prepareBugImage(f, tools())).rejects.toThrow(new PictureError(text));
  });

  it('fails with the read text when the file cannot be read', async () => {
    const t = { ...tools(), readDataUrl: () => Promise.reject(new Error('gone')) };
    await expect(prepareBugImage(file('1x1.png', 'image/png', 100), t)).rejects.toThrow('อ่านไฟล์รูปภาพไม่สำเร็จ');
  });
});

function controller(api: Partial<BugApi> = {}) {
  const state = initialBugPageState();
  const c = new BugReportController(
    state,
    () => 'token',
    { fetchMyBugReports: async () => ({ ok: true, items: [] }), submitBugReport: async () => ({ ok: false, error: 'x' }), ...api },
    tools()
  );
  return { state, c };
}

describe('addBugAttachments', () => {
  it('attaches 3 of 5 chosen pictures and says so', async () => {
    const { state, c } = controller();
    await c.addBugAttachments([1, 2, 3, 4, 5].map((i) => file(`${i}0x10.png`, 'image/png', 100)));
    expect(state.attachments.map((a) => a.name)).toEqual(['10x10.png', '20x10.png', '30x10.png']);
    expect(state.alert).toEqual({ ok: false, text: 'แนบรูปภาพประกอบได้สูงสุด 3 รูปต่อครั้ง' });
  });

  it('refuses an oversized file by name, goes on with the rest and shows only the last alert', async () => {
    const { state, c } = controller();
    await c.addBugAttachments([
      file('big.png', 'image/png', 13 * MB),
      file('10x10.png', 'image/png', 100),
      file('logo.svg', 'image/svg+xml', 100),
      file('20x10.jpg', 'image/jpeg', 100)
    ]);
    expect(state.attachments.map((a) => a.name)).toEqual(['10x10.png', '20x10.jpg']);
    expect(state.alert).toEqual({ ok: false, text: 'ไฟล์ logo.svg ไม่ใช่รูปภาพที่รองรับ' });
    await c.addBugAttachments([file('big.png', 'image/png', 13 * MB), file('30x10.png', 'image/png', 100)]);
    expect(state.alert).toEqual({ ok: false, text: 'ไฟล์ big.png มีขนาดใหญ่เกินไป (ไม่เกิน 12 MB)' });
    expect(state.attachments).toHaveLength(3);
  });
});

describe('submitBugForm', () => {
  it.each([
    [' ab ', 'long enough', 'กรุณากรอกหัวข้อปัญหาที่พบอย่างน้อย 3 ตัวอักษร'],
    ['abc', ' abcd ', 'กรุณาอธิบายรายละเอียดของปัญหาอย่างน้อย 5 ตัวอักษร']
  ])('refuses title %j and description %j without sending', async (title, description, text) => {
    let sent = 0;
    const { state, c } = controller({ submitBugReport: async () => (sent++, { ok: false, error: 'x' }) });
    Object.assign(state, { title, description });
    await c.submitBugForm();
    expect(state.alert).toEqual({ ok: false, text });
    expect(sent).toBe(0);
  });

  it('sends the request in order, then empties the form and keeps category and context switch', async () => {
    let body: unknown;
    const item: BugReportItem = { id: 'BUG-1', title: 'Stuck' };
    const { state, c } = controller({ submitBugReport: async (_t, r) => ((body = r), { ok: true, message: 'ส่งแล้ว', item, items: [item] }) });
    Object.assign(state, { category: 'other', title: ' Stuck ', description: ' in a rock ', includeGameContext: false, attachments: [{ name: 'a', dataUrl: 'data:image/png;base64,AA' }] });
    await c.submitBugForm();
    expect(JSON.stringify(body)).toBe(JSON.stringify({ category: 'other', title: 'Stuck', description: 'in a rock', imageDataUrls: ['data:image/png;base64,AA'], includeGameContext: false, launcherVersion: '1.4.9' }));
    expect(state).toMatchObject({ category: 'other', includeGameContext: false, title: '', description: '', attachments: [], reports: [item], alert: { ok: true, text: 'ส่งแล้ว' } });
  });

  it('keeps the new report when a history load that started before the send answers after it', async () => {
    let answerList: (r: BugListResult) => void = () => {};
    const fresh: BugReportItem = { id: 'BUG-2', title: 'New' };
    const { state, c } = controller({
      fetchMyBugReports: () => new Promise((resolve) => (answerList = resolve)),
      submitBugReport: async (): Promise<BugSubmitResult> => ({ ok: true, message: 'ok', item: fresh, items: [fresh] })
    });
    const load = c.loadBugReports();
    Object.assign(state, { title: 'New one', description: 'details here' });
    await c.submitBugForm();
    answerList({ ok: true, items: [] });
    await load;
    expect(state.reports).toEqual([fresh]);
    expect(state.loadingHistory).toBe(false);
  });

  it('keeps the form and says why when the send fails', async () => {
    const { state, c } = controller({ submitBugReport: async () => ({ ok: false, error: 'ส่งรายงานแจ้งบัคไม่สำเร็จ (HTTP 500)' }) });
    Object.assign(state, { title: 'abc', description: 'abcde' });
    await c.submitBugForm();
    expect(state).toMatchObject({ title: 'abc', description: 'abcde', submitting: false, alert: { ok: false, text: 'ส่งรายงานแจ้งบัคไม่สำเร็จ (HTTP 500)' } });
  });
});

describe('report texts', () => {
  it('formats report times in Thai and leaves other texts alone', () => {
    expect(formatReportTime('2026-03-08T13:05:00Z', 'Asia/Bangkok')).toBe('8 มี.ค. 2569 20:05 น.');
    expect(formatReportTime('yesterday')).toBe('yesterday');
    expect(formatReportTime(undefined)).toBe('');
  });

  it('rounds coordinates, puts 0 for a missing z and adds the growth', () => {
    expect(contextTexts({ species: 'Troodon', growthPct: 45, coords: { x: 1234.6, y: -5.2 } })).toEqual({ species: 'Troodon (45%)', coords: '1235, -5, 0' });
    expect(contextTexts({ species: 'Troodon', growthPct: '45' })).toEqual({ species: 'Troodon', coords: null });
    expect(contextTexts(null)).toEqual({ species: null, coords: null });
  });

  it('shows only pictures with web addresses', () => {
    expect(reportPictures({ imageUrls: ['http://127.0.0.1:8081/uploads/bugs/1', 'javascript:alert(1)', 'data:image/png;base64,AA', 7 as unknown as string] })).toEqual(['http://127.0.0.1:8081/uploads/bugs/1']);
    expect(reportPictures({ imageUrls: 'x' as unknown as string[] })).toEqual([]);
  });
});
